#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

// The text of the dump list's timestamp lines: the locale's short date, a
// blank and its long time without the time-zone part; at exactly midnight the
// blank and the time are left out.
//
// Text() is called for every dumped byte, so it formats at most once per
// wall-clock second: it reads a coarse real-time clock (a vDSO read of a few
// nanoseconds, no system call) and hands back the text cached for that second.
// The coarse clock trails the exact time by at most one kernel tick (a few
// milliseconds), so a stamp may name the previous second for that long; the
// text always matches the second it was made for. Never throws.
class DumpStamp {
  public:
    // Seconds since the epoch; the time the stamp is made for.
    using Clock = std::function<int64_t()>;

    // The system locale and the coarse real-time clock.
    DumpStamp();
    DumpStamp(QLocale locale, Clock clock);

    // The stamp text for the clock's current second, as 8-bit characters
    // (one byte a character; characters beyond Latin-1 become "?").
    const std::string& Text();

    // The stamp text of a local date and time.
    static QString Format(const QDateTime& local, const QLocale& locale);

    // A time format without its time-zone fields ("t" runs outside quotes),
    // together with brackets that enclose only the zone and the blanks that
    // separated it from the rest: "h:mm:ss AP t" -> "h:mm:ss AP",
    // "t HH:mm:ss" -> "HH:mm:ss", "H:mm:ss (t)" -> "H:mm:ss".
    static QString WithoutTimeZone(const QString& format);

  private:
    QLocale FLocale;
    Clock FClock;
    int64_t FSecond;
    std::string FText;
};
