// Feeds what a device could send through the main window's real receive
// routing (the call the watcher's posted blocks make), offscreen, and checks
// the result against a plain model of what the console and the dump must show:
//
//   - the console's text (what Save to File writes) is exactly the model's:
//     the bytes outside escape sequences typed as keys, plus what the
//     sequences' actions type or clear;
//   - the open sequence, its kept bytes and every error box are the model's;
//     the kept bytes never exceed 4096 plus the final byte;
//   - every byte the routing handled is in the dump list exactly once and in
//     order ("Every Time"), or exactly the bytes the triggers select;
//   - the characters typed into the console are the model's count, so no
//     sequence types more than its bound of 4096;
//   - every screenful paints (colours, TABs and control bytes included).
//
// Input: byte 0 chooses the options (bit 0 "Escape Sequence " ticked, bit 1
// trigger mode instead of "Every Time", bit 2 "Display at time", bit 3 start
// trigger used, bit 4 end trigger used); bytes 1 and 2 are the start and end
// trigger bytes; bytes 3 to 6 are the sizes of the received blocks (each 1 to
// 256, used in turn), so sequences cross block boundaries; the rest are the
// received bytes.

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/MainWindow.h"
#include "support/ScriptedDialogs.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/RadioGroup.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1A;
constexpr size_t kKeptBytes = 4096;
constexpr int64_t kMaxTyped = 4096;
constexpr uint32_t kSynthesized = 0x10000;

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "receive_fuzz: %s\n", what);
    abort();
}

void Check(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// The console as keys build it, with the measurement the console's hook takes
// after every key.
struct ConsoleModel {
    std::vector<std::string> lines{std::string()};
    bool afterCr = false;
    int64_t measuredLines = 0;
    int64_t measuredColumn = 0;
    size_t typed = 0;

    void Type(uint8_t c) {
        ++typed;
        if (c == '\b') {
            if (!lines.back().empty()) {
                lines.back().pop_back();
            } else if (lines.size() > 1) {
                lines.pop_back();
            }
            afterCr = false;
        } else if (c == '\r' || c == '\n') {
            if (!(c == '\n' && afterCr)) {
                lines.emplace_back();
                afterCr = c == '\r';
            } else {
                afterCr = false;
            }
        } else if (c != 0) {
            lines.back().push_back(static_cast<char>(c));
            afterCr = false;
        }
        const bool emptyLast = lines.back().empty();
        measuredLines = static_cast<int64_t>(emptyLast ? lines.size() - 1 : lines.size());
        measuredColumn = static_cast<int64_t>(
            !emptyLast || lines.size() == 1 ? lines.back().size() : lines[lines.size() - 2].size());
    }
    void Clear() {
        lines.assign(1, std::string());
        afterCr = false;
    }
    // Erase in line: the characters of the last line go, its line break stays.
    void EraseLastLine() {
        lines.back().clear();
        afterCr = false;
    }
    std::string Text() const {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += (i == 0 ? "" : "\r\n") + lines[i];
        }
        return text;
    }
};

// An action's digit text too large for 32 bits: the rest of the block is lost.
struct ConversionError {
    std::string digits;
};

int64_t Value(const std::string& digits) {
    int64_t value = 0;
    for (const char d : digits) {
        value = value * 10 + (d - '0');
        if (value > INT32_MAX) {
            throw ConversionError{digits};
        }
    }
    return value;
}

int64_t Count(int64_t n) {
    return n < 0 ? 0 : std::min(n + 1, kMaxTyped);
}

bool InTable(uint8_t b) {
    return std::string_view("*ABCDEHJKLMfsu").find(static_cast<char>(b)) != std::string::npos;
}

bool StringIntroducer(uint8_t b) {
    return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_';
}

struct RoutingModel {
    bool escapeTicked = true;
    bool trigger = false;
    bool startUsed = false;
    bool endUsed = false;
    uint8_t start = 0;
    uint8_t end = 0;

    ConsoleModel console;
    bool inEscape = false;
    std::string kept;
    bool dumpActive = true;
    bool writing = false;
    std::string dumped;
    std::vector<std::string> errors;

