#pragma once

#include "records/unit_record_row.h"

#include <QString>
#include <limits>

// The longest label, station name or serial number a record takes. PostgreSQL keeps these columns
// in indexes whose entries hold about 2.7 KB; a value past that refuses the whole record, and even
// four-byte characters stay well inside it here.
constexpr int kLongestRecordText = 256;
// Years the database's timestamps and our ISO dates both write with four digits.
constexpr int kLatestRecordYear = 9999;
// catalogue_serial is a bigint.
constexpr quint64 kLargestCatalogueSerial = quint64(std::numeric_limits<qint64>::max());

// Whether `text` fits a record's label or station name; the programs refuse it where it is made.
bool fitsRecordText(const QString &text);

// What the database could not take in `row`, in words for the person who finds the record set
// aside; empty when every value is in range.
QString recordOutOfRange(const UnitRecordRow &row);
