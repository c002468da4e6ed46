#pragma once

#include <filesystem>
#include <string>

// The symlink `comN` in the ports folder that names the simulated device, held
// for the object's lifetime. The constructor creates the folder if missing and
// claims the name atomically, so two devices never serve one number. A link
// whose target no longer exists (left by a device that was killed) is stale
// and replaced. The destructor removes the link if it still points at our
// device.
//
// Fails with DevsimError: "COMN is taken: <folder>/comN exists" when a live
// link or any other file has the name; "cannot write the ports folder
// <folder>: <reason>" when the folder cannot be created or written.
class PortLink {
  public:
    PortLink(const std::filesystem::path& folder, int port, const std::string& devicePath);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

  private:
    std::filesystem::path FPath;
    std::string FDevicePath;
};
