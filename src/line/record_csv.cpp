#include "line/record_csv.h"

#include "text/csv_cell.h"

#include <QStringList>
#include <limits>

namespace {

// The columns a report had before are kept in their order; newer ones follow.
const QString kHeader = QStringLiteral("time,port,serial number,firmware,sha256,result,seconds,accepted,refused,"
                                       "type,verified,name,manufacturer,product,location,label,attempt,unit,wait,"
                                       "transfer,shift,started,operator,work order");
const QString kLineEnd = QStringLiteral("\r\n");

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

QString optionalSeconds(const std::optional<double> &value)
{
    return value ? seconds(*value) : QString();
}

// Zones change their offset from UTC only at a quarter hour, in every year a record can be made.
constexpr qint64 kOffsetSteadyFor = 15 * 60;

// Local time with its offset from UTC, so that reports from several sites line up. Looking the zone
// up is most of a line's cost, and a report written at once (the board's export of a week: 77,000
// lines) keeps to few quarter hours, so each thread keeps the last quarter's offset.
QString localTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    thread_local qint64 quarter = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    const qint64 seconds = time.toSecsSinceEpoch();
    const qint64 thisQuarter = seconds / kOffsetSteadyFor - (seconds % kOffsetSteadyFor < 0 ? 1 : 0);
    if (thisQuarter != quarter) {
        quarter = thisQuarter;
        offset = time.toLocalTime().offsetFromUtc();
    }
    return time.toOffsetFromUtc(offset).toString(Qt::ISODate);
}

}  // namespace

QByteArray unitReportHeader()
{
    return (kHeader + kLineEnd).toUtf8();
}

QByteArray unitReportLine(const UnitRecordRow &record)
{
    const QString line = QStringList{csvCell(localTime(record.finishedAt)),
                                     csvCell(record.port),
                                     csvCell(record.serialNumber),
                                     csvCell(record.firmware),
                                     QString::fromLatin1(record.sha256),
                                     csvCell(record.result),
                                     seconds(record.seconds),
                                     QString::number(record.accepted),
                                     QString::number(record.refused),
                                     csvCell(record.type),
                                     csvCell(record.verified),
                                     csvCell(record.name),
                                     csvCell(record.manufacturer),
                                     csvCell(record.product),
                                     csvCell(record.location),
                                     csvCell(record.label),
                                     record.attempt ? QString::number(*record.attempt) : QString(),
                                     csvCell(record.unit),
                                     optionalSeconds(record.waitSeconds),
                                     optionalSeconds(record.transferSeconds),
                                     record.shift.isNull() ? QString() : record.shift.toString(QUuid::WithoutBraces),
                                     csvCell(localTime(record.startedAt)),
                                     csvCell(record.operatorName),
                                     csvCell(record.workOrder)}
                             .join(QLatin1Char(','));
    return (line + kLineEnd).toUtf8();
}

QByteArray unitReportCsv(const QList<UnitRecordRow> &records)
{
    QByteArray report = unitReportHeader();
    for (const UnitRecordRow &record : records)
        report += unitReportLine(record);
    return report;
}
