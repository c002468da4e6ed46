#pragma once

#include <QStringList>

// Runs command (the program, looked up in PATH, and its arguments) with this
// process's standard input, output and error, and waits for it. While it
// runs, Ctrl+C and Ctrl+\ at the terminal reach the command (as its process
// group's member) and not this process, and a SIGTERM or SIGHUP sent here is
// passed on to it, so the caller always gets to clean up after it.
// Returns its exit status; 128 + the signal that ended it; 127 when it was
// not found and 126 when it could not be started (said on standard error).
int RunCommand(const QStringList& command);
