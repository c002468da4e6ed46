// The dump list: sixteen bytes to a line with a character column, timestamp
// lines, and the list's pop-up menu.

#include <cstring>
#include <string_view>

#include "mainwindow/MainWindow.h"
#include "widgets/Memo.h"

namespace {

constexpr int HexWidth = 47;    // 16 bytes of two digits with blanks between them
constexpr int AsciiWidth = 16;  // one character a byte
constexpr char Separator[] = " :";
constexpr int LineWidth = HexWidth + 2 + AsciiWidth;

constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

char TForm1::DumpChar(uint8_t b) {
    return b < 0x1C ? '.' : static_cast<char>(b);
}

void TForm1::DumpByte(uint8_t b) {
    DumpBytes(std::span<const uint8_t>(&b, 1));
}

int TForm1::DumpRoom() const {
    return FDumpColumn == 16 ? 16 : 16 - FDumpColumn;
}

// Writes the bytes into the fields and shows the line: a new line takes one
// append, a continued one one rewrite of the last line, so the cost never
// depends on how long the list has grown.
void TForm1::DumpBytes(std::span<const uint8_t> Bytes) {
    const bool newLine = FDumpColumn == 16;
    if (newLine) {
        FDumpHex.assign(HexWidth, ' ');
        FDumpAscii.assign(AsciiWidth, ' ');
    }
    int k = newLine ? 0 : FDumpColumn;
    for (const uint8_t b : Bytes) {
        ++k;
        FDumpHex[3 * k - 3] = HexDigits[b >> 4];
        FDumpHex[3 * k - 2] = HexDigits[b & 0x0F];
        FDumpAscii[k - 1] = DumpChar(b);
    }

    char line[LineWidth];
    std::memcpy(line, FDumpHex.data(), HexWidth);
    std::memcpy(line + HexWidth, Separator, 2);
    std::memcpy(line + HexWidth + 2, FDumpAscii.data(), AsciiWidth);
    const std::string_view text(line, LineWidth);

    FDumpColumn = k;
    if (newLine) {
        FDumpLineCarried = FDumpLineCarried && !Memo2->Buffer().Empty();
        Memo2->AppendLine(text);
    } else {
        Memo2->ReplaceLine(Memo2->LineCount() - 1, text);
    }
}

void TForm1::AddTimeStamp() {
    const std::string& stamp = FDumpStamp.Text();
    if (stamp == FLastStamp) {
        return;
    }
    FDumpLineCarried = FDumpLineCarried && !Memo2->Buffer().Empty();
    Memo2->AppendLine(stamp);
    FLastStamp = stamp;
    FDumpColumn = 16;
}

void TForm1::SelectALL2Click(QObject* /*Sender*/) {
    ShownView(Memo2)->SelectAll();
}

void TForm1::SavetoFile2Click(QObject* /*Sender*/) {
    SaveMemoToChosenFile(*Memo2);
}
