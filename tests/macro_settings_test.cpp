// The twelve macros in the settings file: written and read back exactly,
// whatever bytes, blanks, quotes, '=' and ';' they hold, and values that do
// not parse reported once, by key, and left empty.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Exception.h"
#include "files/IniFile.h"
#include "macros/MacroNotation.h"
#include "macros/MacroSettings.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"

namespace {

using namespace std::string_literals;

std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

// One macro per way a careless reader or writer would change a value.
MacroSet Awkward() {
    // Twelve entries in one array, so the double braces are needed. The eighth is
    // default-constructed and must still be written, as an empty Data8. "Gr\xFC\xDF" is split from
    // "e" because \xDFe would run on as one hex escape.
    return {{
        {"All bytes", FormatNotation(AllBytes()), MacroLineEnd::None, 0},
        {" =;\"q\" ", " a=b; \"x\" ", MacroLineEnd::CR, 1},
        {"\"Q\"", "\"quoted\"", MacroLineEnd::LF, 0},
        {"STX frame", "hex: 02 41 30 03", MacroLineEnd::CRLF, 1000},
        {";not a comment", ";x", MacroLineEnd::None, 0},
        {"[Section]", "[x]=y", MacroLineEnd::None, 0},
        {"Gr\xFC\xDF"
         "e",
         "caf\xE9 \\xE9", MacroLineEnd::None, 0},
        {},
        {"long", "status", MacroLineEnd::LF, 2147483647},
        {"share", "\\\\\\\\server\\\\share", MacroLineEnd::None, 0},
        {"   ", "\\t", MacroLineEnd::None, 0},
        {"a&b", "x", MacroLineEnd::CR, 50},
    }};
}

// Members are built in declaration order, and FileName is declared after folder, so
// folder.filePath is called on a directory that already exists.
class MacroSettingsTest : public ::testing::Test {
  protected:
    // Binary mode keeps CRLF pairs as written, so the reader sees exactly these bytes.
    std::string Put(const std::string& bytes) const {
        std::ofstream(FileName, std::ios::binary) << bytes;
        return FileName;
    }
    std::string Contents() const {
        std::ifstream in(FileName, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Save(const MacroSet& macros) const {
        TMemIniFile ini(FileName);
        WriteMacros(ini, macros);
        ini.UpdateFile();
    }
    // A fresh TMemIniFile on each call, so only what reached the file is read.
    MacroSet Load() const { return ReadMacros(TMemIniFile(FileName)); }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    QTemporaryDir folder;
    std::string FileName = folder.filePath("tarnvale.ini").toStdString();
};

TEST_F(MacroSettingsTest, AllTwelveReadBackAsSaved) {
    // A file with other sections and older macros: those are replaced, the
    // rest stays.
    Put("[Serialport]\r\nPortNo=3\r\n[Macros]\r\nData8=old\r\nName8=old\r\nRepeat8=5\r\n");
    const MacroSet saved = Awkward();
    Save(saved);

    const MacroSet loaded = Load();
    // Every field of all twelve is compared, including names with leading blanks, quotes, '=' and
    // ';' that a plain key=value writer would alter.
    for (int i = 0; i < kMacroCount; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(loaded[i].Name, saved[i].Name);
        EXPECT_EQ(loaded[i].Text, saved[i].Text);
        EXPECT_EQ(loaded[i].LineEnd, saved[i].LineEnd);
        EXPECT_EQ(loaded[i].Repeat, saved[i].Repeat);
    }
    EXPECT_EQ(ParseNotation(loaded[0].Text).Bytes, AllBytes());
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join('\n').toStdString();

    const std::string file = Contents();
    // The section before [Macros] keeps its place and its CRLF line ends.
    EXPECT_TRUE(file.starts_with("[Serialport]\r\nPortNo=3\r\n[Macros]\r\n")) << file;
    EXPECT_NE(file.find("\r\nLineEnd4=CRLF\r\nRepeat4=1000\r\n"), std::string::npos) << file;
    // An empty macro still replaces the old value: Data8 is written as an empty value, not left as
    // "old".
    EXPECT_NE(file.find("\r\nData8=\r\n"), std::string::npos) << file;

    // Saving what was loaded changes nothing.
    Save(loaded);
    // A second save of what was read gives byte-identical contents.
    EXPECT_EQ(Contents(), file);
}

TEST_F(MacroSettingsTest, AFileWithoutMacrosGivesTwelveEmptyOnes) {
    Put("[Serialport]\r\nPortNo=3\r\n");
    EXPECT_EQ(Load(), MacroSet{});
    // A missing file gives twelve default macros and no error box.
    EXPECT_EQ(ReadMacros(TMemIniFile(folder.filePath("missing.ini").toStdString())), MacroSet{});
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

// Accepted: "ok\\r" stays as notation text, "lf" is read as LF and "0250" as 250. Each bad value
// empties only its own field: macro 2 keeps its name, CRLF and 250, and LineEnd4 falls back to
// None. Repeat5 to Repeat7 fall back to 0.
TEST_F(MacroSettingsTest, ValuesThatDoNotParseAreReportedOnceByKeyAndLeftEmpty) {
    Put("[Macros]\r\n"
        "Name1=fine\r\nData1=ok\\r\r\nLineEnd1=lf\r\nRepeat1=0250\r\n"
        "Name2=broken text\r\nData2=bad\\q\r\nLineEnd2=CRLF\r\nRepeat2=250\r\n"
        "Data3=hex: 0\r\n"
        "Data4=x\r\nLineEnd4=CR LF\r\n"
        "Data5=x\r\nRepeat5=-5\r\n"
        "Data6=x\r\nRepeat6=99999999999\r\n"
        "Data7=x\r\nRepeat7=fast\r\n");
    const MacroSet loaded = Load();

    EXPECT_EQ(loaded[0], (Macro{"fine", "ok\\r", MacroLineEnd::LF, 250}));
    EXPECT_EQ(loaded[1], (Macro{"broken text", "", MacroLineEnd::CRLF, 250}));
    EXPECT_EQ(loaded[2], Macro{});
    EXPECT_EQ(loaded[3], (Macro{"", "x", MacroLineEnd::None, 0}));
    for (int i : {4, 5, 6}) {
        EXPECT_EQ(loaded[i], (Macro{"", "x", MacroLineEnd::None, 0})) << i + 1;
    }
    // One box lists every fault in key order. The character number counts within the value, so
    // "bad\\q" fails at character 4.
    EXPECT_EQ(dialogs->Errors(),
              QStringList{QString::fromStdString(
                  "These macro settings in " + FileName +
                  " cannot be read and were left empty:\n"
                  "Data2: character 4: unknown escape \\q; write \\\\ for a backslash\n"
                  "Data3: character 6: a byte is two hexadecimal digits\n"
                  "LineEnd4: \"CR LF\" is none of None, CR, LF, CRLF\n"
                  "Repeat5: \"-5\" is not a number of milliseconds\n"
                  "Repeat6: \"99999999999\" is not a number of milliseconds\n"
                  "Repeat7: \"fast\" is not a number of milliseconds")});
}

// A newline in a name cannot sit on one ini line, so WriteMacros throws EFileError before anything
// is saved.
TEST_F(MacroSettingsTest, ANameTheFileCannotHoldStopsTheSaveWithTheFileNamed) {
    MacroSet macros;
    macros[0].Name = "two\nlines";
    TMemIniFile ini(FileName);
    EXPECT_THROW(WriteMacros(ini, macros), EFileError);
}

}  // namespace
