#pragma once

#include "records/unit_record_row.h"

#include <QByteArray>
#include <QList>

// The station's report: a CSV file a spreadsheet opens, one line per attempt, lines ending in CRLF.
QByteArray unitReportHeader();
// One attempt's line, fields quoted where needed; its time local, with its offset from UTC.
QByteArray unitReportLine(const UnitRecordRow &record);
// A header line, then one line per record.
QByteArray unitReportCsv(const QList<UnitRecordRow> &records);
