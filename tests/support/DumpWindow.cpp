/*
 * Sets up dump-window tests in a temporary working folder, with stamp formatters that read the
 * test's own clock through Now and NowMs; helpers feed bytes to the window and format the expected
 * stamps and lines.
 */
#include "support/DumpWindow.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include "mainwindow/DumpStamp.h"
#include "mainwindow/LogStamp.h"
#include "support/TestApplication.h"
#include "widgets/Memo.h"

void DumpWindowTest::SetUp() {
    TestApplication();
    ASSERT_TRUE(FFolder.isValid());
    FPreviousFolder = QDir::currentPath();
    QDir::setCurrent(FFolder.path());
    // Now starts at a fixed local time, so the stamps do not depend on the real clock.
    Now = QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5)).toSecsSinceEpoch();
    NewWindow();
}

void DumpWindowTest::TearDown() {
    form.reset();
    QDir::setCurrent(FPreviousFolder);
}

void DumpWindowTest::NewWindow() {
    form.reset();
    form = std::make_unique<TForm1>();
    form->FDumpStamp = DumpStamp(QLocale("de_DE"), [this] { return Now; });
    // The clocks read Now and NowMs when they are called, so later changes by the test show up;
    // for example Now 10 and NowMs 250 give 10250 milliseconds.
    form->FLogStamp = LogStamp(QLocale("de_DE"), [this] { return Now * 1000 + NowMs; });
}

void DumpWindowTest::Capture(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        form->CaptureByte(b);
    }
}

void DumpWindowTest::Dump(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        form->DumpByte(b);
    }
}

std::string DumpWindowTest::Text() const {
    return form->Memo2->Text();
}

std::string DumpWindowTest::Stamp() const {
    return DumpStamp::Format(QDateTime::fromSecsSinceEpoch(Now), QLocale("de_DE")).toStdString();
}

std::string DumpWindowTest::LogStampText() const {
    return LogStamp::Format(QDateTime::fromMSecsSinceEpoch(Now * 1000 + NowMs), QLocale("de_DE"))
        .toStdString();
}

std::string DumpLine(std::string_view hex, std::string_view characters) {
    std::string line(hex);
    // Example: hex "41 42" is padded to 47 characters, " :" brings it to 49, and "AB" is then
    // padded to 65, a 16-character column.
    line.resize(47, ' ');
    line += " :";
    line += characters;
    line.resize(65, ' ');
    return line;
}
