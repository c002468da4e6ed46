// The terminal model's glue around libvterm: the scrollback it pushes out,
// kept in the text store with its colours and read back as plain text; the
// alternate screen; damage; what the device asks for (title, bell, replies,
// bracketed paste, mouse reports, cursor key mode).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Await.h"
#include "terminal/TerminalModel.h"

namespace {

struct Recorder {
    explicit Recorder(TerminalModel& model) {
        model.onOutput = [this](std::string_view bytes) { sent += bytes; };
        model.onTitle = [this](const std::string& title) { titles.push_back(title); };
        model.onBell = [this] { ++bells; };
    }
    std::string sent;
    std::vector<std::string> titles;
    int bells = 0;
};

std::string Lines(int first, int count) {
    std::string bytes;
    for (int i = first; i < first + count; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

}  // namespace

// Lines scrolled off the top land in the store, trimmed, with their colours;
// plain text is the scrollback then the screen, one line per row, down to the
// cursor's row.
TEST(TerminalModel, ScrolledOutLinesAreStoredWithColoursAndReadBackAsText) {
    TerminalModel model(4, 20);
    model.Feed("\x1b[31mred\x1b[0m plain   \r\n");
    model.Feed("\x1b[48;5;200mbg\x1b[0m \x1b[1;38;2;1;2;3mrgb\x1b[0m\r\n");
    model.Feed("\xe4\xb8\xad|wide\r\n");  // U+4E2D takes two cells
    model.Feed("three\r\nfour\r\nfive");
    ASSERT_EQ(model.ScrollbackLines(), 2u);
    EXPECT_EQ(model.Scrollback().Text(),
              "red plain\r\n"
              "bg rgb\r\n");
    EXPECT_EQ(model.PlainText(),
              "red plain\r\n"
              "bg rgb\r\n"
              "\xe4\xb8\xad|wide\r\n"
              "three\r\n"
              "four\r\n"
              "five\r\n");

    std::vector<TerminalCell> cells;
    model.ReadLine(0, cells);
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[0].ch, U'r');
    EXPECT_EQ(cells[0].attr.foreground, TextAttr::Indexed(1));
    EXPECT_EQ(cells[3].attr, TextAttr{});
    model.ReadLine(1, cells);
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].attr.background, TextAttr::Indexed(200));
    EXPECT_EQ(cells[3].attr.foreground, TextAttr::Rgb(1, 2, 3));
    EXPECT_TRUE(cells[3].attr.bold);

    // Screen rows read the same way, a wide character as a cell of width 2
    // and its right half; the scrollback gives it back as it was.
    model.Feed("\r\n\r\n\r\n");
    model.ReadLine(2, cells);
    ASSERT_GE(cells.size(), 7u);
    EXPECT_EQ(cells[0].ch, U'\u4E2D');
    EXPECT_EQ(cells[0].width, 2);
    EXPECT_EQ(cells[1].width, 0);
    EXPECT_EQ(cells[2].ch, U'|');
    EXPECT_EQ(model.LineText(2), "\xe4\xb8\xad|wide");
    EXPECT_EQ(model.LineText(3, 1, 3), "hr");
}

// vi, less and top draw on the alternate screen: nothing they show reaches
// the scrollback, and leaving it gives back the main screen as it was.
TEST(TerminalModel, AlternateScreenLeavesTheScrollbackAsItWas) {
    TerminalModel model(5, 30);
    model.Feed(Lines(1, 12));
    const size_t stored = model.ScrollbackLines();
    const std::string before = model.PlainText();
    ASSERT_GT(stored, 0u);

    model.Feed("\x1b[?1049h\x1b[H\x1b[2J");
    EXPECT_TRUE(model.AltScreen());
    model.Feed(Lines(100, 50));
    model.Feed("\x1b[1;1Hvi was here");
    EXPECT_EQ(model.ScrollbackLines(), stored);
    model.Feed("\x1b[?1049l");
    EXPECT_FALSE(model.AltScreen());
    EXPECT_EQ(model.ScrollbackLines(), stored);
    EXPECT_EQ(model.PlainText(), before);
}

