#include "station/unit_record.h"

#include <QStringList>

namespace {

const QString kHeader = QStringLiteral("time,port,serial number,firmware,sha256,result,seconds,accepted,refused");

// A spreadsheet runs a cell that starts with one of these as a formula; the names in a report
// come from the server and the system.
const QString kFormulaStarts = QStringLiteral("=+-@\t\r");

QString csvField(QString text)
{
    const bool formula = !text.isEmpty() && kFormulaStarts.contains(text.front());
    if (formula)
        text.prepend(QLatin1Char('\''));
    else if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
             && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Local time with its offset from UTC, so that reports from several sites line up.
QDateTime withOffset(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc());
}

}  // namespace

QByteArray unitReportCsv(const QList<UnitRecord> &units)
{
    QStringList lines{kHeader};
    for (const UnitRecord &unit : units) {
        lines << QStringList{csvField(withOffset(unit.time).toString(Qt::ISODate)),
                             csvField(unit.port),
                             csvField(unit.serialNumber),
                             csvField(unit.firmware),
                             QString::fromLatin1(unit.sha256),
                             csvField(unit.result),
                             QString::number(unit.seconds, 'f', 3),
                             QString::number(unit.accepted),
                             QString::number(unit.refused)}
                     .join(QLatin1Char(','));
    }
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}
