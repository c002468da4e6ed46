#include "transfer/ReceivedName.h"

#include <algorithm>

namespace {

constexpr size_t kMaxName = 255;
constexpr int kMaxSuffix = 1000;
constexpr std::string_view kPart = ".part";

// text's first bytes, at most max of them, never ending inside a UTF-8
// character (the bytes of a character after its first are 10xxxxxx). A name
// that is not UTF-8 is cut at max.
std::string Cut(const std::string& text, size_t max) {
    if (text.size() <= max) {
        return text;
    }
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 && max - end < 3) {
        --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        end = max;  // no character starts nearby: not UTF-8
    }
    return text.substr(0, end);
}

}  // namespace

std::string SafeName(std::string_view announced) {
    const size_t slash = announced.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        announced.remove_prefix(slash + 1);
    }
    std::string name;
    for (const char c : announced) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            name.push_back(c);
        }
    }
    if (name.empty() || name == "." || name == "..") {
        return "received";
    }
    if (name.front() == '.') {
        name.front() = '_';
    }
    return Cut(name, kMaxName);
}

std::optional<std::string> FreeName(const std::string& name, TransferSink& sink) {
    if (!sink.Exists(name)) {
        return name;
    }
    // The suffix goes before the extension; a leading dot is part of the stem.
    const size_t dot = name.find_last_of('.');
    const size_t split = dot == std::string::npos || dot == 0 ? name.size() : dot;
    const std::string stem = name.substr(0, split);
    const std::string extension = name.substr(split);
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        // Room for the suffix within the limit, cutting the stem.
        const std::string candidate =
            Cut(stem, kMaxName - std::min(kMaxName, suffix.size() + extension.size())) + suffix +
            extension;
        if (!sink.Exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string PartName(const std::string& name) {
    return Cut(name, kMaxName - kPart.size()) + std::string(kPart);
}
