/*
 * Rebuilds station records from database rows and writes them as CSV text. A row holds its values
 * as optional text, found by position; small converters turn one value into a Qt type, recordOf()
 * fills a record with them, and reportCsv() joins the header and one line for each record. The
 * positions must match the column list of the query, so a change there needs the same change here.
 */
#include "board/board_csv.h"

#include "line/record_csv.h"

#include <QDateTime>
#include <string>

namespace {

// The columns readReportRows() selects, in its order.
enum Column {
    // Used as plain indexes into a row: FinishedAt is 0, Attempt 16 and WorkOrder 23.
    FinishedAt, Port, SerialNumber, Firmware, Sha256, Result, Seconds, Accepted, Refused, Type, Verified, Name,
    Manufacturer, Product, Location, Label, Attempt, Unit, WaitSeconds, TransferSeconds, Shift, StartedAt, Operator,
    WorkOrder
};

QString text(const Value &value)
{
    return value ? QString::fromStdString(*value) : QString();
}

QDateTime time(const Value &value)
{
    // The text is whole milliseconds, as std::stoll needs; NULL gives an invalid QDateTime.
    return value ? QDateTime::fromMSecsSinceEpoch(std::stoll(*value), Qt::UTC) : QDateTime();
}

std::optional<double> seconds(const Value &value)
{
    return value ? std::optional(text(value).toDouble()) : std::nullopt;
}

// The database row as the record the stations wrote it from.
UnitRecordRow recordOf(const Row &row)
{
    UnitRecordRow record;
    record.finishedAt = time(row[FinishedAt]);
    record.port = text(row[Port]);
    record.serialNumber = text(row[SerialNumber]);
    record.firmware = text(row[Firmware]);
    record.sha256 = text(row[Sha256]).toLatin1();
    record.result = text(row[Result]);
    // NULL becomes 0 here, while the wait and transfer times below stay empty.
    record.seconds = seconds(row[Seconds]).value_or(0);
    record.accepted = text(row[Accepted]).toInt();
    record.refused = text(row[Refused]).toInt();
    record.type = text(row[Type]);
    record.verified = text(row[Verified]);
    record.name = text(row[Name]);
    record.manufacturer = text(row[Manufacturer]);
    record.product = text(row[Product]);
    record.location = text(row[Location]);
    record.label = text(row[Label]);
    // A NULL attempt leaves the record's own default in place.
    if (row[Attempt])
        record.attempt = text(row[Attempt]).toInt();
    record.unit = text(row[Unit]);
    record.waitSeconds = seconds(row[WaitSeconds]);
    record.transferSeconds = seconds(row[TransferSeconds]);
    record.shift = QUuid::fromString(text(row[Shift]));
    record.startedAt = time(row[StartedAt]);
    record.operatorName = text(row[Operator]);
    record.workOrder = text(row[WorkOrder]);
    return record;
}

}  // namespace

std::string reportCsv(const Rows &rows)
{
    QByteArray report = unitReportHeader();
    for (const Row &row : rows)
        report += unitReportLine(recordOf(row));
    return report.toStdString();
}
