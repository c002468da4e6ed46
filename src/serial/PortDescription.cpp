#include "serial/PortDescription.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The real node behind a path, or the path itself when it cannot be followed.
fs::path RealPath(const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? path : real;
}

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The USB device a tty hangs from: the nearest folder above its device that
// carries idVendor. Empty when there is none (not a USB device).
fs::path UsbDevice(const fs::path& ttyEntry) {
    std::error_code error;
    fs::path folder = fs::canonical(ttyEntry / "device", error);
    if (error) {
        return {};
    }
    for (; folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::exists(folder / "idVendor", error)) {
            return folder;
        }
    }
    return {};
}

std::string UsbText(const fs::path& usb) {
    std::string text = FirstLine(usb / "manufacturer");
    const std::string product = FirstLine(usb / "product");
    if (!product.empty()) {
        text += (text.empty() ? "" : " ") + product;
    }
    const std::string ids = FirstLine(usb / "idVendor") + ":" + FirstLine(usb / "idProduct");
    return text.empty() ? ids : text + " (" + ids + ")";
}

}  // namespace

std::string PortDescription::ByIdName(const std::string& device, const std::string& byIdFolder) {
    const fs::path real = RealPath(device);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(byIdFolder, error)) {
        if (RealPath(entry.path()) == real) {
            return entry.path().filename().string();
        }
    }
    return {};
}

std::string PortDescription::Of(const std::string& device, const std::string& sysClassTty,
                                const std::string& byIdFolder) {
    const fs::path usb = UsbDevice(fs::path(sysClassTty) / RealPath(device).filename());
    return usb.empty() ? ByIdName(device, byIdFolder) : UsbText(usb);
}
