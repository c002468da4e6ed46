#pragma once

#include <cstddef>
#include <string_view>

class BenchApplication;

// The two yardsticks every workload is measured against in the same run.

struct ReferenceRate {
    double bytesPerSecond = 0;
    size_t bytesTaken = 0;  // of the workload; less than all when time ran out
    double seconds = 0;
};

// A bare reader draining a pseudo-terminal that a device floods with the
// bytes: the fastest any program can receive them here.
ReferenceRate DrainRate(std::string_view bytes);

// A naive terminal: a shown QPlainTextEdit, each received byte inserted as one
// character at the end, events handled after every 257 bytes as a receive
// handler would, until the bytes or the time budget run out.
ReferenceRate NaiveRate(BenchApplication& application, std::string_view bytes,
                        double budgetSeconds);
