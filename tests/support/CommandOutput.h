#pragma once

#include <string>

// What a shell command writes to its standard output (add "2>&1" for its
// errors too), once it has ended. Empty when it cannot be started.
std::string CommandOutput(const std::string& command);
