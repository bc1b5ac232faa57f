#pragma once

#include "board/records_reader.h"

#include <string>

// The rows readReportRows() gives, as the stations' CSV report writes its units: the same header,
// quoting, times with the offset from UTC (the board's own zone) and three decimals of seconds.
std::string reportCsv(const Rows &rows);
