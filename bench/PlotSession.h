#pragma once

#include <filesystem>

#include "LongSessions.h"

class BenchApplication;

// The plot page fed by a device: a shown top-level window (offscreen) holding
// a PlotPage with its frame pacer, the window a million samples wide, the
// page's ring already full with a million earlier lines (so every frame draws
// a full window); then a pseudo-terminal device writes 8 series at 1,000
// lines a second (a line every millisecond) for 20 s, read on the user-interface
// thread as they arrive and handed to PlotPage::Receive, as the window's
// receive path does.
//
// RESULT plot: lines_per_s (lines plotted over the time from the first write
// to the last line plotted; the run fails unless every line was plotted),
// ui_cpu_pct (the user-interface thread's CPU over that time), frame_ms_p99
// (the time the window takes to compose and hand over a frame, from the
// repaint request the pacer let through to its end), frames, and the memory
// the ring holds. scale multiplies the duration.
SessionFigures RunPlotSession(BenchApplication& application,
                              const std::filesystem::path& portsFolder, double scale);
