/*
 * Checks the time and station parameters of a request and writes times the way the database takes
 * them. A parameter that cannot be used ends the parse with nullopt and a reason in `problem`.
 */
#include "board/time_span.h"

namespace {

constexpr qint64 kDefaultSpanSeconds = 24 * 60 * 60;

std::optional<QDateTime> isoTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

}  // namespace

std::optional<TimeSpan> parseTimeSpan(const QString &from, const QString &to, const QString &station,
                                      const QDateTime &now, QString *problem)
{
    TimeSpan span;
    span.to = now;
    if (!to.isEmpty()) {
        const auto time = isoTime(to);
        if (!time) {
            *problem = QStringLiteral("to is no ISO 8601 time: %1").arg(to);
            return std::nullopt;
        }
        span.to = *time;
    }
    // Counted back from the final `to`, not from `now`: a `to` three days ago, given alone, makes
    // the span run from four to three days ago.
    span.from = span.to.addSecs(-kDefaultSpanSeconds);
    if (!from.isEmpty()) {
        const auto time = isoTime(from);
        if (!time) {
            *problem = QStringLiteral("from is no ISO 8601 time: %1").arg(from);
            return std::nullopt;
        }
        span.from = *time;
    }
    // Equal times are refused too, since [from, to) would hold no instant.
    if (span.from >= span.to) {
        *problem = QStringLiteral("from is not before to");
        return std::nullopt;
    }
    if (!station.isEmpty())
        span.station = station;
    return span;
}

std::string databaseTime(const QDateTime &time)
{
    // Converted first, so 14:00 at +02:00 goes out as 12:00 with a Z.
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}
