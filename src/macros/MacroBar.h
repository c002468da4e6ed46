#pragma once

#include <QWidget>
#include <array>
#include <deque>
#include <functional>
#include <string>

#include "macros/Macro.h"

class QAction;
class QKeyEvent;
class QPushButton;
class QTimer;

// A row of twelve buttons, one per macro, captioned with the macro's name (or
// its key, "F1", while it has none). A click sends the macro, or, for one
// with a repeat interval, starts sending it on a timer, and the next click
// stops that; the button stays down while it repeats. F1..F12 do the same
// through HandleKey; Shift+F1..F12 instead while "Terminal Keys" sends the
// plain function keys to the device. A click on an empty macro opens its
// editor, as does "Edit Macro..." in each button's context menu.
//
// Sending goes through Send, the window's write path. The bar has at most
// one send under way: Send may handle window messages while the line is held,
// and a click, key or timer tick arriving meanwhile waits for it, each macro
// at most once (a macro asked for again while it waits or is being sent is
// not sent twice). So a held line never piles sends up, however fast a
// repeat runs. A send that raises stops that macro's repeat and is shown by
// Application::HandleException; the macros waiting behind it still go.
// StopAll (the port closed) stops every repeat and drops what waits.
class MacroBar : public QWidget {
    Q_OBJECT

  public:
    explicit MacroBar(QWidget* parent = nullptr);

    // Writes bytes to the port, raising on failure. Set before any send.
    std::function<void(const std::string& Bytes)> Send;
    // After every send that succeeded, with its bytes: the window's local echo.
    std::function<void(const std::string& Bytes)> OnSent;

    std::array<QPushButton*, kMacroCount> Buttons;
    std::array<QAction*, kMacroCount> EditActions;  // "Edit Macro..." of each button
    std::array<QTimer*, kMacroCount> RepeatTimers;  // active while the macro repeats

    const MacroSet& Macros() const { return FMacros; }
    // Replaces all twelve (loaded settings); every repeat stops.
    void SetMacros(const MacroSet& Macros);

    // "Terminal Keys": the macros move to Shift+F1..F12.
    void SetTerminalKeys(bool On);
    // For key presses in the console and the dump list: the macro's function
    // key (with Shift under "Terminal Keys", no other modifier) acts as its
    // button's click, except that an empty macro does nothing and a key held
    // down acts once; such a key is taken (true) even then. Any other key, or
    // any key while the bar is hidden ("Show Macros" off), is left (false).
    bool HandleKey(QKeyEvent* Event);

    // What a click on button Index does.
    void ButtonClick(int Index);
    // Asks for the macro in a MacroDialog (through Dialogs::Exec); on OK the
    // macro is replaced and its repeat, if running, stops.
    void EditMacro(int Index);
    void StopAll();
    bool Running(int Index) const;
    // "F3", or "Shift+F3" under "Terminal Keys".
    QString KeyName(int Index) const;

  private:
    // Sends the macro, or toggles its repeat.
    void Trigger(int Index);
    void Request(int Index);
    void SendWaiting();
    void StopRepeat(int Index);
    // Caption, tool tip and the down state of the button.
    void ShowMacro(int Index);

    MacroSet FMacros;
    std::deque<int> FWaiting;  // asked for while a send was under way
    int FSending = -1;         // the macro being sent, or -1
    bool FTerminalKeys = false;
};