// Damage: the rows written to, and the rows the cursor left and entered;
// lines pushed out are counted.
TEST(TerminalModel, DamageNamesTheChangedRows) {
    TerminalModel model(10, 20);
    model.Feed("\x1b[5;3H");
    model.TakeDamage();
    model.Feed("x");
    TerminalModel::Damage damage = model.TakeDamage();
    EXPECT_EQ(damage.first, 4);
    EXPECT_EQ(damage.last, 5);
    EXPECT_EQ(damage.pushed, 0u);
    EXPECT_TRUE(model.TakeDamage().Empty());

    model.Feed("\x1b[8;1H");  // the cursor moves: its old and new rows
    damage = model.TakeDamage();
    EXPECT_EQ(damage.first, 4);
    EXPECT_EQ(damage.last, 8);

    model.Feed("\x1b[10;1H\n\n");
    damage = model.TakeDamage();
    EXPECT_EQ(damage.pushed, 2u);
    EXPECT_EQ(damage.first, 0);
    EXPECT_EQ(damage.last, 10);
}

TEST(TerminalModel, ReportsWhatTheDeviceAsksFor) {
    TerminalModel model(24, 80);
    Recorder recorder(model);

    model.Feed("\x1b]2;board: ~\x07");
    ASSERT_EQ(recorder.titles.size(), 1u);
    EXPECT_EQ(recorder.titles[0], "board: ~");
    EXPECT_EQ(model.Title(), "board: ~");
    model.Feed("\x07");
    EXPECT_EQ(recorder.bells, 1);

    model.Feed("\x1b[3;7H\x1b[6n");  // cursor position report
    EXPECT_EQ(recorder.sent, "\x1b[3;7R");
    recorder.sent.clear();

    EXPECT_FALSE(model.ApplicationCursor());
    model.Feed("\x1b[?1h");
    EXPECT_TRUE(model.ApplicationCursor());
    model.Feed("\x1b[?1l");
    EXPECT_FALSE(model.ApplicationCursor());
    EXPECT_EQ(recorder.sent, "");  // asking sends nothing

    model.Paste("ls\nps\r\ndf\r");
    EXPECT_EQ(recorder.sent, "ls\rps\rdf\r");
    recorder.sent.clear();
    model.Feed("\x1b[?2004h");
    model.Paste("a\x1b[201~b");
    EXPECT_EQ(recorder.sent, "\x1b[200~ab\x1b[201~");
    recorder.sent.clear();

    EXPECT_EQ(model.Mouse(), TerminalModel::MouseReport::None);
    model.MouseButton(1, true, 0);
    EXPECT_EQ(recorder.sent, "");
    model.Feed("\x1b[?1000h");
    EXPECT_EQ(model.Mouse(), TerminalModel::MouseReport::Click);
    model.MouseMove(2, 4, 0);
    model.MouseButton(1, true, 0);
    // X10 encoding: button 0, column 5, row 3, each plus 32.
    EXPECT_EQ(recorder.sent, std::string("\x1b[M") + char(32) + char(32 + 5) + char(32 + 3));
    recorder.sent.clear();
    model.Feed("\x1b[?1006h");
    model.MouseButton(1, false, 0);
    EXPECT_EQ(recorder.sent, "\x1b[<0;5;3m");
    model.Feed("\x1b[?1002h");
    EXPECT_EQ(model.Mouse(), TerminalModel::MouseReport::Drag);
    model.Feed("\x1b[?1002l");
    EXPECT_EQ(model.Mouse(), TerminalModel::MouseReport::None);
}

// A sequence split between two reads is still one sequence.
TEST(TerminalModel, SequencesSplitAcrossReadsAreWhole) {
    TerminalModel model(3, 10);
    const std::string bytes =
        "a\x1b[3"
        "1mb\xe4\xb8\xad"
        "c";
    for (const char c : bytes) {
        model.Feed(std::string_view(&c, 1));
    }
    EXPECT_EQ(model.LineText(0),
              "ab\xe4\xb8\xad"
              "c");
    EXPECT_EQ(model.Cell(0, 1).attr.foreground, TextAttr::Indexed(1));
}

TEST(TerminalModel, ResizeKeepsTheTextAndClearingEmptiesOnlyTheScrollback) {
    TerminalModel model(3, 10);
    model.Feed(Lines(1, 5));
    EXPECT_EQ(model.ScrollbackLines(), 3u);
    model.Resize(6, 12);
    EXPECT_EQ(model.Rows(), 6);
    EXPECT_EQ(model.Columns(), 12);
    EXPECT_EQ(model.LineText(3), "line 4");
    model.ClearScrollback();
    EXPECT_EQ(model.ScrollbackLines(), 0u);
    EXPECT_EQ(model.LineText(0), "line 4");
}

