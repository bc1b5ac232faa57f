/*
 * Checks a row's values against the limits before it is sent and words the first one that fails,
 * so that one bad record need not cost a whole batch a refusal.
 */
#include "records/record_limits.h"

#include <cmath>

namespace {

QString tooLong(const char *field, const QString &text)
{
    return QStringLiteral("%1 has %2 characters, more than %3").arg(QLatin1String(field)).arg(text.size()).arg(kLongestRecordText);
}

}  // namespace

bool fitsRecordText(const QString &text)
{
    // size() counts UTF-16 units, so a character outside the basic plane counts as two and 128 of
    // them reach the limit.
    return text.size() <= kLongestRecordText;
}

QString recordOutOfRange(const UnitRecordRow &row)
{
    if (!fitsRecordText(row.label))
        return tooLong("label", row.label);
    if (!fitsRecordText(row.station))
        return tooLong("station", row.station);
    if (!fitsRecordText(row.serialNumber))
        return tooLong("serial_number", row.serialNumber);
    const int year = row.finishedAt.date().year();
    if (!row.finishedAt.isValid() || year < 1 || year > kLatestRecordYear)
        return QStringLiteral("finished_at is not a time from year 1 to %1").arg(kLatestRecordYear);
    if (!std::isfinite(row.seconds) || row.seconds < 0)
        return QStringLiteral("seconds is %1, not a duration").arg(row.seconds);
    // Compared unsigned: 9223372036854775807 passes, one more is refused.
    if (row.catalogueSerial && *row.catalogueSerial > kLargestCatalogueSerial)
        return QStringLiteral("catalogue_serial %1 is past %2").arg(*row.catalogueSerial).arg(kLargestCatalogueSerial);
    return {};
}
