// Received escape sequences: the final-byte table, where a sequence ends, the
// approximated cursor movement, colours, the conversion error that leaves a
// sequence open, and the bounds on what one sequence can cost.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "widgets/Memo.h"

namespace {

class EscapeSequences : public ConsoleFixture {};

std::string Spaces(size_t n) {
    return std::string(n, ' ');
}
std::string Breaks(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += "\r\n";
    }
    return text;
}

}  // namespace

// Erasing acts on the last line only, where the device writes: from there to
// the end is nothing, up to there or the whole line empties the last line.
// Erasing the whole display and "*" clear the console. Each case may come in
// pieces, split between reads.
TEST_F(EscapeSequences, EraseStaysInTheLastLine) {
    const struct {
        const char* name;
        std::string before;
        std::vector<std::string> reads;
        std::string after;
    } cases[] = {
        {"bash's answer to Backspace", "$ ls\r\n$ echo abcX", {"\b\x1b[K"}, "$ ls\r\n$ echo abc"},
        {"to the end of the line", "one\r\ntwo", {"\x1b[0K"}, "one\r\ntwo"},
        {"linenoise's redraw", "old\r\n> h", {"\r> he\x1b[0K"}, "old\r\n> h\r\n> he"},
        {"the whole line", "one\r\ntwo", {"\x1b[2K"}, "one\r\n"},
        {"to the start of the line", "one\r\ntwo", {"\x1b[1K"}, "one\r\n"},
        {"the whole line, then text", "one\r\ntwo", {"\x1b[2Kthree"}, "one\r\nthree"},
        {"an empty last line", "one\r\n", {"\x1b[2K"}, "one\r\n"},
        {"busybox's answer to Backspace",
         "boot log\r\n~ # abc",
         {"\b\x1b[J"},
         "boot log\r\n~ # ab"},
        {"busybox's Backspace, split between reads",
         "boot log\r\n~ # abc",
         {"\b\x1b", "[", "J"},
         "boot log\r\n~ # ab"},
        {"to the end of the display", "one\r\ntwo", {"\x1b[0J"}, "one\r\ntwo"},
        {"to the end, with a leading zero", "one\r\ntwo", {"\x1b[00J"}, "one\r\ntwo"},
        {"to the end, at an empty last line", "one\r\n", {"\x1b[J"}, "one\r\n"},
        {"tab completion's redraw",
         "log\r\n~ # ec",
         {"\r~ # echo \x1b[J"},
         "log\r\n~ # ec\r\n~ # echo "},
        {"to the start of the display", "one\r\ntwo", {"\x1b[1J"}, "one\r\n"},
        {"to the start, split", "one\r\ntwo", {"\x1b[1", "J"}, "one\r\n"},
        {"ESC J without a bracket", "one\r\ntwo", {"\x1bJ"}, "one\r\ntwo"},
        {"vt100's clear: home, then to the end", "one\r\ntwo", {"\x1b[H\x1b[J"}, "one\r\ntwo"},
        {"the whole display", "one\r\ntwo", {"\x1b[2J"}, ""},
        {"the whole display, split", "one\r\ntwo", {"\x1b[", "2", "J"}, ""},
        {"the display and the scrollback", "one\r\ntwo", {"\x1b[3J"}, ""},
        {"xterm's clear", "one\r\ntwo", {"\x1b[H\x1b[2J\x1b[3J"}, ""},
        {"a value past 32 bits", "one\r\ntwo", {"\x1b[99999999999J"}, ""},
        {"star", "one\r\ntwo", {"\x1b[*"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form().Memo1->SetText(c.before);
        Form().EndEscape();
        for (const std::string& read : c.reads) {
            Receive(read);
        }
        EXPECT_EQ(Console(), c.after);
        EXPECT_FALSE(Form().FInEscape);
    }
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

TEST_F(EscapeSequences, FinalByteTable) {
    const struct {
        const char* bytes;
        int lines;   // FConsoleLines before the sequence
        int column;  // FConsoleColumn before the sequence
        std::string before;
        std::string after;
        bool open;  // the sequence is still collecting
    } cases[] = {
        {"\x1b[2J", 0, 0, "abc\r\nde", "", false},
        {"\x1b[J", 0, 0, "abc\r\nde", "abc\r\nde", false},
        {"\x1b[K", 0, 0, "abc\r\nde", "abc\r\nde", false},
        {"\x1b[*", 0, 0, "abc", "", false},
        {"\x1b[5;10H", 3, 0, "", Breaks(3) + Spaces(11), false},
        {"\x1b[5;10H", 7, 0, "ab", "ab" + Spaces(11), false},
        {"\x1b[5;10f", 3, 0, "", Breaks(3) + Spaces(11), false},
        {"\x1b[H", 0, 0, "ab", "ab", false},
        {"\x1b[;4H", 0, 0, "", Spaces(5), false},
        {"\x1b[1;2;3H", 0, 0, "", Breaks(2) + Spaces(24), false},
        {"\x1b"
         "5H",
         3, 0, "", Breaks(3), false},
        {"\x1b[003;0002H", 0, 0, "", Breaks(4) + Spaces(3), false},
        {"\x1b[3B", 1, 0, "", Breaks(3), false},
        {"\x1b[3E", 1, 0, "", Breaks(3), false},
        {"\x1b[B", 1, 0, "ab", "ab", false},
        {"\x1b[3;4B", 30, 0, "", Breaks(5), false},
        {"\x1b[3;4B", 35, 0, "", "", false},
        {"\x1b[5L", 0, 0, "", Breaks(1), false},
        {"\x1b[20C", 0, 5, "", Spaces(16), false},
        {"\x1b[20C", 0, 25, "", "", false},
        {"\x1b[C", 0, 0, "", "", false},
        {"\x1b[A", 0, 0, "ab", "ab", false},
        {"\x1b[D", 0, 0, "ab", "ab", false},
        {"\x1b[M", 0, 0, "ab", "ab", false},
        {"\x1b[s", 0, 0, "ab", "ab", false},
        {"\x1b[u", 0, 0, "ab", "ab", false},
        {"\x1b\x1b[2J", 0, 0, "abc", "", false},
        // x is measured before the sequence acts: 3 - 1 = 2.
        {"x\x1b[3Bz", 0, 0, "", "x" + Breaks(3) + "z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        Form().Memo1->SetText(c.before);
        Form().FConsoleLines = c.lines;
        Form().FConsoleColumn = c.column;
        Form().EndEscape();
        Receive(c.bytes);
        EXPECT_EQ(Console(), c.after);
        EXPECT_EQ(Form().FInEscape, c.open);
        EXPECT_EQ(Form().FEscapeBuf.empty(), !c.open);
    }
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// Where a sequence ends: at its first byte from 0x40 to 0x7E (acting only for
// a byte of the table), a string at BEL or ESC \, a new ESC restarting, CAN
// and SUB cancelling. Nothing after the end is swallowed.
TEST_F(EscapeSequences, SequencesEndWhereTerminalsEndThem) {
    const struct {
        const char* bytes;
        int lines;
        std::string after;
        bool open;
    } cases[] = {
        {"\x1b[1mHello", 3, "Hello", false},
        {"$ \x1b[6necho *", 1, "$ echo *", false},
        {"\x1b[?2004hls\x1b[?2004l", 1, "ls", false},
        {"\x1b[2h\x1b[2j\x1b[2k\x1b[2la", 1, "a", false},
        {"\x1b[1;34mbin\x1b[0m  \x1b[1;34msys\x1b[0m", 1, "bin  sys", false},
        {"\x1b]0;root@box: /home\x07# ", 1, "# ", false},
        {"\x1b]2;Hello*\x1b\\# ", 1, "# ", false},
        {"\x1bPq#0;2;0;0;0\x1b\\ok", 1, "ok", false},
        {"\x1b"
         "cok",
         1, "ok", false},
        {"\x1b"
         "7\x1b[1mok",
         1, "ok", false},
        {"\x1b[12\x18ok", 1, "ok", false},
        {"\x1b]0;title\x1aok", 1, "ok", false},
        {"\x1b[3\x1b[2J", 1, "", false},
        {"ab\x1b"
         "2*",
         1, "", false},
        {"\x1b[", 1, "", true},
        {"\x1b]0;no end yet", 1, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        Form().Memo1->Clear();
        Form().FConsoleLines = c.lines;
        Form().EndEscape();
        Receive(c.bytes);
        EXPECT_EQ(Console(), c.after);
        EXPECT_EQ(Form().FInEscape, c.open);
    }
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// Unticked, ESC and everything after it are text; every byte of a sequence
// still reaches the dump's capture step.
TEST_F(EscapeSequences, UntickedShowsEverythingAndTheDumpSeesEveryByte) {
    Form().CheckBox1->setChecked(false);
    Receive("\x1b[6n");
    EXPECT_EQ(Console(), "\x1b[6n");
    Form().CheckBox1->setChecked(true);
    Form().Memo1->Clear();
    Form().Button1->click();
    ASSERT_TRUE(Form().FDumpActive);
    Receive("\x1b]0;t\x07\x1b[1mA");
    EXPECT_EQ(Console(), "A");
    EXPECT_NE(Form().Memo2->Text().find("1B 5D 30 3B 74 07 1B 5B 31 6D 41"), std::string::npos)
        << Form().Memo2->Text();
}

// "m" after ESC [ colours the text after it; the text itself stays plain.
TEST_F(EscapeSequences, ColoursAreAttributesOfTheText) {
    Receive("a\x1b[31mb\x1b[1;44mc\x1b[0md\x1b[?1me\x1b[38;5;196mf\x1b[38;2;1;2;3mg\x1b[m");
    EXPECT_EQ(Console(), "abcdefg");
    const TextBuffer& text = Form().Memo1->Buffer();
    TextAttr red;
    red.foreground = TextAttr::Indexed(1);
    TextAttr boldOnBlue = red;
    boldOnBlue.bold = true;
    boldOnBlue.background = TextAttr::Indexed(4);
    TextAttr bright;
    bright.foreground = TextAttr::Indexed(196);
    TextAttr rgb;
    rgb.foreground = TextAttr::Rgb(1, 2, 3);
    const TextAttr expected[] = {{}, red, boldOnBlue, {}, {}, bright, rgb};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(text.AttrAt({0, i}), expected[i]) << "column " << i;
    }
    EXPECT_EQ(Form().Memo1->Buffer().Pen(), TextAttr{});
    Receive("\x1b[32mgreen\x1b[2J");
    EXPECT_EQ(Console(), "");
    EXPECT_TRUE(text.Attributes().Empty());
}

TEST_F(EscapeSequences, SequenceSpansNotifications) {
    Form().Memo1->SetText("abc");
    Receive("\x1b[2");
    EXPECT_EQ(Console(), "abc");
    EXPECT_TRUE(Form().FInEscape);
    Receive("J");
    EXPECT_EQ(Console(), "");
    EXPECT_FALSE(Form().FInEscape);
}

// Clearing changes neither the measurement nor the caret timer.
TEST_F(EscapeSequences, ClearingKeepsTheMeasurement) {
    Receive("ab\r\ncd");
    EXPECT_EQ(Caption(), "Caret : X=2 Y=2");
    ASSERT_TRUE(Await([this] { return Form().FCaretPlaced; }));
    Receive("\x1b[2J");
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Caption(), "Caret : X=2 Y=2");
    EXPECT_EQ(Form().FConsoleLines, 2);
    EXPECT_FALSE(Form().Timer1->isActive());
}

// The digit text is too large for 32 bits: the error names it, the rest of
// the block is lost, and the sequence stays open until a later final byte.
TEST_F(EscapeSequences, ElevenNinesShowTheErrorAndKeepTheSequenceOpen) {
    Form().Memo1->SetText("abc");
    Form().FConsoleLines = 1;
    Receive("\x1b[99999999999Hxyz");
    EXPECT_EQ(Shown().Errors(), QStringList{"'99999999999' is not a valid integer value"});
    EXPECT_EQ(Console(), "abc");
    EXPECT_TRUE(Form().FInEscape);
    EXPECT_EQ(Form().FEscapeBuf, "\x1b[99999999999H");

    Receive(
        "\x1b[2J"
        "de");
    EXPECT_EQ(Console(), "de");
    EXPECT_FALSE(Form().FInEscape);
    EXPECT_EQ(Shown().Errors().size(), 1);
}

TEST_F(EscapeSequences, FailingColumnKeepsTheRowsAlreadyTyped) {
    Form().FConsoleLines = 0;
    Receive("\x1b[2;99999999999H");
    EXPECT_EQ(Console(), Breaks(3));
    EXPECT_TRUE(Form().FInEscape);
    EXPECT_EQ(Shown().Errors().size(), 1);
    // After the failure, an "L" types one carriage return and ends it.
    Receive("L");
    EXPECT_EQ(Console(), Breaks(4));
    EXPECT_FALSE(Form().FInEscape);
}

TEST_F(EscapeSequences, LargestValueIsReadAndOneBeyondFails) {
    Form().FConsoleColumn = 2147483647;
    Receive("\x1b[2147483647C");
    EXPECT_EQ(Console(), " ");
    EXPECT_TRUE(Shown().Errors().isEmpty());
    Receive("\x1b[000000000000002147483648C");
    EXPECT_EQ(Shown().Errors(),
              QStringList{"'000000000000002147483648' is not a valid integer value"});
}

// One action types at most 4096 characters: a parameter near 2147483647
// neither types billions of characters nor overflows the count.
TEST_F(EscapeSequences, HugeParametersTypeABoundedCount) {
    const struct {
        const char* bytes;
        std::string after;
    } cases[] = {
        {"\x1b[2147483647B", Breaks(4096)},  {"\x1b[2147483647C", Spaces(4096)},
        {"\x1b[;2147483647H", Spaces(4096)}, {"\x1b[2147483647H", Breaks(4096)},
        {"\x1b[4095C", Spaces(4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Form().Memo1->Clear();
        Form().FConsoleLines = 0;
        Form().FConsoleColumn = 0;
        Receive(c.bytes);
        EXPECT_TRUE(Console() == c.after) << Console().size() << " characters typed";
        EXPECT_FALSE(Form().FInEscape);
    }
    EXPECT_TRUE(Shown().Errors().isEmpty());
}

// A device that sends ESC and never an end, or final bytes that keep
// failing: the sequence's memory stays bounded, and a final byte still acts.
TEST_F(EscapeSequences, SequenceWithoutEndStaysBounded) {
    Form().Memo1->SetText("abc");
    Receive("\x1b]0;");
    for (int i = 0; i < 100; ++i) {
        Receive(std::string(1000, 'x'));
    }
    EXPECT_TRUE(Form().FInEscape);
    EXPECT_LE(Form().FEscapeBuf.size(), 4097u);
    Receive("\x1b[99999999999");
    for (int i = 0; i < 100; ++i) {
        Receive(std::string(1000, '9'));
    }
    for (int i = 0; i < 50; ++i) {
        Receive("B");
    }
    EXPECT_EQ(Shown().Errors().size(), 50);
    EXPECT_LE(Form().FEscapeBuf.size(), 4097u);
    EXPECT_EQ(Form().FEscapeBuf.back(), 'B');
    EXPECT_EQ(Console(), "abc");
    Receive("J");
    EXPECT_EQ(Console(), "");
    EXPECT_FALSE(Form().FInEscape);
}