    void Block(const std::string& block) {
        for (const char c : block) {
            const auto b = static_cast<uint8_t>(c);
            try {
                if (inEscape) {
                    Collect(b);
                } else if (b == ESC && escapeTicked) {
                    inEscape = true;
                    kept.assign(1, static_cast<char>(ESC));
                } else {
                    console.Type(b);
                }
            } catch (const ConversionError& error) {
                errors.push_back(error.digits);
                return;
            }
            Capture(b);
        }
    }

    void Collect(uint8_t b) {
        if (b == ESC) {
            kept.assign(1, static_cast<char>(ESC));
            return;
        }
        if (b == CAN || b == SUB) {
            End();
            return;
        }
        const bool introducer = kept.size() == 1 && (b == '[' || StringIntroducer(b));
        const bool string = kept.size() > 1 && StringIntroducer(static_cast<uint8_t>(kept[1]));
        const bool ends =
            !introducer && (string ? b == BEL : InTable(b) || (b >= 0x40 && b <= 0x7E));
        if (kept.size() < kKeptBytes) {
            kept.push_back(static_cast<char>(b));
        } else if (ends) {
            if (kept.size() == kKeptBytes) {
                kept.push_back(static_cast<char>(b));
            } else {
                kept.back() = static_cast<char>(b);
            }
        }
        if (ends) {
            Act(b);
        }
    }

    void Act(uint8_t b) {
        const std::string scan = kept.substr(0, kept.size() - 1);
        std::string digits;
        for (const char c : scan) {
            if (c >= '0' && c <= '9') {
                digits.push_back(c);
            }
        }
        if (b == '*') {
            console.Clear();
        } else if (b == 'J') {
            // Erase in display: 0 erases nothing after the end, 1 the last
            // line, anything else (however many digits) the whole console.
            const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
            const std::string part = digits.substr(first);
            if (part == "1") {
                console.EraseLastLine();
            } else if (!part.empty()) {
                console.Clear();
            }
        } else if (b == 'K') {
            const int64_t part = digits.empty() ? 0 : Value(digits);
            if (part == 1 || part == 2) {
                console.EraseLastLine();
            }
        } else if (b == 'L') {
            console.Type('\r');
        } else if ((b == 'B' || b == 'E') && !digits.empty()) {
            Repeat('\r', Count(Value(digits) - console.measuredLines));
        } else if (b == 'C' && !digits.empty()) {
            Repeat(' ', Count(Value(digits) - console.measuredColumn));
        } else if ((b == 'H' || b == 'f') && kept[0] == static_cast<char>(ESC)) {
            std::string row;
            std::string column;
            bool semicolon = false;
            for (const char c : scan) {
                if (c >= '0' && c <= '9') {
                    (semicolon ? column : row).push_back(c);
                } else if (c == ';') {
                    semicolon = true;
                }
            }
            const int64_t lines = console.measuredLines;
            if (!row.empty()) {
                Repeat('\r', Count(Value(row) - lines));
            }
            if (!column.empty()) {
                Repeat(' ', Count(Value(column)));
            }
        }
        End();
    }

    void Repeat(uint8_t c, int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            console.Type(c);
        }
    }

    void End() {
        inEscape = false;
        kept.clear();
    }

    void Capture(uint8_t b) {
        if (!dumpActive) {
            return;
        }
        if (!trigger) {
            dumped.push_back(static_cast<char>(b));
            return;
        }
        if (!startUsed || b == start) {
            writing = true;
        }
        if (endUsed && b == end) {
            writing = false;
            dumpActive = false;
            dumped.push_back(static_cast<char>(b));
        }
        if (writing) {
            dumped.push_back(static_cast<char>(b));
        }
    }
};

// The bytes of the dump list's byte lines, read back from their hex fields;
// time stamp lines are skipped.
std::string DumpedBytes(const TMemo& memo) {
    std::string bytes;
    for (int32_t i = 0; i < memo.LineCount(); ++i) {
        const std::string line = memo.Line(i);
        if (line.size() < 49 || line.compare(47, 2, " :") != 0) {
            continue;
        }
        for (size_t k = 0; k + 1 < 47 && line[k] != ' '; k += 3) {
            bytes.push_back(static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16)));
        }
    }
    return bytes;
}