// libvterm 0.1.4 crashes on a wide character in a one-column screen; the
// model never makes one.
TEST(TerminalModel, NoScreenIsTooNarrowForAWideCharacter) {
    TerminalModel model(3, 1);
    EXPECT_EQ(model.Columns(), TerminalModel::kLeastColumns);
    model.Feed("a\xe4\xb8\xad\xe4\xb8\xad");
    model.Resize(0, 0);
    EXPECT_EQ(model.Rows(), 1);
    EXPECT_EQ(model.Columns(), TerminalModel::kLeastColumns);
    model.Feed("\xe4\xb8\xad");
    EXPECT_EQ(model.LineText(model.ScrollbackLines()), "\xe4\xb8\xad");
}

// libvterm 0.1.4 leaves the cursor on row -1 when fewer rows push the
// cursor's row off the top; a character typed there in insert mode wrote
// outside the screen. The cursor is put back on the screen.
TEST(TerminalModel, FewerRowsKeepTheCursorOnTheScreen) {
    TerminalModel model(5, 20);
    model.Feed("one\r\ntwo\r\nthree\r\nfour\r\nfive\x1b[H\x1b[4h");
    model.Resize(4, 20);
    EXPECT_EQ(model.CursorState().row, 0);
    model.Feed("X");
    EXPECT_EQ(model.LineText(model.ScrollbackLines()), "Xtwo");
    EXPECT_EQ(model.LineText(model.ScrollbackLines() + 3), "five");
}

// libvterm 0.1.4 keeps a scrolling region's top margin past the edge of a
// screen that shrank; the next line feed moved a negative size of memory.
// A smaller screen scrolls whole, as xterm's does after a resize, and the
// cursor stays where it was.
TEST(TerminalModel, FewerRowsResetTheScrollingRegion) {
    TerminalModel model(10, 20);
    model.Feed("\x1b[8;10r\x1b[3;4H");
    model.Resize(5, 10);
    EXPECT_EQ(model.CursorState().row, 2);
    EXPECT_EQ(model.CursorState().column, 3);
    model.Feed("\x1b[5;1Hlast\n\n\rnew");
    EXPECT_EQ(model.LineText(model.ScrollbackLines() + 2), "last");
    EXPECT_EQ(model.LineText(model.ScrollbackLines() + 4), "new");
}

