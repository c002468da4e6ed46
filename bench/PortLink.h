#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// COM1 in the ports folder names the device's tty (a link) or, with address,
// a network port's address (a file) while the object lives.
class PortLink {
  public:
    PortLink(const std::filesystem::path& folder, const std::string& target, bool address = false)
        : FPath(folder / "com1") {
        std::filesystem::remove(FPath);
        if (address) {
            std::ofstream(FPath) << target << "\n";
        } else {
            std::filesystem::create_symlink(target, FPath);
        }
    }
    ~PortLink() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

  private:
    std::filesystem::path FPath;
};