QString Hex(uint8_t b) {
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

struct Harness {
    Harness() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "receive_fuzz";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        dialogs = std::make_unique<ScopedScriptedDialogs>();
        form = std::make_unique<TForm1>();
        form->PageControl1->setCurrentIndex(0);
        form->resize(640, 480);
        form->show();
        // Counts the characters the receive path types, then lets the
        // console's hook handle them as before.
        TWndMethod hook = form->Memo1->WindowProc;
        form->Memo1->WindowProc = [this, hook](TMessage& message) {
            if (message.Msg == WM_CHAR && (message.WParam & kSynthesized) != 0) {
                ++typed;
            }
            hook(message);
        };
        form->LocalEcho_Check->setChecked(true);
    }

    std::unique_ptr<QApplication> application;
    std::unique_ptr<ScopedScriptedDialogs> dialogs;
    std::unique_ptr<TForm1> form;
    size_t typed = 0;
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) {
        return 0;
    }
    Harness& h = TheHarness();
    TForm1& form = *h.form;

    RoutingModel model;
    model.escapeTicked = (data[0] & 1) != 0;
    model.trigger = (data[0] & 2) != 0;
    model.startUsed = (data[0] & 8) != 0;
    model.endUsed = (data[0] & 16) != 0;
    model.start = data[1];
    model.end = data[2];

    // A fresh console and dump with the chosen options.
    form.Memo1->Clear();
    form.Memo1->SetPen({});
    form.EndEscape();
    form.FConsoleLines = 0;
    form.FConsoleColumn = 0;
    form.CheckBox1->setChecked(model.escapeTicked);
    if (form.FDumpActive) {
        form.Button1->click();
    }
    form.Memo2->Clear();
    form.FDumpColumn = 16;
    form.FLastStamp.clear();
    form.DUMP_Mode->SetItemIndex(model.trigger ? 1 : 0);
    form.CheckBox13->setChecked((data[0] & 4) != 0);
    form.CheckBox5->setChecked(model.startUsed);
    form.CheckBox6->setChecked(model.endUsed);
    form.Edit1->setText(Hex(model.start));
    form.Edit2->setText(Hex(model.end));
    form.Button1->click();
    Check(form.FDumpActive, "the dump did not start");
    (*h.dialogs)->shown.clear();
    h.typed = 0;

    const uint8_t sizes[] = {data[3], data[4], data[5], data[6]};
    size_t next = 7;
    for (size_t block = 0; next < size; ++block) {
        const size_t length = std::min<size_t>(sizes[block % 4] + 1u, size - next);
        const std::string bytes(reinterpret_cast<const char*>(data) + next, length);
        form.ReceiveBlock(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                          static_cast<uint16_t>(length));
        model.Block(bytes);
        next += length;
    }
    form.Memo1->UpdateNow();
    form.Memo2->UpdateNow();

    Check(form.Memo1->Text() == model.console.Text(), "the console's text is not the model's");
    Check(form.FInEscape == model.inEscape, "the open sequence is not the model's");
    Check(form.FEscapeBuf == model.kept, "the kept sequence bytes are not the model's");
    Check(form.FEscapeBuf.size() <= kKeptBytes + 1, "the sequence keeps too many bytes");
    Check(h.typed == model.console.typed, "the console typed more or fewer characters");
    Check(DumpedBytes(*form.Memo2) == model.dumped, "the dump list is not the model's");
    const QStringList errors = (*h.dialogs)->Errors();
    Check(static_cast<size_t>(errors.size()) == model.errors.size(), "wrong number of errors");
    for (size_t i = 0; i < model.errors.size(); ++i) {
        const QString expected =
            QStringLiteral("'%1' is not a valid integer value").arg(model.errors[i].c_str());
        Check(errors[static_cast<qsizetype>(i)] == expected, "an error box says the wrong thing");
    }
    Check((*h.dialogs)->Messages().isEmpty(), "a message box appeared");
    return 0;
}
