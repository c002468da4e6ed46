// Our engines against Debian's lrzsz (sx, sb, rx, rb) on the other end of a
// real pseudo-terminal, for every byte value, an empty file, one byte and
// 1 MiB. Skipped when lrzsz is not installed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/MemoryFiles.h"
#include "support/TransferPeer.h"
#include "support/TransferScript.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"

namespace fs = std::filesystem;

namespace {

// The wall-clock bound given to TransferPeer::Drive for each run of a peer program.
constexpr auto kLimit = std::chrono::seconds(120);
// Written onto the files that sx and sb send, and expected on the files that YMODEM carries in
// either direction.
constexpr int64_t kMtime = 1700000000;

// lrzsz starts asking within a second; ours asks as often.
const TransferLimits kLimits{
    .startWait = 30000, .blockTime = 10000, .retries = 10, .startTry = 1000};

// name is both the file's name on disk and the argument given to the program.
struct File {
    std::string name;
    std::string bytes;
};

std::vector<File> Files() {
    return {{"every.bin", EveryByte()},
            {"empty.bin", ""},
            {"one.bin", "\x1a"},
            {"mib.bin", Pattern(1 << 20)}};
}

// Reads in binary mode, so bytes such as CR and 0x1A come back unchanged.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Sets both the access and modification times to kMtime, so the file the peer sends carries that
// time. The result of utime is not checked.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    const utimbuf times{kMtime, kMtime};
    utime(path.c_str(), &times);
}

// Whole seconds from st_mtime, compared directly with kMtime.
int64_t Mtime(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtime;
}

// XMODEM keeps whole blocks: the data, then SUB up to a block's end.
testing::AssertionResult PaddedCopy(const std::string& received, const std::string& data) {
    // Passes only when received begins with data, its size is a multiple of 128, the padding is
    // under 1024 bytes, and every padding byte is 0x1A. A lone 0x1A received as 128 bytes of 0x1A
    // passes; 1 MiB received with no padding passes too.
    if (received.compare(0, data.size(), data) != 0 || received.size() % 128 != 0 ||
        received.size() - data.size() >= 1024 ||
        received.find_first_not_of('\x1a', data.size()) != std::string::npos) {
        // The message gives both sizes, since printing the bytes of a 1 MiB file would help
        // little.
        return testing::AssertionFailure()
               << received.size() << " bytes received for " << data.size() << " sent";
    }
    return testing::AssertionSuccess();
}

// Each word is followed by a space, so the result reads cleanly before "exited with" and in
// traces.
std::string Joined(const std::vector<std::string>& words) {
    std::string all;
    for (const std::string& word : words) {
        all += word + " ";
    }
    return all;
}

// Each test is skipped unless sx, sb, rx and rb are all on the path. Otherwise it gets a fresh
// temporary root, which TearDown removes.
class Lrzsz : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"sx", "sb", "rx", "rb"}) {
            if (!InPath(program)) {
                GTEST_SKIP() << "lrzsz is not installed (" << program << ")";
            }
        }
        // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer;
        // afterwards pattern holds the path it created.
        std::string pattern = (fs::temp_directory_path() / "tarnvale-lrzsz-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        FRoot = pattern;
    }
    void TearDown() override {
        // FRoot stays empty when SetUp skipped before making it, so nothing is removed.
        if (!FRoot.empty()) {
            fs::remove_all(FRoot);
        }
    }

    // A fresh, empty folder for the peer to work in.
    fs::path Folder() {
        // Folders are numbered 1, 2, 3 and so on within a test, so each run of a peer starts in
        // its own empty folder.
        const fs::path folder = FRoot / std::to_string(++FFolders);
        fs::create_directories(folder);
        return folder;
    }

    int Run(const std::vector<std::string>& argv, const fs::path& folder, TransferEngine& engine) {
        TransferPeer peer(argv, folder.string(), (FRoot / "peer.log").string());
        const int status = peer.Drive(engine, kLimit);
        // A nonzero exit status is recorded as a failure with the peer's log, but the test goes on
        // to check the engine and the files.
        if (status != 0) {
            ADD_FAILURE() << Joined(argv) << "exited with " << status << ": "
                          << ReadAll(FRoot / "peer.log");
        }
        return status;
    }

    fs::path FRoot;
    int FFolders = 0;
};

