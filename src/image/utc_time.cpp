#include "image/utc_time.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>

namespace {

constexpr char kFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";
constexpr char kDateFormat[] = "yyyy-MM-dd";
constexpr char kTimeFormat[] = "HH:mm:ss";
// Anchored at the very end: "$" would also match before a final line end.
const QRegularExpression kPattern(
    QRegularExpression::anchoredPattern(QStringLiteral("(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})Z")));

}  // namespace

QString utcText(const QDateTime &time)
{
    return time.toUTC().toString(QLatin1String(kFormat));
}

QDateTime utcTimeFromText(const QString &text)
{
    const QRegularExpressionMatch parts = kPattern.match(text);
    if (!parts.hasMatch())
        return {};
    // Read as UTC from the start: a moment that does not exist in local time (a summer-time gap) is still valid.
    const QDate day = QDate::fromString(parts.captured(1), QLatin1String(kDateFormat));
    const QTime time = QTime::fromString(parts.captured(2), QLatin1String(kTimeFormat));
    // A QDateTime takes an invalid time (24:00:00, 99:99:99) as midnight, so each part is checked on its own.
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time, Qt::UTC);
}
