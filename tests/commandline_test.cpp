// What the command line makes of its arguments, before any window exists.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "BuildInfo.h"
#include "support/QStringPrinter.h"

namespace {

TEST(CommandLineTest, NoArgumentsOrASessionRestartStartTheProgram) {
    for (const QStringList& arguments :
         {QStringList{"tarnvale"}, QStringList{"tarnvale", "-session", "10d1e5f_1"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = ReadCommandLine(arguments);
        EXPECT_TRUE(outcome.startProgram);
        EXPECT_EQ(outcome.message, "");
    }
}

TEST(CommandLineTest, HelpAndVersionPrintAndExitZero) {
    struct Case {
        QStringList arguments;
        QString printed;  // the start of standard output
    };
    const QString version = QStringLiteral("tarnvale %1\n").arg(kTarnvaleVersion);
    const Case cases[] = {
        {{"tarnvale", "--help"}, UsageText()},
        {{"tarnvale", "-h"}, UsageText()},
        {{"tarnvale", "--version", "--help"}, UsageText()},
        {{"tarnvale", "--version"}, version},
        {{"tarnvale", "-v"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = ReadCommandLine(c.arguments);
        EXPECT_FALSE(outcome.startProgram);
        EXPECT_FALSE(outcome.isError);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.message, c.printed);
    }
}

TEST(CommandLineTest, UsageTellsWhereThingsAreAndTheExitCodes) {
    const QString usage = UsageText();
    EXPECT_TRUE(usage.startsWith("Usage: tarnvale [--help | --version]\n")) << usage.toStdString();
    for (const char* part : {"$TARNVALE_PORTS", "~/.config/tarnvale/ports", "tarnvale.ini",
                             "Exit status:", "  2  the command line was not understood"}) {
        EXPECT_TRUE(usage.contains(part)) << part;
    }
}

TEST(CommandLineTest, AnythingElseIsRefusedWithExitTwo) {
    struct Case {
        QStringList arguments;
        QString complaint;
    };
    const Case cases[] = {
        {{"tarnvale", "--bogus"}, "Unknown option 'bogus'."},
        {{"tarnvale", "-x"}, "Unknown option 'x'."},
        {{"tarnvale", "-style", "fusion"}, "Unknown option 'style'."},
        {{"tarnvale", "--version=2"}, "Unexpected value after '--version'."},
        {{"tarnvale", "-session"}, "Missing value after '-session'."},
        {{"tarnvale", "settings.ini"},
         "unexpected argument 'settings.ini'; the program takes none"},
        {{"tarnvale", "--help", "extra"}, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLineOutcome outcome = ReadCommandLine(c.arguments);
        EXPECT_FALSE(outcome.startProgram);
        EXPECT_TRUE(outcome.isError);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.message.startsWith("tarnvale: " + c.complaint))
            << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.endsWith("Try 'tarnvale --help' for more information.\n"))
            << outcome.message.toStdString();
    }
}

}  // namespace
