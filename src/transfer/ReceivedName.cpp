#include "transfer/ReceivedName.h"

namespace {

constexpr size_t kMaxName = 255;
constexpr int kMaxSuffix = 1000;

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
    if (name.size() > kMaxName) {
        name.resize(kMaxName);
    }
    return name;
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
            stem.substr(0, kMaxName - std::min(kMaxName, suffix.size() + extension.size())) +
            suffix + extension;
        if (!sink.Exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}
