#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// COM1 in the ports folder names the device's tty while the object lives.
class PortLink {
  public:
    PortLink(const std::filesystem::path& folder, const std::string& device)
        : FPath(folder / "com1") {
        std::filesystem::remove(FPath);
        std::filesystem::create_symlink(device, FPath);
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
