#pragma once

struct CommandLineOutcome;

// Carries out --release, --reclaim or --release-while for the command line
// (CommandLineOutcome::Action) and returns the program's exit code: 0 when a
// running window let go of the port or took it back, 1 with one line on
// standard error when none did (none holds it, no window or no bus, the
// port is still held elsewhere). --release-while runs its command even when
// no window holds the port (there is nothing to let go of, as when Tarnvale
// is not running), takes the port back once the command ended, however it
// ended, and returns the command's exit status; a port it cannot take back
// is said on standard error. Needs a QCoreApplication.
int RunRemoteRequest(const CommandLineOutcome& request);
