#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "Workloads.h"

class BenchApplication;

// One run of a workload through the program's real receive path: a fresh main
// window (offscreen, shown, on the page the workload is about; for a workload
// through the terminal, in Terminal Mode: see TerminalMode.h), COM1 linked
// to a pseudo-terminal in the ports folder (or, for a workload over RFC 2217,
// to a ser2net on loopback serving it) and opened with "Try Port Open",
// the device writing the workload as fast as the port takes it. The run ends
// when every byte has been handled on the user-interface thread and the page
// shows it: the last paint of the watched text view (or terminal) after the
// last block. Through the terminal, consoleChars counts the bytes in its
// scrollback.
// The caret timer's deliberate pause after reception is not part of it.
struct RunFigures {
    double seconds = 0;
    double cpuSeconds = 0;     // the program's threads, not the device's writer
    double uiCpuSeconds = 0;   // the user-interface thread alone
    size_t consoleChars = 0;   // characters in the console at the end
    size_t memoryGrowth = 0;   // peak resident size during the run over that before
    size_t memorySettled = 0;  // resident size after the run over that before
    bool memoryMeasured = false;
    int paints = 0;       // paints of the watched view during the run
    std::string failure;  // empty when the run went through
};

RunFigures RunRealPath(BenchApplication& application, const Workload& workload,
                       const std::filesystem::path& portsFolder);
