/*
 * Turns a failed open of a local serial port into a message for the user. Describe stats the
 * device that a COM name maps to and picks a case from the node's kind and the open's errno: no
 * mapping, missing node, terminal alias, not a character device, permission, busy, or any other
 * error. The permission case compares the node's group with the process's session groups and with
 * the user database; the busy case searches /proc for descriptors and /proc/locks for a flock. No
 * state is kept between calls: each one reads the system afresh.
 */
#include "serial/OpenFailure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "serial/PortNames.h"

namespace fs = std::filesystem;

namespace {

// The controlling terminal is character device 5,0 (/dev/tty) whatever its
// name; 5,1 is the console and 5,2 the pseudo-terminal multiplexer.
constexpr unsigned kTtyMajor = 5;
// Minors 0 through 2 of major 5 count as aliases; IsTerminalAlias compares with <=.
constexpr unsigned kLastTtyAliasMinor = 2;

// Reads the first line of /proc/<pid>/comm; when it cannot be read (process gone) the name is
// empty, giving "process 1234" alone instead of "process 1234 (name)".
std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "process " + std::to_string(pid)
                        : "process " + std::to_string(pid) + " (" + name + ")";
}

// Without a passwd entry the numeric uid is shown instead.
std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// "crw-rw----", as ls shows it.
std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : (S_ISBLK(mode) ? "b" : "-");
    const char* letters = "rwx";
    // Bits 8 down to 0 are owner, group and other rwx; (8 - bit) % 3 picks the letter. Mode 0660
    // on a character device gives c, then r, w, -, r, w, -, -, -, -: "crw-rw----". Kinds other
    // than character and block devices show "-".
    for (int bit = 8; bit >= 0; --bit) {
        text += (mode & (1u << bit)) ? letters[(8 - bit) % 3] : '-';
    }
    return text;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    // Two character devices match by device number, so another node for the same device counts;
    // any other pair must share file system and inode.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) {
        return a.st_rdev == b.st_rdev;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Other processes with the file open, as fuser finds them: every descriptor
// in /proc/*/fd. Processes whose descriptors cannot be read are skipped.
std::vector<pid_t> Holders(const struct stat& device) {
    std::vector<pid_t> holders;
    std::error_code error;
    // When /proc cannot be listed, error is set, the loop does not run, and the result is empty.
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        // This process is left out; Held tells its own hold apart through LockHolder instead.
        if (pid == getpid()) {
            continue;
        }
        std::error_code fdError;
        // Another user's fd folder usually cannot be listed; fdError swallows that and the process
        // is skipped.
        for (const fs::directory_entry& fd :
             fs::directory_iterator(process.path() / "fd", fdError)) {
            struct stat opened {};
            // stat follows the /proc link to the opened file; break lists each process once,
            // however many descriptors it has.
            if (stat(fd.path().c_str(), &opened) == 0 && SameFile(opened, device)) {
                holders.push_back(pid);
                break;
            }
        }
    }
    return holders;
}

// The process holding a flock on the file, from /proc/locks, which names it
// by the file system's device and the inode even to other users.
std::optional<pid_t> LockHolder(const struct stat& device) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string advisory;
        std::string access;
        pid_t pid = 0;
        std::string file;
        // Lines that do not parse into six fields, or are not FLOCK, are skipped.
        if (!(fields >> number >> kind >> advisory >> access >> pid >> file) || kind != "FLOCK") {
            continue;
        }
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        // The file field is major:minor:inode with hex device numbers, compared with st_dev, the
        // file system holding the node, not st_rdev; "00:05:123" means makedev(0, 5) and inode
        // 123.
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 &&
            makedev(major, minor) == device.st_dev && inode == device.st_ino) {
            return pid;
        }
    }
    return std::nullopt;
}

// "COM1 (/dev/ttyS0), COM3 (/dev/ttyUSB0)": the ports whose device exists.
std::string ExistingPorts() {
    std::string list;
    for (const PortNames::Entry& entry : PortNames::Table()) {
        std::error_code error;
        // A failed check counts as absent, so the port is left out.
        if (!fs::exists(entry.Device, error)) {
            continue;
        }
        list += (list.empty() ? "" : ", ") + PortNames::ComName(entry.Number) + " (" +
                entry.Device + ")";
    }
    return list.empty() ? "No serial port exists now: plug the adapter in, or link a device as "
                          "comN in " +
                              PortNames::PortsFolder() + "."
                        : "Ports that exist now: " + list + ".";
}

std::string NoDevice(const std::string& comName) {
    return comName + " maps to no device now.\n" + ExistingPorts();
}

std::string Missing(const std::string& comName, const std::string& device) {
    std::string text = device + " (" + comName + "): no such device.\n";
    const fs::path link = fs::path(PortNames::PortsFolder()) /
                          ("com" + std::to_string(PortNames::ComNumber(comName)));
    std::error_code error;
    // symlink_status finds the link even when its target is gone, which is the case the first
    // message describes.
    if (fs::exists(fs::symlink_status(link, error))) {
        text += "The ports folder link " + link.string() + " points to " + device +
                ", which does not exist (unplugged, or the program that made it has ended).\n";
    } else {
        text += "The device is gone (unplugged?).\n";
    }
    return text + ExistingPorts();
}

bool InGroups(gid_t gid, const std::vector<gid_t>& groups) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The groups this process runs with: those the session was started with.
std::vector<gid_t> SessionGroups() {
    // getgroups(0, nullptr) gives the count and the second call fills the list; a negative result
    // becomes an empty list. The effective gid is added on top.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(
        std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    groups.push_back(getegid());
    return groups;
}

