// The settings file: LoadSettings and SaveSettings copy the window's options
// between its controls and an INI file, and the three file commands of the
// "Port Setting" page run them.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "app/Application.h"
#include "app/Comm.h"
#include "app/Dialogs.h"
#include "base/Exception.h"
#include "files/IniFile.h"
#include "files/IniText.h"
#include "files/WholeFile.h"
#include "macros/MacroBar.h"
#include "macros/MacroSettings.h"
#include "mainwindow/MainWindow.h"
#include "plot/PlotPage.h"
#include "plot/PlotSettings.h"
#include "text/DiskRoom.h"
#include "widgets/CommPortNoBox.h"
#include "widgets/Edit.h"
#include "widgets/ModemLinesStrip.h"
#include "widgets/PlainToolTip.h"
#include "widgets/RadioGroup.h"

namespace {

// The file stores 8-bit text: one byte a character, the same bytes the
// console and the port carry, so the widgets' text maps to it as Latin-1.
std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

QString Text(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The file's own name goes to the file system in the file system's encoding.
// The file is read once for a whole load or save.
TMemIniFile SettingsObject(const QString& fileName) {
    return TMemIniFile(QFile::encodeName(fileName).toStdString());
}

// Comm1's Port is a byte; a number that does not fit is a range error.
uint8_t PortNumber(int value) {
    if (value < 0 || value > 255) {
        throw ERangeError();
    }
    return static_cast<uint8_t>(value);
}

QString FileNamePart(const QString& path) {
    return QFileInfo(path).fileName();
}

// A save merges the settings into what the file holds: into a file that is
// not a settings file (the console's transcript, a log) it would write
// sections and keys among lines that are not. Such a file is refused whole.
void RefuseNonSettingsFile(const QString& fileName) {
    std::string content;
    if (ReadWholeFile(QFile::encodeName(fileName).toStdString(), content,
                      TMemIniFile::MaxFileSize) == 0 &&
        !IsIniText(content)) {
        throw EFileError(Bytes(FileNamePart(fileName)) +
                         " is not a settings file; nothing was written");
    }
}

}  // namespace

namespace {

constexpr const char* kTransferSection = "Transfer";

// A path goes into the file as the file system's bytes (UTF-8), each byte one
// character of the file's 8-bit text, and comes back the same way.
QString PathText(const QString& path) {
    return QString::fromLatin1(QFile::encodeName(path));
}

QString TextPath(const QString& text) {
    return QFile::decodeName(text.toLatin1());
}

// One key of the file: where it lives, its default, how it is read from and
// written to the window, and its place in the two orders. Load reads the
// keys by ReadRank and Save writes them by WriteRank; the two differ only
// where files written by earlier versions fixed them. A key added later takes
// the last place in both (older files simply lack it).
struct BoolKey {
    bool Default;
    bool (*Get)(const TForm1&);
    void (*Set)(TForm1&, bool);
};
// A number outside Min..Max (Unit names what it counts) is not used: the
// default is, and the load says so.
struct NumberKey {
    int Default;
    int (*Get)(const TForm1&);
    void (*Set)(TForm1&, int);
    int Min = INT_MIN;
    int Max = INT_MAX;
    const char* Unit = "";
};
struct TextKey {
    const char* Default;
    QString (*Get)(const TForm1&);
    void (*Set)(TForm1&, const QString&);
};
// A number that is in the file only while it is in use: Get gives 0 when it
// is not, and the key is then taken out of the file; a missing key reads 0.
struct OptionalNumberKey {
    int (*Get)(const TForm1&);
    void (*Set)(TForm1&, int);
};
struct SettingKey {
    const char* Section;
    const char* Name;
    int ReadRank;
    int WriteRank;
    std::variant<BoolKey, NumberKey, TextKey, OptionalNumberKey> Value;
};

// How long a timed line command may hold a line: a hold of 0 would be no
// pulse at all, and one of minutes would hold a break until the port closes.
constexpr int kMinHoldMs = 1;
constexpr int kMaxHoldMs = 10000;

// The controls behind the keys, in write order.
const std::array<SettingKey, 51> kSettingKeys = {{
    {"Serialport", "DTR/DSR", 0, 0,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox7->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox7->setChecked(v); }}},
    {"Serialport", "RTS/CTS", 1, 1,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox8->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox8->setChecked(v); }}},
    {"Serialport", "XON/XOFF", 2, 2,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox9->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox9->setChecked(v); }}},
    {"Mode", "ConsoleMode", 3, 3,
     BoolKey{true, [](const TForm1& f) { return f.CheckBox1->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox1->setChecked(v); }}},
    {"Mode", "SendCR", 4, 4,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox2->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox2->setChecked(v); }}},
    {"DUMP", "StartTR", 5, 5,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox5->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox5->setChecked(v); }}},
    {"DUMP", "EndTR", 6, 6,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox6->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox6->setChecked(v); }}},
    {"TestString", "+LF", 7, 7,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox10->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox10->setChecked(v); }}},
    {"TestString", "+CR", 8, 8,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox11->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox11->setChecked(v); }}},
    {"Mode", "LocalEcho", 11, 9,
     BoolKey{false, [](const TForm1& f) { return f.LocalEcho_Check->isChecked(); },
             [](TForm1& f, bool v) { f.LocalEcho_Check->setChecked(v); }}},
    {"DUMP", "Active", 9, 10,
     BoolKey{false, [](const TForm1& f) { return f.FDumpActive; },
             [](TForm1& f, bool v) { f.FDumpActive = v; }}},
    {"DUMP", "Time", 10, 11,
     BoolKey{false, [](const TForm1& f) { return f.CheckBox13->isChecked(); },
             [](TForm1& f, bool v) { f.CheckBox13->setChecked(v); }}},
    {"Serialport", "PortNo", 12, 12,
     NumberKey{1, [](const TForm1& f) { return int{f.Comm1->Port()}; },
               [](TForm1& f, int v) { f.Comm1->SetPort(PortNumber(v)); }}},
    {"Serialport", "Boundrate", 13, 13,
     NumberKey{6, [](const TForm1& f) { return f.Boundrate_RBox->ItemIndex(); },
               [](TForm1& f, int v) { f.Boundrate_RBox->SetItemIndex(v); }}},
    {"Serialport", "DataByte", 14, 14,
     NumberKey{1, [](const TForm1& f) { return f.RadioGroup1->ItemIndex(); },
               [](TForm1& f, int v) { f.RadioGroup1->SetItemIndex(v); }}},
    {"Serialport", "StopBits", 15, 15,
     NumberKey{0, [](const TForm1& f) { return f.RadioGroup2->ItemIndex(); },
               [](TForm1& f, int v) { f.RadioGroup2->SetItemIndex(v); }}},
    {"Serialport", "ParityBit", 16, 16,
     NumberKey{2, [](const TForm1& f) { return f.RadioGroup3->ItemIndex(); },
               [](TForm1& f, int v) { f.RadioGroup3->SetItemIndex(v); }}},
    {"DUMP", "Mode", 17, 17,
     NumberKey{0, [](const TForm1& f) { return f.DUMP_Mode->ItemIndex(); },
               [](TForm1& f, int v) { f.DUMP_Mode->SetItemIndex(v); }}},
    {"Serialport", "PortNoStr", 18, 18,
     TextKey{"COM1", [](const TForm1& f) { return f.CommPortNoBox1->currentText(); },
             [](TForm1& f, const QString& v) { f.CommPortNoBox1->setEditText(v); }}},
    {"DUMP", "StrTRString", 19, 19,
     TextKey{"", [](const TForm1& f) { return f.Edit1->text(); },
             [](TForm1& f, const QString& v) { f.Edit1->setText(v); }}},
    {"DUMP", "EndTRString", 20, 20,
     TextKey{"", [](const TForm1& f) { return f.Edit2->text(); },
             [](TForm1& f, const QString& v) { f.Edit2->setText(v); }}},
    {"TestString", "TestString", 21, 21,
     TextKey{"Test String", [](const TForm1& f) { return f.Edit3->text(); },
             [](TForm1& f, const QString& v) { f.Edit3->setText(v); }}},
    // Older files lack the key: off, the port then stays as a vanished
    // device left it.
    {"Serialport", "Reopen", 22, 22,
     BoolKey{false, [](const TForm1& f) { return f.Reopen_Check->isChecked(); },
             [](TForm1& f, bool v) { f.Reopen_Check->setChecked(v); }}},
    {kMacroSection, "Show", 23, 23,
     BoolKey{false, [](const TForm1& f) { return f.ShowMacros1->isChecked(); },
             [](TForm1& f, bool v) { f.ShowMacros1->setChecked(v); }}},
    // Older files lack these: the console's keys as designed; Backspace
    // sends DEL, a Linux tty's erase character, once they are a terminal's.
    {"Mode", "TerminalKeys", 24, 24,
     BoolKey{false, [](const TForm1& f) { return f.TerminalKeys_Check->isChecked(); },
             [](TForm1& f, bool v) { f.TerminalKeys_Check->setChecked(v); }}},
    {"Mode", "BackspaceDEL", 25, 25,
     BoolKey{true, [](const TForm1& f) { return f.BackspaceDel1->isChecked(); },
             [](TForm1& f, bool v) { f.BackspaceDel1->setChecked(v); }}},
    // Older files lack it: the console as designed.
    {"Mode", "TerminalMode", 26, 26,
     BoolKey{false, [](const TForm1& f) { return f.TerminalMode_Check->isChecked(); },
             [](TForm1& f, bool v) { f.TerminalMode_Check->setChecked(v); }}},
    // Older files lack the transfer's last choices: YMODEM both ways, no
    // pacing, the usual time limits.
    {kTransferSection, "SendProtocol", 27, 27,
     NumberKey{3, [](const TForm1& f) { return static_cast<int>(f.FTransferChoices.Send); },
               [](TForm1& f, int v) {
                   f.FTransferChoices.Send = static_cast<SendProtocol>(std::clamp(v, 0, 3));
               }}},
    {kTransferSection, "SendFile", 28, 28,
     TextKey{"", [](const TForm1& f) { return PathText(f.FTransferChoices.SendFile); },
             [](TForm1& f, const QString& v) { f.FTransferChoices.SendFile = TextPath(v); }}},
    {kTransferSection, "ReceiveProtocol", 29, 29,
     NumberKey{1, [](const TForm1& f) { return static_cast<int>(f.FTransferChoices.Receive); },
               [](TForm1& f, int v) {
                   f.FTransferChoices.Receive = static_cast<ReceiveProtocol>(std::clamp(v, 0, 1));
               }}},
    {kTransferSection, "ReceiveFolder", 30, 30,
     TextKey{"", [](const TForm1& f) { return PathText(f.FTransferChoices.ReceiveFolder); },
             [](TForm1& f, const QString& v) { f.FTransferChoices.ReceiveFolder = TextPath(v); }}},
    {kTransferSection, "XmodemName", 31, 31,
     TextKey{"", [](const TForm1& f) { return PathText(f.FTransferChoices.XmodemName); },
             [](TForm1& f, const QString& v) { f.FTransferChoices.XmodemName = TextPath(v); }}},
    {kTransferSection, "CharDelay", 32, 32,
     NumberKey{
         0, [](const TForm1& f) { return static_cast<int>(f.FTransferChoices.Pacing.charDelay); },
         [](TForm1& f, int v) { f.FTransferChoices.Pacing.charDelay = std::clamp(v, 0, 10000); }}},
    {kTransferSection, "LineDelay", 33, 33,
     NumberKey{
         0, [](const TForm1& f) { return static_cast<int>(f.FTransferChoices.Pacing.lineDelay); },
         [](TForm1& f, int v) { f.FTransferChoices.Pacing.lineDelay = std::clamp(v, 0, 10000); }}},
    {kTransferSection, "LineEnd", 34, 34,
     NumberKey{0,
               [](const TForm1& f) { return static_cast<int>(f.FTransferChoices.Pacing.lineEnd); },
               [](TForm1& f, int v) {
                   f.FTransferChoices.Pacing.lineEnd = static_cast<LineEnd>(std::clamp(v, 0, 3));
               }}},
    {kTransferSection, "StripSUB", 35, 35,
     BoolKey{false, [](const TForm1& f) { return f.FTransferChoices.StripSub; },
             [](TForm1& f, bool v) { f.FTransferChoices.StripSub = v; }}},
    {kTransferSection, "KeepPartial", 36, 36,
     BoolKey{false, [](const TForm1& f) { return f.FTransferChoices.KeepPartial; },
             [](TForm1& f, bool v) { f.FTransferChoices.KeepPartial = v; }}},
    {kTransferSection, "StartWait", 37, 37,
     NumberKey{
         60, [](const TForm1& f) { return f.FTransferChoices.StartWaitSeconds; },
         [](TForm1& f, int v) { f.FTransferChoices.StartWaitSeconds = std::clamp(v, 1, 3600); }}},
    {kTransferSection, "BlockTime", 38, 38,
     NumberKey{10, [](const TForm1& f) { return f.FTransferChoices.BlockSeconds; },
               [](TForm1& f, int v) { f.FTransferChoices.BlockSeconds = std::clamp(v, 1, 600); }}},
    {kTransferSection, "Retries", 39, 39,
     NumberKey{10, [](const TForm1& f) { return f.FTransferChoices.Retries; },
               [](TForm1& f, int v) { f.FTransferChoices.Retries = std::clamp(v, 0, 100); }}},
    // Older files lack these: DTR raised at open as designed, and the usual
    // holds of the timed line commands.
    {"Lines", "RaiseAtOpen", 40, 40,
     BoolKey{true, [](const TForm1& f) { return f.ModemLines1->RaiseAtOpen1->isChecked(); },
             [](TForm1& f, bool v) { f.ModemLines1->RaiseAtOpen1->setChecked(v); }}},
    {"Lines", "PulseMs", 41, 41,
     NumberKey{LineTimings{}.PulseMs,
               [](const TForm1& f) { return f.ModemLines1->Timings.PulseMs; },
               [](TForm1& f, int v) { f.ModemLines1->Timings.PulseMs = v; }, kMinHoldMs, kMaxHoldMs,
               " ms"}},
    {"Lines", "BreakMs", 42, 42,
     NumberKey{LineTimings{}.BreakMs,
               [](const TForm1& f) { return f.ModemLines1->Timings.BreakMs; },
               [](TForm1& f, int v) { f.ModemLines1->Timings.BreakMs = v; }, kMinHoldMs, kMaxHoldMs,
               " ms"}},
    {"Lines", "ResetMs", 43, 43,
     NumberKey{LineTimings{}.ResetMs,
               [](const TForm1& f) { return f.ModemLines1->Timings.ResetMs; },
               [](TForm1& f, int v) { f.ModemLines1->Timings.ResetMs = v; }, kMinHoldMs, kMaxHoldMs,
               " ms"}},
    {"Lines", "BootMs", 44, 44,
     NumberKey{LineTimings{}.BootMs, [](const TForm1& f) { return f.ModemLines1->Timings.BootMs; },
               [](TForm1& f, int v) { f.ModemLines1->Timings.BootMs = v; }, kMinHoldMs, kMaxHoldMs,
               " ms"}},
    // How much of its file system the console's and the dump list's cache
    // files leave free (the larger of the two).
    {"Cache", "KeepFreeGiB", 45, 45,
     NumberKey{DiskRoom::DefaultKeepGiB, [](const TForm1&) { return DiskRoom::KeepGiB(); },
               [](TForm1&, int v) { DiskRoom::SetKeep(v, DiskRoom::KeepPercent()); }}},
    {"Cache", "KeepFreePercent", 46, 46,
     NumberKey{DiskRoom::DefaultKeepPercent, [](const TForm1&) { return DiskRoom::KeepPercent(); },
               [](TForm1&, int v) { DiskRoom::SetKeep(DiskRoom::KeepGiB(), v); }}},
    // Older files lack it: the console's long lines as designed, unwrapped.
    {"Mode", "Wrap", 47, 47,
     BoolKey{false, [](const TForm1& f) { return f.WrapLines1->isChecked(); },
             [](TForm1& f, bool v) { f.WrapLines1->setChecked(v); }}},
    // The rate of "Other:", only while it holds one: a file without the key
    // reads as files did before it (the group's "Boundrate" alone).
    {"Serialport", "BaudRate", 48, 48,
     OptionalNumberKey{
         [](const TForm1& f) { return static_cast<int>(f.OtherRate()); },
         [](TForm1& f, int v) { f.SetOtherRate(v > 0 ? static_cast<uint32_t>(v) : 0); }}},
    // Older files lack it: no time stamps in the console, as designed.
    {"Mode", "ConsoleStamps", 49, 49,
     NumberKey{0, [](const TForm1& f) { return f.ConsoleStampStyle(); },
               [](TForm1& f, int v) { f.SetConsoleStampStyle(v); }}},
    // Older files lack it: the designed font.
    {"Mode", "FontSize", 50, 50,
     NumberKey{0, [](const TForm1& f) { return f.FFontPixels; },
               [](TForm1& f, int v) { f.SetFontPixels(v); }}},
}};

