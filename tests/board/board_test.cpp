/*
 * Checks the board's JSON and CSV answers end to end: a test inserts attempts with known outcomes
 * through BoardFixture, asks over HTTP and compares the figures. One database serves the whole
 * class and is not emptied between tests, so those that insert rows keep to stations, days or
 * units of their own, and a new test has to do the same. Most rows lie at fixed past dates,
 * whereas the test of quiet stations works relative to now. The role test goes past HTTP and
 * queries through the board's reader directly.
 */
#include "board/board_queries.h"
#include "board_fixture.h"
#include "line/record_csv.h"
#include "support/csv_columns.h"

#include <QTest>

namespace {

// Fixed times in the past, so that a span of the test holds exactly its own rows.
const QString kHour = QStringLiteral("'2026-03-02 10:00:00+00'::timestamptz");
// The UTC day that holds kHour: at(0) is 10:00, and anything up to at(839), which is 23:59, still
// falls inside.
const std::string kSpan = "from=2026-03-02T00:00:00Z&to=2026-03-03T00:00:00Z";

// Gives an SQL expression, not a time, because insert() places finishedAt in the statement
// unquoted. at(61) means 11:01 UTC.
QString at(int minutes)
{
    return QStringLiteral("%1 + interval '%2 minutes'").arg(kHour).arg(minutes);
}

// The station goes into the query as it stands, so a name with reserved characters must arrive
// already percent-encoded, as badRequests_areRefused() does it.
std::string spanAt(const QString &station)
{
    return kSpan + "&station=" + station.toStdString();
}

}  // namespace

class BoardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unitYields_data();
    void unitYields();
    void summary_aUnitTriedAtTwoStations_isOneUnitOverall();
    void hourly_countsAUnitInTheHourOfItsLastAttempt();
    void reasons_largestFirst_withCumulativeShares();
    void stations_quietOnlyWhenSilentDuringARecentShift();
    void units_foundByLabelSerialOrKey_withEveryAttempt();
    void export_writesTheReportsColumns_andDefusesFormulas();
    void export_ofMoreRowsThanItHolds_isRefused();
    void badRequests_areRefused();
    void boardRole_cannotWrite();

private:
    BoardFixture board_;
};

void BoardTest::initTestCase()
{
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed");
    QVERIFY2(board_.start(), qPrintable(board_.problem()));
}

void BoardTest::unitYields_data()
{
    // The figures are for the unit under test alone; unitYields() adds its companion. A stopped
    // attempt counts for nothing: "fail then stopped" has one attempt, "stopped then pass" is
    // still a first pass, and "stopped only" is no unit at all.
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("passedFirst");
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("attempts");
    QTest::newRow("pass") << QStringList{"passed"} << 1 << 1 << 1 << 1;
    QTest::newRow("fail then pass") << QStringList{"differs", "passed"} << 1 << 0 << 1 << 2;
    QTest::newRow("fail then stopped") << QStringList{"differs", "stopped"} << 1 << 0 << 0 << 1;
    QTest::newRow("stopped only") << QStringList{"stopped"} << 0 << 0 << 0 << 0;
    QTest::newRow("fail, fail") << QStringList{"no answer", "differs"} << 1 << 0 << 0 << 2;
    QTest::newRow("stopped then pass") << QStringList{"stopped", "passed"} << 1 << 1 << 1 << 1;
}

