/*
 * Builds the database row of a finished attempt from three sources: the attempt itself, the shift
 * it ran in and what the program knows of its work. Times are brought to UTC and whole
 * milliseconds here, so that whatever is made from the row agrees.
 */
#include "line/line_record.h"

#include "device/transfer.h"
#include "line/result_line.h"

#include <cmath>

namespace {

// Milliseconds, as the records keep times.
double roundedSeconds(double seconds)
{
    // For example, 1.23456 becomes 1234.56, then 1235, then 1.235.
    return std::round(seconds * 1000) / 1000;
}

}  // namespace

QString resultWord(const TransferReport &report)
{
    return report.finishCode == kFinishOk ? kResultPassed : finishReasonText(report.reason);
}

UnitRecordRow lineRecord(const FinishedAttempt &attempt, const Shift &shift, const AttemptContext &context)
{
    UnitRecordRow row = newUnitRecordRow();
    // An attempt without a valid finish time keeps the one the new row came with.
    if (attempt.finishedAt.isValid())
        row.finishedAt = attempt.finishedAt.toUTC();
    row.station = shift.station;
    row.program = context.program;
    row.version = context.version;
    row.waitSeconds = roundedSeconds(attempt.waitSeconds);
    row.transferSeconds = roundedSeconds(attempt.transferSeconds);
    // Rounded from the exact sum, so it can differ by a millisecond from its rounded parts: 0.0004
    // and 0.0004 give 0.001, though each alone gives 0.
    row.seconds = roundedSeconds(attempt.waitSeconds + attempt.transferSeconds);
    // Counted back from the rounded total, so finish minus start equals the row's seconds;
    // finishedAt must be set before this.
    row.startedAt = row.finishedAt.addMSecs(-qint64(std::llround(row.seconds * 1000)));
    row.port = attempt.report.port;
    row.serialNumber = attempt.details.serialNumber;
    row.manufacturer = attempt.details.manufacturer;
    row.product = attempt.details.product;
    row.location = attempt.details.location;
    row.label = attempt.label;
    row.type = context.type;
    row.firmware = context.firmware;
    row.sha256 = attempt.report.sha256;
    row.catalogueSerial = context.catalogueSerial;
    row.result = resultWord(attempt.report);
    row.reason = resultLine(attempt.operation, attempt.report);
    row.verified = attempt.verified;
    row.name = attempt.report.name;
    row.accepted = attempt.accepted;
    row.refused = attempt.refused;
    row.attempt = attempt.attempt;
    row.unit = attempt.unit;
    row.shift = shift.id;
    row.operatorName = shift.operatorName;
    row.workOrder = shift.workOrder;
    return row;
}
