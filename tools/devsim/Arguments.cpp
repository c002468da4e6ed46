/*
 * Turns the arguments after the program name into a ParsedArguments. ParseArguments first scans
 * the whole list for the help flags, then for the version flags. After that a Reader walks the
 * list in order: leading --port pairs, one mode word (flood also takes its byte count), then
 * ParseModeOptions for the options that mode allows. Each error returns at once through Failure
 * with a one-sentence message. ParseNumber bounds every number. UsageText and VersionText return
 * fixed texts.
 */
#include "Arguments.h"

#include <charconv>
#include <optional>

#include "BuildInfo.h"

namespace {

// A plain decimal number (no sign, no blanks, nothing after it) within [min, max].
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t min,
                                         std::uint64_t max) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no sign and no leading blank, and it stops at the first non-digit. So "12x"
    // fails because stop points at 'x'. A value too large for 64 bits fails with
    // result_out_of_range.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Each bound is inclusive: with min 1, "0" fails and "1" passes.
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// A forward cursor over the argument list. Peek and Take do no bounds check, so every caller tests
// AtEnd first. It keeps a reference, so the vector must outlive the Reader, as args does in
// ParseArguments.
class Reader {
  public:
    explicit Reader(const std::vector<std::string>& args) : FArgs(args) {}
    bool AtEnd() const { return FNext == FArgs.size(); }
    const std::string& Peek() const { return FArgs[FNext]; }
    const std::string& Take() { return FArgs[FNext++]; }

  private:
    const std::vector<std::string>& FArgs;
    std::size_t FNext = 0;
};

ParsedArguments Failure(std::string error) {
    ParsedArguments result;
    result.outcome = ParsedArguments::Outcome::Error;
    result.error = std::move(error);
    return result;
}

// Consumes every remaining argument and returns the first error message, or nullopt if all were
// accepted. An option the current mode does not allow, such as --kind after chatter, falls through
// to "unexpected argument". A repeated option overwrites the earlier value.
std::optional<std::string> ParseModeOptions(Reader& reader, Options& options) {
    while (!reader.AtEnd()) {
        const std::string option = reader.Take();
        if (option == "--interval" &&
            (options.mode == Mode::Chatter || options.mode == Mode::Frames ||
             options.mode == Mode::Plot)) {
            if (reader.AtEnd()) {
                return "--interval needs a number of milliseconds";
            }
            const std::string value = reader.Take();
            // 1 ms up to one hour; zero is refused.
            auto ms = ParseNumber(value, 1, 3'600'000);
            if (!ms) {
                return "--interval must be 1..3600000 milliseconds, not '" + value + "'";
            }
            // Overrides the mode's default interval, which was set before this function ran.
            options.interval = std::chrono::milliseconds(*ms);
        } else if (option == "--kind" && options.mode == Mode::Flood) {
            if (reader.AtEnd()) {
                return "--kind needs text80, longline or binary";
            }
            const std::string kind = reader.Take();
            if (kind == "text80") {
                options.floodKind = FloodKind::Text80;
            } else if (kind == "longline") {
                options.floodKind = FloodKind::LongLine;
            } else if (kind == "binary") {
                options.floodKind = FloodKind::Binary;
            } else {
                return "unknown flood kind '" + kind + "' (text80, longline or binary)";
            }
        } else {
            return "unexpected argument '" + option + "'";
        }
    }
    return std::nullopt;
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    // Matches anywhere in the list, even where the flag stands as the value of another option. So
    // "--port -h" gives Help rather than a port error.
    const auto given = [&args](const char* shortName, const char* longName) {
        for (const std::string& arg : args) {
            if (arg == shortName || arg == longName) {
                return true;
            }
        }
        return false;
    };
    if (given("-h", "--help")) {
        ParsedArguments help;
        help.outcome = ParsedArguments::Outcome::Help;
        return help;
    }
    if (given("-v", "--version")) {
        ParsedArguments version;
        version.outcome = ParsedArguments::Outcome::Version;
        return version;
    }

    Reader reader(args);
    Options options;
    // --port is only read before the mode. Given after it, it reaches ParseModeOptions and is
    // rejected as unexpected. With several --port pairs, the last one wins.
    while (!reader.AtEnd() && reader.Peek() == "--port") {
        reader.Take();
        if (reader.AtEnd()) {
            return Failure("--port needs a COM number 1..255");
        }
        const std::string value = reader.Take();
        auto port = ParseNumber(value, 1, 255);
        if (!port) {
            return Failure("the COM number must be 1..255, not '" + value + "'");
        }
        options.port = static_cast<int>(*port);
    }

    if (reader.AtEnd()) {
        return Failure("no mode given");
    }
    const std::string mode = reader.Take();
    if (mode == "echo") {
        options.mode = Mode::Echo;
    } else if (mode == "shell") {
        options.mode = Mode::Shell;
    } else if (mode == "chatter") {
        options.mode = Mode::Chatter;
    } else if (mode == "frames") {
        options.mode = Mode::Frames;
        // The frames and plot defaults are set here, before ParseModeOptions, so a later
        // --interval can replace them. Chatter keeps the 1000 ms default from Options.
        options.interval = std::chrono::milliseconds(500);
    } else if (mode == "plot") {
        options.mode = Mode::Plot;
        options.interval = std::chrono::milliseconds(10);
    } else if (mode == "flood") {
        options.mode = Mode::Flood;
        if (reader.AtEnd()) {
            return Failure("flood needs a byte count N");
        }
        const std::string count = reader.Take();
        // Any 64-bit count is accepted, including 0, which makes a flood with nothing to send.
        auto bytes = ParseNumber(count, 0, UINT64_MAX);
        if (!bytes) {
            return Failure("flood needs a byte count N, not '" + count + "'");
        }
        options.floodBytes = *bytes;
    } else {
        return Failure("unknown mode '" + mode + "'");
    }

    // The first bad option ends parsing, and its message becomes the error.
    if (auto error = ParseModeOptions(reader, options)) {
        return Failure(*error);
    }
    ParsedArguments run;
    run.outcome = ParsedArguments::Outcome::Run;
    run.options = options;
    return run;
}

