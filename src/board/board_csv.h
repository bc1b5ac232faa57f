#pragma once

#include "board/records_reader.h"

#include <string>

// The rows readReportRows() gives, as the stations' CSV report writes them: each row made back into
// its record and written by the report's own writer, times in the board's zone.
std::string reportCsv(const Rows &rows);
