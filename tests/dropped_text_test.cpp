// The console on a file system that keeps too little free: its oldest lines
// go instead of the cache file growing, the user is told once, and the kept
// text still reads, selects and saves.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "mainwindow/MainWindow.h"
#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "text/ByteStore.h"
#include "text/DiskRoom.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

namespace {

// A cache folder of the test's own on a file system of 100 GiB that keeps
// 10% free and has nothing beyond that for the text store's files.
class DroppedText : public ConsoleFixture {
  protected:
    DroppedText() {
        if (const char* previous = std::getenv("XDG_CACHE_HOME")) {
            FPrevious = previous;
        }
        setenv("XDG_CACHE_HOME", FCache.path().toLocal8Bit().constData(), 1);
        DiskRoom::SetKeep(0, 10);
        DiskRoom::SetProbe([](const std::string&) {
            constexpr uint64_t kTotal = uint64_t{100} << 30;
            return DiskRoom::Space{kTotal, kTotal / 10};
        });
    }
    ~DroppedText() override {
        DiskRoom::SetProbe({});
        DiskRoom::SetKeep(DiskRoom::DefaultKeepGiB, DiskRoom::DefaultKeepPercent);
        if (FPrevious) {
            setenv("XDG_CACHE_HOME", FPrevious->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
    }

  private:
    QTemporaryDir FCache;
    std::optional<std::string> FPrevious;
};

// Numbered lines, so a lost, repeated or cut line shows.
std::string NumberedLines(int count) {
    std::string stream;
    for (int i = 0; i < count; ++i) {
        stream += std::to_string(i) + ": the quick brown fox jumps over the lazy dog\r\n";
    }
    return stream;
}

}  // namespace

TEST_F(DroppedText, TheOldestLinesGoTheUserIsToldOnceAndTheRestSaves) {
    // About 22 MB: past what the store keeps in memory, where its file would
    // begin.
    const std::string stream = NumberedLines(450'000);
    for (size_t at = 0; at < stream.size(); at += 60'000) {
        Receive(stream.substr(at, 60'000));
    }
    EXPECT_EQ(Form().Memo1->Buffer().Stored().FileBytes(), 0u);

    const std::string kept = Console();
    ASSERT_LT(kept.size(), stream.size());
    const size_t from = stream.size() - kept.size();
    EXPECT_EQ(stream.substr(from - 2, 2), "\r\n") << "a line was cut";
    EXPECT_TRUE(kept == stream.substr(from)) << "the kept text differs from the stream's end";

    const QString told = "The oldest text was dropped to keep 10 GiB free on " +
                         QString::fromStdString(ByteStore::CacheFolder()) +
                         "; Log to File keeps everything";
    EXPECT_TRUE(Await([&] { return !Shown().Messages().isEmpty(); }));
    EXPECT_EQ(Shown().Messages(), QStringList{told});
    EXPECT_EQ(Form().StatusBar1->PanelText(4), told);

    Form().Memo1->SelectAll();
    EXPECT_TRUE(Form().Memo1->SelectedText() == kept);
    const QString path = QDir::current().filePath("kept.txt");
    Shown().fileAnswers.push_back(path);
    Form().SavetoFile1Click(Form().SavetoFile1);
    EXPECT_TRUE(Await([&] { return QFileInfo(path).size() == static_cast<qint64>(kept.size()); },
                      std::chrono::milliseconds(20000)));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().toStdString() == kept) << "the saved text differs";

    // The console keeps working, and tells no more.
    Receive(stream.substr(0, 60'000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Console().ends_with(stream.substr(0, 60'000)));
    EXPECT_EQ(Shown().Messages().size(), 1);
}
