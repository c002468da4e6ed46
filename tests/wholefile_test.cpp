// Replacing a file as a whole: what may be replaced, what is refused, and
// what keeps its identity. Runs in a temporary folder; never near /dev.

#include "files/WholeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class WholeFile : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const {
        return FFolder.filePath(QString::fromStdString(name)).toStdString();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FFolder.path().toStdString())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    QTemporaryDir FFolder;
};

// Whatever is at the path that is not an ordinary file this user may write
// stays exactly what it was: the replacement is refused with a reason.
TEST_F(WholeFile, RefusesWhatIsNotAWritableRegularFile) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, EINVAL,
         "it is not a regular file"},
        {"a device node (like /dev/null), as root",
         [](const std::string& p) {
             return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         EINVAL, "it is not a regular file"},
        {"a folder", [](const std::string& p) { return fs::create_directory(p); }, EISDIR,
         "it is a folder"},
        {"a read-only file",
         [](const std::string& p) {
             Put(p, "old");
             return ::chmod(p.c_str(), 0444) == 0;
         },
         EACCES, "it is read-only or its folder is not writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf("target");
        fs::remove_all(path);
        if (!c.make(path)) {
            continue;  // a device node needs root
        }
        struct stat before;
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);

        EXPECT_EQ(ReplaceWholeFile(path, "new"), c.error);
        EXPECT_EQ(WholeFileErrorText(c.error), c.reason);

        struct stat after;
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(Entries(), std::vector<std::string>{"target"}) << "a temporary file was left";
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(Contents(path), "old");
        }
    }
}

// A symbolic link to a pipe is followed, and the pipe is refused as itself.
TEST_F(WholeFile, LinkToSomethingElseIsRefusedAndKept) {
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0644), 0);
    fs::create_symlink(PathOf("pipe"), PathOf("link"));
    EXPECT_EQ(ReplaceWholeFile(PathOf("link"), "new"), EINVAL);
    EXPECT_TRUE(fs::is_symlink(PathOf("link")));
    EXPECT_TRUE(fs::is_fifo(PathOf("pipe")));
}

// A file with a second name is written in place: both names show the new
// content, and it is still the same file, with its permissions.
TEST_F(WholeFile, HardLinkedFileIsWrittenInPlace) {
    Put(PathOf("first"), "the old, longer content");
    ASSERT_EQ(::chmod(PathOf("first").c_str(), 0640), 0);
    ASSERT_EQ(::link(PathOf("first").c_str(), PathOf("second").c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat(PathOf("first").c_str(), &before), 0);

    EXPECT_EQ(ReplaceWholeFile(PathOf("first"), "new"), 0);

    EXPECT_EQ(Contents(PathOf("first")), "new");
    EXPECT_EQ(Contents(PathOf("second")), "new");
    struct stat after;
    ASSERT_EQ(::stat(PathOf("first").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"first", "second"}));
}

// An ordinary file is replaced by a new one, atomically; a missing one is
// created.
TEST_F(WholeFile, OrdinaryFileIsReplacedAndAMissingOneCreated) {
    Put(PathOf("plain"), "old");
    ASSERT_EQ(::chmod(PathOf("plain").c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(::stat(PathOf("plain").c_str(), &before), 0);
    EXPECT_EQ(ReplaceWholeFile(PathOf("plain"), "new"), 0);
    EXPECT_EQ(ReplaceWholeFile(PathOf("fresh"), "made"), 0);

    EXPECT_EQ(Contents(PathOf("plain")), "new");
    EXPECT_EQ(Contents(PathOf("fresh")), "made");
    struct stat after;
    ASSERT_EQ(::stat(PathOf("plain").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced by a new file";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fresh", "plain"}));
}

// Given in pieces, the content arrives exactly, for an ordinary file and for
// one with several names (copied in place, in pieces of its own); a
// replacement dropped before its commit leaves the old file and no trace.
TEST_F(WholeFile, ContentInPiecesIsWrittenExactlyOrNotAtAll) {
    std::string content;
    for (int i = 0; content.size() < (3u << 20); ++i) {
        content += std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
    }
    Put(PathOf("linked"), "old linked");
    ASSERT_EQ(::link(PathOf("linked").c_str(), PathOf("other name").c_str()), 0);
    Put(PathOf("plain"), "old plain");
    for (const std::string name : {"linked", "plain"}) {
        SCOPED_TRACE(name);
        {
            FileReplacement dropped;
            ASSERT_EQ(dropped.Begin(PathOf(name)), 0);
            ASSERT_EQ(dropped.Write(content), 0);
        }
        EXPECT_EQ(Contents(PathOf(name)), "old " + name);
        FileReplacement replacement;
        ASSERT_EQ(replacement.Begin(PathOf(name)), 0);
        for (size_t at = 0; at < content.size(); at += 100000) {
            ASSERT_EQ(replacement.Write(std::string_view(content).substr(at, 100000)), 0);
        }
        EXPECT_EQ(replacement.Commit(), 0);
        EXPECT_TRUE(Contents(PathOf(name)) == content);
    }
    EXPECT_TRUE(Contents(PathOf("other name")) == content);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"linked", "other name", "plain"}));
}

}  // namespace
