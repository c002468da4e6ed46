/*
 * Turns the bytes a terminal sends into what a small shell sends back. Feed walks the input one
 * byte at a time, and its state carries across calls: the partly typed line, an escape sequence in
 * progress, and whether the last byte was CR. It echoes printable bytes and, on CR or LF, passes
 * the line to Run and appends a new prompt. Greeting resets that state so each attaching terminal
 * starts clean, while the start time and the status count last as long as the object.
 */
#include "ShellSession.h"

#include <cstdio>

namespace {

constexpr char ESC = 0x1B;
constexpr char CR = '\r';
constexpr char LF = '\n';

const char* const kListing =
    "\x1b[1;34mbin\x1b[0m   \x1b[1;34mdev\x1b[0m  \x1b[1;34metc\x1b[0m  "
    "\x1b[1;32mflash.sh\x1b[0m  \x1b[1;34mproc\x1b[0m  \x1b[1;34mroot\x1b[0m  "
    "\x1b[1;36msbin\x1b[0m  \x1b[1;34msys\x1b[0m  \x1b[1;34musr\x1b[0m  notes.txt\r\n";

const char* const kLog =
    "[    0.000000] Linux version 6.1.0 (sim@tarnvale) #1 SMP\r\n"
    "[    0.412345] \x1b[33mwarning\x1b[0m: clock source unstable, using jiffies\r\n"
    "[    0.823456] \x1b[1;31merror\x1b[0m: spi0: no response from flash\r\n"
    "[    1.034567] \x1b[32mI (1034) main:\x1b[0m sensor\tready\ttemp=21.5\r\n";

}  // namespace

std::string ShellSession::Prompt() {
    return "\x1b]0;root@tarnvale-sim: ~\x07"
           "\x1b[1;32mroot@tarnvale-sim\x1b[0m:\x1b[1;34m~\x1b[0m# \x1b[6n";
}

std::string ShellSession::Greeting() {
    FLine.clear();
    FInEscape = false;
    FLastWasCr = false;
    return "\r\nTarnvale simulated board, shell mode. Try: ls, dmesg, echo TEXT, uptime, status, "
           "help\r\n" +
           Prompt();
}

std::string ShellSession::Feed(std::string_view input) {
    std::string out;
    for (const char c : input) {
        // CR followed by LF is one end of line: the LF is skipped, so "ls\r\n" runs ls once.
        const bool lfAfterCr = c == LF && FLastWasCr;
        FLastWasCr = c == CR;
        if (FInEscape) {
            // ESC [ ... and ESC O ... end at their first byte from 0x40 to
            // 0x7E; other escapes at the byte after ESC.
            const bool introducer = FEscapeLength++ == 0 && (c == '[' || c == 'O');
            // Example: the cursor report ESC [ 2 4 ; 8 0 R. The '[' is the introducer, digits and
            // ';' lie below 0x40 so the sequence goes on, and 'R' (0x52) ends it. For ESC c, the
            // 'c' ends the sequence at once.
            FInEscape = introducer || !(c >= 0x40 && c <= 0x7E);
            continue;
        }
        if (c == ESC) {
            FInEscape = true;
            FEscapeLength = 0;
        } else if (c == CR || c == LF) {
            if (lfAfterCr) {
                continue;
            }
            // An empty or all-space line makes Run return nothing, so the output is just CR LF and
            // a new prompt.
            out += "\r\n" + Run(FLine) + Prompt();
            FLine.clear();
        } else if (c == '\b' || c == 0x7F) {
            // Backspace on an empty line sends nothing, so the cursor never moves back into the
            // prompt.
            if (!FLine.empty()) {
                FLine.pop_back();
                // As busybox's line editor answers it: back one, and erase
                // from there to the end of the screen.
                out += "\b\x1b[J";
            }
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            // This branch takes bytes from 0x20 up, including those above 0x7F through the
            // unsigned cast. Other control bytes, such as TAB, are dropped without echo.
            FLine += c;
            out += c;
        }
    }
    return out;
}

std::string ShellSession::Run(const std::string& line) {
    // Only leading spaces are stripped. The command name runs up to the first space, so "  echo
    // hi" gives name "echo" and "ls " gives "ls".
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        return {};
    }
    const std::string command = line.substr(start);
    const std::string name = command.substr(0, command.find(' '));
    if (name == "ls") {
        return kListing;
    }
    if (name == "dmesg") {
        return kLog;
    }
    if (name == "echo") {
        // Everything after the first space is echoed as it is: "echo a  b" prints "a  b", and a
        // bare "echo" prints an empty line.
        const size_t text = command.find(' ');
        return (text == std::string::npos ? std::string() : command.substr(text + 1)) + "\r\n";
    }
    if (name == "uptime") {
        // Example: 3725 seconds since the object was created prints " up 1:02:05".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - FStarted)
                                 .count();
        char text[80];
        std::snprintf(
            text, sizeof text, " up %lld:%02lld:%02lld,  load average: 0.08, 0.03, 0.01\r\n",
            static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
            static_cast<long long>(seconds % 60));
        return text;
    }
    if (name == "status") {
        // The count changes with every answer, so a repeated poll shows.
        return "status: ok  seq=" + std::to_string(++FStatusCount) + "  temp=21.5C  vbat=3.30V\r\n";
    }
    if (name == "help") {
        return "ls     list files, in colour\r\n"
               "dmesg  a boot log with coloured levels and TABs\r\n"
               "echo   print its arguments\r\n"
               "uptime how long the board has been up\r\n"
               "status one status line, numbered\r\n";
    }
    // Any other first word, for example "foo", gives "sh: foo: not found".
    return "sh: " + name + ": not found\r\n";
}
