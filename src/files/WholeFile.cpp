#include "files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The most copied at once from one file to another.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : FFd(fd) {}
    ~Descriptor() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return FFd; }
    // Closes now, so that a failing close can be reported.
    int Close() {
        int result = ::close(FFd);
        FFd = -1;
        return result;
    }

  private:
    int FFd;
};

std::string ResolvedPath(const std::string& Path) {
    char* real = ::realpath(Path.c_str(), nullptr);
    if (real == nullptr) {
        return Path;
    }
    std::string resolved(real);
    std::free(real);
    return resolved;
}

std::string FolderOf(const std::string& Path) {
    std::string::size_type slash = Path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : Path.substr(0, slash);
}

int WriteAll(int fd, std::string_view Content) {
    const char* data = Content.data();
    std::size_t left = Content.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Creates a new file for the replacement. The name is unique within this
// process; a stale file of the same name (left by a crash of an earlier
// process with the same id) is stepped over.
int CreateTemporary(const std::string& Folder, std::string& Name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = Folder + "/.replace-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + ".tmp";
        // Readable too: a file with several names gets the content copied
        // from it.
        int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Whether the file at Target (which exists, as Old says) may be replaced.
int Replaceable(const std::string& Target, const struct stat& Old) {
    if (S_ISDIR(Old.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(Old.st_mode)) {
        return EINVAL;
    }
    // Root may write anything, but a file nobody may write is read-only by
    // intent.
    if ((Old.st_mode & 0222) == 0 || ::access(Target.c_str(), W_OK) != 0) {
        return EACCES;
    }
    return 0;
}

// Copies the Size bytes of the file open as Source over the file at Target,
// which keeps its identity (and so every other name it has). Non-blocking and
// checked again once open, in case something else took the file's place
// since Old was looked at.
int OverwriteInPlace(const std::string& Target, const struct stat& Old, int Source,
                     std::size_t Size) {
    Descriptor file(::open(Target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        return errno;
    }
    struct stat now;
    if (::fstat(file.Get(), &now) != 0) {
        return errno;
    }
    if (!S_ISREG(now.st_mode) || now.st_ino != Old.st_ino || now.st_dev != Old.st_dev) {
        return EINVAL;
    }
    std::string piece(std::min(Size, kPiece), '\0');
    for (std::size_t at = 0; at < Size;) {
        const ssize_t got = ::pread(Source, piece.data(), std::min(piece.size(), Size - at),
                                    static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? errno : EIO;  // the new file shrank: not ours any more
        }
        if (int error = WriteAll(file.Get(), std::string_view(piece).substr(0, got)); error != 0) {
            return error;
        }
        at += static_cast<std::size_t>(got);
    }
    if (::ftruncate(file.Get(), static_cast<off_t>(Size)) != 0 || ::fsync(file.Get()) != 0 ||
        file.Close() != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

int ReadWholeFile(const std::string& Path, std::string& Content, std::size_t MaxSize) {
    Content.clear();
    // Non-blocking, so that opening a pipe with no writer returns at once.
    Descriptor file(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        return errno;
    }
    struct stat info;
    if (::fstat(file.Get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    if (static_cast<std::size_t>(info.st_size) > MaxSize) {
        return EFBIG;
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            Content.clear();
            return error;
        }
        if (got == 0) {
            return 0;
        }
        if (static_cast<std::size_t>(got) > MaxSize - Content.size()) {
            Content.clear();  // it grew while being read
            return EFBIG;
        }
        Content.append(buffer, static_cast<std::size_t>(got));
    }
}

int ReplaceWholeFile(const std::string& Path, const std::string& Content) {
    FileReplacement replacement;
    int error = replacement.Begin(Path);
    if (error == 0) {
        error = replacement.Write(Content);
    }
    return error == 0 ? replacement.Commit() : error;
}

FileReplacement::~FileReplacement() {
    if (FFd >= 0) {
        ::close(FFd);
    }
    if (!FTemporary.empty()) {
        ::unlink(FTemporary.c_str());
    }
}

int FileReplacement::Begin(const std::string& Path) {
    FTarget = ResolvedPath(Path);
    FExists = ::stat(FTarget.c_str(), &FOld) == 0;
    if (!FExists && errno != ENOENT) {
        return errno;
    }
    if (FExists) {
        if (int error = Replaceable(FTarget, FOld); error != 0) {
            return error;
        }
    }
    FFd = CreateTemporary(FolderOf(FTarget), FTemporary);
    if (FFd < 0) {
        FTemporary.clear();
        return errno;
    }
    if (FExists && ::fchmod(FFd, FOld.st_mode & 07777) != 0) {
        return errno;
    }
    return 0;
}

int FileReplacement::Write(std::string_view Piece) {
    if (int error = WriteAll(FFd, Piece); error != 0) {
        return error;
    }
    FSize += Piece.size();
    return 0;
}

int FileReplacement::Commit() {
    // Flushed before it takes the old file's place, which proves the disk
    // holds it.
    if (::fsync(FFd) != 0) {
        return errno;
    }
    if (FExists && FOld.st_nlink > 1) {
        const int error = OverwriteInPlace(FTarget, FOld, FFd, FSize);
        return error;  // the destructor removes the new file
    }
    const int fd = std::exchange(FFd, -1);
    if (::close(fd) != 0) {
        return errno;
    }
    if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
        return errno;
    }
    FTemporary.clear();
    return 0;
}

std::string WholeFileErrorText(int Error) {
    switch (Error) {
        case EISDIR:
            return "it is a folder";
        case EINVAL:
            return "it is not a regular file";
        case EACCES:
            return "it is read-only or its folder is not writable";
        case EFBIG:
            return "it is too large";
        default:
            return std::strerror(Error);
    }
}