void BoardTest::unitYields()
{
    QFETCH(QStringList, results);
    QFETCH(int, units);
    QFETCH(int, passedFirst);
    QFETCH(int, passed);
    QFETCH(int, attempts);
    // Each data row gets a station named after its tag, "fail then pass" becoming
    // yield-fail-then-pass, so rows never count one another's units and the URL holds no space.
    const QString station = QStringLiteral("yield-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    // One unit with these attempts, beside a unit that passed, which every row shares.
    for (int index = 0; index < results.size(); ++index)
        board_.insert({station, station + "-unit", index + 1, results[index], at(index)});
    board_.insert({station, station + "-other", 1, QStringLiteral("passed"), at(30)});

    const auto summary = board_.getJson("/api/summary?" + spanAt(station));
    const auto &overall = summary["overall"];
    QCOMPARE(overall["units"].get<int>(), units + 1);
    QCOMPARE(overall["passed_first"].get<int>(), passedFirst + 1);
    QCOMPARE(overall["passed"].get<int>(), passed + 1);
    // The companion passed, so it adds one to units and to passed and cancels out here.
    QCOMPARE(overall["failed"].get<int>(), units - passed);
    QCOMPARE(overall["attempts"].get<int>(), attempts + 1);
    // The companion also keeps the divisor above zero: "stopped only" gives 1/1. "fail then pass"
    // gives 1/2 at first pass and 2/2 in the end.
    QCOMPARE(overall["first_pass_yield"].get<double>(), double(passedFirst + 1) / (units + 1));
    QCOMPARE(overall["final_yield"].get<double>(), double(passed + 1) / (units + 1));
    QCOMPARE(summary["stations"].size(), std::size_t(1));
    QCOMPARE(summary["stations"][0]["units"].get<int>(), units + 1);
}

void BoardTest::summary_aUnitTriedAtTwoStations_isOneUnitOverall()
{
    // A day of its own, so that the summary of every station holds these rows alone.
    const QString day = QStringLiteral("'2026-03-05 08:00:00+00'::timestamptz");
    board_.insert({"two-a", "moved", 1, "differs", day});
    board_.insert({"two-b", "moved", 2, "passed", day + " + interval '5 minutes'"});
    board_.insert({"two-b", "stayed", 1, "passed", day + " + interval '6 minutes'"});

    const auto summary = board_.getJson("/api/summary?from=2026-03-05T00:00:00Z&to=2026-03-06T00:00:00Z");
    // Over all stations, "moved" is one unit that failed first and passed second, and "stayed"
    // passed at once: two units, one first pass, two passed, three attempts.
    QCOMPARE(summary["overall"]["units"].get<int>(), 2);
    QCOMPARE(summary["overall"]["passed_first"].get<int>(), 1);
    QCOMPARE(summary["overall"]["passed"].get<int>(), 2);
    QCOMPARE(summary["overall"]["attempts"].get<int>(), 3);
    const auto &stations = summary["stations"];
    // Each station counts the units it tried itself, so the stations' units add up to 3 against 2
    // overall.
    QCOMPARE(stations.size(), std::size_t(2));
    QCOMPARE(stations[0]["station"].get<std::string>(), std::string("two-a"));
    QCOMPARE(stations[0]["units"].get<int>(), 1);
    QCOMPARE(stations[0]["failed"].get<int>(), 1);
    QCOMPARE(stations[1]["units"].get<int>(), 2);
    // Within two-b the first attempt at "moved" passed, so it counts as a first pass there,
    // although its attempt number is 2.
    QCOMPARE(stations[1]["passed_first"].get<int>(), 2);
}

void BoardTest::hourly_countsAUnitInTheHourOfItsLastAttempt()
{
    const QString station = QStringLiteral("hourly");
    // The unit fails at 10:59 and passes at 11:01, so its two attempts lie on either side of an
    // hour's boundary.
    board_.insert({station, "hourly-a", 1, "differs", at(59)});
    board_.insert({station, "hourly-a", 2, "passed", at(61)});
    board_.insert({station, "hourly-b", 1, "passed", at(30)});
    board_.insert({station, "hourly-c", 1, "refused", at(10)});

    const auto hourly = board_.getJson("/api/hourly?" + spanAt(station));
    const auto &hours = hourly["hours"];
    QCOMPARE(hours.size(), std::size_t(2));
    QCOMPARE(hours[0]["hour"].get<std::string>(), std::string("2026-03-02T10:00:00.000Z"));
    // Only hourly-b and hourly-c belong here; the failure at 10:59 has gone with its unit to the
    // next hour.
    QCOMPARE(hours[0]["units"].get<int>(), 2);
    QCOMPARE(hours[0]["passed"].get<int>(), 1);
    QCOMPARE(hours[0]["attempts"].get<int>(), 2);
    QCOMPARE(hours[1]["hour"].get<std::string>(), std::string("2026-03-02T11:00:00.000Z"));
    QCOMPARE(hours[1]["units"].get<int>(), 1);
    QCOMPARE(hours[1]["passed_first"].get<int>(), 0);
    QCOMPARE(hours[1]["passed"].get<int>(), 1);
    // Both attempts of hourly-a count in the hour of the last one, including the one made before
    // 11:00.
    QCOMPARE(hours[1]["attempts"].get<int>(), 2);
    // Has to agree with the 12 that BoardFixture puts into BoardSettings.
    QCOMPARE(hourly["target_per_hour"].get<int>(), 12);
}

void BoardTest::reasons_largestFirst_withCumulativeShares()
{
    const QString station = QStringLiteral("reasons");
    const QStringList results{"refused", "differs", "no answer", "differs", "passed", "stopped", "refused", "differs"};
    for (int index = 0; index < results.size(); ++index)
        board_.insert({station, QStringLiteral("reasons-%1").arg(index), 1, results[index], at(index)});

    const auto reasons = board_.getJson("/api/reasons?" + spanAt(station));
    // Eight attempts less the passed one and the stopped one leave six failed; these six are the
    // base of every share below.
    QCOMPARE(reasons["failed_attempts"].get<int>(), 6);
    const auto &list = reasons["reasons"];
    QCOMPARE(list.size(), std::size_t(3));
    // Each cumulative share adds the reasons before it: 3/6, then (3 + 2)/6, then (3 + 2 + 1)/6,
    // which is 1.
    const std::vector<std::tuple<std::string, int, double>> expected{
        {"differs", 3, 3.0 / 6}, {"refused", 2, 5.0 / 6}, {"no answer", 1, 1.0}};
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto &[reason, count, cumulative] = expected[index];
        QCOMPARE(list[index]["reason"].get<std::string>(), reason);
        QCOMPARE(list[index]["attempts"].get<int>(), count);
        // QCOMPARE compares doubles with a small tolerance, so the two divisions need not agree to
        // the last bit.
        QCOMPARE(list[index]["share"].get<double>(), count / 6.0);
        QCOMPARE(list[index]["cumulative_share"].get<double>(), cumulative);
    }
}

