/*
 * Reads and writes the [Plot] section of an ini file for PlotSettings. Reading starts from the
 * struct's defaults, so a missing key keeps its default. Doubles go through from_chars and
 * to_chars, which ignore the locale and read back exactly what was written.
 */
#include "plot/PlotSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "files/IniFile.h"

namespace {

constexpr char kSection[] = "Plot";
constexpr int kMaxWindow = 1'000'000;

// Only text that parses completely as a finite double is taken. An empty value, "12abc", "inf" or
// "nan" each give the fallback.
double ReadDouble(const TCustomIniFile& ini, const char* key, double fallback) {
    const std::string text = ini.ReadString(kSection, key, "");
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return fallback;
    }
    return value;
}

std::string DoubleText(double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

}  // namespace

PlotSettings ReadPlotSettings(const TCustomIniFile& ini) {
    PlotSettings settings;
    const QString hidden = QString::fromStdString(ini.ReadString(kSection, "Hidden", ""));
    // SkipEmptyParts drops the single empty entry that an empty key would give, so no series named
    // "" is hidden.
    settings.hidden = hidden.split(',', Qt::SkipEmptyParts);
    if (ini.ReadString(kSection, "XAxis", "Samples") == "Time") {
        settings.xAxis = PlotSettings::XAxis::Time;
    }
    const int window = ini.ReadInteger(kSection, "Window", settings.window);
    // Zero or less means all rows; any other value is clamped, so 1 becomes 2 and 5,000,000
    // becomes 1,000,000.
    settings.window = window <= 0 ? 0 : std::clamp(window, 2, kMaxWindow);
    settings.yAutomatic = ini.ReadBool(kSection, "YAutomatic", settings.yAutomatic);
    settings.yMin = ReadDouble(ini, "YMin", settings.yMin);
    settings.yMax = ReadDouble(ini, "YMax", settings.yMax);
    return settings;
}

void WritePlotSettings(TCustomIniFile& ini, const PlotSettings& settings) {
    ini.WriteString(kSection, "Hidden", settings.hidden.join(',').toStdString());
    ini.WriteString(kSection, "XAxis",
                    settings.xAxis == PlotSettings::XAxis::Time ? "Time" : "Samples");
    ini.WriteInteger(kSection, "Window", settings.window);
    ini.WriteBool(kSection, "YAutomatic", settings.yAutomatic);
    ini.WriteString(kSection, "YMin", DoubleText(settings.yMin));
    ini.WriteString(kSection, "YMax", DoubleText(settings.yMax));
}
