/*
 * Claims the name comN in the ports folder as a symlink to the pseudo-terminal's slave path, and
 * releases it when the object is destroyed. The constructor creates the folder, then calls
 * symlink() at most twice. If the first call hits EEXIST on a link whose target is gone, the stale
 * link is unlinked and the claim is tried once more; any other existing name ends in "is taken".
 * The destructor removes the link only if it still points at this device's path.
 */
#include "PortLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "DevsimError.h"

namespace {

// lstat looks at the link itself, while stat follows it, so ENOENT from stat means the target is
// gone. A regular file, or a link whose target still exists, does not count as stale.
bool IsStaleLink(const std::filesystem::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
           stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

DevsimError Unwritable(const std::filesystem::path& folder, const std::string& reason) {
    return DevsimError("cannot write the ports folder " + folder.string() + ": " + reason);
}

}  // namespace

// For example, folder /x with port 3 gives FPath /x/com3.
PortLink::PortLink(const std::filesystem::path& folder, int port, const std::string& devicePath)
    : FPath(folder / ("com" + std::to_string(port))), FDevicePath(devicePath) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw Unwritable(folder, error.message());
    }
    // symlink() fails on an existing name, which makes the claim atomic; a stale
    // link is removed and the claim tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (symlink(devicePath.c_str(), FPath.c_str()) == 0) {
            return;
        }
        if (errno != EEXIST) {
            throw Unwritable(folder, std::strerror(errno));
        }
        // A second EEXIST means another process claimed the name between the unlink and the retry,
        // so its link is left alone.
        if (attempt > 0 || !IsStaleLink(FPath)) {
            break;
        }
        // ENOENT is tolerated because another process may have removed the same stale link first;
        // the retry then proceeds.
        if (unlink(FPath.c_str()) != 0 && errno != ENOENT) {
            throw Unwritable(folder, std::strerror(errno));
        }
    }
    throw DevsimError("COM" + std::to_string(port) + " is taken: " + FPath.string() + " exists");
}

PortLink::~PortLink() {
    std::error_code error;
    // The error_code overloads keep the destructor from throwing. If the name is missing or is not
    // a link, read_symlink yields an empty path, which never matches the device path.
    if (std::filesystem::read_symlink(FPath, error) == FDevicePath) {
        std::filesystem::remove(FPath, error);
    }
}
