// Feeds what a device could send into the terminal model (libvterm and our
// glue around it, the scrollback's text store included), in pieces and with
// resizes the input chooses, and checks after every step:
//
//   - the size is what was asked for, clamped to the least the model allows,
//     and the cursor is on the screen;
//   - the scrollback grows only by the lines the model reported pushed;
//   - the plain text is the scrollback's lines, then at most a screen's rows;
//     no line holds a line break;
//   - a line pushed into the scrollback reads back with at most as many
//     characters as the widest screen had cells (their widths are guessed
//     again when read back, so not the cells);
//   - what the model sends to the device and its title stay bounded by the
//     input.
//
// libFuzzer's sanitizers see the rest: crashes, undefined behaviour, leaks,
// loops (-timeout) and memory (-rss_limit_mb).
//
// Input (FuzzedDataProvider): the received bytes come from the front, the
// choices from the back: the first rows and columns, then for each step what
// to do (a piece of up to 4 KB, a resize, a mouse click, a paste, a full
// read, clearing the scrollback). A recorded session works as a seed as it is.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/TerminalModel.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "terminal_fuzz: %s\n", what);
        abort();
    }
}

size_t CountOf(const std::string& text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

struct Checker {
    TerminalModel& model;
    size_t input = 0;    // bytes fed so far, pasted text included
    size_t sent = 0;     // bytes the model sent to the device
    size_t checked = 0;  // scrollback lines already read back
    int widest = 0;      // the most columns the screen ever had

    void Size(int rows, int columns) const {
        Check(model.Rows() == std::max(1, rows), "rows differ from those asked for");
        Check(model.Columns() == std::max(TerminalModel::kLeastColumns, columns),
              "columns differ from those asked for");
        const TerminalModel::Cursor cursor = model.CursorState();
        Check(cursor.row >= 0 && cursor.row < model.Rows(), "cursor row off the screen");
        Check(cursor.column >= 0 && cursor.column < model.Columns(),
              "cursor column off the screen");
    }

    // After one step that began with `before` lines in the scrollback.
    void Step(size_t before) {
        const TerminalModel::Damage damage = model.TakeDamage();
        const size_t after = model.ScrollbackLines();
        Check(after == before + damage.pushed, "scrollback grew by other than the lines pushed");
        Check(damage.first >= 0 && damage.last <= model.Rows(), "damage outside the screen");
        widest = std::max(widest, model.Columns());
        std::vector<TerminalCell> cells;
        for (; checked < after; ++checked) {
            model.ReadLine(checked, cells);
            Check(std::count_if(cells.begin(), cells.end(),
                                [](const TerminalCell& cell) { return cell.width != 0; }) <= widest,
                  "a scrollback line holds more characters than any screen had cells");
        }
        Check(sent <= 64 + 64 * input, "more sent to the device than the input explains");
        Check(model.Title().size() <= input, "a title longer than the input");
    }

    void Read() const {
        const std::string text = model.PlainText();
        const size_t lines = CountOf(text, "\r\n");
        const size_t stored = model.ScrollbackLines();
        Check(lines >= stored && lines <= stored + static_cast<size_t>(model.Rows()),
              "plain text is not the scrollback and at most a screen");
        Check(CountOf(text, "\n") == lines && CountOf(text, "\r") == lines,
              "a line of the plain text holds a line break");
        std::string scrollback;
        for (size_t line = 0; line < stored; ++line) {
            std::string_view bytes = model.Scrollback().Line(line);
            bytes = bytes.substr(0, bytes.find_last_not_of(' ') + 1);
            scrollback.append(bytes).append("\r\n");
        }
        Check(text.starts_with(scrollback), "plain text does not begin with the scrollback");
        for (int row = 0; row < model.Rows(); ++row) {
            const TerminalCell cell = model.Cell(row, model.Columns() - 1);
            Check(cell.width >= 0 && cell.width <= 2, "a cell of impossible width");
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    int rows = input.ConsumeIntegralInRange<int>(0, 60);
    int columns = input.ConsumeIntegralInRange<int>(0, 200);
    TerminalModel model(rows, columns);
    Checker checker{model};
    model.onOutput = [&](std::string_view bytes) { checker.sent += bytes.size(); };
    model.onTitle = [&](const std::string& title) {
        Check(title == model.Title(), "the title reported is not the one kept");
    };
    model.onBell = [] {};
    checker.Size(rows, columns);
    model.TakeDamage();

    while (input.remaining_bytes() > 0) {
        const size_t before = model.ScrollbackLines();
        const uint8_t action = input.ConsumeIntegral<uint8_t>();
        if (action < 200) {
            const size_t length = input.ConsumeIntegralInRange<size_t>(1, 4096);
            const std::string piece = input.ConsumeBytesAsString(length);
            checker.input += piece.size();
            model.Feed(piece);
        } else if (action < 220) {
            rows = input.ConsumeIntegralInRange<int>(0, 60);
            columns = input.ConsumeIntegralInRange<int>(0, 200);
            model.Resize(rows, columns);
        } else if (action < 230) {
            const int row = input.ConsumeIntegralInRange<int>(0, model.Rows() - 1);
            const int column = input.ConsumeIntegralInRange<int>(0, model.Columns() - 1);
            const int button = input.ConsumeIntegralInRange<int>(1, 5);
            const int modifiers = input.ConsumeIntegralInRange<int>(0, 7);
            model.MouseMove(row, column, modifiers);
            model.MouseButton(button, true, modifiers);
            model.MouseButton(button, false, modifiers);
        } else if (action < 240) {
            const std::string text = input.ConsumeBytesAsString(input.ConsumeIntegral<uint8_t>());
            checker.input += text.size();
            model.Paste(text);
            model.ApplicationCursor();
        } else if (action < 250) {
            checker.Read();
        } else {
            model.ClearScrollback();
            checker.checked = 0;
            checker.Step(0);
            continue;
        }
        checker.Size(rows, columns);
        checker.Step(before);
    }
    checker.Read();
    return 0;
}
