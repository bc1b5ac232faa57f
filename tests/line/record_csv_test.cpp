/*
 * Checks how a finished attempt turns into a flat record and how that record is written as CSV.
 * One test sends awkward text through the firmware cell and compares the raw bytes of the report
 * line. The other builds a row from a fixed attempt, a shift and a context, checks the row's own
 * values, then writes the row as CSV and reads it back by column name.
 */
#include "line/line_record.h"
#include "line/record_csv.h"
#include "support/csv_columns.h"

#include <QTest>
#include <QTimeZone>

namespace {

FinishedAttempt differingVerification()
{
    FinishedAttempt attempt;
    attempt.details = {QStringLiteral("A10K3Z7Q"), QStringLiteral("Maker"), QStringLiteral("USB UART"),
                       QStringLiteral("1-1.2")};
    attempt.label = QStringLiteral("SN-7");
    attempt.unit = QStringLiteral("SN-7");
    attempt.attempt = 3;
    attempt.operation = Operation::Verify;
    attempt.report.port = QStringLiteral("/dev/ttyUSB3");
    attempt.report.bytes = 2000;
    attempt.report.sha256 = "ab12";
    attempt.report.accepted = 4;
    attempt.report.finishCode = 1;
    attempt.report.reason = FinishReason::Differs;
    attempt.verified = kVerifiedFailed;
    attempt.accepted = 250;
    attempt.refused = 2;
    attempt.finishedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 10), Qt::UTC);
    attempt.waitSeconds = 1.5;
    // 1.5 + 8.5004 is 10.0004 s, while the row is expected to hold 10.0, so an unrounded sum would
    // show. Counted back from 09:30:10, the rounded 10 s put the start at exactly 09:30:00.
    attempt.transferSeconds = 8.5004;
    return attempt;
}

}  // namespace

class RecordCsvTest : public QObject {
    Q_OBJECT
private slots:
    void cellsThatNeedIt_areQuoted_data();
    void cellsThatNeedIt_areQuoted();
    void oneRecord_givesTheRowAndTheReportLine();
};

void RecordCsvTest::cellsThatNeedIt_areQuoted_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("space") << QStringLiteral("v2.3 beta") << QByteArray("v2.3 beta");
    QTest::newRow("comma") << QStringLiteral("v2,3") << QByteArray("\"v2,3\"");
    // Inner quotes are doubled and the cell is wrapped in quotes, so the value ends in three: two
    // for its own last quote and one that closes the cell.
    QTest::newRow("quote") << QStringLiteral("v\"2\"") << QByteArray("\"v\"\"2\"\"\"");
    // Control characters come out as a visible escape of four characters, which keeps a record on
    // one physical line. The escaped text then needs no quotes.
    QTest::newRow("line break") << QStringLiteral("v2\n3") << QByteArray("v2\\x0a3");
    QTest::newRow("carriage return inside") << QStringLiteral("v2\r3") << QByteArray("v2\\x0d3");
    // A spreadsheet would run these as formulas.
    QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"x\")") << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
    // A leading apostrophe makes the cell plain text. The cell is quoted as well, although +1
    // holds no comma or quote.
    QTest::newRow("plus") << QStringLiteral("+1") << QByteArray("\"'+1\"");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    // A leading tab or carriage return is guarded like a sign. The apostrophe goes in front of the
    // escape, not in front of the raw character.
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("\"'\\x09=1\"");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\\x0d=1\"");
    // Only the first character decides: a minus or equals sign further in leaves the cell as it
    // is.
    QTest::newRow("sign inside") << QStringLiteral("v2-rc=1") << QByteArray("v2-rc=1");
}

void RecordCsvTest::cellsThatNeedIt_areQuoted()
{
    QFETCH(QString, firmware);
    QFETCH(QByteArray, field);
    UnitRecordRow record;
    record.port = QStringLiteral("COM5");
    record.firmware = firmware;
    const QByteArray line = unitReportLine(record);
    // With only port and firmware set, the line begins with an empty cell, the port and another
    // empty cell. Stray quotes around a plain value would sit in this prefix and fail the
    // comparison, and so would a line in which the expected bytes are not found at all.
    QCOMPARE(line.left(line.indexOf(field)), QByteArray(",COM5,,"));
    // The next cell is empty too, so two commas must follow directly; anything left over from the
    // firmware cell would stand before them.
    QVERIFY(line.mid(line.indexOf(field) + field.size()).startsWith(",,"));
}

void RecordCsvTest::oneRecord_givesTheRowAndTheReportLine()
{
    Shift shift = startShift(QStringLiteral("line2-st3"));
    shift.operatorName = QStringLiteral("Иванова");
    // The comma forces quoting, so the work order has to survive both the writer and the parser to
    // compare equal below.
    shift.workOrder = QStringLiteral("WO-7,1");
    const AttemptContext context{QStringLiteral("quelvar-station"), QStringLiteral("4.8"), QStringLiteral("ccs->gbt"),
                                 QStringLiteral("fw 1"), 41};
    const UnitRecordRow row = lineRecord(differingVerification(), shift, context);
    QCOMPARE(row.station, QStringLiteral("line2-st3"));
    QCOMPARE(row.result, QStringLiteral("differs"));
    // Language-free: the window's words are chosen where it shows the reason.
    QCOMPARE(row.reason, QStringLiteral("/dev/ttyUSB3 differs from the image at byte 32"));
    QCOMPARE(row.catalogueSerial, std::optional<quint64>(41));
    QCOMPARE(row.shift, shift.id);
    QCOMPARE(row.seconds, 10.0);
    QCOMPARE(row.startedAt, QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));

    const QList<CsvRow> lines = csvRows(unitReportCsv({row}));
    QCOMPARE(lines.size(), 1);
    const CsvRow &line = lines[0];
    // The cells are parsed rather than compared as text: QDateTime compares instants, so the UTC
    // offset they are written with does not matter.
    QCOMPARE(QDateTime::fromString(line["time"], Qt::ISODate), row.finishedAt);
    QCOMPARE(QDateTime::fromString(line["started"], Qt::ISODate), row.startedAt);
    const QHash<QString, QString> expected{{"port", "/dev/ttyUSB3"},
                                            {"serial number", "A10K3Z7Q"},
                                            {"firmware", "fw 1"},
                                            {"sha256", "ab12"},
                                            {"result", "differs"},
                                            {"seconds", "10.000"},
                                            {"accepted", "250"},
                                            {"refused", "2"},
                                            {"type", "ccs->gbt"},
                                            {"verified", "failed"},
                                            {"name", ""},
                                            {"manufacturer", "Maker"},
                                            {"product", "USB UART"},
                                            {"location", "1-1.2"},
                                            {"label", "SN-7"},
                                            {"attempt", "3"},
                                            {"unit", "SN-7"},
                                            {"wait", "1.500"},
                                            {"transfer", "8.500"},
                                            {"shift", shift.id.toString(QUuid::WithoutBraces)},
                                            {"operator", "Иванова"},
                                            {"work order", "WO-7,1"}};
    for (auto column = expected.cbegin(); column != expected.cend(); ++column)
        QCOMPARE(line.value(column.key()), column.value());
    // The table names 22 columns; the other two are time and started, checked above. A column
    // added to the CSV without an expectation here changes the count and fails.
    QCOMPARE(line.size(), expected.size() + 2);
}

QTEST_GUILESS_MAIN(RecordCsvTest)
#include "record_csv_test.moc"
