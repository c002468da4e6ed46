#pragma once

#include <filesystem>
#include <string>

class BenchApplication;

// Figures of a console left running: each runs a fresh main window on the
// "Text Console" page, COM1 a pseudo-terminal opened with "Try Port Open",
// and gives its RESULT line (without "RESULT ") or, on failure, an empty line
// and the reason. scale multiplies the amount of data and the duration.
//
// soak:    1 GB of 80-column text at full speed: RssAnon after the first
//          tenth and at the end, and the rate of the last tenth over the first.
// steady:  1 MB/s of 80-column text for 20 s, in 10 kB pieces every 10 ms:
//          the user-interface thread's CPU share, and the time from each
//          piece's write to the end of the first console paint that shows all
//          of it (p50, p99).
// hostile: 20 MB of ESC [ 2147483647 B repeated: RssAnon before and after,
//          the rate, and the cache files' peak size (cache_bytes). A run whose RssAnon passes 4 GB,
//          or that takes more than 60 s, stops there and says so (complete=0, with the bytes
//          handled).
struct SessionFigures {
    std::string result;
    std::string failure;
};

SessionFigures RunSoak(BenchApplication& application, const std::filesystem::path& portsFolder,
                       double scale);
SessionFigures RunSteady(BenchApplication& application, const std::filesystem::path& portsFolder,
                         double scale);
SessionFigures RunHostile(BenchApplication& application, const std::filesystem::path& portsFolder,
                          double scale);
