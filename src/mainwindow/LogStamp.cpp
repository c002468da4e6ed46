/*
 * Turns a clock's milliseconds since the epoch into the session log's stamp text and keeps the
 * last result for reuse. Text reads the clock and formats again only when the millisecond differs
 * from the last reading. Format joins the locale's short date, a space and its long time format,
 * which has its time zone taken out by DumpStamp::WithoutTimeZone and gets milliseconds from
 * WithMilliseconds.
 */
#include "mainwindow/LogStamp.h"

#include <time.h>

#include <limits>
#include <utility>

#include "mainwindow/DumpStamp.h"

namespace {

int64_t MillisecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Integer division truncates the nanoseconds: 250999999 ns gives 250 ms.
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

LogStamp::LogStamp() : LogStamp(QLocale::system(), MillisecondsNow) {}

LogStamp::LogStamp(QLocale locale, Clock clock)
    : locale_(std::move(locale)),
      clock_(std::move(clock)),
      millisecond_(std::numeric_limits<int64_t>::min()) {}

const std::string& LogStamp::Text() {
    const int64_t millisecond = clock_();
    // Lines logged within the same millisecond reuse text_. The returned reference changes when a
    // later call formats again.
    if (millisecond != millisecond_) {
        millisecond_ = millisecond;
        text_ =
            Format(QDateTime::fromMSecsSinceEpoch(millisecond), locale_).toLatin1().toStdString();
    }
    return text_;
}

QString LogStamp::Format(const QDateTime& local, const QLocale& locale) {
    const QString date = locale.toString(local.date(), locale.dateFormat(QLocale::ShortFormat));
    const QString time =
        WithMilliseconds(DumpStamp::WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return date + ' ' + locale.toString(local.time(), time);
}

// For example, "HH:mm:ss" gives "HH:mm:ss.zzz". "h 'sec' s" skips the quoted s and gives "h 'sec'
// s.zzz". "HH:mm" has no seconds and gives "HH:mm.zzz" at its end.
QString LogStamp::WithMilliseconds(const QString& timeFormat) {
    bool quoted = false;
    const qsizetype n = timeFormat.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = timeFormat[i];
        if (c == '\'') {
            quoted = !quoted;  // '' toggles twice: a literal quote
        } else if (!quoted && c == 's') {
            qsizetype end = i;
            while (end < n && timeFormat[end] == 's') {
                ++end;
            }
            return timeFormat.left(end) + QStringLiteral(".zzz") + timeFormat.mid(end);
        }
    }
    return timeFormat + QStringLiteral(".zzz");
}