void BoardTest::stations_quietOnlyWhenSilentDuringARecentShift()
{
    // The single quotes are part of the value, since insert() leaves the shift bare for the sake
    // of NULL.
    const QString recentShift = QStringLiteral("'6b1f0c6e-0000-4000-8000-000000000001'");
    const QString oldShift = QStringLiteral("'6b1f0c6e-0000-4000-8000-000000000002'");
    const QString busyShift = QStringLiteral("'6b1f0c6e-0000-4000-8000-000000000003'");
    // Three cases: z-silent last reported 29 minutes ago in a shift begun 2 hours ago, z-busy
    // reported a minute ago, and z-yesterday has been silent for 19 hours in a shift begun 20
    // hours ago. Only the first may be quiet, so the limit for silence must lie between 1 and 29
    // minutes.
    board_.insert({"z-silent", "silent-1", 1, "passed", "now() - interval '90 minutes'", "", "", recentShift,
                   "now() - interval '2 hours'"});
    board_.insert({"z-silent", "silent-2", 1, "differs", "now() - interval '30 minutes'", "", "", recentShift});
    board_.insert({"z-silent", "silent-2", 2, "passed", "now() - interval '29 minutes'", "", "", recentShift});
    board_.insert({"z-busy", "busy-1", 1, "passed", "now() - interval '1 minute'", "", "", busyShift,
                   "now() - interval '3 hours'"});
    board_.insert({"z-yesterday", "old-1", 1, "passed", "now() - interval '19 hours'", "", "", oldShift,
                   "now() - interval '20 hours'"});

    const auto answer = board_.getJson("/api/stations");
    // This request names no span or station, so other tests' stations may be in the answer too; a
    // map finds the three by name, whatever their order.
    std::map<std::string, nlohmann::json> stations;
    for (const auto &station : answer["stations"])
        stations[station["station"].get<std::string>()] = station;
    // Checked before the lookup, because operator[] would quietly add a null entry for a station
    // that is not there.
    QVERIFY(stations.count("z-silent"));
    const auto &silent = stations["z-silent"];
    QCOMPARE(silent["quiet"].get<bool>(), true);
    QCOMPARE(silent["shift"]["operator"].get<std::string>(), std::string("Ivanova"));
    QCOMPARE(silent["shift"]["work_order"].get<std::string>(), std::string("WO-17"));
    QCOMPARE(silent["shift"]["units"].get<int>(), 2);
    // silent-1 passed at once and silent-2 at its second attempt: one first pass of two, yet a
    // final yield of 2/2.
    QCOMPARE(silent["shift"]["passed_first"].get<int>(), 1);
    QCOMPARE(silent["shift"]["final_yield"].get<double>(), 1.0);
    // Only the first row of this shift carries a start, so the answer must find it there although
    // later rows hold NULL.
    QVERIFY(!silent["shift"]["started_at"].is_null());
    QCOMPARE(stations["z-busy"]["quiet"].get<bool>(), false);
    QCOMPARE(stations["z-yesterday"]["quiet"].get<bool>(), false);
}

