#pragma once

#include <chrono>
#include <string>
#include <string_view>

// A small login shell as a serial console shows it, for the "shell" mode: what
// a Linux board sends, escape sequences included. Every prompt sets the
// window title (ESC ] 0 ; title BEL) and ends with a cursor-position query
// (ESC [ 6 n), as common shells do; "ls" answers with coloured names; typed
// characters are echoed, Backspace/DEL erase (answered with BS ESC [ J, as
// busybox does), CR or LF runs the line;
// "uptime" and "status" answer one line each, as a macro would poll them.
// Escape sequences the terminal sends (answers to the query, arrow keys) are
// read and ignored. Plain text in, bytes out: no I/O of its own.
class ShellSession {
  public:
    // The banner and the first prompt, sent when a terminal attaches.
    std::string Greeting();
    // What the device sends back for bytes the terminal sent.
    std::string Feed(std::string_view input);

    static std::string Prompt();

  private:
    std::string Run(const std::string& line);

    std::string FLine;
    bool FInEscape = false;
    size_t FEscapeLength = 0;  // bytes of the terminal's sequence after its ESC
    bool FLastWasCr = false;
    std::chrono::steady_clock::time_point FStarted = std::chrono::steady_clock::now();
    unsigned FStatusCount = 0;  // "status" answers given
};
