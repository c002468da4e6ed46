/*
 * Drives ByteLineEdit, an editor that holds raw bytes, with real key, mouse, clipboard and
 * accessibility events. Text and SetText deal in bytes. The clipboard and accessible text show
 * control bytes such as NUL, CR, LF and DEL as Unicode control pictures (U+2400 onward), and
 * PictureText and BytesFromText convert between the two forms. Typed characters become Latin-1
 * bytes, typed control characters are dropped, and Changed fires only when the bytes differ.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <string>

#include "support/TestApplication.h"
#include "widgets/ByteLineEdit.h"

namespace {

using namespace std::string_literals;

// Every byte from 0 to 255 once, in order, so a round trip shows any byte that is dropped or
// altered.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

class ByteLineEditTest : public ::testing::Test {
  protected:
    void SetUp() override { edit.resize(200, 24); }

    // Sends only a press, with no release. Type passes key 0 with the character in text, while
    // editing keys pass a key code and no text.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&edit, &press);
    }
    void Type(const QString& text) {
        for (const QChar ch : text) {
            Key(0, Qt::NoModifier, QString(ch));
        }
    }

    // Members are built in declaration order, so the application exists before the ByteLineEdit
    // member is constructed.
    QApplication& app = TestApplication();  // before any widget
    ByteLineEdit edit;
};

TEST_F(ByteLineEditTest, KeepsEveryByteIncludingNul) {
    const std::string bytes = AllBytes();
    edit.SetText(bytes);
    EXPECT_EQ(edit.Text(), bytes);
    EXPECT_EQ(edit.CursorPosition(), 256);
    EXPECT_EQ(ByteLineEdit::BytesFromText(ByteLineEdit::PictureText(bytes)), bytes);
}

TEST_F(ByteLineEditTest, TypingEditsAroundNulWithoutLosingIt) {
    // The s literal keeps the embedded NUL; a plain char pointer would stop at it.
    edit.SetText("a\0b"s);
    edit.SetCursorPosition(1);
    Type("x");
    EXPECT_EQ(edit.Text(), "ax\0b"s);
    // After typing x the caret is at 2, so Delete removes the NUL, and Backspace at the end then
    // removes b.
    Key(Qt::Key_Delete);
    EXPECT_EQ(edit.Text(), "axb");
    Key(Qt::Key_End);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(edit.Text(), "ax");
}

// Control codes come from the code buttons, never from the keyboard; a
// character no 8-bit code page holds is stored as '?'.
TEST_F(ByteLineEditTest, TypedTextBecomesLatin1Bytes) {
    struct Case {
        QString typed;
        std::string stored;
    } cases[] = {
        {"abc", "abc"},
        {QString::fromUtf8("\xC3\xA9"), "\xE9"},   // e acute, Latin-1 0xE9
        {QString::fromUtf8("\xE2\x82\xAC"), "?"},  // euro sign
        {QString("\x07"), ""},
        {QString("\r"), ""},
        {QString("\x1b"), ""},
    };
    for (const Case& c : cases) {
        edit.SetText({});
        Type(c.typed);
        EXPECT_EQ(edit.Text(), c.stored) << c.typed.toStdString();
    }
}

TEST_F(ByteLineEditTest, SelectionIsReplacedByTyping) {
    edit.SetText("abcd");
    edit.SetCursorPosition(1);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    // Two shift-rights from offset 1 select b and c, which the typed X replaces.
    EXPECT_EQ(edit.SelectionStart(), 1);
    EXPECT_EQ(edit.SelectionEnd(), 3);
    Type("X");
    EXPECT_EQ(edit.Text(), "aXd");
    Key(Qt::Key_A, Qt::ControlModifier);
    Type("Z");
    EXPECT_EQ(edit.Text(), "Z");
}

TEST_F(ByteLineEditTest, ChangedOnlyWhenTheTextDiffers) {
    int changed = 0;
    QObject::connect(&edit, &ByteLineEdit::Changed, [&changed] { ++changed; });
    edit.SetText("ab");
    edit.SetText("ab");
    EXPECT_EQ(changed, 1);
    Key(Qt::Key_Delete);  // caret at the end: nothing to delete
    EXPECT_EQ(changed, 1);
    edit.SetText({});
    EXPECT_EQ(changed, 2);
}

TEST_F(ByteLineEditTest, ClipboardCarriesControlBytesBothWays) {
    edit.SetText("A\0\r\n\x7F"s);
    edit.SelectAll();
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString("A") + QChar(0x2400) + QChar(0x240D) + QChar(0x240A) + QChar(0x2421));
    // Pasting at the end turns the pictures back into bytes, so all five bytes, NUL included,
    // appear twice.
    Key(Qt::Key_End);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(),
              "A\0\r\n\x7F"
              "A\0\r\n\x7F"s);
}

TEST_F(ByteLineEditTest, ClickPutsTheCaretAtTheNearestCellEdge) {
    edit.SetText("abcdef");
    const QRect third = edit.CharacterRect(2);
    // One pixel into the left half of the third cell rounds to that cell's left edge, offset 2.
    const QPoint inLeftHalf(third.left() + 1, third.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, inLeftHalf, edit.mapToGlobal(inLeftHalf),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(edit.CursorPosition(), 2);
    EXPECT_EQ(edit.OffsetAt(inLeftHalf), 2);
}

TEST_F(ByteLineEditTest, AccessibleTextShowsControlBytesAsPictures) {
    edit.setAccessibleDescription("Edit1");
    edit.SetText("A\0\r"s);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Description), "Edit1");
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    // Each picture stands for one byte, so accessible character offsets match byte offsets.
    EXPECT_EQ(text->characterCount(), 3);
    EXPECT_EQ(text->text(0, 3), QString("A") + QChar(0x2400) + QChar(0x240D));
    EXPECT_EQ(text->cursorPosition(), 3);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    // Inserting the picture U+241B at offset 1 stores the byte 0x1B ahead of the NUL.
    accessible->editableTextInterface()->insertText(1, QString(QChar(0x241B)));
    EXPECT_EQ(edit.Text(), "A\x1B\0\r"s);
}

}  // namespace