constexpr const char* kCharsetKey = "Charset";

// The console's character set. A file without the key that holds [Mode]
// keys predates it: its text was shown as Latin-1 and still is. A file
// without them (none at all, or a new one) gets UTF-8, what boards speak.
Charset ReadCharset(const TMemIniFile& ini) {
    if (const std::optional<std::string> name = ini.Value("Mode", kCharsetKey)) {
        if (const std::optional<Charset> set = CharsetNamed(*name)) {
            return *set;
        }
    }
    for (const SettingKey& key : kSettingKeys) {
        if (std::string_view(key.Section) == "Mode" && ini.Value(key.Section, key.Name)) {
            return Charset::Latin1;
        }
    }
    return Charset::Utf8;
}

// The keys sorted by one of their ranks.
std::vector<const SettingKey*> InOrder(int SettingKey::*rank) {
    std::vector<const SettingKey*> keys;
    for (const SettingKey& key : kSettingKeys) {
        keys.push_back(&key);
    }
    std::sort(keys.begin(), keys.end(),
              [rank](const SettingKey* a, const SettingKey* b) { return a->*rank < b->*rank; });
    return keys;
}

// Reads one key into the window; a number out of its range is not used (its
// default is), and the returned line says so.
std::string ReadKey(const TMemIniFile& ini, const SettingKey& key, TForm1& form) {
    if (const auto* flag = std::get_if<BoolKey>(&key.Value)) {
        flag->Set(form, ini.ReadBool(key.Section, key.Name, flag->Default));
    } else if (const auto* number = std::get_if<NumberKey>(&key.Value)) {
        const int value = ini.ReadInteger(key.Section, key.Name, number->Default);
        if (value < number->Min || value > number->Max) {
            number->Set(form, number->Default);
            return "[" + std::string(key.Section) + "] " + key.Name + "=" + std::to_string(value) +
                   " is not from " + std::to_string(number->Min) + " to " +
                   std::to_string(number->Max) + number->Unit + "; " +
                   std::to_string(number->Default) + number->Unit + " is used";
        }
        number->Set(form, value);
    } else if (const auto* optional = std::get_if<OptionalNumberKey>(&key.Value)) {
        optional->Set(form, ini.ReadInteger(key.Section, key.Name, 0));
    } else {
        const auto& text = std::get<TextKey>(key.Value);
        text.Set(form, Text(ini.ReadString(key.Section, key.Name, text.Default)));
    }
    return {};
}

