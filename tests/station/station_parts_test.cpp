/*
 * Checks three parts of the station without a window: the queue of labels, the CSV report of a
 * shift and the status text of a slot. Each test builds its objects from fixed values and compares
 * the results with literals. The report test moves the working folder to a temporary one because
 * report paths are relative. Its steps build on one another: the file made by the first appends is
 * the one renamed and added to later.
 */
#include "line/shift.h"
#include "station/label_queue.h"
#include "station/run_report.h"
#include "station/slot_text.h"
#include "support/csv_columns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

UnitRecordRow attemptAt(const QString &port)
{
    UnitRecordRow record = newUnitRecordRow();
    record.port = port;
    record.result = kResultPassed;
    return record;
}

}  // namespace

Q_DECLARE_METATYPE(SlotPhase)

class StationPartsTest : public QObject {
    Q_OBJECT
private slots:
    void labelQueue_eachLabelOnce_oldestFirst_givenBackToTheFront();
    void runReport_namedAfterTheShift_headerOnce_renamedWithItsRows();
    void slotText_data();
    void slotText();
};

void StationPartsTest::labelQueue_eachLabelOnce_oldestFirst_givenBackToTheFront()
{
    LabelQueue queue;
    QVERIFY(queue.add(QStringLiteral("A")));
    QVERIFY(queue.add(QStringLiteral("B")));
    QVERIFY(!queue.add(QStringLiteral("A")));
    QVERIFY(queue.add(QStringLiteral("C")));
    // Removes C, at index 2 of A, B, C. The same index is then past the end and refused, as is -1,
    // which leaves A and B in place.
    QVERIFY(queue.remove(2));
    QVERIFY(!queue.remove(2));
    QVERIFY(!queue.remove(-1));
    QCOMPARE(queue.takeFirst(), QStringLiteral("A"));
    // The adapter that took it went before its run: it is the next one given.
    queue.prepend(QStringLiteral("A"));
    QCOMPARE(queue.labels(), QStringList({"A", "B"}));
    QCOMPARE(queue.takeFirst(), QStringLiteral("A"));
    QCOMPARE(queue.takeFirst(), QStringLiteral("B"));
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.takeFirst(), QString());
}

void StationPartsTest::runReport_namedAfterTheShift_headerOnce_renamedWithItsRows()
{
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    Shift shift = startShift(QStringLiteral("st-1"));
    // A fixed start makes the file name predictable: 07:00:00 on 1 March 2026 becomes
    // `20260301-070000`.
    shift.startedAt = QDateTime(QDate(2026, 3, 1), QTime(7, 0));
    RunReport report(shift);
    QCOMPARE(report.path(), QStringLiteral("reports/station-20260301-070000.csv"));
    // Nothing on disk before the first attempt; a copy is a header alone.
    QVERIFY(!QFile::exists(report.path()));
    QCOMPARE(report.copyTo(QStringLiteral("copy.csv")), QString());
    QCOMPARE(csvRows(fileContent(QStringLiteral("copy.csv"))).size(), 0);
    QVERIFY(fileContent(QStringLiteral("copy.csv")).startsWith("time,port,"));

    QCOMPARE(report.append(attemptAt(QStringLiteral("COM5"))), QString());
    QCOMPARE(report.append(attemptAt(QStringLiteral("COM6"))), QString());
    // The operator and the work order come after the first rows, as typed or scanned.
    shift.operatorName = QStringLiteral("Иванова А.");
    shift.workOrder = QStringLiteral("WO/17 ../x");
    const QString before = report.path();
    QCOMPARE(report.rename(shift), QString());
    // Spaces and slashes become `_` while letters, digits and dots stay: `WO/17 ../x` gives
    // `WO_17_.._x`, so the scanned `../` adds no folder level.
    QCOMPARE(report.path(), QStringLiteral("reports/station-20260301-070000-Иванова_А.-WO_17_.._x.csv"));
    QVERIFY(!QFile::exists(before));
    QCOMPARE(report.append(attemptAt(QStringLiteral("COM7"))), QString());
    const QList<CsvRow> rows = csvRows(fileContent(report.path()));
    // COM5 and COM6 moved with the file and COM7 was added to it: the rename neither lost rows nor
    // began a new file.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[2].value(QStringLiteral("port")), QStringLiteral("COM7"));

    // A second shift started within the same second has a file of its own.
    shift.operatorName.clear();
    shift.workOrder.clear();
    RunReport first(shift);
    // This append puts the first report on disk, under a name that the rename above had freed.
    // With that name taken, the next report of the same start time gets `-2`.
    QCOMPARE(first.append(attemptAt(QStringLiteral("COM5"))), QString());
    QCOMPARE(RunReport(shift).path(), QStringLiteral("reports/station-20260301-070000-2.csv"));
}

void StationPartsTest::slotText_data()
{
    QTest::addColumn<SlotPhase>("phase");
    QTest::addColumn<int>("secondsIn");
    QTest::addColumn<QString>("text");
    QTest::newRow("waiting counts the minute down") << SlotPhase::Waiting << 15 << QStringLiteral("Ожидание включения: 45 с");
    // 60 - 75 would be -15; the countdown stops at 0.
    QTest::newRow("waiting past the minute") << SlotPhase::Waiting << 75 << QStringLiteral("Ожидание включения: 0 с");
    // 2048 of 8192 bytes is 25%. 2048 bytes in 2 s is 1024 bytes a second, shown as 1.0 КБ/с, and
    // the remaining 6144 bytes need 6 s more.
    QTest::newRow("writing: percent, speed, time left")
        << SlotPhase::Writing << 2 << QStringLiteral("Запись 25% · 1.0 КБ/с · осталось 6 с");
    QTest::newRow("verifying") << SlotPhase::Verifying << 2 << QStringLiteral("Проверка 25%");
    QTest::newRow("waiting for the image") << SlotPhase::WaitingForImage << 2 << QStringLiteral("Ждёт прошивку");
    QTest::newRow("waiting for a label") << SlotPhase::WaitingForLabel << 2 << QStringLiteral("Ждёт серийный номер");
    QTest::newRow("stopped") << SlotPhase::Stopped << 2 << QStringLiteral("Остановлено");
}

void StationPartsTest::slotText()
{
    QFETCH(SlotPhase, phase);
    QFETCH(int, secondsIn);
    QFETCH(QString, text);
    SlotState slot;
    slot.phase = phase;
    slot.totalBytes = 8192;
    slot.bytesDone = 2048;
    // One instant serves both as the base of `phaseSince` and as the time passed in, so the
    // elapsed time is exactly `secondsIn`, however slow the test.
    const Clock::Instant now = systemClock().now();
    slot.phaseSince = now - std::chrono::seconds(secondsIn);
    QCOMPARE(slotStatusText(slot, now), text);
}

QTEST_GUILESS_MAIN(StationPartsTest)
#include "station_parts_test.moc"
