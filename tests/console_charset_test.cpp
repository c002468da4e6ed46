// The console's character set in the window: typed, pasted and test-string
// text encoded with it (refused when it cannot hold a character), Copy and
// the terminal decoding with it, and the menu and port page choosing it.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include "support/ConsoleFixture.h"
#include "terminal/TerminalView.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"

namespace {

class ConsoleCharset : public ConsoleFixture {
  protected:
    // Everything the device got up to a marker typed now.
    std::string SentUpToMarker(PtyDevice& device) {
        // The 'z' is typed as a marker; bytes are read one at a time until it arrives, Receive
        // returns nothing, or 64 bytes are in. The marker is then dropped, and if it never came
        // the bytes read so far are returned without a failure.
        Type("z");
        std::string sent;
        while (sent.size() < 64 && (sent.empty() || sent.back() != 'z')) {
            const std::string more = device.Receive(1);
            if (more.empty()) {
                break;
            }
            sent += more;
        }
        if (!sent.empty() && sent.back() == 'z') {
            sent.pop_back();
        }
        return sent;
    }
};

}  // namespace

TEST_F(ConsoleCharset, ANewWindowReadsUtf8AndTheMenuAndPortPageSayIt) {
    EXPECT_EQ(Form().FCharset, Charset::Utf8);
    EXPECT_EQ(Form().Memo1->CharacterSet(), Charset::Utf8);
    EXPECT_EQ(Form().Charset_Box->currentText(), "UTF-8");
    // Index 2 of the menu actions is CP437 and index 1 of the box is Latin-1; a change made in
    // either one has to show in the other.
    Form().CharsetActions[2]->trigger();  // CP437
    EXPECT_EQ(Form().Memo1->CharacterSet(), Charset::Cp437);
    EXPECT_EQ(Form().Charset_Box->currentText(), "CP437");
    Form().Charset_Box->setCurrentIndex(1);  // the user chooses Latin-1
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the
    // signal is emitted here by hand.
    Form().Charset_Box->activated(1);
    EXPECT_EQ(Form().FCharset, Charset::Latin1);
    EXPECT_TRUE(Form().CharsetActions[1]->isChecked());
}

TEST_F(ConsoleCharset, TypedCharactersGoAsTheSetsBytesAndEchoAsOneCharacter) {
    PtyDevice& device = OpenPort();
    Form().LocalEcho_Check->setChecked(true);
    Key(Qt::Key_2, "2");
    Key(Qt::Key_1, "1");
    Key(Qt::Key_degree, QStringLiteral("\u00b0"));
    Key(Qt::Key_C, "C", 54);
    EXPECT_EQ(SentUpToMarker(device),
              "21\xC2\xB0"
              "C");
    // U+00B0 goes out as the two UTF-8 bytes C2 B0, yet the echoed line "21°Cz" counts 5 cells, so
    // the degree sign takes one.
    EXPECT_EQ(Console(),
              "21\xC2\xB0"
              "Cz");
    EXPECT_EQ(Form().Memo1->Buffer().LineCells(0), 5u);

    Form().SetConsoleCharset(Charset::Latin1);
    Key(Qt::Key_degree, QStringLiteral("\u00b0"));
    EXPECT_EQ(SentUpToMarker(device), "\xB0");
    EXPECT_TRUE(Shown().Messages().isEmpty());
}

TEST_F(ConsoleCharset, ACharacterTheSetCannotHoldIsRefusedWithAMessage) {
    PtyDevice& device = OpenPort();
    Form().SetConsoleCharset(Charset::Latin1);
    Key(Qt::Key_unknown, QStringLiteral("\u20ac"));
    ASSERT_EQ(Shown().Messages().size(), 1);
    EXPECT_TRUE(Shown().Messages().front().contains(QStringLiteral("U+20ac")));
    EXPECT_EQ(SentUpToMarker(device), "") << "never a '?'";

    // Pasted and test-string text alike: nothing of it goes.
    QGuiApplication::clipboard()->setText(QStringLiteral("caf\u00e9 \u2192 \u20ac"));
    // Paste and the test-string button each add one message and send none of their text, not even
    // the characters the set can hold.
    Form().Paste1->trigger();
    EXPECT_EQ(Shown().Messages().size(), 2);
    Form().Edit3->setText(QStringLiteral("\u2192"));
    Form().Button4->click();
    EXPECT_EQ(Shown().Messages().size(), 3);
    EXPECT_EQ(SentUpToMarker(device), "");
}

TEST_F(ConsoleCharset, CopyDecodesWithTheSetAndTheBytesStayAsReceived) {
    Receive(
        "21\xC2\xB0"
        "C \xE2\x82\n");
    Form().Memo1->SelectAll();
    Form().Copy1->trigger();
    // The incomplete sequence E2 82 is copied as U+FFFD, the newline as "\r\n"; under Latin-1 each
    // stored byte becomes one character.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("21\u00b0C \ufffd\r\n"));
    EXPECT_EQ(Console(),
              "21\xC2\xB0"
              "C \xE2\x82\r\n");
    Form().SetConsoleCharset(Charset::Latin1);
    Form().Copy1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("21\u00c2\u00b0C \u00e2\u0082\r\n"));
}

TEST_F(ConsoleCharset, TheTerminalReadsAndSendsInTheSet) {
    TerminalView& terminal = *Form().Terminal1;
    std::string sent;
    QObject::connect(&terminal, &TerminalView::sendBytes,
                     [&](const QByteArray& bytes) { sent += bytes.toStdString(); });
    Form().SetConsoleCharset(Charset::Cp437);
    // The three bytes arrive in two calls; the model holds UTF-8 text, so its first 9 bytes are
    // three 3-byte characters.
    terminal.Receive("\xC9\xCD");
    terminal.Receive("\xBB");
    EXPECT_EQ(terminal.Model().PlainText().substr(0, 9), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
    // One character outside CP437 makes the whole paste refused with one message; U+2554 alone is
    // then sent as C9.
    terminal.Paste(QStringLiteral("\u2554\u20ac"));
    EXPECT_EQ(Shown().Messages().size(), 1) << "the euro sign is not in CP437";
    terminal.Paste(QStringLiteral("\u2554"));
    EXPECT_NE(sent.find("\xC9"), std::string::npos);
}