void BoardTest::units_foundByLabelSerialOrKey_withEveryAttempt()
{
    // The label was scanned only for the second attempt; the unit key ties both.
    board_.insert({"search", "usb:SN-77", 1, "differs", at(0), "", "SN-77"});
    board_.insert({"search", "usb:SN-77", 2, "passed", at(5), "L-77", "SN-77"});
    // A near neighbour of SN-77, which has to stay out of all three answers.
    board_.insert({"search", "usb:SN-78", 1, "passed", at(6), "L-78", "SN-78"});
    for (const std::string searched : {"L-77", "SN-77", "usb:SN-77"}) {
        // The encoding matters for the key, whose colon becomes %3A.
        const auto answer = board_.getJson("/api/units?q=" + urlEncoded(searched));
        QCOMPARE(answer["units"].size(), std::size_t(1));
        const auto &unit = answer["units"][0];
        QCOMPARE(unit["unit"].get<std::string>(), std::string("usb:SN-77"));
        QCOMPARE(unit["label"].get<std::string>(), std::string("L-77"));
        QCOMPARE(unit["attempts"].size(), std::size_t(2));
        // Attempts come in the order they were made, the failed one first, even when the search
        // matches a label that only the second one has.
        QCOMPARE(unit["attempts"][0]["result"].get<std::string>(), std::string("differs"));
        QCOMPARE(unit["attempts"][1]["result"].get<std::string>(), std::string("passed"));
        QCOMPARE(unit["attempts"][1]["operator"].get<std::string>(), std::string("Ivanova"));
        QCOMPARE(unit["attempts"][1]["wait_seconds"].get<double>(), 1.5);
    }
    // A search that finds nothing is an empty list, not an error; only an empty search text is
    // refused.
    QCOMPARE(board_.getJson("/api/units?q=nothing-like-it")["units"].size(), std::size_t(0));
}

void BoardTest::export_writesTheReportsColumns_andDefusesFormulas()
{
    // A spreadsheet would run a cell that begins with '=', so the report must put an apostrophe
    // before it. The comma in the serial number checks that the field is quoted.
    board_.insert({"export", "export-1", 1, "passed", at(0), "=HYPERLINK(\"x\")", "SN,1"});
    board_.insert({"export", "export-2", 1, "differs", at(1), "\n @SUM(A1)", "plain"});
    int status = 0;
    const std::string csv = board_.get("/api/export.csv?" + spanAt(QStringLiteral("export")), &status);
    QCOMPARE(status, 200);
    // The stations' own report, written by the same writer.
    QVERIFY(csv.rfind(unitReportHeader().toStdString(), 0) == 0);
    const QList<CsvRow> rows = csvRows(QByteArray::fromStdString(csv));
    QCOMPARE(rows.size(), 2);
    // The stations' form of a time: local, with the offset from UTC.
    const QDateTime local = QDateTime::fromString(QStringLiteral("2026-03-02T10:00:00Z"), Qt::ISODate).toLocalTime();
    // Qt leaves the offset out of the ISO form of a local time, hence the conversion with
    // toOffsetFromUtc(). The 7.5, 1.5 and 6.0 seconds that insert() stores must come out with
    // three decimals.
    const CsvRow expected{{"time", local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate)},
                          {"serial number", "SN,1"},
                          {"firmware", "ccs-gbt 2.1"},
                          {"result", "passed"},
                          {"seconds", "7.500"},
                          {"type", "ccs->gbt"},
                          {"name", "'=HYPERLINK(\"x\")"},
                          {"attempt", "1"},
                          {"unit", "export-1"},
                          {"wait", "1.500"},
                          {"transfer", "6.000"}};
    // Only the columns listed above are compared, so a further column in the report does not break
    // this test.
    for (auto column = expected.cbegin(); column != expected.cend(); ++column)
        QCOMPARE(rows[0].value(column.key()), column.value());
    // A line break never reaches the file raw, so nothing behind it can start a formula.
    QCOMPARE(rows[1].value(QStringLiteral("name")), QStringLiteral("\\x0a @SUM(A1)"));
}