// libvterm 0.1.4 loops for ever on "repeat the last character" when the one
// before had no width; repeats never reach it. A repeat writes the last
// character shown again, at most a row's width; with none shown it does
// nothing; other sequences ending in "b", strings and split sequences pass
// as they are.
TEST(TerminalModel, RepeatsEndAndRepeatTheLastCharacter) {
    struct Case {
        std::vector<std::string> pieces;
        std::string line;  // screen row 0
    };
    const Case cases[] = {
        {{"\x1b[b\x7f\x1b[5b"}, ""},
        {{"x\x1b[2b"}, "xxx"},
        {{"x\x1b[", "3", "b"}, "xxxx"},
        {{"\xc3\xa9\x1b[b"}, "\xc3\xa9\xc3\xa9"},
        {{"\x1b[\x1bm\xcc\x81\x1b[48;5;b"}, "\xcc\x81"},
        {{"a\x1b[999b"}, std::string(10, 'a')},
        {{"a\x1b]2;b\x07\x1b[2bz"}, "aaaz"},
        {{"a\x1b]2;b\x1b[2bz"}, "aaaz"},  // ESC ends the string
        {{"a\x1b[?2b!"}, "a!"},
        {{"a\x1b[" + std::string(100, '1') + "bz"}, "az"},
        {{"a\x1b(Bq\x1b[1b"}, "aqq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TerminalModel model(3, 10);
        EXPECT_TRUE(FinishesPromptly([&] {
            for (const std::string& piece : c.pieces) {
                model.Feed(piece);
            }
        }));
        EXPECT_EQ(model.LineText(0), c.line);
    }
}

// Input on which libvterm 0.1.4 reads or writes outside its memory never
// reaches it as it came; what it shows for such input is what it shows for
// the nearest sane input.
TEST(TerminalModel, InputLibvtermMishandlesIsMadeSafe) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string line;  // screen row 0
        std::string title;
        int column;  // the cursor's afterwards
    };
    const std::string semicolons15(15, ';');
    const std::string semicolons16(16, ';');
    std::string c1Controls;
    for (int i = 0; i < 20; ++i) {
        c1Controls += "\xc2\x83";
    }
    const Case cases[] = {
        // A control, NUL or DEL between a string's ESC and its \ made libvterm
        // copy the title from before its input.
        {"DEL in the string terminator", {"\x1b]2;title\x1b\x7f\\ok"}, "ok", "title", 2},
        {"NUL in the string terminator", {"\x1b]2;title\x1b\0\\ok"s}, "ok", "title", 2},
        {"control in the string terminator", {"\x1b]2;title\x1b\x0e\\ok"}, "ok", "title", 2},
        {"control inside the string", {"\x1b]2;ti\rtle\x07ok"}, "ok", "title", 2},
        // A string split between reads lost its start.
        {"string split between reads", {"\x1b]2;ti", "tle\x1b", "\\ok"}, "ok", "title", 2},
        // A seventeenth parameter overwrote the parser's callback pointer.
        {"sixteen parameters", {"\x1b[" + semicolons15 + "7mx"}, "x", "", 1},
        {"seventeen parameters", {"\x1b[" + semicolons16 + "12345678mx"}, "x", "", 1},
        // A parameter past a long's range was undefined.
        {"thirty digits", {"ab\x1b[" + std::string(30, '9') + "Dx"}, "xb", "", 1},
        // C1 controls in UTF-8 had a width of -1: the cursor walked off the
        // left edge, and inserting there moved memory before the screen.
        {"C1 controls in UTF-8", {"\x1b[4h" + c1Controls + "ab"}, "ab", "", 2},
        // A character cut short before more text overran a stack array.
        {"character cut short",
         {"a\xc3", "bc"},
         "a\xef\xbf\xbd"
         "bc",
         "",
         4},
        {"character split between reads", {"a\xe4\xb8", "\xad"}, "a\xe4\xb8\xad", "", 3},
        {"character around a control", {"x\xc3\r\xa9"}, "\xc3\xa9", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalModel model(3, 20);
        for (const std::string& piece : c.pieces) {
            model.Feed(piece);
        }
        EXPECT_EQ(model.LineText(0), c.line);
        EXPECT_EQ(model.Title(), c.title);
        EXPECT_EQ(model.CursorState().row, 0);
        EXPECT_EQ(model.CursorState().column, c.column);
    }
    // A string's start is kept up to a bound.
    TerminalModel model(3, 20);
    model.Feed("\x1b]2;" + std::string(10000, 't') + "\x07ok");
    EXPECT_EQ(model.Title(), std::string(InputGuard::kLongestString - 4, 't'));
    // The parameters that fit still act; the rest are dropped.
    model.Feed("\x1b[2J\x1b[H");
    model.Feed("\x1b[" + semicolons15 + "7mx\x1b[m\x1b[" + semicolons16 + "7my");
    EXPECT_TRUE(model.Cell(0, 0).attr.reverse);
    EXPECT_FALSE(model.Cell(0, 1).attr.reverse);
}

