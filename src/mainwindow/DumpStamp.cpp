/*
 * Builds the dump list's timestamp text from a clock that returns whole seconds. Text reformats
 * only when that second changes and otherwise returns the cached text. Format joins the locale's
 * short date with its long time format stripped of time-zone fields, and gives the date alone at
 * exactly midnight.
 */
#include "mainwindow/DumpStamp.h"

#include <time.h>

#include <limits>
#include <utility>

namespace {

int64_t CoarseSecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec;
}

QChar ClosingBracket(QChar open) {
    return open == '(' ? QChar(')') : open == '[' ? QChar(']') : QChar();
}

}  // namespace

DumpStamp::DumpStamp() : DumpStamp(QLocale::system(), CoarseSecondsNow) {}

DumpStamp::DumpStamp(QLocale locale, Clock clock)
    : FLocale(std::move(locale)),
      FClock(std::move(clock)),
      FSecond(std::numeric_limits<int64_t>::min()) {}

// FSecond starts at the lowest int64_t, which a real clock won't return, so the first call
// formats.
const std::string& DumpStamp::Text() {
    const int64_t second = FClock();
    if (second != FSecond) {
        FSecond = second;
        // toLatin1 replaces characters outside Latin-1.
        FText = Format(QDateTime::fromSecsSinceEpoch(second), FLocale).toLatin1().toStdString();
    }
    return FText;
}

QString DumpStamp::Format(const QDateTime& local, const QLocale& locale) {
    const QString date = locale.toString(local.date(), locale.dateFormat(QLocale::ShortFormat));
    const QTime time = local.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0) {
        return date;
    }
    const QString timeFormat = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    return date + ' ' + locale.toString(time, timeFormat);
}

QString DumpStamp::WithoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c == '\'') {
            // '' is a literal quote, inside quoted text or outside it.
            out += c;
            if (i + 1 < n && format[i + 1] == '\'') {
                out += format[++i];
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (quoted || c != 't') {
            out += c;
            continue;
        }
        // Skips the whole run of t and a bracket pair around it, e.g. "HH:mm:ss (t)" becomes
        // "HH:mm:ss", then drops the blanks before it.
        qsizetype next = i;
        while (next < n && format[next] == 't') {
            ++next;
        }
        if (!out.isEmpty() && next < n && !ClosingBracket(out.back()).isNull() &&
            format[next] == ClosingBracket(out.back())) {
            out.chop(1);
            ++next;
        }
        while (!out.isEmpty() && out.back().isSpace()) {
            out.chop(1);
        }
        // A leading zone also takes the blanks after it: "t HH:mm" gives "HH:mm".
        if (out.isEmpty()) {
            while (next < n && format[next].isSpace()) {
                ++next;
            }
        }
        // The loop's ++i resumes at next.
        i = next - 1;
    }
    return out;
}