void WriteKey(TMemIniFile& ini, const SettingKey& key, const TForm1& form) {
    if (const auto* flag = std::get_if<BoolKey>(&key.Value)) {
        ini.WriteBool(key.Section, key.Name, flag->Get(form));
    } else if (const auto* number = std::get_if<NumberKey>(&key.Value)) {
        ini.WriteInteger(key.Section, key.Name, number->Get(form));
    } else if (const auto* optional = std::get_if<OptionalNumberKey>(&key.Value)) {
        if (const int value = optional->Get(form); value != 0) {
            ini.WriteInteger(key.Section, key.Name, value);
        } else {
            ini.DeleteKey(key.Section, key.Name);
        }
    } else {
        ini.WriteString(key.Section, key.Name, Bytes(std::get<TextKey>(key.Value).Get(form)));
    }
}

// Every key but the window's place, and the sections of their own.
void WriteSettings(TMemIniFile& ini, const TForm1& form) {
    for (const SettingKey* key : InOrder(&SettingKey::WriteRank)) {
        WriteKey(ini, *key, form);
    }
    ini.WriteString("Mode", kCharsetKey, std::string(CharsetName(form.FCharset)));
    WriteMacros(ini, form.MacroBar1->Macros());
    WritePlotSettings(ini, form.PlotPage1->Settings());
}

