#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// How much of its file system the text store's cache files may take: a file
// grows only while the file system keeps at least KeepGiB() GiB and
// KeepPercent() percent of its size free afterwards (the larger of the two).
// Past that a text drops its oldest lines instead (see TextBuffer), and the
// user hears of it once through the drop report.
//
// Process-wide, like the cache folder itself; the settings set it. A folder
// is measured on the file system of its nearest folder that exists (the
// cache folder is made only with its first file). A file system that cannot
// be asked (statvfs fails) lets the file grow, as before the rule. Every function may be called
// from any thread; the report runs on the thread of the edit that dropped text, in the middle of
// it.
class DiskRoom {
  public:
    struct Space {
        uint64_t total = 0;
        uint64_t available = 0;  // to an unprivileged user
    };
    // What the file system holding a folder (one that exists) has; nothing
    // when it cannot be asked.
    using Probe = std::function<std::optional<Space>(const std::string& folder)>;

    static constexpr int DefaultKeepGiB = 1;
    static constexpr int DefaultKeepPercent = 10;

    // Values below 0 count as 0, percentages above 100 as 100.
    static void SetKeep(int gib, int percent);
    static int KeepGiB();
    static int KeepPercent();
    // Replaces statvfs (tests); an empty probe restores it.
    static void SetProbe(Probe probe);

    // Whether a file in folder may take bytes more of its file system.
    static bool MayGrow(const std::string& folder, uint64_t bytes);
    // Who hears, once from now on, that text was dropped; setting it again
    // lets it hear once more. It must not edit a text itself.
    static void SetDropReport(std::function<void(const std::string& text)> report);
    // Tells the drop report, the first time since it was set, that the
    // oldest text was dropped to keep room free on folder.
    static void TellDropped(const std::string& folder);
    // What the user is told.
    static std::string DroppedText(const std::string& folder);
};
