// The settings file: LoadSettings and SaveSettings copy the window's options
// between its controls and an INI file, and the three file commands of the
// "Port Setting" page run them.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>

#include "Comm.h"
#include "CommPortNoBox.h"
#include "macros/MacroBar.h"
#include "macros/MacroSettings.h"
#include "mainwindow/MainWindow.h"
#include "platform/Application.h"
#include "platform/Edit.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/RadioGroup.h"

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
    CheckBox7->setChecked(Ini.ReadBool("Serialport", "DTR/DSR", false));
    CheckBox8->setChecked(Ini.ReadBool("Serialport", "RTS/CTS", false));
    CheckBox9->setChecked(Ini.ReadBool("Serialport", "XON/XOFF", false));
    CheckBox1->setChecked(Ini.ReadBool("Mode", "ConsoleMode", true));
    CheckBox2->setChecked(Ini.ReadBool("Mode", "SendCR", false));
    CheckBox5->setChecked(Ini.ReadBool("DUMP", "StartTR", false));
    CheckBox6->setChecked(Ini.ReadBool("DUMP", "EndTR", false));
    CheckBox10->setChecked(Ini.ReadBool("TestString", "+LF", false));
    CheckBox11->setChecked(Ini.ReadBool("TestString", "+CR", false));
    FDumpActive = Ini.ReadBool("DUMP", "Active", false);
    CheckBox13->setChecked(Ini.ReadBool("DUMP", "Time", false));
    LocalEcho_Check->setChecked(Ini.ReadBool("Mode", "LocalEcho", false));
    Comm1->SetPort(PortNumber(Ini.ReadInteger("Serialport", "PortNo", 1)));
    Boundrate_RBox->SetItemIndex(Ini.ReadInteger("Serialport", "Boundrate", 6));
    RadioGroup1->SetItemIndex(Ini.ReadInteger("Serialport", "DataByte", 1));
    RadioGroup2->SetItemIndex(Ini.ReadInteger("Serialport", "StopBits", 0));
    RadioGroup3->SetItemIndex(Ini.ReadInteger("Serialport", "ParityBit", 2));
    DUMP_Mode->SetItemIndex(Ini.ReadInteger("DUMP", "Mode", 0));
    CommPortNoBox1->setEditText(Text(Ini.ReadString("Serialport", "PortNoStr", "COM1")));
    Edit1->setText(Text(Ini.ReadString("DUMP", "StrTRString", "")));
    Edit2->setText(Text(Ini.ReadString("DUMP", "EndTRString", "")));
    Edit3->setText(Text(Ini.ReadString("TestString", "TestString", "Test String")));
    // Older files lack the key: off, the port then stays as a vanished
    // device left it.
    Reopen_Check->setChecked(Ini.ReadBool("Serialport", "Reopen", false));
    // Older files lack the section: twelve empty macros, the bar hidden.
    MacroBar1->SetMacros(ReadMacros(Ini));
    ShowMacros1->setChecked(Ini.ReadBool(kMacroSection, "Show", false));
}

// The booleans first, then the numbers, then the texts: a file written from
// nothing gets its sections and keys in that order. A key that cannot be
// stored stops the save, and the keys before it are still written.
void TForm1::SaveSettings(const QString& FileName) {
    TMemIniFile Ini = SettingsObject(FileName);
    try {
        WriteSettings(Ini);
    } catch (...) {
        Ini.UpdateFile();
        throw;
    }
    Ini.UpdateFile();
}

void TForm1::WriteSettings(TMemIniFile& Ini) {
    Ini.WriteBool("Serialport", "DTR/DSR", CheckBox7->isChecked());
    Ini.WriteBool("Serialport", "RTS/CTS", CheckBox8->isChecked());
    Ini.WriteBool("Serialport", "XON/XOFF", CheckBox9->isChecked());
    Ini.WriteBool("Mode", "ConsoleMode", CheckBox1->isChecked());
    Ini.WriteBool("Mode", "SendCR", CheckBox2->isChecked());
    Ini.WriteBool("DUMP", "StartTR", CheckBox5->isChecked());
    Ini.WriteBool("DUMP", "EndTR", CheckBox6->isChecked());
    Ini.WriteBool("TestString", "+LF", CheckBox10->isChecked());
    Ini.WriteBool("TestString", "+CR", CheckBox11->isChecked());
    Ini.WriteBool("Mode", "LocalEcho", LocalEcho_Check->isChecked());
    Ini.WriteBool("DUMP", "Active", FDumpActive);
    Ini.WriteBool("DUMP", "Time", CheckBox13->isChecked());
    Ini.WriteInteger("Serialport", "PortNo", Comm1->Port());
    Ini.WriteInteger("Serialport", "Boundrate", Boundrate_RBox->ItemIndex());
    Ini.WriteInteger("Serialport", "DataByte", RadioGroup1->ItemIndex());
    Ini.WriteInteger("Serialport", "StopBits", RadioGroup2->ItemIndex());
    Ini.WriteInteger("Serialport", "ParityBit", RadioGroup3->ItemIndex());
    Ini.WriteInteger("DUMP", "Mode", DUMP_Mode->ItemIndex());
    Ini.WriteString("Serialport", "PortNoStr", Bytes(CommPortNoBox1->currentText()));
    Ini.WriteString("DUMP", "StrTRString", Bytes(Edit1->text()));
    Ini.WriteString("DUMP", "EndTRString", Bytes(Edit2->text()));
    Ini.WriteString("TestString", "TestString", Bytes(Edit3->text()));
    Ini.WriteBool("Serialport", "Reopen", Reopen_Check->isChecked());
    Ini.WriteBool(kMacroSection, "Show", ShowMacros1->isChecked());
    WriteMacros(Ini, MacroBar1->Macros());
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
    Label2->setText(FileNamePart(FIniFileName) + " Loaded");
}

// "Save to New". The dialog keeps the filter and extension its last use left,
// so after a text save a bare name gets ".txt".
void TForm1::SavetoNewClick(QObject* /*Sender*/) {
    SaveDialog1.Title = "Enter New Initial FileName";
    SaveDialog1.InitialDir = QDir::currentPath();
    if (!SaveDialog1.Execute()) {
        return;
    }
    FIniFileName = SaveDialog1.FileName;
    SaveSettings(FIniFileName);
    Label2->setText(FileNamePart(FIniFileName) + " Saved");
}

// "Over Write": saves to the current file at once, creating it if needed.
void TForm1::OverWriteClick(QObject* /*Sender*/) {
    SaveSettings(FIniFileName);
    Label2->setText(FileNamePart(FIniFileName) + " Saved");
}
