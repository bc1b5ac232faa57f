#pragma once

#include "records/unit_record_row.h"

#include <QList>
#include <optional>
#include <string>
#include <vector>

inline const char kUnitRecordsTable[] = "unit_records";

// The table and its indexes, as deploy/postgresql/unit_records.sql has them (the build takes the
// text from there); safe to run again.
const char *unitRecordsSchema();

// One statement inserting `rows` rows, each already there left alone; its parameters come from
// unitRecordsParameters.
std::string insertUnitRecordsSql(int rows);
// Every value of every row, in the statement's order, as text; nullopt is SQL null.
std::vector<std::optional<std::string>> unitRecordsParameters(const QList<UnitRecordRow> &rows);
int unitRecordsColumnCount();
// The columns in the statement's order.
std::vector<std::string> unitRecordsColumns();
