// Files on disk for transfers: a file sent is the file as it was when the
// send began; received files go, when no folder was chosen, to a folder of
// their own, are ".part" files until complete, keep the sender's time when
// they can, and take names as long as the file system takes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "transfer/ReceivedName.h"
#include "transferwindow/DiskSink.h"
#include "transferwindow/DiskSource.h"
#include "transferwindow/ReceiveFolder.h"
#include "transferwindow/TransferDialog.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

QStringList Listing(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Append(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Reads the source to its end in pieces of 1000 bytes: the bytes, and whether
// the end was a failure.
std::pair<std::string, bool> ReadToEnd(DiskSource& source) {
    std::string bytes;
    std::array<uint8_t, 1000> piece;
    for (;;) {
        const std::optional<size_t> n = source.Read(piece);
        if (!n || *n == 0) {
            return {bytes, !n};
        }
        bytes.append(reinterpret_cast<const char*>(piece.data()), *n);
    }
}

// A file that grows or shrinks while it is sent (a log still written) fails
// the send where that shows, saying so: the other end was told its size.
TEST(DiskSource, AFileThatChangesSizeWhileSentFailsSayingSo) {
    QTemporaryDir folder;
    const QString path = folder.filePath("log.txt");
    const std::string first(4500, 'a');
    struct Case {
        const char* name;
        std::function<void()> change;  // after the first piece was read
        size_t bytesRead;              // before the failure
        const char* trouble;
    };
    const Case cases[] = {
        {"grows", [&] { Append(path, std::string(3000, 'b')); }, 4500, "now has more"},
        {"shrinks", [&] { QFile::resize(path, 2500); }, 2500, "now has fewer"},
        {"grows by one byte", [&] { Append(path, "b"); }, 4500, "now has more"},
        {"stays", [] {}, 4500, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        Append(path, first);
        DiskSource source(path);
        TransferFile file;
        ASSERT_TRUE(source.NextFile(file));
        EXPECT_EQ(file.size, 4500u);
        std::array<uint8_t, 1000> piece;
        ASSERT_EQ(source.Read(piece), 1000u);
        c.change();
        const auto [rest, failed] = ReadToEnd(source);
        EXPECT_EQ(1000 + rest.size(), c.bytesRead);
        EXPECT_EQ(failed, c.trouble != nullptr);
        if (c.trouble != nullptr) {
            EXPECT_TRUE(source.Trouble().startsWith(
                "the file changed while it was sent: it had 4,500 bytes when the send began"))
                << source.Trouble().toStdString();
            EXPECT_TRUE(source.Trouble().endsWith(c.trouble)) << source.Trouble().toStdString();
        }
    }
}

// The file has its name only once complete: a program ended in the middle
// (SIGTERM) leaves what the folder holds during the write, a ".part" file.
TEST(DiskSink, AFileIsAPartFileUntilItIsComplete) {
    QTemporaryDir folder;
    DiskSink sink(folder.path(), false);
    ASSERT_TRUE(sink.Create("a.txt"));
    ASSERT_TRUE(sink.Write(Bytes("hello ")));
    EXPECT_EQ(Listing(folder.path()), QStringList{"a.txt.part"});
    EXPECT_TRUE(sink.Exists("a.txt"));  // its name is taken meanwhile
    ASSERT_TRUE(sink.Write(Bytes("world")));
    ASSERT_TRUE(sink.Finish(1000000000));
    EXPECT_EQ(Listing(folder.path()), QStringList{"a.txt"});
    EXPECT_EQ(ReadAll(folder.filePath("a.txt")), "hello world");
    EXPECT_EQ(QFileInfo(folder.filePath("a.txt")).lastModified().toSecsSinceEpoch(), 1000000000);
    EXPECT_EQ(sink.Completed(), QStringList{folder.filePath("a.txt")});
}

// A ".part" file left by an earlier run takes its name: it is never written
// into, and the new file gets a free name.
TEST(DiskSink, ALeftoverPartFileIsNeverWrittenOver) {
    QTemporaryDir folder;
    QFile leftover(folder.filePath("b.bin.part"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("earlier");
    leftover.close();
    DiskSink sink(folder.path(), false);
    const std::optional<std::string> name = FreeName("b.bin", sink);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "b (1).bin");
    ASSERT_TRUE(sink.Create(*name));
    ASSERT_TRUE(sink.Finish(std::nullopt));
    EXPECT_EQ(ReadAll(folder.filePath("b.bin.part")), "earlier");
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("b (1).bin")));
}

// A file of the final name made while the transfer ran (by another program)
// stays as it was; the received file is not completed over it.
TEST(DiskSink, TheFinalNameIsNeverTakenFromAFileMadeMeanwhile) {
    QTemporaryDir folder;
    DiskSink sink(folder.path(), false);
    ASSERT_TRUE(sink.Create("c.txt"));
    ASSERT_TRUE(sink.Write(Bytes("received")));
    QFile other(folder.filePath("c.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("other");
    other.close();
    EXPECT_FALSE(sink.Finish(std::nullopt));
    EXPECT_FALSE(sink.Trouble().isEmpty());
    sink.Abandon();
    EXPECT_EQ(Listing(folder.path()), QStringList{"c.txt"});
    EXPECT_EQ(ReadAll(folder.filePath("c.txt")), "other");
}

// A time the file system cannot store costs the time, not the file.
TEST(DiskSink, AnUnusableModificationTimeIsLeftAndTheFileKept) {
    QTemporaryDir folder;
    DiskSink sink(folder.path(), false);
    const int64_t times[] = {INT64_MAX, int64_t{1} << 62, INT64_MIN, 99999999999999};
    for (size_t i = 0; i < std::size(times); ++i) {
        const std::string name = "mtime" + std::to_string(i) + ".txt";
        ASSERT_TRUE(sink.Create(name));
        ASSERT_TRUE(sink.Write(Bytes("kept")));
        EXPECT_TRUE(sink.Finish(times[i])) << times[i] << ": " << sink.Trouble().toStdString();
        EXPECT_EQ(ReadAll(folder.filePath(QString::fromStdString(name))), "kept") << times[i];
    }
    EXPECT_EQ(Listing(folder.path()).size(), static_cast<int>(std::size(times)));
}

// An abandoned file goes, or stays as its ".part" file when partial files are
// kept: never under the name of a complete file.
TEST(DiskSink, AnAbandonedFileGoesOrStaysAsItsPartFile) {
    for (const bool keep : {false, true}) {
        QTemporaryDir folder;
        DiskSink sink(folder.path(), keep);
        ASSERT_TRUE(sink.Create("d.bin"));
        ASSERT_TRUE(sink.Write(Bytes("half")));
        sink.Abandon();
        EXPECT_EQ(Listing(folder.path()), keep ? QStringList{"d.bin.part"} : QStringList{});
        EXPECT_EQ(sink.KeptPartial(), keep ? folder.filePath("d.bin.part") : QString());
    }
}

// The longest name a sender can give, all two-byte characters: the file and
// its ".part" file both fit the file system's limit.
TEST(DiskSink, TheLongestNameIsStoredWhole) {
    QTemporaryDir folder;
    std::string announced;
    for (int i = 0; i < 200; ++i) {
        announced += "\xC3\xA9";  // é
    }
    const std::string name = SafeName(announced);
    EXPECT_EQ(name.size(), 254u);
    DiskSink sink(folder.path(), false);
    ASSERT_TRUE(sink.Create(name)) << sink.Trouble().toStdString();
    ASSERT_TRUE(sink.Write(Bytes("x")));
    ASSERT_TRUE(sink.Finish(std::nullopt)) << sink.Trouble().toStdString();
    EXPECT_EQ(Listing(folder.path()), QStringList{QString::fromUtf8(name)});
}

// Without a chosen folder, the dialog offers a folder of its own in the
// downloads folder, and makes it when the transfer starts.
TEST(ReceiveFolder, TheDefaultIsAFolderOfItsOwnInTheDownloads) {
    QApplication& app = TestApplication();
    (void)app;
    ScopedScriptedDialogs dialogs;
    QTemporaryDir downloads;
    const QByteArray previous = qgetenv("XDG_DOWNLOAD_DIR");
    qputenv("XDG_DOWNLOAD_DIR", downloads.path().toLocal8Bit());
    const QString expected = downloads.filePath("tarnvale");
    EXPECT_EQ(DefaultReceiveFolder(), expected);

    TransferChoices start;
    start.Receive = ReceiveProtocol::Ymodem;
    TransferDialog dialog(TransferDialog::Mode::Receive, start);
    EXPECT_EQ(dialog.FolderEdit->text(), expected);
    EXPECT_FALSE(QFileInfo::exists(expected));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_TRUE(dialogs->shown.empty());

    // A relative value is no folder to go by.
    qputenv("XDG_DOWNLOAD_DIR", "Downloads");
    EXPECT_TRUE(QDir::isAbsolutePath(DefaultReceiveFolder()))
        << DefaultReceiveFolder().toStdString();
    EXPECT_TRUE(DefaultReceiveFolder().endsWith("/tarnvale"));

    // A folder the user chose is never made.
    TransferChoices chosen = start;
    chosen.ReceiveFolder = downloads.filePath("chosen/but/missing");
    TransferDialog other(TransferDialog::Mode::Receive, chosen);
    other.accept();
    EXPECT_NE(other.result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(chosen.ReceiveFolder));
    if (previous.isNull()) {
        qunsetenv("XDG_DOWNLOAD_DIR");
    } else {
        qputenv("XDG_DOWNLOAD_DIR", previous);
    }
}

}  // namespace
