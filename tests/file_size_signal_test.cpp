// A file-size limit (ulimit -f) met by the session log's writer or by the
// text store's file: the program carries on, each treating the refused write
// as a full disk, instead of being ended by SIGXFSZ. Each case runs in a child
// process with the limit set and the signal as the program leaves it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/FileSizeSignal.h"
#include "files/LogWriter.h"
#include "text/ByteStore.h"

namespace {

constexpr rlim_t kLimit = 100000;

void LimitFileSize() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The log stops at the limit with EFBIG, keeping what the file took.
bool LogPastTheLimit(const std::string& folder) {
    const std::string path = folder + "/limited-" + std::to_string(getpid()) + ".log";
    LogWriter log(path, 1 << 20, nullptr);
    const std::string block(1000, 'x');
    for (int i = 0; i < 300; ++i) {
        log.Append({reinterpret_cast<const uint8_t*>(block.data()), block.size()});
    }
    const LogWriter::Outcome outcome = log.Stop();
    struct stat info {};
    return outcome.Error == EFBIG && stat(path.c_str(), &info) == 0 && info.st_size == kLimit &&
           outcome.NotLogged == 300000 - kLimit;
}

// The store's file cannot grow past the limit: the bytes stay in memory.
bool StorePastTheLimit(const std::string& folder) {
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    ByteStore store({.memoryCeiling = 1000, .fileStep = 64 << 10});
    for (size_t i = 0; i < 3 * kLimit; ++i) {
        store.PushBack(static_cast<char>('a' + i % 26));
    }
    for (size_t i = 0; i < 3 * kLimit; ++i) {
        if (store.Data()[i] != static_cast<char>('a' + i % 26)) {
            return false;
        }
    }
    return !store.InFile() && store.Size() == 3 * kLimit;
}

}  // namespace

TEST(FileSizeSignal, ALimitedFileEndsTheWritingNotTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.path().toStdString();
    const std::pair<const char*, std::function<bool(const std::string&)>> cases[] = {
        {"session log", LogPastTheLimit},
        {"text store", StorePastTheLimit},
    };
    for (const auto& [name, work] : cases) {
        SCOPED_TRACE(name);
        // Left as the system sets it, the signal ends the process: the
        // condition is real.
        EXPECT_EXIT(
            {
                LimitFileSize();
                std::exit(work(path) ? 0 : 1);
            },
            testing::KilledBySignal(SIGXFSZ), "");
        EXPECT_EXIT(
            {
                IgnoreFileSizeSignal();
                LimitFileSize();
                std::exit(work(path) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
