// A board's shell on the console, as a Linux system's serial console sends it:
// every prompt sets the window title and ends with a cursor-position query,
// "ls" answers in colour. Typed commands go to the device, which echoes them;
// every name and every command shows, and typed text never clears the console.

#include <gtest/gtest.h>

#include <string>

#include "support/Await.h"
#include "support/ConsoleFixture.h"
#include "widgets/Memo.h"

namespace {

// Recorded from a busybox shell on a serial line (ls --color=always /).
const std::string kPrompt = "\x1b]0;root@board:/root\x07root@board:/root# \x1b[6n";
const std::string kListing =
    "\x1b[1;34mbin\x1b[m      \x1b[1;34mdev\x1b[m      \x1b[1;34metc\x1b[m      "
    "\x1b[1;36mlinuxrc\x1b[m  \x1b[1;34mproc\x1b[m     \x1b[1;34mroot\x1b[m     "
    "\x1b[1;34msbin\x1b[m     \x1b[1;34msys\x1b[m      \x1b[1;34musr\x1b[m\r\n";
const std::string kListingText =
    "bin      dev      etc      linuxrc  proc     root     sbin     sys      usr\r\n";

class ConsoleShell : public ConsoleFixture {};

}  // namespace

TEST_F(ConsoleShell, EveryNameAndCommandShowsAndTypingNeverClears) {
    PtyDevice& device = OpenPort();
    ASSERT_TRUE(device.Send("\r\n" + kPrompt));
    std::string shown = "\r\nroot@board:/root# ";
    ASSERT_TRUE(Await([&] { return Console() == shown; })) << Console();

    const struct {
        std::string typed;
        std::string output;  // as the device sends it
        std::string text;    // as the console shows it
    } steps[] = {
        {"ls --color=always /\r", kListing, kListingText},
        {"echo hello-$((6*7))\r", "hello-42\r\n", "hello-42\r\n"},
        {"echo back-$((1+1))\r", "back-2\r\n", "back-2\r\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        Type(step.typed);
        // Local echo is off: what shows of the command is the device's echo.
        const std::string command = step.typed.substr(0, step.typed.size() - 1);
        ASSERT_EQ(device.Receive(step.typed.size()), step.typed);
        EXPECT_EQ(Console(), shown);
        ASSERT_TRUE(device.Send(command + "\r\n" + step.output + kPrompt));
        shown += command + "\r\n" + step.text + "root@board:/root# ";
        ASSERT_TRUE(Await([&] { return Console() == shown; })) << Console();
        EXPECT_FALSE(Form().FInEscape);
    }
    // The names keep their colour; the text around them does not.
    const TextBuffer& text = Form().Memo1->Buffer();
    const size_t listing = 2;
    EXPECT_TRUE(text.AttrAt({listing, 0}).bold);
    EXPECT_EQ(text.AttrAt({listing, 0}).foreground, TextAttr::Indexed(4));
    EXPECT_TRUE(text.AttrAt({listing, 3}).IsDefault());
    EXPECT_TRUE(Shown().Errors().isEmpty());
}
