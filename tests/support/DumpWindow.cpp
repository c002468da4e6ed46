#include "support/DumpWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>

#include "mainwindow/DumpStamp.h"
#include "platform/Memo.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "dump_test";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

  private:
    std::unique_ptr<QApplication> FApp;
};

const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void DumpWindowTest::SetUp() {
    ASSERT_TRUE(FFolder.isValid());
    FPreviousFolder = QDir::currentPath();
    QDir::setCurrent(FFolder.path());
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

std::string DumpLine(std::string_view hex, std::string_view characters) {
    std::string line(hex);
    line.resize(47, ' ');
    line += " :";
    line += characters;
    line.resize(65, ' ');
    return line;
}