void BoardTest::export_ofMoreRowsThanItHolds_isRefused()
{
    // One statement makes one row more than the report may hold, which insert() could do only row
    // by row. No unit is given, yet the summary below has to count each row as a unit of its own.
    board_.postgres().query(QStringLiteral(
        "INSERT INTO unit_records (id, station, program, version, finished_at, seconds, port, serial_number,"
        " manufacturer, product, location, label, type, firmware, sha256, result, reason, verified, name, accepted,"
        " refused) SELECT gen_random_uuid(), 'many', 'p', 'v', '2026-04-01 10:00:00+00'::timestamptz + g * interval"
        " '1 second', 1, '', '', '', '', '', '', '', '', '', 'passed', '', '', '', 0, 0"
        " FROM generate_series(1, %1) g").arg(kMostReportRows + 1));
    // The rows lie a second apart from 10:00 on the first day, and the span leaves them 38 hours,
    // about 136,800 seconds. A much larger kMostReportRows would need a longer span.
    const std::string day = "from=2026-04-01T00:00:00Z&to=2026-04-03T00:00:00Z&station=many";
    int status = 0;
    board_.get("/api/export.csv?" + day, &status);
    // The refusal is a status of its own, so a report cut short can never pass for a whole one.
    QCOMPARE(status, 413);
    // The figures of the same span are the database's work and answer as ever.
    QCOMPARE(board_.getJson("/api/summary?" + day)["overall"]["units"].get<std::size_t>(), kMostReportRows + 1);
}

void BoardTest::badRequests_areRefused()
{
    int status = 0;
    // Three kinds of bad input follow: a time that cannot be read, a span that ends before it
    // begins and an empty search.
    board_.get("/api/summary?from=yesterday", &status);
    QCOMPARE(status, 400);
    board_.get("/api/hourly?from=2026-03-03T00:00:00Z&to=2026-03-02T00:00:00Z", &status);
    QCOMPARE(status, 400);
    board_.get("/api/units?q=", &status);
    QCOMPARE(status, 400);
    // A value is a parameter, never a part of the statement.
    const auto answer = board_.getJson("/api/summary?" + spanAt(QStringLiteral("x'%20OR%20'1'='1")));
    // Decoded, the station reads x' OR '1'='1, a name that no row has. Spliced into the SQL it
    // would have matched other stations' rows of that day, and the count would not be 0.
    QCOMPARE(answer["overall"]["units"].get<int>(), 0);
}

void BoardTest::boardRole_cannotWrite()
{
    QString problem;
    // Shows first that the role can read at all, so that the refusal below cannot come from a
    // broken connection.
    QVERIFY(board_.reader().read("SELECT count(*) FROM unit_records", {}, &problem));
    const auto privilege = board_.reader().read("SELECT has_table_privilege('unit_records', 'INSERT')", {}, &problem);
    QVERIFY(privilege);
    // PostgreSQL writes false as "f" in text form.
    QCOMPARE(privilege->at(0).at(0).value_or(""), std::string("f"));
    const auto inserted = board_.reader().read(
        "INSERT INTO unit_records (id, station, program, version, finished_at, seconds, port, serial_number, "
        "manufacturer, product, location, label, type, firmware, sha256, result, reason, verified, name, accepted, "
        "refused) VALUES (gen_random_uuid(), 'w', 'p', 'v', now(), 1, '', '', '', '', '', '', '', '', '', 'passed', "
        "'', '', '', 0, 0)",
        {}, &problem);
    QVERIFY(!inserted);
    QVERIFY2(!problem.isEmpty(), "no reason given");
    // Counted over the fixture's own connection, so the result does not rest on what the board's
    // reader reported.
    QCOMPARE(board_.postgres().query(QStringLiteral("SELECT count(*) FROM unit_records WHERE station = 'w'"))[0][0],
             QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(BoardTest)
#include "board_test.moc"
