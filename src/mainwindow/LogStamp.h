#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

// The session log's time stamp: the dump's stamp (the locale's short date
// and its long time without the time zone, DumpStamp) with the milliseconds
// after the seconds, "05.03.24 13:04:05.250". Unlike the dump's, it always
// holds the time, midnight included.
//
// Text() is asked once per logged line, so it formats at most once per
// millisecond. Never throws.
class LogStamp {
  public:
    // Milliseconds since the epoch.
    using Clock = std::function<int64_t()>;

    // The system locale and the real-time clock.
    LogStamp();
    LogStamp(QLocale locale, Clock clock);

    // The stamp for the clock's current millisecond, as 8-bit characters
    // (characters beyond Latin-1 become "?").
    const std::string& Text();

    static QString Format(const QDateTime& local, const QLocale& locale);
    // A time format with ".zzz" (milliseconds) after its first run of
    // seconds ("s", "ss") outside quotes, or at its end when it has none.
    static QString WithMilliseconds(const QString& timeFormat);

  private:
    QLocale locale_;
    Clock clock_;
    int64_t millisecond_;
    std::string text_;
};
