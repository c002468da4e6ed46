#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "mainwindow/MainWindow.h"
#include "support/ScriptedDialogs.h"

// A main window for the dump suites, made in a fresh empty working folder (so
// no settings file is found and start-up leaves the dump stopped in "Every
// Time"), with scripted dialogs and stamp clocks the test moves by hand
// (Now, seconds since the epoch, and NowMs, the session log's milliseconds,
// read in the de_DE locale).
class DumpWindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Throws the window away and makes a new one.
    void NewWindow();

    // Passes bytes through the capture step, as the receive routing does.
    void Capture(std::initializer_list<uint8_t> bytes);
    // Adds bytes to the list directly.
    void Dump(std::initializer_list<uint8_t> bytes);

    // The whole text of the dump list, CR LF between lines.
    std::string Text() const;
    // The stamp text of Now.
    std::string Stamp() const;
    // The session log's stamp text of Now and NowMs.
    std::string LogStampText() const;
    int64_t Now = 0;
    int64_t NowMs = 0;  // the milliseconds of the session log's clock
    ScopedScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form;

  private:
    QTemporaryDir FFolder;
    QString FPreviousFolder;
};

inline const std::string CRLF = "\r\n";

// A dump line as the list shows it: the hex field padded to 47 characters,
// " :", the character column padded to 16.
std::string DumpLine(std::string_view hex, std::string_view characters);
