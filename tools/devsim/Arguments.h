#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

enum class Mode { Echo, Chatter, Frames, Flood, Shell, Plot };

// What a flood consists of: 80-column text lines ending in CR LF, one line
// without any break, or random bytes of every value.
enum class FloodKind { Text80, LongLine, Binary };

struct Options {
    int port = 1;  // serve COM<port>, 1..255
    Mode mode = Mode::Echo;
    std::chrono::milliseconds interval{1000};  // chatter, frames and plot: time between messages
    std::uint64_t floodBytes = 0;
    FloodKind floodKind = FloodKind::Text80;
};

struct ParsedArguments {
    enum class Outcome { Run, Help, Version, Error } outcome = Outcome::Error;
    Options options;    // valid for Run
    std::string error;  // for Error: what is wrong, one sentence
};

// Reads `[--port N] MODE [ARGS]` (the arguments after the program name);
// --help anywhere wins over --version anywhere, which wins over the rest. Never
// throws: a bad argument gives Outcome::Error with a message naming it.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The text shown for --help and after a bad argument.
std::string UsageText();

// The text shown for --version.
std::string VersionText();