// A cursor saved on a row that a smaller screen no longer has (ESC 7, or
// entering the alternate screen) comes back on the screen, with its line:
// libvterm 0.1.4 restored it off the screen, where all later output went
// outside the screen's memory and was lost.
TEST(TerminalModel, SavedCursorsFollowTheirLineAcrossAResize) {
    struct Case {
        const char* what;
        std::string save;     // fed with the cursor on row 25, below "line 24"
        std::string restore;  // fed after the screen shrank to 20 rows
    };
    const Case cases[] = {
        {"ESC 7 and ESC 8",
         "\x1b"
         "7",
         "\x1b"
         "8"},
        {"the alternate screen", "\x1b[?1049h\x1b[H\x1b[2Jfull screen", "\x1b[?1049l"},
        {"ESC 7 on the alternate screen",
         "\x1b[?1047h\x1b"
         "7",
         "\x1b"
         "8\x1b[?1047l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalModel model(40, 30);
        model.Feed(Lines(1, 24));
        model.Feed(c.save);
        model.Resize(20, 30);
        model.Feed(c.restore);
        ASSERT_GE(model.CursorState().row, 0);
        ASSERT_LT(model.CursorState().row, 20);
        model.Feed("after\r\n" + Lines(26, 30));
        EXPECT_EQ(model.CursorState().row, 19);
        const std::string text = model.PlainText();
        EXPECT_NE(text.find("line 24\r\nafter\r\nline 26\r\n"), std::string::npos);
        EXPECT_NE(text.find("line 55\r\n"), std::string::npos);
    }

    // The saved cursor moves up with the lines the shrinking pushed out, and
    // keeps its own pen while the current one stays.
    TerminalModel model(10, 20);
    model.Feed(Lines(1, 9) +
               "line 10\x1b[6;3H\x1b[32m\x1b"
               "7\x1b[10;1H\x1b[31m");
    model.Resize(6, 20);
    model.Feed(
        "a\x1b"
        "8b");
    const size_t top = model.ScrollbackLines();
    EXPECT_EQ(model.LineText(top + 5), "aine 10");
    EXPECT_EQ(model.LineText(top + 1), "libe 6");
    EXPECT_EQ(model.Cell(5, 0).attr.foreground, TextAttr::Indexed(1));
    EXPECT_EQ(model.Cell(1, 2).attr.foreground, TextAttr::Indexed(2));
}

// A smaller window during a full-screen program keeps the main screen's
// lines as the main screen itself would: those that no longer fit go into
// the scrollback, the rest are on the screen when the program ends.
TEST(TerminalModel, FewerRowsOnTheAlternateScreenKeepTheMainScreensLines) {
    const std::string shell = Lines(1, 39) + "line 40";
    TerminalModel plain(40, 30);
    plain.Feed(shell);
    plain.Resize(25, 30);
    plain.Resize(25, 20);
    plain.Feed("\r\n$ ");

    TerminalModel model(40, 30);
    model.Feed(shell);
    model.Feed("\x1b[?1049h\x1b[H\x1b[2Jvi was here");
    model.Resize(30, 30);
    model.Resize(25, 30);
    model.Resize(25, 20);
    EXPECT_EQ(model.ScrollbackLines(), 15u);  // pushed at once, as on the main screen
    EXPECT_EQ(model.LineText(model.ScrollbackLines()), "vi was here");
    model.TakeDamage();
    model.Feed("\x1b[?1049l");
    const TerminalModel::Damage damage = model.TakeDamage();
    EXPECT_EQ(damage.first, 0);
    EXPECT_EQ(damage.last, 25);  // the whole screen, nothing past it
    EXPECT_EQ(damage.pushed, 0u);
    model.Feed("\r\n$ ");
    EXPECT_EQ(model.PlainText(), plain.PlainText());
    EXPECT_EQ(model.CursorState().row, plain.CursorState().row);
}

// A find or a save borrows the scrollback's store instead of copying it; the
// lines pushed while it is away join it when it comes back, colours and all.
TEST(TerminalModel, ALentScrollbackComesBackWithTheLinesPushedMeanwhile) {
    TerminalModel model(3, 20);
    model.Feed(Lines(1, 5));
    TextBuffer lent = model.LendScrollback();
    EXPECT_TRUE(model.ScrollbackLent());
    EXPECT_EQ(lent.Text(), "line 1\r\nline 2\r\nline 3\r\n");
    EXPECT_EQ(model.ScrollbackLines(), 0u);
    lent.TypeRunAtEnd("the screen");  // what a find adds, and leaves again
    lent.Select({3, 0}, {3, 10});
    lent.DeleteSelection();
    lent.Select({0, 1}, {0, 2});  // a viewer's selection
    model.Feed("\x1b[32mgreen\x1b[0m\r\n" + Lines(6, 2));
    model.ReturnScrollback(std::move(lent));
    EXPECT_FALSE(model.ScrollbackLent());
    EXPECT_EQ(model.PlainText(),
              "line 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n"
              "green\r\nline 6\r\nline 7\r\n\r\n");
    model.Feed(Lines(8, 1));
    EXPECT_EQ(model.LineText(6), "line 6");
    EXPECT_EQ(model.Scrollback().AttrAt({5, 0}).foreground, TextAttr::Indexed(2));

    // Cleared while lent: what comes back is dropped.
    lent = model.LendScrollback();
    model.Feed(Lines(9, 4));
    model.ClearScrollback();
    model.Feed(Lines(13, 1));
    model.ReturnScrollback(std::move(lent));
    EXPECT_EQ(model.ScrollbackLines(), 1u);
    EXPECT_EQ(model.LineText(0), "line 11");
}