// The window's place on the screen and its size, "X,Y,Width,Height", kept
// apart from the settings proper: moving the window is no change to save.
constexpr const char* kWindowSection = "Window";
constexpr const char* kGeometryKey = "Geometry";
constexpr int kSmallestSide = 200;
constexpr int kLargestSide = 16384;

void WriteGeometry(TMemIniFile& ini, const TForm1& form) {
    const QRect place(form.pos(), form.size());
    ini.WriteString(kWindowSection, kGeometryKey,
                    QStringLiteral("%1,%2,%3,%4")
                        .arg(place.x())
                        .arg(place.y())
                        .arg(place.width())
                        .arg(place.height())
                        .toStdString());
}

// A file without the key, or with one that is not four numbers, leaves the
// window where it is.
void ReadGeometry(const TMemIniFile& ini, TForm1& form) {
    const QStringList parts =
        QString::fromStdString(ini.ReadString(kWindowSection, kGeometryKey, "")).split(',');
    if (parts.size() != 4) {
        return;
    }
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) {
            return;
        }
    }
    form.resize(std::clamp(numbers[2], kSmallestSide, kLargestSide),
                std::clamp(numbers[3], kSmallestSide, kLargestSide));
    // A place on a screen that is no longer there (a monitor unplugged since)
    // would hide the window: it then stays where the window system puts it.
    if (QGuiApplication::screenAt(QRect(QPoint(numbers[0], numbers[1]), form.size()).center()) !=
        nullptr) {
        form.move(numbers[0], numbers[1]);
    }
}

}  // namespace

