/*
 * Builds the board's SQL statements, reads each through a RecordsReader and shapes the rows into
 * JSON. The shared fragments first narrow the records to the span's attempts, then reduce those to
 * one outcome for each unit, and last count the outcomes; figures() reads these counts back by
 * position. The order of columns in a statement and the indexes in the loop below it must
 * therefore change together. A failed read gives nullopt at once, with the problem left to the
 * reader; a span without records gives an answer with zeros or empty lists.
 */
#include "board/board_queries.h"

namespace {

// The quotes belong to the value, since these constants are joined into the SQL text; what a
// caller sends goes separately as $1, $2 and $3. The strings are built at program start in the
// order written, so a fragment must stand below the ones it is joined from.
const std::string kPassed = "'passed'";
// A stopped attempt judged nothing: it is no finished attempt of its unit.
const std::string kStopped = "'stopped'";
// Limits are kept as text because they too are joined into statements.
const std::string kUnitsPerSearch = "50";
const std::string kFailedUnitsShown = "10";

// Times leave the database as ISO 8601 in UTC (the session's zone).
std::string isoText(const std::string &column)
{
    // Fixed width with three digits of milliseconds, such as 2024-05-01T06:30:00.250Z, so sorting
    // the text also sorts by time; readHourly() relies on that.
    return "to_char(" + column + ", 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

// Or, where a call reads many, as milliseconds since the epoch.
std::string epochMilliseconds(const std::string &column)
{
    // The cast rounds to a whole number, 1.2346 seconds giving 1235, so the reader of the text
    // meets no decimal point.
    return "(extract(epoch FROM " + column + ") * 1000)::bigint";
}

// Rows of older programs name no unit; each is a unit of its own.
const std::string kUnitKey = "CASE WHEN unit = '' THEN id::text ELSE unit END";

// $1 from, $2 to, $3 the station or null.
const std::string kSpanCondition = "finished_at >= $1::timestamptz AND finished_at < $2::timestamptz"
                                   " AND ($3::text IS NULL OR station = $3::text)";

// The span's finished attempts.
const std::string kAttempts = "attempts AS (SELECT station, " + kUnitKey
                              + " AS unit, result, coalesce(attempt, 0) AS number, finished_at"
                                " FROM unit_records WHERE "
                              + kSpanCondition + " AND result <> " + kStopped + ")";

// One unit's outcome from its attempts, in a query grouped by unit: attempt numbers only grow, so
// its first attempt passed when the least number that passed is its least number.
const std::string kUnitOutcome = "coalesce(min(number) FILTER (WHERE result = " + kPassed + ") = min(number), false)"
                                 " AS first_passed, "
                                 "coalesce(max(number) FILTER (WHERE result = " + kPassed + ") = max(number), false)"
                                 " AS passed, count(*) AS attempts";

// The span's units, and the same at each station where they were tried. Grouping by unit is the
// bulk of a query's time, and most units have one finished attempt: only units with an attempt
// numbered 2 or more in the span can have several there, so only their rows are grouped, and a row
// of any other unit is a unit of its own. The few units tried at several stations are grouped again
// by station.
const std::string kUnits =
    kAttempts + ", retried AS (SELECT DISTINCT unit FROM attempts WHERE number >= 2),"
                " grouped AS (SELECT unit, min(station) AS station, min(station) <> max(station) AS several,"
                " max(finished_at) AS last_at, " + kUnitOutcome
    + " FROM attempts WHERE unit IN (SELECT unit FROM retried) GROUP BY unit),"
      " units AS (SELECT unit, station, false AS several, finished_at AS last_at, result = " + kPassed
    + " AS first_passed, result = " + kPassed + " AS passed, 1 AS attempts"
      " FROM attempts WHERE unit NOT IN (SELECT unit FROM retried) UNION ALL SELECT * FROM grouped),"
      " station_units AS (SELECT station, last_at, first_passed, passed, attempts FROM units WHERE NOT several"
      " UNION ALL SELECT tried.station, max(tried.finished_at), " + kUnitOutcome
    + " FROM attempts tried JOIN grouped USING (unit) WHERE grouped.several GROUP BY tried.station, unit)";

// The figures of a group of unit outcomes; five columns, read by figures().
const std::string kFigures = "count(*), count(*) FILTER (WHERE first_passed), count(*) FILTER (WHERE passed), "
                             "count(*) FILTER (WHERE NOT passed), coalesce(sum(attempts), 0)";

// The order is that of $1, $2 and $3 in kSpanCondition. An empty Value is sent as NULL, which
// makes the station test true for each row. The start belongs to the span and the end does not, so
// a record at exactly 12:00 falls into 12:00 to 13:00 and not into 11:00 to 12:00.
std::vector<Value> spanParameters(const TimeSpan &span)
{
    return {databaseTime(span.from), databaseTime(span.to),
            span.station ? Value(span.station->toStdString()) : Value()};
}

// For counts, where NULL may be read as 0; the three converters below keep NULL as JSON null, so
// that a missing value stays apart from an empty text or a zero.
long long number(const Value &value)
{
    return value ? std::stoll(*value) : 0;
}

Json text(const Value &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json decimal(const Value &value)
{
    return value ? Json(std::stod(*value)) : Json(nullptr);
}

Json integer(const Value &value)
{
    return value ? Json(std::stoll(*value)) : Json(nullptr);
}

// A fraction from 0 to 1, not a percentage. With nothing to divide by the share is null, so an
// hour or span without units does not look like a yield of 0.
Json share(long long part, long long whole)
{
    return whole > 0 ? Json(double(part) / double(whole)) : Json(nullptr);
}

// Five figure columns from `first` on, with the yields they give.
Json figures(const Row &row, std::size_t first)
{
    // The indexes follow the column order of kFigures. With the values 50, 45, 48, 2 and 55 from
    // `first` on, 50 units took 55 attempts, the first pass yield is 45/50 = 0.9 and the final
    // yield 48/50 = 0.96.
    const long long units = number(row[first]);
    const long long passedFirst = number(row[first + 1]);
    const long long passed = number(row[first + 2]);
    return Json{{"units", units},
                {"passed_first", passedFirst},
                {"passed", passed},
                {"failed", number(row[first + 3])},
                {"attempts", number(row[first + 4])},
                {"first_pass_yield", share(passedFirst, units)},
                {"final_yield", share(passed, units)}};
}

// The times are written by the same function that makes the query's parameters, so the answer
// names exactly the span that was read.
Json spanOf(const TimeSpan &span)
{
    return Json{{"from", databaseTime(span.from)},
                {"to", databaseTime(span.to)},
                {"station", span.station ? Json(span.station->toStdString()) : Json(nullptr)}};
}

}  // namespace

// Reads the overall and the station figures in one statement. The stations need not add up to the
// overall: a unit that fails attempt 1 at A and passes attempt 2 at B is one unit overall, passed
// but not first time. At A it counts as failed, and at B as passed first time, because attempt 2
// is the least number there.
std::optional<Json> readSummary(RecordsReader &reader, const TimeSpan &span, QString *problem)
{
    // The overall figures come first, without a station: a unit retried elsewhere is one unit.
    const std::string sql = "WITH " + kUnits + " SELECT NULL, " + kFigures + " FROM units"
                            " UNION ALL (SELECT station, " + kFigures
                            + " FROM station_units GROUP BY station ORDER BY station)";
    const auto rows = reader.read(sql, spanParameters(span), problem);
    if (!rows)
        return std::nullopt;
    Json answer = spanOf(span);
    // Both keys are made before the loop, which fixes their order in the ordered JSON and leaves
    // an empty list when no station has units.
    answer["overall"] = Json::object();
    answer["stations"] = Json::array();
    for (const Row &row : *rows) {
        // The overall row is known by its NULL station and not by its place. It comes even for an
        // empty span, since a count without GROUP BY still gives one row.
        if (!row[0]) {
            answer["overall"] = figures(row, 1);
            continue;
        }
        Json station{{"station", *row[0]}};
        station.update(figures(row, 1));
        answer["stations"].push_back(std::move(station));
    }
    return answer;
}

// Counts station_units by the hour of last_at, which is the unit's last attempt at that station. A
// unit that failed at 09:50 and passed at 10:05 on the same station is counted once, as passed, in
// the hour 10:00. An hour in which a station finished nothing has no row, so a caller that draws a
// continuous axis must fill the gaps.
std::optional<Json> readHourly(RecordsReader &reader, const TimeSpan &span, QString *problem)
{
    const std::string sql = "WITH " + kUnits + " SELECT " + isoText("date_trunc('hour', last_at)") + ", station, "
                            + kFigures + " FROM station_units GROUP BY date_trunc('hour', last_at), station ORDER BY 1, 2";
    const auto rows = reader.read(sql, spanParameters(span), problem);
    if (!rows)
        return std::nullopt;
    Json answer = spanOf(span);
    answer["hours"] = Json::array();
    for (const Row &row : *rows) {
        Json hour{{"hour", text(row[0])}, {"station", text(row[1])}};
        // Columns 0 and 1 are the hour and the station, so the figures start at 2.
        hour.update(figures(row, 2));
        answer["hours"].push_back(std::move(hour));
    }
    return answer;
}

// Counts attempts, not units: a unit that fails twice for the same reason adds 2. Reasons with
// equal counts are ordered by their word, which keeps the list stable between calls.
std::optional<Json> readReasons(RecordsReader &reader, const TimeSpan &span, QString *problem)
{
    const std::string sql = "SELECT result, count(*) AS attempts FROM unit_records WHERE " + kSpanCondition
                            + " AND result NOT IN (" + kPassed + ", " + kStopped + ")"
                              " GROUP BY result ORDER BY attempts DESC, result";
    const auto rows = reader.read(sql, spanParameters(span), problem);
    if (!rows)
        return std::nullopt;
    // The shares need the whole sum, so the rows are walked once before the answer is built.
    // Counts of 6, 3 and 1 give a total of 10, shares of 0.6, 0.3 and 0.1, and cumulative shares
    // of 0.6, 0.9 and 1.
    long long total = 0;
    for (const Row &row : *rows)
        total += number(row[1]);
    Json answer = spanOf(span);
    answer["failed_attempts"] = total;
    answer["reasons"] = Json::array();
    long long running = 0;
    for (const Row &row : *rows) {
        const long long count = number(row[1]);
        // Added before the share is taken, so the cumulative share includes its own row and ends
        // at 1.
        running += count;
        answer["reasons"].push_back(Json{{"reason", text(row[0])},
                                         {"attempts", count},
                                         {"share", share(count, total)},
                                         {"cumulative_share", share(running, total)}});
    }
    return answer;
}

// Unlike the other figures, these cover no span but the shift of each station's newest record.
// Quiet needs two things: with a limit of 10 minutes, a shift begun at 08:00 and a last record at
// 11:45, the station is quiet at 12:00, but no longer after 20:00, when the shift is over 12 hours
// old.
std::optional<Json> readStations(RecordsReader &reader, const std::optional<QString> &station, int quietMinutes,
                                 QString *problem)
{
    // The stations are walked along the station index one name at a time rather than by reading
    // every row; each one's latest row and latest shift are then a few index lookups.
    const std::string shiftRows = "FROM unit_records s WHERE s.shift = latest.shift AND s.station = names.station";
    // Each step of names looks up the next greater station; after the last one the lookup gives
    // NULL, which ends the recursion and is dropped by the final WHERE, so A and B yield A, B,
    // NULL. The shift subquery only aggregates and so gives one row even when nothing matches,
    // which keeps a station without a shift in the result. Its start is then NULL, and the
    // coalesce turns the undecided quiet test into false.
    const std::string sql =
        "WITH RECURSIVE names(station) AS ("
        " (SELECT station FROM unit_records ORDER BY station LIMIT 1)"
        " UNION ALL SELECT (SELECT r.station FROM unit_records r WHERE r.station > names.station ORDER BY r.station LIMIT 1)"
        " FROM names WHERE names.station IS NOT NULL)"
        " SELECT names.station, " + isoText("latest.finished_at") + ", latest.shift::text, " + isoText("shift.started")
        + ", latest.operator, latest.work_order, "
          "coalesce(latest.finished_at < now() - make_interval(mins => $2::int)"
          " AND shift.started > now() - interval '12 hours', false), "
          "shift.units, shift.passed_first, shift.passed, shift.failed, shift.attempts"
          " FROM names"
          " CROSS JOIN LATERAL (SELECT finished_at, shift, operator, work_order FROM unit_records r"
          "  WHERE r.station = names.station ORDER BY finished_at DESC LIMIT 1) latest"
          " CROSS JOIN LATERAL (SELECT (SELECT min(coalesce(started_at, finished_at)) " + shiftRows + ") AS started, "
          " count(*) AS units, count(*) FILTER (WHERE first_passed) AS passed_first,"
          " count(*) FILTER (WHERE passed) AS passed, count(*) FILTER (WHERE NOT passed) AS failed,"
          " coalesce(sum(attempts), 0) AS attempts"
          "  FROM (SELECT " + kUnitOutcome + " FROM (SELECT " + kUnitKey + " AS unit, result, coalesce(attempt, 0) AS number "
        + shiftRows + " AND result <> " + kStopped + ") a GROUP BY unit) u) shift"
          " WHERE names.station IS NOT NULL AND ($1::text IS NULL OR names.station = $1::text)"
          " ORDER BY names.station";
    // The minutes are sent as text and cast to int in the statement.
    const auto rows = reader.read(sql, {station ? Value(station->toStdString()) : Value(), std::to_string(quietMinutes)},
                                  problem);
    if (!rows)
        return std::nullopt;
    Json answer{{"quiet_after_minutes", quietMinutes}, {"stations", Json::array()}};
    for (const Row &row : *rows) {
        Json shift = nullptr;
        // A record without a shift gives a null shift, not one with zero figures, although the
        // count columns are filled.
        if (row[2]) {
            shift = Json{{"shift", *row[2]}, {"started_at", text(row[3])}, {"operator", text(row[4])},
                         {"work_order", text(row[5])}};
            shift.update(figures(row, 7));
        }
        // PostgreSQL writes a true boolean as "t" in text form.
        answer["stations"].push_back(Json{{"station", text(row[0])},
                                          {"last_record_at", text(row[1])},
                                          {"quiet", row[6] && *row[6] == "t"},
                                          {"shift", std::move(shift)}});
    }
    return answer;
}

// Searches in two steps: rows that match the text give unit keys, and the keys then bring in the
// units' other attempts. A unit whose label was only read at attempt 2 is so shown with attempt 1
// too. The limits bound the work when a text matches very many rows: 1000 matches and 50 named
// units.
std::optional<Json> readUnits(RecordsReader &reader, const QString &searched, QString *problem)
{
    // A unit's attempts are found by its key; rows that name no unit are units of one attempt.
    const std::string sql =
        "WITH matched AS (SELECT * FROM unit_records WHERE label = $1 OR serial_number = $1 OR unit = $1 LIMIT 1000),"
        " keys AS (SELECT DISTINCT unit FROM matched WHERE unit <> '' LIMIT " + kUnitsPerSearch + "),"
        " found AS (SELECT r.* FROM unit_records r WHERE r.unit IN (SELECT unit FROM keys)"
        "  UNION ALL SELECT * FROM matched WHERE unit = '')"
        " SELECT " + kUnitKey + ", label, serial_number, attempt, " + isoText("finished_at") + ", "
        + isoText("started_at") + ", station, shift::text, operator, work_order, firmware, sha256,"
          " catalogue_serial, name, result, reason, verified, seconds, wait_seconds, transfer_seconds"
          " FROM found ORDER BY 1, attempt, finished_at";
    const auto rows = reader.read(sql, {searched.toStdString()}, problem);
    if (!rows)
        return std::nullopt;
    Json answer{{"query", searched.toStdString()}, {"units", Json::array()}};
    for (const Row &row : *rows) {
        Json &units = answer["units"];
        // Rows of one unit stand together because the statement sorts by the key first, so
        // comparing with the last entry is enough; without that order a unit would be listed
        // several times.
        if (units.empty() || units.back()["unit"] != *row[0])
            units.push_back(Json{{"unit", *row[0]}, {"label", ""}, {"serial_number", ""}, {"attempts", Json::array()}});
        // Taken only after the push_back, which may move the array's elements and leave an earlier
        // reference dangling.
        Json &unit = units.back();
        // The latest label and serial the unit had.
        if (row[1] && !row[1]->empty())
            unit["label"] = *row[1];
        // Rows come in attempt order, so a later serial replaces an earlier one while an empty one
        // leaves it: S1, empty, S2 end as S2.
        if (row[2] && !row[2]->empty())
            unit["serial_number"] = *row[2];
        // Keeps the label and serial of this attempt, which may differ from those shown for the
        // unit.
        unit["attempts"].push_back(Json{{"attempt", integer(row[3])},
                                        {"finished_at", text(row[4])},
                                        {"started_at", text(row[5])},
                                        {"station", text(row[6])},
                                        {"shift", text(row[7])},
                                        {"operator", text(row[8])},
                                        {"work_order", text(row[9])},
                                        {"firmware", text(row[10])},
                                        {"sha256", text(row[11])},
                                        {"catalogue_serial", integer(row[12])},
                                        {"name", text(row[13])},
                                        {"result", text(row[14])},
                                        {"reason", text(row[15])},
                                        {"verified", text(row[16])},
                                        {"seconds", decimal(row[17])},
                                        {"wait_seconds", decimal(row[18])},
                                        {"transfer_seconds", decimal(row[19])},
                                        {"label", text(row[1])},
                                        {"serial_number", text(row[2])}});
    }
    return answer;
}

// The span's outcomes choose the units, and a lookup by finish time and key then fetches the
// details of each last attempt. The key expression written out with r. must stay equal to
// kUnitKey, or units without a name would find no row. LIMIT 1 keeps a unit on one line when two
// of its attempts finished at the same moment.
std::optional<Json> readFailedUnits(RecordsReader &reader, const TimeSpan &span, QString *problem)
{
    // Only the units shown are read whole, each by its last attempt's time.
    const std::string sql = "WITH " + kUnits + ", shown AS (SELECT unit, last_at, attempts FROM units WHERE NOT passed"
                            " ORDER BY last_at DESC LIMIT " + kFailedUnitsShown + ")"
                            " SELECT shown.unit, last.label, last.serial_number, last.station, last.result, "
                            + isoText("shown.last_at") + ", shown.attempts FROM shown CROSS JOIN LATERAL"
                            " (SELECT label, serial_number, station, result FROM unit_records r"
                            "  WHERE r.finished_at = shown.last_at AND r.result <> " + kStopped
                            + " AND (CASE WHEN r.unit = '' THEN r.id::text ELSE r.unit END) = shown.unit LIMIT 1) last"
                            " ORDER BY shown.last_at DESC";
    const auto rows = reader.read(sql, spanParameters(span), problem);
    if (!rows)
        return std::nullopt;
    Json answer = spanOf(span);
    answer["units"] = Json::array();
    for (const Row &row : *rows)
        answer["units"].push_back(Json{{"unit", text(row[0])},
                                       {"label", text(row[1])},
                                       {"serial_number", text(row[2])},
                                       {"station", text(row[3])},
                                       {"result", text(row[4])},
                                       {"finished_at", text(row[5])},
                                       {"attempts", number(row[6])}});
    return answer;
}

// Applies only the span, so stopped attempts are exported as well, unlike in the figures. The
// limit is one above the maximum: 100001 rows tell the caller that the span is too long without a
// separate count, so it must check the size before using the rows. Sorting by id after the time
// gives a fixed order to records that finished together.
std::optional<Rows> readReportRows(RecordsReader &reader, const TimeSpan &span, QString *problem)
{
    // The CSV writer finds these columns by position, so the list must keep the order of its
    // Column enumeration.
    const std::string sql = "SELECT " + epochMilliseconds("finished_at") + ", port, serial_number, firmware, sha256,"
                            " result, seconds, accepted, refused, type, verified, name, manufacturer, product, location,"
                            " label, attempt, unit, wait_seconds, transfer_seconds, shift, "
                            + epochMilliseconds("started_at") + ", operator, work_order FROM unit_records WHERE "
                            + kSpanCondition
                            + " ORDER BY finished_at, id LIMIT " + std::to_string(kMostReportRows + 1);
    return reader.read(sql, spanParameters(span), problem);
}
