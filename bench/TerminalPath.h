#pragma once

#include "RealPath.h"
#include "Workloads.h"

class BenchApplication;

// One run of a workload through the terminal: a shown TerminalView of 80
// columns by 24 rows (the main window's console page holds no more) fed from a pseudo-terminal that
// a device floods with the workload, read on the user-interface thread as it becomes readable. The
// window's port and receive routing are not part of it (the terminal is not on the console page
// yet). The run ends when every byte has been fed and the view has painted what it shows; figures
// as for RunRealPath, with consoleChars the bytes kept in the terminal's scrollback.
RunFigures RunTerminalPath(BenchApplication& application, const Workload& workload);
