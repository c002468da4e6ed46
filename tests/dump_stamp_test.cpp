/*
 * Checks the dump's date stamp and the session log's millisecond stamp against fixed dates and
 * locales. Each class takes a locale and a clock function, so the tests pass lambdas over a local
 * counter and step the time one tick at a time.
 */
#include <gtest/gtest.h>

#include "mainwindow/DumpStamp.h"
#include "mainwindow/LogStamp.h"

// Quoted literals survive, including the escaped quote in 'o''clock'. Only the t token, any
// brackets or parentheses around it, and the blank beside it are removed.
TEST(DumpStamp, TimeFormatLosesOnlyTheZone) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},         {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},         {"H:mm:ss (t)", "H:mm:ss"},
        {"Bh:mm:ss [t]", "Bh:mm:ss"},       {"HH:mm:ss tttt", "HH:mm:ss"},
        {"HH:mm:ss", "HH:mm:ss"},           {"H:mm:ss 'at' t", "H:mm:ss 'at'"},
        {"h 'o''clock' t", "h 'o''clock'"}, {"''HH:mm t", "''HH:mm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DumpStamp::WithoutTimeZone(c.format), c.expected) << c.format;
    }
}

// Short date, a blank, long time without zone; at exactly midnight the date alone.
TEST(DumpStamp, FormatsDateAndTimeLeavingOutMidnight) {
    const QDate day(2024, 3, 5);
    struct Case {
        const char* locale;
        QTime time;
        const char* expected;
    } cases[] = {
        {"en_US", QTime(13, 4, 5), "3/5/24 1:04:05 PM"},
        {"en_US", QTime(0, 0, 0), "3/5/24"},
        {"en_US", QTime(0, 0, 1), "3/5/24 12:00:01 AM"},
        {"de_DE", QTime(13, 4, 5), "05.03.24 13:04:05"},
        {"de_DE", QTime(0, 0, 0, 500), "05.03.24"},
        {"es_ES", QTime(9, 0, 0), "5/3/24 9:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DumpStamp::Format(QDateTime(day, c.time), QLocale(c.locale)), c.expected)
            << c.locale << " " << c.time.toString().toStdString();
    }
}

// The text follows the clock's second and is made again only when it changes.
TEST(DumpStamp, TextFollowsTheClockSecond) {
    // Starting at 23:59:59 means one tick lands exactly on 00:00:00, where the date stands alone.
    int64_t now = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)).toSecsSinceEpoch();
    int reads = 0;
    DumpStamp stamp(QLocale("de_DE"), [&] {
        ++reads;
        return now;
    });
    const std::string first = stamp.Text();
    EXPECT_EQ(first, "05.03.24 23:59:59");
    EXPECT_EQ(stamp.Text(), first);
    ++now;
    EXPECT_EQ(stamp.Text(), "06.03.24");
    ++now;
    EXPECT_EQ(stamp.Text(), "06.03.24 00:00:01");
    // Four Text calls and four reads: the clock is read on every call, the repeated second
    // included.
    EXPECT_EQ(reads, 4);
}

// The session log's stamp: the milliseconds follow the seconds, wherever the
// locale puts them, and the time is always there.
TEST(LogStamp, MillisecondsFollowTheSeconds) {
    // When an AM/PM marker follows the seconds, .zzz goes between them. The quoted s is skipped,
    // and with no seconds field the milliseconds follow the minutes.
    const struct {
        const char* format;
        const char* withMilliseconds;
    } cases[] = {
        {"HH:mm:ss", "HH:mm:ss.zzz"},
        {"h:mm:ss AP", "h:mm:ss.zzz AP"},
        {"'s 'H.mm.s", "'s 'H.mm.s.zzz"},
        {"HH:mm", "HH:mm.zzz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogStamp::WithMilliseconds(c.format), c.withMilliseconds) << c.format;
    }
    // At midnight, four milliseconds past still prints the time.
    const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0, 0, 4));
    EXPECT_EQ(LogStamp::Format(midnight, QLocale("de_DE")), "05.03.24 00:00:00.004");
    EXPECT_EQ(LogStamp::Format(QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5, 999)), QLocale("en_US")),
              "3/5/24 1:04:05.999 PM");
    // This clock counts milliseconds. 7 gives .007, and adding 993 carries into the next second,
    // 13:04:06.000.
    int64_t now = QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5)).toMSecsSinceEpoch() + 7;
    LogStamp stamp(QLocale("de_DE"), [&] { return now; });
    EXPECT_EQ(stamp.Text(), "05.03.24 13:04:05.007");
    now += 993;
    EXPECT_EQ(stamp.Text(), "05.03.24 13:04:06.000");
}
