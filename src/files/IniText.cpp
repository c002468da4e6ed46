/*
 * Checks text line by line, split at each LF, and accepts it only when every line, trimmed of
 * spaces, tabs and CRs, is empty, a comment, a section or a key; the first line that fits none
 * rejects the whole text.
 */
#include "files/IniText.h"

namespace {

std::string_view Trimmed(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && blank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

bool IsIniLine(std::string_view line) {
    line = Trimmed(line);
    return line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[' ||
           line.find('=') != std::string_view::npos;
}

}  // namespace

bool IsIniText(std::string_view Text) {
    while (!Text.empty()) {
        const size_t end = Text.find('\n');
        if (!IsIniLine(Text.substr(0, end))) {
            return false;
        }
        // A last line without LF makes end npos, so the rest is dropped and the loop ends; text
        // ending in LF leaves nothing, so no extra line is checked.
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    }
    return true;
}
