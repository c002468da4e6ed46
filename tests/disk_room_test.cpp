// The text store's disk rule on a real small file system (a tmpfs of its own,
// so the test needs to be allowed to mount; it is skipped where it is not):
// a cache folder not made yet is measured on the file system it will be on,
// a file system with less room than a whole step still gets a file, and a
// text that could not have its file is held in memory to the same rule.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "text/ByteStore.h"
#include "text/DiskRoom.h"
#include "text/TextBuffer.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kDisk = 24 * kMiB;
// What the rule leaves the store of it: 10% stays free.
constexpr size_t kRoom = kDisk - kDisk / 10;
// The file would grow by more than the whole file system at once; the text
// leaves memory after its first MiB.
const TextBuffer::Limits kLimits{{.memoryCeiling = kMiB, .fileStep = 32 * kMiB}, {}};

class DiskRule : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "diskrule-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mount_ = pattern;
        const std::string options = "size=" + std::to_string(kDisk);
        if (mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            std::filesystem::remove(mount_);
            mount_.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
        }
        if (const char* previous = std::getenv("XDG_CACHE_HOME")) {
            previous_ = previous;
        }
        DiskRoom::SetKeep(0, 10);
        DiskRoom::SetDropReport([this](const std::string& text) { dropped.push_back(text); });
        ByteStore::SetTroubleReport([this](const std::string& text) { trouble.push_back(text); });
    }
    void TearDown() override {
        if (mount_.empty()) {
            return;
        }
        ByteStore::SetTroubleReport({});
        DiskRoom::SetDropReport({});
        DiskRoom::SetKeep(DiskRoom::DefaultKeepGiB, DiskRoom::DefaultKeepPercent);
        if (previous_) {
            setenv("XDG_CACHE_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        umount2(mount_.c_str(), MNT_DETACH);
        std::filesystem::remove(mount_);
    }

    // Numbered lines of 100 bytes, as a device writes them, until bytes were
    // written.
    static void Fill(TextBuffer& text, size_t bytes) {
        std::string line;
        for (size_t n = 0; n * 100 < bytes; ++n) {
            line = std::to_string(n);
            line.resize(98, '.');
            text.TypeRunAtEnd(line);
            text.TypeBreaksAtEnd(1);
        }
    }
    static size_t FirstLineNumber(const TextBuffer& text) {
        return std::stoul(std::string(text.Line(0)));
    }

    std::string mount_;
    std::optional<std::string> previous_;
    std::vector<std::string> dropped;
    std::vector<std::string> trouble;
};

// The cache folder does not exist until the first file is made: the rule
// measures the file system it will be on, and the file grows by what fits.
TEST_F(DiskRule, AFreshCacheFolderOnASmallFileSystemGetsItsFileWithinTheRule) {
    setenv("XDG_CACHE_HOME", (mount_ + "/cache").c_str(), 1);
    TextBuffer text(kLimits);
    Fill(text, 60 * kMiB);
    EXPECT_TRUE(text.Stored().InFile());
    EXPECT_LE(text.Stored().FileBytes(), kRoom);
    EXPECT_GE(text.Stored().FileBytes(), kRoom / 2);
    EXPECT_GT(FirstLineNumber(text), 0u);
    EXPECT_EQ(text.Line(text.LineCount() - 1).substr(0, 7), "629145.");
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(trouble.empty()) << trouble.front();
}

// The cache folder cannot be made (a file is where a folder should be): the
// text stays in memory, but no larger than its file could have been, its
// oldest lines dropped and the user told once.
TEST_F(DiskRule, TextInMemoryAfterItsFileFailedIsHeldToTheSameRule) {
    std::ofstream(mount_ + "/not-a-folder") << "x";
    setenv("XDG_CACHE_HOME", (mount_ + "/not-a-folder/cache").c_str(), 1);
    TextBuffer text(kLimits);
    Fill(text, 60 * kMiB);
    EXPECT_FALSE(text.Stored().InFile());
    EXPECT_LE(text.Stored().Size(), kRoom);
    EXPECT_GT(FirstLineNumber(text), 0u);
    EXPECT_EQ(text.Line(text.LineCount() - 1).substr(0, 7), "629145.");
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_LE(trouble.size(), 1u);  // told once per run, whichever test came first
}

// Without a tmpfs: the folder asked about is the nearest one that exists.
TEST(DiskRoomProbe, AMissingFolderIsMeasuredWhereItWouldBe) {
    std::vector<std::string> asked;
    DiskRoom::SetProbe([&](const std::string& folder) {
        asked.push_back(folder);
        return DiskRoom::Space{100, 100};
    });
    const std::string base = testing::TempDir() + "diskroom-probe";
    std::filesystem::create_directories(base);
    std::ofstream(base + "/file") << "x";
    DiskRoom::MayGrow(base + "/not/made/yet", 1);
    DiskRoom::MayGrow(base, 1);
    DiskRoom::MayGrow(base + "/file/cache", 1);
    DiskRoom::SetProbe({});
    std::filesystem::remove_all(base);
    EXPECT_EQ(asked, (std::vector<std::string>{base, base, base}));
}

}  // namespace
