/*
 * Checks LogWriter, which takes byte pieces through Append and puts them into a file after
 * whatever the file already held, through a queue of bounded size. The tests check order and
 * completeness, that bytes reach the file before Stop, that a piece too big for the queue is
 * dropped whole and counted, that a target unfit for a log is refused with its reason, and that a
 * write failure keeps what was written. Stop's Outcome gives the error and the count of bytes not
 * logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <string>

#include "base/Exception.h"
#include "files/LogWriter.h"
#include "support/Await.h"
#include "support/FileSizeLimit.h"

namespace {

// The span points into the string's own buffer, so it must not outlive that string.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Every byte value, then a counting pattern up to size.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Because 7 is odd, i * 7 covers all 256 byte values in each 256-byte block, and i / 256
        // shifts each block by one. For example, byte 1 is 7, and byte 256 is 1793, kept as 1. A
        // moved or repeated block therefore shows.
        text[i] = static_cast<char>(i * 7 + i / 256);
    }
    return text;
}

std::string FileText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<none>");
}

void WriteFile(const std::string& path, const std::string& text) {
    QFile file(QString::fromStdString(path));
    // An ASSERT in a helper ends only the helper; the test goes on and then finds the file's text
    // wrong.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

class LogWriterTest : public ::testing::Test {
  protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(LogWriterTest, PiecesArriveInOrderAfterWhatTheFileHeld) {
    struct Case {
        const char* name;
        std::string before;
        std::vector<size_t> pieces;
    } cases[] = {
        {"nothing", "", {}},
        {"empty pieces", "", {0, 0}},
        {"one byte", "", {1}},
        {"into an existing file", "kept\r\n", {5, 300}},
        {"many pieces", "", std::vector<size_t>(500, 257)},
        {"a large piece", "x", {3 << 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        if (!c.before.empty()) {
            WriteFile(path, c.before);
        }
        std::string sent;
        // A 4 MiB queue holds even the 3 MiB piece, so NotLogged must be 0 in every case.
        LogWriter log(path, 4 << 20, nullptr);
        for (size_t size : c.pieces) {
            // Each piece is the next slice of one pattern, so the bytes sent equal the pattern of
            // the total length. For pieces of 5 and 300, that is bytes 0-4 and then bytes 5-304.
            const std::string piece = Pattern(size + sent.size()).substr(sent.size());
            log.Append(Bytes(piece));
            sent += piece;
        }
        const LogWriter::Outcome outcome = log.Stop();
        EXPECT_EQ(outcome.Error, 0);
        EXPECT_EQ(outcome.NotLogged, 0u);
        EXPECT_EQ(FileText(path), c.before + sent);
    }
}

// A crash must not take more than the last moments with it: the bytes are in
// the file while the log still runs.
TEST_F(LogWriterTest, BytesReachTheFileWithoutStopping) {
    const std::string path = Path("running.log");
    LogWriter log(path, 1 << 20, nullptr);
    log.Append(Bytes("first line\n"));
    EXPECT_TRUE(Await([&] { return FileText(path) == "first line\n"; })) << FileText(path);
    log.Append(Bytes("second"));
    EXPECT_TRUE(Await([&] { return FileText(path) == "first line\nsecond"; }));
}

TEST_F(LogWriterTest, APieceBeyondTheQueueIsDroppedWholeAndCounted) {
    const std::string path = Path("small.log");
    LogWriter log(path, 10, nullptr);
    log.Append(Bytes("12345"));
    // The queue holds 10 bytes. "12345" fits, the 24-byte piece can never fit and goes whole, and
    // "abcde" still fits beside the first piece.
    log.Append(Bytes("this does not fit at all"));
    log.Append(Bytes("abcde"));
    EXPECT_EQ(log.Dropped(), 24u);
    const LogWriter::Outcome outcome = log.Stop();
    EXPECT_EQ(outcome.Error, 0);
    EXPECT_EQ(outcome.NotLogged, 24u);
    EXPECT_EQ(FileText(path), "12345abcde");
}

// A pipe, a device or a read-only file is never written to; the message
// names the file and says why.
TEST_F(LogWriterTest, WhatCannotTakeALogIsNamedWithTheReason) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string readOnly = Path("read-only.log");
    WriteFile(readOnly, "kept");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {Path("missing/folder.log"), "No such file or directory"},
        {dir.path().toStdString(), "it is a folder"},
        {fifo, "it is not a regular file"},
        {"/dev/null", "it is not a regular file"},
        {readOnly, "it is read-only or its folder is not writable"},
    };
    for (const auto& c : cases) {
        try {
            LogWriter log(c.path, 10, nullptr);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file \"" + c.path + "\": " + c.reason);
        }
    }
    // The refused open left the read-only file's bytes untouched.
    EXPECT_EQ(FileText(readOnly), "kept");
}

// A full disk ends the writing: everything the file took stays, the rest is
// counted, and the failure is reported once.
TEST_F(LogWriterTest, AFullDiskKeepsWhatWasWrittenAndCountsTheRest) {
    const std::string path = Path("full.log");
    WriteFile(path, "earlier\n");
    std::atomic<int> failures = 0;
    const std::string sent = Pattern(300000);
    LogWriter::Outcome outcome;
    {
        // The limit makes writes past byte 100000 fail with EFBIG. The block stops the log and
        // lifts the limit before the file is checked.
        ScopedFileSizeLimit limit(100000);
        LogWriter log(path, 1 << 20, [&] { ++failures; });
        // 300 pieces of 1000 bytes make 300000 in all, which stays below the 1 MiB queue, so only
        // the write failure leaves bytes unlogged.
        for (size_t at = 0; at < sent.size(); at += 1000) {
            log.Append(Bytes(sent.substr(at, 1000)));
        }
        EXPECT_TRUE(Await([&] { return failures > 0; }));
        EXPECT_TRUE(log.Failed());
        log.Append(Bytes("after"));
        outcome = log.Stop();
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(outcome.Error, EFBIG);
    const std::string written = FileText(path);
    ASSERT_EQ(written.size(), 100000u);
    EXPECT_EQ(written, "earlier\n" + sent.substr(0, 100000 - 8));
    // The file held 8 bytes, so 99992 pattern bytes fit. The rest, 300000 + 5 for "after" - 99992
    // = 200013, is counted.
    EXPECT_EQ(outcome.NotLogged, sent.size() + 5 - (100000 - 8));
}
