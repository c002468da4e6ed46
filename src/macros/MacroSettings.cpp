/*
 * Loads the twelve macros from the settings' macro section and writes them back. MacroReader reads
 * four keys per macro, numbered from 1 (Name1, Data1, LineEnd1, Repeat1). For any value that does
 * not parse it uses the empty or default value and records a fault line. ReadMacros reports all
 * these lines in one message after reading every macro, then returns the set anyway. WriteMacros
 * writes the same keys, with the line end by name and the repeat as an integer.
 */
#include "macros/MacroSettings.h"

#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "base/DigitText.h"
#include "base/Exception.h"
#include "files/IniFile.h"
#include "macros/MacroNotation.h"

namespace {

struct LineEndName {
    MacroLineEnd LineEnd;
    const char* Name;
};

// In the order of MacroLineEnd, which indexes it.
constexpr LineEndName kLineEndNames[] = {
    {MacroLineEnd::None, "None"},
    {MacroLineEnd::CR, "CR"},
    {MacroLineEnd::LF, "LF"},
    {MacroLineEnd::CRLF, "CRLF"},
};

// ASCII letters compare without case, so "crlf" or "Crlf" matches "CRLF"; lengths must be equal
// first.
bool SameAsciiName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string Key(const char* name, int index) {
    // The key numbers count from 1: index 0 gives "Name1".
    return name + std::to_string(index + 1);
}

// Reads the macros' keys and collects every value that does not parse.
class MacroReader {
  public:
    explicit MacroReader(const TCustomIniFile& ini) : FIni(ini) {}

    Macro Read(int index) {
        Macro macro;
        // The name is taken as read; only the other three values are checked.
        macro.Name = FIni.ReadString(kMacroSection, Key("Name", index), "");
        macro.Text = ReadText(Key("Data", index));
        macro.LineEnd = ReadLineEnd(Key("LineEnd", index));
        macro.Repeat = ReadRepeat(Key("Repeat", index));
        return macro;
    }

    const std::vector<std::string>& Faults() const { return FFaults; }

  private:
    std::string ReadText(const std::string& key) {
        std::string text = FIni.ReadString(kMacroSection, key, "");
        const ParsedNotation parsed = ParseNotation(text);
        if (parsed.Fault) {
            FFaults.push_back(key + ": " + DescribeFault(*parsed.Fault));
            // A text with a fault is dropped entirely, so with no line end the macro reads as
            // empty.
            return {};
        }
        return text;
    }

    MacroLineEnd ReadLineEnd(const std::string& key) {
        const std::string value = FIni.ReadString(kMacroSection, key, "");
        // A missing or empty key means None and is no fault.
        if (value.empty()) {
            return MacroLineEnd::None;
        }
        for (const LineEndName& known : kLineEndNames) {
            if (SameAsciiName(value, known.Name)) {
                return known.LineEnd;
            }
        }
        FFaults.push_back(key + ": \"" + value + "\" is none of None, CR, LF, CRLF");
        return MacroLineEnd::None;
    }

    int ReadRepeat(const std::string& key) {
        const std::string value = FIni.ReadString(kMacroSection, key, "");
        if (value.empty()) {
            return 0;
        }
        // Only plain digits are tried, so a sign or a blank, as in "-5" or " 100", is reported as
        // a fault.
        if (value.find_first_not_of("0123456789") == std::string::npos) {
            try {
                return DigitTextToInt(value);
            } catch (const EConvertError&) {
                // Beyond 32 bits: reported below like any other text.
            }
        }
        FFaults.push_back(key + ": \"" + value + "\" is not a number of milliseconds");
        return 0;
    }

    const TCustomIniFile& FIni;
    std::vector<std::string> FFaults;
};

}  // namespace

MacroSet ReadMacros(const TCustomIniFile& Ini) {
    MacroReader reader(Ini);
    MacroSet macros;
    for (int i = 0; i < kMacroCount; ++i) {
        macros[i] = reader.Read(i);
    }
    if (!reader.Faults().empty()) {
        std::string message =
            "These macro settings in " + Ini.FileName() + " cannot be read and were left empty:";
        for (const std::string& fault : reader.Faults()) {
            message += "\n" + fault;
        }
        // The faults are passed to the handler instead of being thrown, so the macros that did
        // read are still returned.
        Application::HandleException(std::make_exception_ptr(EFileError(message)));
    }
    return macros;
}

void WriteMacros(TCustomIniFile& Ini, const MacroSet& Macros) {
    for (int i = 0; i < kMacroCount; ++i) {
        const Macro& macro = Macros[i];
        Ini.WriteString(kMacroSection, Key("Name", i), macro.Name);
        Ini.WriteString(kMacroSection, Key("Data", i), macro.Text);
        Ini.WriteString(kMacroSection, Key("LineEnd", i),
                        kLineEndNames[static_cast<int>(macro.LineEnd)].Name);
        Ini.WriteInteger(kMacroSection, Key("Repeat", i), macro.Repeat);
    }
}