// Each key goes straight into its control before the next is read, so a
// control that changes runs its click handler at this point of the load (a
// change of DUMP_Mode stops the capture after "Active" was read), and a
// "PortNo" that does not fit stops the load with the keys after it unread.
void TForm1::LoadSettings(const QString& FileName) {
    const TMemIniFile Ini = SettingsObject(FileName);
    if (Ini.ReadError() == EFBIG) {
        // Reported, not raised: the load goes on with the defaults.
        Application::HandleException(std::make_exception_ptr(
            EFileError("The settings file " + Ini.FileName() + " is larger than " +
                       std::to_string(TMemIniFile::MaxFileSize / 1024) +
                       " KiB and was not read; the default settings are used")));
    }
    std::string outOfRange;
    for (const SettingKey* key : InOrder(&SettingKey::ReadRank)) {
        const std::string fault = ReadKey(Ini, *key, *this);
        if (!fault.empty()) {
            outOfRange += "\n" + fault;
        }
    }
    if (!outOfRange.empty()) {
        // Reported, not raised: the load goes on.
        Application::HandleException(std::make_exception_ptr(EFileError(
            "The settings file " + Ini.FileName() + " holds values out of range:" + outOfRange)));
    }
    SetConsoleCharset(ReadCharset(Ini));
    // The sections of their own, after the keys. Older files lack them:
    // twelve empty macros.
    MacroBar1->SetMacros(ReadMacros(Ini));
    PlotPage1->SetSettings(ReadPlotSettings(Ini));
    ReadGeometry(Ini, *this);
}

