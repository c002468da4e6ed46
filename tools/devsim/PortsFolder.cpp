/*
 * Chooses the folder for comN links from environment variables, falling back to the home directory
 * from the password database when HOME is unset or empty. Variable turns an unset variable into an
 * empty path, so empty and unset are treated alike.
 */
#include "PortsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::filesystem::path Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path HomeFolder() {
    std::filesystem::path home = Variable("HOME");
    if (home.empty()) {
        // If getpwuid also fails, home stays empty and the result is the relative path
        // .config/tarnvale/ports.
        if (const passwd* entry = getpwuid(getuid())) {
            home = entry->pw_dir;
        }
    }
    return home;
}

}  // namespace

std::filesystem::path PortsFolder() {
    if (auto folder = Variable("TARNVALE_PORTS"); !folder.empty()) {
        return folder;
    }
    if (auto config = Variable("XDG_CONFIG_HOME"); !config.empty()) {
        return config / "tarnvale" / "ports";
    }
    return HomeFolder() / ".config" / "tarnvale" / "ports";
}