// The groups the user database gives the user now, which a new login gets.
std::vector<gid_t> DatabaseGroups(uid_t uid) {
    const passwd* user = getpwuid(uid);
    if (user == nullptr) {
        return {};
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With more than 64 groups getgrouplist returns -1 and sets count to the size needed, so the
    // list is regrown and the call repeated.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

std::string Denied(const std::string& comName, const std::string& device, const struct stat& node) {
    const std::string group = GroupName(node.st_gid);
    const std::string user = UserName(geteuid());
    std::string text = device + " (" + comName + "): permission denied.\n" + "It belongs to user " +
                       UserName(node.st_uid) + " and group " + group + " (" +
                       ModeText(node.st_mode) + ").\n";
    // Both group read and write bits are needed; without them joining the group cannot help.
    const bool groupMayUse = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse) {
        return text +
               "No group may read and write it, only its owner. Fix: a udev rule that "
               "gives it a group, e.g. GROUP=\"dialout\", MODE=\"0660\", and that group "
               "to you.";
    }
    // Being in the group already means the refusal comes from elsewhere.
    if (InGroups(node.st_gid, SessionGroups())) {
        return text + "You (" + user + ") are in group " + group +
               ", yet the system refuses: an access list or a security module forbids it.";
    }
    // In the database but not in the session: the membership only takes effect at the next login.
    if (InGroups(node.st_gid, DatabaseGroups(geteuid()))) {
        return text + "You (" + user + ") are in group " + group +
               ", but this session began before you were added, so it does not count yet.\n" +
               "Fix: log out and in again (or start Tarnvale from \"newgrp " + group + "\").";
    }
    return text + "You (" + user + ") are not in group " + group + ".\n" +
           "Fix: sudo usermod -aG " + group + " $USER, then log out and in again.";
}

std::string Held(const std::string& comName, const std::string& device, const struct stat& node) {
    std::string text = device + " (" + comName + "): in use by another program.\n";
    const std::vector<pid_t> holders = Holders(node);
    // Descriptor holders are named first; the lock holder is looked up only when none is found.
    if (!holders.empty()) {
        std::string names;
        for (pid_t pid : holders) {
            names += (names.empty() ? "" : ", ") + ProcessName(pid);
        }
        return text + "It is held by " + names + ". Close that program and try again.";
    }
    const std::optional<pid_t> locker = LockHolder(node);
    // Holders skips this process, so its own flock shows up only here.
    if (locker && *locker == getpid()) {
        return text + "This program holds it already.";
    }
    if (locker) {
        return text + "Its lock is held by " + ProcessName(*locker) +
               ". Close that program and try again.";
    }
    return text +
           "Another program holds it for itself; it could not be named (it may belong to "
           "another user).";
}

std::string NotSerial(const std::string& comName, const std::string& device,
                      const struct stat& node) {
    std::string what = "not a device";
    if (S_ISREG(node.st_mode)) {
        what = "a regular file";
    } else if (S_ISFIFO(node.st_mode)) {
        what = "a FIFO (named pipe)";
    } else if (S_ISDIR(node.st_mode)) {
        what = "a folder";
    } else if (S_ISSOCK(node.st_mode)) {
        what = "a socket";
    } else if (S_ISCHR(node.st_mode)) {
        what = "a device that is no terminal";
    }
    return device + " (" + comName + "): not a serial device.\nIt is " + what +
           "; a port must be a serial device such as /dev/ttyUSB0.";
}

bool IsTerminalAlias(const struct stat& node) {
    return S_ISCHR(node.st_mode) && major(node.st_rdev) == kTtyMajor &&
           minor(node.st_rdev) <= kLastTtyAliasMinor;
}

}  // namespace

std::string OpenFailure::Describe(const std::string& comName,
                                  const std::optional<std::string>& device, int error) {
    // No device means the COM name maps to nothing.
    if (!device) {
        return NoDevice(comName);
    }
    struct stat node {};
    if (stat(device->c_str(), &node) != 0) {
        // errno is read straight after stat fails: EACCES means a folder on the path blocks the
        // lookup, and any other failure is treated as a missing node.
        return errno == EACCES
                   ? *device + " (" + comName + "): permission denied on a folder on the way to it."
                   : Missing(comName, *device);
    }
    // Checked before the kind test because these aliases are character devices and would otherwise
    // get the permission or busy text.
    if (IsTerminalAlias(node)) {
        return *device + " (" + comName +
               "): not a serial device.\nIt is the controlling terminal (or the console) of "
               "whoever opens it, not a port.";
    }
    // ENOTTY means the device opened but refused terminal calls, so even a character device is
    // reported as not serial.
    if (!S_ISCHR(node.st_mode) || error == ENOTTY) {
        return NotSerial(comName, *device, node);
    }
    switch (error) {
        case EACCES:
        case EPERM:
            return Denied(comName, *device, node);
        case EBUSY:
        // EBUSY and EWOULDBLOCK both mean another holder, searched for by descriptor and then by
        // flock.
        case EWOULDBLOCK:
            return Held(comName, *device, node);
        case ENOENT:
        // The node was there at stat, so ENOENT or ENOTDIR from the open is reported like a
        // missing device.
        case ENOTDIR:
            return Missing(comName, *device);
        default:
            // Any other errno gets its system text, plus a hardware hint for EIO, ENXIO and
            // ENODEV.
            return *device + " (" + comName + "): " + std::strerror(error) +
                   (error == EIO || error == ENXIO || error == ENODEV
                        ? ".\nThe driver reports no hardware behind it."
                        : ".");
    }
}

std::string OpenFailure::ControllingTerminal(const std::string& comName,
                                             const std::string& device) {
    // Fixed text; the device is not examined.
    return device + " (" + comName +
           "): not a serial device.\nIt is the terminal this program runs in, not a port.";
}
