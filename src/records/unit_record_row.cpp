/*
 * Compares two records field by field, and starts a new record with its id and finish time set and
 * the rest at the struct's defaults.
 */
#include "records/unit_record_row.h"

bool UnitRecordRow::operator==(const UnitRecordRow &other) const
{
    // Doubles are compared exactly, and an empty optional differs from one holding 0. A field
    // added to the struct has to be added here too, or rows differing only in it count as equal.
    return id == other.id && station == other.station && program == other.program && version == other.version
           && finishedAt == other.finishedAt && seconds == other.seconds && port == other.port
           && serialNumber == other.serialNumber && manufacturer == other.manufacturer && product == other.product
           && location == other.location && label == other.label && type == other.type
           && firmware == other.firmware && sha256 == other.sha256 && catalogueSerial == other.catalogueSerial
           && result == other.result && reason == other.reason && verified == other.verified && name == other.name
           && accepted == other.accepted && refused == other.refused && attempt == other.attempt
           && unit == other.unit && shift == other.shift && startedAt == other.startedAt
           && waitSeconds == other.waitSeconds && transferSeconds == other.transferSeconds
           && operatorName == other.operatorName && workOrder == other.workOrder;
}

UnitRecordRow newUnitRecordRow()
{
    UnitRecordRow row;
    // The insert skips an id the table already holds, so a row sent again must keep this one.
    row.id = QUuid::createUuid();
    // Milliseconds are what the pending files and the database both keep.
    row.finishedAt = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
    return row;
}