// rx is given -b and the file's name. By the case's own comment, rx without -c runs in checksum
// mode, where XMODEM-1K sends 128-byte blocks.
TEST_F(Lrzsz, XmodemToRx) {
    struct Case {
        BlockProtocol protocol;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {BlockProtocol::Xmodem, {}},
        {BlockProtocol::Xmodem, {"-c"}},
        {BlockProtocol::Xmodem1K, {"-c"}},
        {BlockProtocol::Xmodem1K, {}},  // checksum mode: 128-byte blocks
    };
    for (const Case& c : cases) {
        for (const File& file : Files()) {
            std::vector<std::string> argv = {"rx", "-b"};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
            argv.push_back(file.name);
            SCOPED_TRACE(Joined(argv));
            MemorySource source({MemoryFile{file.name, file.bytes}});
            BlockSender sender(c.protocol, source, kLimits);
            const fs::path folder = Folder();
            Run(argv, folder, sender);
            EXPECT_EQ(sender.State(), TransferState::Succeeded) << sender.FailureReason();
            // rx keeps the padding, so the file is checked as a padded copy.
            EXPECT_TRUE(PaddedCopy(ReadAll(folder / file.name), file.bytes));
        }
    }
}

// rb and rz --ymodem both receive the same four-file batch. YMODEM gives the exact bytes and the
// modification time, so both are compared exactly.
TEST_F(Lrzsz, YmodemToRb) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"rb", "-b"}, std::vector<std::string>{"rz", "--ymodem", "-b"}}) {
        SCOPED_TRACE(Joined(argv));
        std::vector<MemoryFile> batch;
        for (const File& file : Files()) {
            batch.push_back({file.name, file.bytes, kMtime});
        }
        MemorySource source(batch);
        BlockSender sender(BlockProtocol::Ymodem, source, kLimits);
        const fs::path folder = Folder();
        Run(argv, folder, sender);
        EXPECT_EQ(sender.State(), TransferState::Succeeded) << sender.FailureReason();
        // Four is the number of files in the batch.
        EXPECT_EQ(sender.Progress().files, 4);
        for (const File& file : Files()) {
            EXPECT_TRUE(ReadAll(folder / file.name) == file.bytes) << file.name;
            EXPECT_EQ(Mtime(folder / file.name), kMtime) << file.name;
        }
    }
}

// Each file is sent by sx in its own folder, once without -k and once with it. PaddedCopy accepts
// padding of up to 1023 bytes in multiples of 128.
TEST_F(Lrzsz, XmodemFromSx) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-k"}}) {
        for (const File& file : Files()) {
            const fs::path from = Folder();
            WriteAll(from / file.name, file.bytes);
            std::vector<std::string> argv = {"sx", "-b"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(file.name);
            SCOPED_TRACE(Joined(argv));
            MemorySink sink;
            // stripSub is false, so the sink holds the padding that PaddedCopy checks.
            BlockReceiver receiver({.xmodemName = "in", .stripSub = false}, sink, kLimits);
            Run(argv, from, receiver);
            EXPECT_EQ(receiver.State(), TransferState::Succeeded) << receiver.FailureReason();
            EXPECT_TRUE(PaddedCopy(sink.files["in"], file.bytes));
        }
    }
}

// All four files are written into one folder and named on a single sb command line, so they travel
// as one batch.
TEST_F(Lrzsz, YmodemFromSb) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-k"}}) {
        const fs::path from = Folder();
        std::vector<std::string> argv = {"sb", "-b"};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const File& file : Files()) {
            // WriteAll stamps kMtime on the file, which the sink's recorded time is then checked
            // against.
            WriteAll(from / file.name, file.bytes);
            argv.push_back(file.name);
        }
        SCOPED_TRACE(Joined(argv));
        MemorySink sink;
        BlockReceiver receiver({.ymodem = true, .xmodemName = {}, .stripSub = false}, sink,
                               kLimits);
        Run(argv, from, receiver);
        EXPECT_EQ(receiver.State(), TransferState::Succeeded) << receiver.FailureReason();
        EXPECT_EQ(receiver.Progress().files, 4);
        for (const File& file : Files()) {
            EXPECT_TRUE(sink.files[file.name] == file.bytes) << file.name;
            EXPECT_EQ(sink.mtimes[file.name], kMtime) << file.name;
        }
    }
}

}  // namespace
