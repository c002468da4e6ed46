/*
 * Builds the COMn table afresh on every lookup. It reads the comN entries in the ports folder,
 * finds tty devices in sysfs and numbers them by family, then lays the links over the discovered
 * numbers. Nothing is cached, so each DevicePath or Table call sees the machine as it is now.
 * NumberAfter is the one parser for both COM names and tty names.
 */
#include "serial/PortNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 255;
constexpr int kFirstOtherPort = 129;

// The digits after prefix in text as a number, or -1 unless text is exactly
// prefix followed by 1 to 3 decimal digits without a leading zero.
int NumberAfter(const std::string& text, const std::string& prefix, bool ignoreCase) {
    // The suffix must be 1 to 3 characters, so "COM" alone and "COM1000" fail before parsing, and
    // stoi cannot overflow.
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 3) {
        return -1;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Only text is upper-cased, so a case-free match needs an upper-case prefix; the ports
        // folder is read with "com" and ignoreCase false, so an entry named "COM3" there is not a
        // link.
        const char c = ignoreCase
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])))
                           : text[i];
        if (c != prefix[i]) {
            return -1;
        }
    }
    const std::string digits = text.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
        (digits.size() > 1 && digits[0] == '0')) {
        return -1;
    }
    return std::stoi(digits);
}

std::optional<std::string> LinkTarget(const fs::path& link) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(link, error);
    if (error) {
        return std::nullopt;
    }
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(link, error);
        if (error) {
            return std::nullopt;
        }
        // A relative symlink target is taken relative to the ports folder, not the working
        // directory.
        return (target.is_absolute() ? target : link.parent_path() / target).string();
    }
    if (!fs::is_regular_file(status)) {
        return std::nullopt;
    }
    // A regular file holds a device path or network address on its first line; surrounding blanks
    // are trimmed, and a blank line gives no link.
    std::ifstream file(link);
    std::string line;
    std::getline(file, line);
    const auto blank = [](unsigned char c) { return std::isspace(c); };
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), blank));
    line.erase(std::find_if_not(line.rbegin(), line.rend(), blank).base(), line.end());
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

std::map<int, std::string> Links() {
    std::map<int, std::string> links;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(PortNames::PortsFolder(), error)) {
        const int number = NumberAfter(entry.path().filename().string(), "com", false);
        if (number < kFirstPort || number > kLastPort) {
            continue;
        }
        if (std::optional<std::string> target = LinkTarget(entry.path())) {
            links[number] = *target;
        }
    }
    return links;
}

bool ReportsNoHardware(const fs::path& ttyEntry) {
    std::ifstream type(ttyEntry / "type");
    std::string value;
    return type && std::getline(type, value) && value == "0";
}

// Serial devices found in sysfs, by name.
std::vector<std::string> DiscoveredNames(const std::string& sysClassTty) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(sysClassTty, error)) {
        std::error_code existsError;
        if (fs::exists(entry.path() / "device", existsError) && !ReportsNoHardware(entry.path())) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Sorting by name keeps the numbers from 129 the same between calls; it is a string sort, so
    // "ttyX10" comes before "ttyX2".
    std::sort(names.begin(), names.end());
    return names;
}

// Numbers taken by links are not free for the devices numbered from 129.
std::map<int, std::string> Discovered(const std::string& sysClassTty,
                                      const std::map<int, std::string>& links) {
    struct Family {
        const char* prefix;
        int first;
    };
    static constexpr Family kFamilies[] = {
        {"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}, {"ttyAMA", 97}};

    std::map<int, std::string> found;
    std::vector<std::string> others;
    for (const std::string& name : DiscoveredNames(sysClassTty)) {
        bool known = false;
        for (const Family& family : kFamilies) {
            const int k = NumberAfter(name, family.prefix, false);
            if (k >= 0) {
                known = true;
                // A family member whose number would pass 255 gets no COM name: ttyAMA200 would be
                // 97+200 = 297.
                if (family.first + k <= kLastPort) {
                    found[family.first + k] = "/dev/" + name;
                }
                break;
            }
        }
        if (!known) {
            others.push_back(name);
        }
    }
    int next = kFirstOtherPort;
    for (const std::string& name : others) {
        // Numbers taken by a family device or a link are skipped, so a link at COM129 pushes the
        // first other device to COM130; once 255 is passed, the remaining names get none.
        while (next <= kLastPort && (found.count(next) || links.count(next))) {
            ++next;
        }
        if (next > kLastPort) {
            break;
        }
        found[next] = "/dev/" + name;
    }
    return found;
}

}  // namespace

std::string PortNames::PortsFolder() {
    // An empty variable is treated as unset.
    if (const char* ports = std::getenv("TARNVALE_PORTS"); ports && *ports) {
        return ports;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return (fs::path(config) / "tarnvale" / "ports").string();
    }
    const char* home = std::getenv("HOME");
    // Without HOME, the path is relative to the working directory.
    return (fs::path(home ? home : "") / ".config" / "tarnvale" / "ports").string();
}

std::string PortNames::ComName(int number) {
    return "COM" + std::to_string(number);
}

int PortNames::ComNumber(const std::string& comName) {
    const int number = NumberAfter(comName, "COM", true);
    return number >= kFirstPort && number <= kLastPort ? number : 0;
}

std::optional<std::string> PortNames::DevicePath(const std::string& comName,
                                                 const std::string& sysClassTty) {
    // A non-COM name gives 0, which no entry has, so the loop falls through to nullopt.
    const int number = ComNumber(comName);
    for (const Entry& entry : Table(sysClassTty)) {
        if (entry.Number == number) {
            return entry.Device;
        }
    }
    return std::nullopt;
}

std::vector<PortNames::Entry> PortNames::Table(const std::string& sysClassTty) {
    // Links are read first so that numbering from 129 avoids them; they then overwrite any
    // discovered entry at the same number, so a com33 link replaces ttyUSB0.
    const std::map<int, std::string> links = Links();
    std::map<int, std::string> table = Discovered(sysClassTty, links);
    for (const auto& [number, device] : links) {
        table[number] = device;
    }
    std::vector<Entry> entries;
    for (const auto& [number, device] : table) {
        entries.push_back({number, device});
    }
    return entries;
}