// The booleans first, then the numbers, then the texts: a file written from
// nothing gets its sections and keys in that order. A key that cannot be
// stored stops the save, and the keys before it are still written.
void TForm1::SaveSettings(const QString& FileName) {
    // A file under ~/.config/tarnvale/ makes its folder on the first save.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    TMemIniFile Ini = SettingsObject(FileName);
    try {
        WriteSettings(Ini, *this);
        WriteGeometry(Ini, *this);
    } catch (...) {
        Ini.UpdateFile();
        throw;
    }
    Ini.UpdateFile();
    RememberSettings();
}

std::string TForm1::SettingsText() const {
    TMemIniFile ini{std::string()};
    WriteSettings(ini, *this);
    return ini.Text();
}

void TForm1::RememberSettings() {
    try {
        FSettingsAsKept = SettingsText();
    } catch (const Exception&) {
        // A value no file can hold: whatever is on show differs from the file.
        FSettingsAsKept.clear();
    }
}

bool TForm1::SettingsChanged() const {
    try {
        return SettingsText() != FSettingsAsKept;
    } catch (const Exception&) {
        return true;
    }
}

void TForm1::ShowIniFileName(const QString& State) {
    Label2->setText(FileNamePart(FIniFileName) + State);
    Label2->setToolTip(PlainToolTip(FIniFileName));
}

