// The console's small escape-sequence interpreter. The console can only be
// typed into or cleared, so cursor movement is approximated by typing carriage
// returns and spaces counted from the console's measurements. The device
// writes at the end of the text, so that is where its cursor is, and the
// console has no screen: the "screen" is the text from the start of the last
// line on. Erasing from the cursor on (ECMA-48 ED 0, EL 0) erases nothing;
// erasing up to the cursor (ED 1, EL 1) or the whole line (EL 2) empties the
// last line; earlier lines stay. Erasing the whole display (ED 2, ED 3) and
// "*" clear the console, which "Undo Clear All" can bring back. Line editors
// answer Backspace with BS ESC [ J, which must not wipe the session.
//
// A sequence ends where ECMA-48 ends it, so what a terminal would not show is
// all this console hides: a control sequence (ESC [) at its first byte from
// 0x40 to 0x7E, a string (ESC ] title BEL, ESC P ...) at BEL or ESC \, any
// other escape at its first byte from 0x40 to 0x7E; a byte of the action
// table ends any sequence but a string. ESC abandons an open sequence and
// starts a new one; CAN and SUB cancel it. Only the table's bytes act, and
// "m" after ESC [ sets the colours of the text that follows.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/DigitText.h"
#include "mainwindow/EscapeEnd.h"
#include "mainwindow/GraphicRendition.h"
#include "mainwindow/MainWindow.h"
#include "widgets/Memo.h"

namespace {

constexpr char ESC = 27;
constexpr uint8_t BEL = 7;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;

// One action types at most this many carriage returns or spaces. It is the
// widest column the console's measurement tells apart and far more rows than
// any screen has, so real sequences are never cut short; a parameter near
// 2147483647 costs a moment instead of typing billions of characters.
constexpr int64_t kMaxTypedPerAction = 4096;

// A sequence keeps at most this many bytes, plus its final byte. Real sequences
// are a few dozen bytes long; a device that sends ESC and never a final byte
// must not make the console's memory grow without end. Bytes beyond the limit
// still belong to the open sequence but are not kept.
constexpr size_t kEscapeBufLimit = 4096;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every digit of the scan range (all but the final byte), run together.
std::string AllDigits(const std::string& S) {
    std::string digits;
    for (size_t i = 0; i + 1 < S.size(); ++i) {
        if (IsDigit(S[i])) {
            digits.push_back(S[i]);
        }
    }
    return digits;
}

// n + 1 characters for a distance n that is not negative, none otherwise.
int64_t TypedCount(int64_t n) {
    return n < 0 ? 0 : std::min(n + 1, kMaxTypedPerAction);
}

}  // namespace

void TForm1::CollectEscapeByte(uint8_t b) {
    if (b == static_cast<uint8_t>(ESC)) {
        FEscapeBuf.assign(1, ESC);
        return;
    }
    if (b == CAN || b == SUB) {
        EndEscape();
        return;
    }
    const bool final = EndsEscapeSequence(FEscapeBuf, b);
    if (FEscapeBuf.size() < kEscapeBufLimit) {
        FEscapeBuf.push_back(static_cast<char>(b));
    } else if (final) {
        // Past the limit the sequence keeps its first bytes and its latest
        // final byte, so what an action scans stays the same and bounded.
        if (FEscapeBuf.size() == kEscapeBufLimit) {
            FEscapeBuf.push_back(static_cast<char>(b));
        } else {
            FEscapeBuf.back() = static_cast<char>(b);
        }
    }
    if (final) {
        EscapeDispatch(b);
    }
}

