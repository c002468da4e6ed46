// Feeds arbitrary bytes to the settings file as its content, reads the
// program's keys from it, then writes one key and checks what a write
// promises: the value reads back exactly, no other key changes, a repeated
// write leaves the file alone, a refused write leaves it untouched.
//
// Input: the file content, optionally followed by "\n--write--\n" and
// "section\nkey\nvalue" naming the key to write (the value may hold further
// line breaks, which a write must refuse). Without that trailer the key is
// "TestString" of "TestString" and the value the content's first 64 bytes.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "files/IniFile.h"

namespace {

const std::string Marker = "\n--write--\n";

struct Name {
    std::string Section, Key;
};

// The keys the program keeps, with names in other cases mixed in.
const std::vector<Name> Probes = {
    {"Serialport", "DTR/DSR"},
    {"Serialport", "RTS/CTS"},
    {"Serialport", "XON/XOFF"},
    {"Mode", "ConsoleMode"},
    {"Mode", "SendCR"},
    {"DUMP", "StartTR"},
    {"DUMP", "EndTR"},
    {"TestString", "+LF"},
    {"TestString", "+CR"},
    {"DUMP", "Active"},
    {"DUMP", "Time"},
    {"Mode", "LocalEcho"},
    {"Serialport", "PortNo"},
    {"Serialport", "Boundrate"},
    {"Serialport", "DataByte"},
    {"Serialport", "StopBits"},
    {"Serialport", "ParityBit"},
    {"DUMP", "Mode"},
    {"Serialport", "PortNoStr"},
    {"DUMP", "StrTRString"},
    {"DUMP", "EndTRString"},
    {"TestString", "TestString"},
    {"SERIALPORT", "portno"},
    {"s", "k"},
};

std::string FilePath() {
    static const std::string path = [] {
        std::string folder =
            (std::filesystem::temp_directory_path() / "inifile-fuzz-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        static const std::string remove = folder;
        std::atexit([] { std::filesystem::remove_all(remove); });
        return folder + "/fuzz.ini";
    }();
    return path;
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

char FlipCase(char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<char>(c - 'a' + 'A');
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return c;
}

std::string Flipped(std::string text) {
    for (char& c : text) {
        c = FlipCase(c);
    }
    return text;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && a[i] != FlipCase(b[i])) {
            return false;
        }
    }
    return true;
}

bool Plain(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Splits the input into the file content and the key to write.
void Parse(const std::string& input, std::string& content, Name& name, std::string& value) {
    std::size_t marker = input.find(Marker);
    if (marker == std::string::npos) {
        content = input;
        name = {"TestString", "TestString"};
        value = input.substr(0, 64);
        return;
    }
    content = input.substr(0, marker);
    std::string trailer = input.substr(marker + Marker.size());
    std::size_t first = trailer.find('\n');
    std::size_t second = first == std::string::npos ? first : trailer.find('\n', first + 1);
    if (second == std::string::npos) {
        name = {trailer, "K"};
        value = "v";
        return;
    }
    name = {trailer.substr(0, first), trailer.substr(first + 1, second - first - 1)};
    value = trailer.substr(second + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content, value;
    Name target;
    Parse(std::string(reinterpret_cast<const char*>(data), size), content, target, value);
    const std::string path = FilePath();
    Put(path, content);
    TIniFile ini(path);

    std::vector<Name> probes = Probes;
    probes.push_back(target);
    std::vector<std::string> before;
    for (const Name& probe : probes) {
        std::string text = ini.ReadString(probe.Section, probe.Key, "\x01missing");
        Check(text == "\x01missing" || text.size() <= 2047);
        Check(ini.ReadString(Flipped(probe.Section), Flipped(probe.Key), "\x01missing") == text);
        int number = ini.ReadInteger(probe.Section, probe.Key, 12345);
        Check(ini.ReadBool(probe.Section, probe.Key, true) == (number != 0));
        before.push_back(std::move(text));
    }

    try {
        ini.WriteString(target.Section, target.Key, value);
    } catch (const EFileError&) {
        bool storable = Plain(target.Section) && Plain(target.Key) &&
                        value.find_first_of("\r\n") == std::string::npos;
        Check(!storable);
        Check(Contents(path) == content);
        return 0;
    }
    Check(ini.ReadString(target.Section, target.Key, "") == value.substr(0, 2047));
    Check(ini.ReadString(Flipped(target.Section), Flipped(target.Key), "") ==
          value.substr(0, 2047));
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (!SameName(probes[i].Section, target.Section) || !SameName(probes[i].Key, target.Key)) {
            Check(ini.ReadString(probes[i].Section, probes[i].Key, "\x01missing") == before[i]);
        }
    }

    const std::string written = Contents(path);
    ini.WriteString(target.Section, target.Key, value);
    Check(Contents(path) == written);

    const int number = static_cast<int>(size * 2654435761u);
    ini.WriteInteger(target.Section, target.Key, number);
    Check(ini.ReadInteger(target.Section, target.Key, number + 1) == number);
    Check(ini.ReadBool(target.Section, target.Key, number == 0) == (number != 0));
    return 0;
}