// "Open Ini. File". Only the controls change: the dump is neither started nor
// stopped and the port is not touched.
void TForm1::BitBtn1Click(QObject* /*Sender*/) {
    OpenDialog1.Title = "Enter Load Initial FileName";
    OpenDialog1.InitialDir = QDir::currentPath();
    if (!OpenDialog1.Execute()) {
        return;
    }
    FIniFileName = OpenDialog1.FileName;
    LoadSettings(FIniFileName);
    ShowIniFileName(" Loaded");
    RememberSettings();
}

// "Save to New". The dialog keeps the filter and extension its last use left,
// so after a text save a bare name gets ".txt": a file that is there is
// replaced only once the user agrees, and one that is not a settings file
// never.
void TForm1::SavetoNewClick(QObject* /*Sender*/) {
    SaveDialog1.Title = "Enter New Initial FileName";
    SaveDialog1.InitialDir = QDir::currentPath();
    if (!SaveDialog1.Execute()) {
        return;
    }
    const QString fileName = SaveDialog1.FileName;
    RefuseNonSettingsFile(fileName);
    if (QFileInfo::exists(fileName) &&
        !Dialogs::Current().Confirm(FileNamePart(fileName) +
                                    QStringLiteral(" already exists.\nReplace its settings?"))) {
        return;
    }
    FIniFileName = fileName;
    SaveSettings(FIniFileName);
    ShowIniFileName(" Saved");
}

// "Over Write": saves to the current file at once, creating it if needed.
void TForm1::OverWriteClick(QObject* /*Sender*/) {
    RefuseNonSettingsFile(FIniFileName);
    SaveSettings(FIniFileName);
    ShowIniFileName(" Saved");
}
