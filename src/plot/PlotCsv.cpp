#include "plot/PlotCsv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Rows gathered before a piece goes out.
constexpr size_t kPieceBytes = 1 << 16;

void AppendNumber(std::string& text, double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

// A name a device chose, as a header cell. One that a spreadsheet would take
// for a formula (starting with "=", "+", "-", "@" or a tab; "\r" too, which
// some take the same way) is led by "'", so it is read as text.
std::string CsvField(const std::string& deviceName) {
    const bool formula = !deviceName.empty() &&
                         std::string_view("=+-@\t\r").find(deviceName[0]) != std::string_view::npos;
    const std::string name = formula ? "'" + deviceName : deviceName;
    if (name.find_first_of(",\" \t\r\n") == std::string::npos) {
        return name;
    }
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

}  // namespace

void WriteCsv(const SampleRing& ring, const std::vector<std::string>& names,
              const std::function<void(std::string_view)>& out) {
    const int columns = std::max(static_cast<int>(names.size()), ring.SeriesCount());
    std::string text = "sample,time_s";
    for (int i = 0; i < columns; ++i) {
        text += ',';
        text += i < static_cast<int>(names.size()) ? CsvField(names[i])
                                                   : "series " + std::to_string(i + 1);
    }
    text += "\r\n";
    for (uint64_t row = ring.Begin(); row < ring.End(); ++row) {
        text += std::to_string(row);
        text += ',';
        AppendNumber(text, ring.Time(row));
        for (int i = 0; i < columns; ++i) {
            text += ',';
            const double value = ring.Value(i, row);
            if (!std::isnan(value)) {
                AppendNumber(text, value);
            }
        }
        text += "\r\n";
        if (text.size() >= kPieceBytes) {
            out(text);
            text.clear();
        }
    }
    out(text);
}
