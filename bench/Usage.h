#pragma once

#include <cstddef>

// What the process and a thread have used, from the kernel's accounts.

// CPU seconds (user and system) of the whole process so far.
double ProcessCpuSeconds();
// CPU seconds of the calling thread so far.
double ThreadCpuSeconds();
// Resident memory now, and its peak since the last ResetPeakResident (or the
// start), in bytes. 0 when /proc cannot be read.
size_t ResidentBytes();
size_t PeakResidentBytes();
// Anonymous resident memory now (RssAnon: the heap, stacks, no file pages),
// in bytes; 0 when /proc cannot be read.
size_t AnonResidentBytes();
// Starts a new peak from the current resident size. Returns false where the
// kernel does not allow it; the peak then covers the whole run so far.
bool ResetPeakResident();
// Keeps the heap's large-block threshold at the C library's start value.
// Otherwise freeing one run's large blocks (a console's text) raises it, and
// the next run's growing text then comes from the heap, where the blocks it
// outgrows stay resident: the figure would depend on the runs before it,
// where a fresh program shows its own cost.
void FixLargeBlockThreshold();
// Gives freed heap memory back to the system, so a run starts from a resident
// size that holds no leftovers of the run before.
void TrimHeap();
// Seconds on a steady clock.
double Now();
