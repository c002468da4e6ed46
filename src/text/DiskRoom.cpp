/*
 * Decides whether a folder's file system may give up more bytes while keeping a floor free: the
 * larger of a GiB count and a percentage of its size. Space comes from statvfs on the nearest
 * existing folder, or from a probe set in its place. The probe and the drop report are copied out
 * under one mutex and called outside it. The drop report is made once until a new report is set.
 */
#include "text/DiskRoom.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

std::atomic<int> gKeepGiB{DiskRoom::DefaultKeepGiB};
std::atomic<int> gKeepPercent{DiskRoom::DefaultKeepPercent};
std::atomic<bool> gTold{false};

// Guards the probe and the report.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

DiskRoom::Probe& ProbeSlot() {
    static DiskRoom::Probe probe;
    return probe;
}

std::function<void(const std::string&)>& ReportSlot() {
    static std::function<void(const std::string&)> report;
    return report;
}

std::optional<DiskRoom::Space> AskFileSystem(const std::string& folder) {
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0) {
        return std::nullopt;
    }
    return DiskRoom::Space{static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize,
                           static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize};
}

// folder itself if it is one, else the closest folder above it that is.
std::string NearestFolder(std::string folder) {
    struct stat node {};
    // Climbs one folder at a time until stat finds a directory: "/a/b" with only "/a" existing
    // becomes "/a", and cutting at slash 0 keeps "/".
    while (folder.size() > 1 && (stat(folder.c_str(), &node) != 0 || !S_ISDIR(node.st_mode))) {
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) {
            return ".";
        }
        folder.resize(slash == 0 ? 1 : slash);
    }
    return folder;
}

std::optional<DiskRoom::Space> SpaceOf(const std::string& folder) {
    DiskRoom::Probe probe;
    {
        std::lock_guard lock(Lock());
        probe = ProbeSlot();
    }
    const std::string existing = NearestFolder(folder);
    return probe ? probe(existing) : AskFileSystem(existing);
}

// The bytes that must stay free on a file system of total bytes.
uint64_t KeptFree(uint64_t total) {
    // Divides before multiplying so a large total cannot overflow. With 2 GiB and 5 percent, a 100
    // GiB file system keeps 5 GiB free and a 20 GiB one keeps 2 GiB.
    return std::max(static_cast<uint64_t>(gKeepGiB.load()) * kGiB,
                    total / 100 * static_cast<uint64_t>(gKeepPercent.load()));
}

}  // namespace

void DiskRoom::SetKeep(int gib, int percent) {
    gKeepGiB = std::max(0, gib);
    gKeepPercent = std::clamp(percent, 0, 100);
}

int DiskRoom::KeepGiB() {
    return gKeepGiB;
}

int DiskRoom::KeepPercent() {
    return gKeepPercent;
}

void DiskRoom::SetProbe(Probe probe) {
    std::lock_guard lock(Lock());
    ProbeSlot() = std::move(probe);
}

bool DiskRoom::MayGrow(const std::string& folder, uint64_t bytes) {
    const std::optional<Space> space = SpaceOf(folder);
    if (!space) {
        // When the space cannot be read, the rule never blocks growth.
        return true;
    }
    // Checks available >= bytes first so the subtraction cannot wrap.
    return space->available >= bytes && space->available - bytes >= KeptFree(space->total);
}

void DiskRoom::SetDropReport(std::function<void(const std::string&)> report) {
    std::lock_guard lock(Lock());
    ReportSlot() = std::move(report);
    gTold = false;
}

void DiskRoom::TellDropped(const std::string& folder) {
    // Only the first call after SetDropReport reports; the exchange makes that hold across
    // threads.
    if (gTold.exchange(true)) {
        return;
    }
    std::function<void(const std::string&)> report;
    {
        std::lock_guard lock(Lock());
        report = ReportSlot();
    }
    const std::string text = DroppedText(folder);
    if (report) {
        report(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

std::string DiskRoom::DroppedText(const std::string& folder) {
    const std::optional<Space> space = SpaceOf(folder);
    // Unknown space counts as a total of 0, so only the GiB floor is shown.
    const double gib =
        static_cast<double>(KeptFree(space ? space->total : 0)) / static_cast<double>(kGiB);
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.1f", gib);
    std::string shown = amount;
    // "2.0" shows as "2", while "2.5" stays as it is.
    if (shown.ends_with(".0")) {
        shown.resize(shown.size() - 2);
    }
    return "The oldest text was dropped to keep " + shown + " GiB free on " + folder +
           "; Log to File keeps everything";
}
