/*
 * Runs a shell command through popen and gathers its standard output with fgets until end of file.
 */
#include "support/CommandOutput.h"

#include <array>
#include <cstdio>

std::string CommandOutput(const std::string& command) {
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return {};
    }
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), child) != nullptr) {
        output += buffer.data();
    }
    pclose(child);
    return output;
}