void TForm1::EscapeDispatch(uint8_t b) {
    const bool controlSequence = FEscapeBuf.size() > 2 && FEscapeBuf[1] == '[';
    if (b == BEL) {
        EndEscape();  // the end of a string: nothing of it is shown or done
        return;
    }
    switch (b) {
        case '*':
            EscClearConsole();
            break;
        case 'J':
            EscEraseInDisplay(FEscapeBuf);
            break;
        case 'K':
            EscEraseInLine(FEscapeBuf);
            break;
        case 'B':
        case 'E':
            EscLinesDown(FEscapeBuf);
            break;
        case 'L':
            EscLinesDown(std::string());
            break;
        case 'C':
            EscColumnsRight(FEscapeBuf);
            break;
        case 'H':
        case 'f':
            EscCursorPosition(FEscapeBuf);
            break;
        case 'A':
        case 'D':
        case 'M':
        case 'm':
            if (controlSequence) {
                EscGraphicRendition(FEscapeBuf);
            } else {
                EndEscape();
            }
            break;
        case 'h':
        case 'l':
            if (controlSequence) {
                EscPrivateMode(FEscapeBuf);
            } else {
                EndEscape();
            }
            break;
        default:
            EndEscape();
            break;
    }
}

void TForm1::EscPrivateMode(const std::string& S) {
    // ESC [ ? p ; p ... h (set) or l (reset); mode 1 is the cursor keys'.
    if (S.size() > 3 && S[2] == '?') {
        const std::string_view parameters = std::string_view(S).substr(3, S.size() - 4);
        size_t start = 0;
        while (start <= parameters.size()) {
            const size_t end = std::min(parameters.find(';', start), parameters.size());
            if (parameters.substr(start, end - start) == "1") {
                FApplicationCursor = S.back() == 'h';
            }
            start = end + 1;
        }
    }
    EndEscape();
}

void TForm1::EscGraphicRendition(const std::string& S) {
    // The parameters stand between "[" and the final "m".
    Memo1->SetPen(
        ApplyGraphicRendition(Memo1->Buffer().Pen(), std::string_view(S).substr(2, S.size() - 3)));
    EndEscape();
}

void TForm1::EndEscape() {
    FEscapeBuf.clear();
    FInEscape = false;
}

void TForm1::EscCursorPosition(const std::string& S) {
    if (S.empty() || S[0] != ESC) {
        EndEscape();
        return;
    }
    std::string row;
    std::string column;
    bool semicolon = false;
    for (size_t i = 0; i + 1 < S.size(); ++i) {
        if (IsDigit(S[i])) {
            (semicolon ? column : row).push_back(S[i]);
        } else if (S[i] == ';') {
            semicolon = true;
        }
    }
    const int64_t lines = FConsoleLines;
    if (!row.empty()) {
        const int64_t n = int64_t{DigitTextToInt(row)} - lines;
        ConsolePutRepeated(13, TypedCount(n));
    }
    if (!column.empty()) {
        const int64_t m = DigitTextToInt(column);
        ConsolePutRepeated(32, TypedCount(m));
    }
    EndEscape();
}

void TForm1::EscLinesDown(const std::string& S) {
    if (S.empty()) {
        ConsolePutChar(13);
    } else {
        const std::string digits = AllDigits(S);
        if (!digits.empty()) {
            const int64_t n = int64_t{DigitTextToInt(digits)} - FConsoleLines;
            ConsolePutRepeated(13, TypedCount(n));
        }
    }
    EndEscape();
}

void TForm1::EscColumnsRight(const std::string& S) {
    const std::string digits = AllDigits(S);
    if (!digits.empty()) {
        const int64_t n = int64_t{DigitTextToInt(digits)} - FConsoleColumn;
        ConsolePutRepeated(32, TypedCount(n));
    }
    EndEscape();
}

void TForm1::EscEraseInLine(const std::string& S) {
    const std::string digits = AllDigits(S);
    const int32_t part = digits.empty() ? 0 : DigitTextToInt(digits);
    if (part == 1 || part == 2) {
        Memo1->EraseLastLine();
    }
    EndEscape();
}

void TForm1::EscEraseInDisplay(const std::string& S) {
    // Read without a conversion: any value but 0 and 1, however many digits,
    // erases the whole display, as the designed table cleared for every "J".
    const std::string digits = AllDigits(S);
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string_view part = std::string_view(digits).substr(first);
    if (part == "1") {
        Memo1->EraseLastLine();
    } else if (!part.empty()) {
        EscClearConsole();
        return;
    }
    EndEscape();
}

void TForm1::EscClearConsole() {
    ClearConsoleKeeping();
    EndEscape();
}