std::string UsageText() {
    return "Usage: tarnvale-devsim [--port N] MODE [ARGS]\n"
           "\n"
           "Plays a serial device on a pseudo-terminal, linked as comN in the Tarnvale\n"
           "ports folder, until stopped with Ctrl+C. Open COMN in Tarnvale to talk to it.\n"
           "\n"
           "  --port N      serve COMN, N = 1..255 (default 1)\n"
           "  -h, --help    show this text\n"
           "  -v, --version show the version\n"
           "\n"
           "Modes:\n"
           "  echo                     send back every byte received\n"
           "  shell                    a board's login shell: echoes what is typed, answers\n"
           "                           ls and dmesg in colour, uptime and status in a line,\n"
           "                           sets the window title and ends each prompt with a\n"
           "                           cursor-position query\n"
           "  chatter [--interval MS]  a banner, then a line with a counter every MS\n"
           "                           milliseconds (default 1000); every third line comes\n"
           "                           after a colour sequence, a screen clear and a cursor move\n"
           "  frames [--interval MS]   an STX payload ETX message every MS milliseconds\n"
           "                           (default 500), with other bytes between the messages\n"
           "  plot [--interval MS]     a line of numbers every MS milliseconds (default 10)\n"
           "                           for Tarnvale's plot page: a sine, a slow wave and a\n"
           "                           noisy sine as sine:V slow:V noisy:V, after a banner\n"
           "  flood N [--kind KIND]    send N bytes as fast as the reader takes them, wait\n"
           "                           until it has read them all, then exit; KIND is\n"
           "                           text80 (80-column lines with CR LF, the default),\n"
           "                           longline (no line breaks) or binary (random bytes)\n"
           "\n"
           "The ports folder is $TARNVALE_PORTS, else $XDG_CONFIG_HOME/tarnvale/ports,\n"
           "else ~/.config/tarnvale/ports. Exit codes: 0 done or stopped, 1 an error or\n"
           "a flood cut short, 2 bad arguments.\n";
}

std::string VersionText() {
    return std::string("tarnvale-devsim ") + kTarnvaleVersion + "\n";
}
