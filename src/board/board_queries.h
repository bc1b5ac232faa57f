#pragma once

#include "board/records_reader.h"
#include "board/time_span.h"

#include <nlohmann/json.hpp>
#include <optional>

// The board's answers, each read with one statement; nullopt with `problem` when the database
// did not answer. Yields are of units, as the stations count them: a unit passed first time when
// its first finished attempt passed, passed in the end when its last did; stopped attempts finish
// nothing.
using Json = nlohmann::ordered_json;

// Units, passed first time, passed in the end, failed in the end, attempts and both yields, for
// the span and for each station in it.
std::optional<Json> readSummary(RecordsReader &reader, const TimeSpan &span, QString *problem);
// The same for each hour and station, a unit counted in the hour of its last attempt.
std::optional<Json> readHourly(RecordsReader &reader, const TimeSpan &span, QString *problem);
// The result words of failed attempts, most frequent first, with their shares.
std::optional<Json> readReasons(RecordsReader &reader, const TimeSpan &span, QString *problem);
// Each station's last record, its latest shift with its figures, and whether it has gone quiet:
// nothing for `quietMinutes` while that shift started within the last 12 hours.
std::optional<Json> readStations(RecordsReader &reader, const std::optional<QString> &station, int quietMinutes,
                                 QString *problem);
// The units whose label, USB serial number or unit key is `text`, each with every attempt.
std::optional<Json> readUnits(RecordsReader &reader, const QString &text, QString *problem);
// The latest units in the span whose last attempt failed.
std::optional<Json> readFailedUnits(RecordsReader &reader, const TimeSpan &span, QString *problem);
// An export holds at most this many rows (a week of a busy line is some 80,000), so that one
// request cannot make the board hold a year of records in memory.
inline constexpr std::size_t kMostReportRows = 100000;

// The span's rows with the columns of the stations' CSV report, oldest first; one more than
// kMostReportRows when the span holds more.
std::optional<Rows> readReportRows(RecordsReader &reader, const TimeSpan &span, QString *problem);
