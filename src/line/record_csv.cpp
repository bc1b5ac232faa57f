#include "line/record_csv.h"

#include "text/csv_cell.h"

#include <QStringList>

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

// Local time with its offset from UTC, so that reports from several sites line up.
QString localTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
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
