#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "mainwindow/MainWindow.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"

// The main window as the console suites need it: a QApplication, scripted
// dialogs, a temporary working directory (so no settings file of the machine
// is read) and its own ports folder. The window is shown and active on the
// "Text Console" page with the focus in the console, and keys go where a
// keyboard's would: to the shortcuts first, then to the focus widget.
class ConsoleFixture : public ::testing::Test {
  protected:
    ConsoleFixture();
    ~ConsoleFixture() override;

    TForm1& Form() { return *FForm; }
    // Destroys the window as closing the program does; Form() is gone after.
    void DestroyWindow() { FForm.reset(); }
    ScriptedDialogs& Shown() { return *FDialogs; }

    // Activates the window and puts the focus in the console.
    void FocusConsole();

    // A pseudo-terminal as COM7, opened with "Try Port Open". Fails the test
    // when the port does not open.
    PtyDevice& OpenPort();

    // A key press offered to the shortcuts and then sent to the focus widget.
    // Text is what the key types (empty for keys that type nothing); scanCode
    // is the X11 key code.
    void Press(int key, const QString& text, unsigned scanCode = 0,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Press, then the key's release.
    void Key(int key, const QString& text, unsigned scanCode = 0,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key press or release posted to the focus widget, handled by the next
    // turn of the event loop (for example inside a send).
    void QueueKey(QEvent::Type type, int key, const QString& text, unsigned scanCode = 0);
    // Types each character of text (printable ASCII, and CR as Return) with Key.
    void Type(const std::string& text);

    // One notification's bytes as the user-interface thread handles them.
    void Receive(const std::string& bytes);

    std::string Console() const;
    QString Caption() const;

  private:
    QTemporaryDir FDir;
    QString FPreviousDir;
    ScopedScriptedDialogs FDialogs;
    ScopedPortsFolder FPorts;
    std::unique_ptr<TForm1> FForm;
    std::unique_ptr<PtyDevice> FDevice;
};
