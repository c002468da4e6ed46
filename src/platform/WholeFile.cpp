#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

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

int WriteAll(int fd, const std::string& Content) {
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
        int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Writes the new file completely and durably; returns 0 or an errno.
int FillTemporary(Descriptor& File, const std::string& Target, const std::string& Content) {
    struct stat old;
    if (::stat(Target.c_str(), &old) == 0 && ::fchmod(File.Get(), old.st_mode & 07777) != 0) {
        return errno;
    }
    if (int error = WriteAll(File.Get(), Content); error != 0) {
        return error;
    }
    if (::fsync(File.Get()) != 0 || File.Close() != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

int ReadWholeFile(const std::string& Path, std::string& Content) {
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
        Content.append(buffer, static_cast<std::size_t>(got));
    }
}

int ReplaceWholeFile(const std::string& Path, const std::string& Content) {
    const std::string target = ResolvedPath(Path);
    const std::string folder = FolderOf(target);
    std::string temporary;
    Descriptor file(CreateTemporary(folder, temporary));
    if (file.Get() < 0) {
        return errno;
    }
    int error = FillTemporary(file, target, Content);
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}
