#include "station/unit_record.h"

#include "text/csv_cell.h"

#include <QStringList>

namespace {

// Tied to the values in unitReportLine() by position alone: 20 names here, 20 values there, so a
// new column goes into both at the same place.
const QString kHeader = QStringLiteral("time,port,serial number,firmware,sha256,result,seconds,accepted,refused,"
                                       "type,verified,name,manufacturer,product,location,label,attempt,unit,wait,transfer");
const QString kLineEnd = QStringLiteral("\r\n");

QString csvField(const QString &text)
{
    return csvCell(text);
}

// Local time with its offset from UTC, so that reports from several sites line up.
QDateTime withOffset(const QDateTime &time)
{
    // Qt::ISODate prints an offset only for a time that carries one; a plain local time would come
    // out without it.
    return time.toOffsetFromUtc(time.offsetFromUtc());
}

}  // namespace

QByteArray unitReportHeader()
{
    return (kHeader + kLineEnd).toUtf8();
}

QByteArray unitReportLine(const UnitRecord &unit)
{
    // QString::number() ignores the locale, so a decimal comma cannot split a column.
    const QString line = QStringList{csvField(withOffset(unit.time).toString(Qt::ISODate)),
                                     csvField(unit.port),
                                     csvField(unit.serialNumber),
                                     csvField(unit.firmware),
                                     QString::fromLatin1(unit.sha256),
                                     csvField(unit.result),
                                     QString::number(unit.seconds, 'f', 3),
                                     QString::number(unit.accepted),
                                     QString::number(unit.refused),
                                     csvField(unit.type),
                                     csvField(unit.verified),
                                     csvField(unit.name),
                                     csvField(unit.manufacturer),
                                     csvField(unit.product),
                                     csvField(unit.location),
                                     csvField(unit.label),
                                     QString::number(unit.attempt),
                                     csvField(unit.unit),
                                     QString::number(unit.waitSeconds, 'f', 3),
                                     QString::number(unit.transferSeconds, 'f', 3)}
                             .join(QLatin1Char(','));
    return (line + kLineEnd).toUtf8();
}

QByteArray unitReportCsv(const QList<UnitRecord> &units)
{
    QByteArray report = unitReportHeader();
    for (const UnitRecord &unit : units)
        report += unitReportLine(unit);
    return report;
}
