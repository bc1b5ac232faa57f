/*
 * Checks how the units of a shift are counted, numbered and named. countUnits turns each unit's
 * list of attempts into counts and yields, which the table covers case by case. ShiftUnits is then
 * driven through attempts, new shifts and restarts, to show what a new shift clears and what the
 * ledger file carries on.
 */
#include "line/shift_units.h"
#include "line/unit_counters.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// "fail,pass" → its attempts; an empty text is a unit plugged in and not yet tried.
QList<AttemptOutcome> attempts(const QString &sequence)
{
    // Words in the table must be spelt as here, since value() gives a default outcome for an
    // unknown one without complaint.
    static const QHash<QString, AttemptOutcome> outcomes{{"pass", AttemptOutcome::Passed},
                                                          {"fail", AttemptOutcome::Failed},
                                                          {"stopped", AttemptOutcome::Stopped},
                                                          {"running", AttemptOutcome::Running}};
    QList<AttemptOutcome> list;
    // Skipping empty parts makes an empty text an empty list, not one attempt with an empty name.
    for (const QString &word : sequence.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << outcomes.value(word);
    return list;
}

}  // namespace

class LineUnitsTest : public QObject {
    Q_OBJECT
private slots:
    void countersAndYields_data();
    void countersAndYields();
    void attemptNumbers_goOnAcrossShiftsAndRestarts();
    void portKeys_neverRepeat_labelAndSerialKeysDo();
    void shiftCounters_followTheLastAttempt();
};

void LineUnitsTest::countersAndYields_data()
{
    QTest::addColumn<QStringList>("units");
    // Each unit falls into exactly one of the four, by its last attempt; one with no attempt yet
    // is in progress.
    QTest::addColumn<QList<int>>("passedFailedStoppedInProgress");
    // Both yields are percentages of the units with a finished attempt, and -1 when there is no
    // such unit.
    QTest::addColumn<int>("firstPassYield");
    QTest::addColumn<int>("finalYield");
    const auto row = [](const char *name, QStringList units, QList<int> counts, int first, int last) {
        QTest::newRow(name) << units << counts << first << last;
    };
    row("pass", {"pass"}, {1, 0, 0, 0}, 100, 100);
    // The first finished attempt decides the first-pass yield and the last finished one the final
    // yield, hence 0 and 100.
    row("fail, pass", {"fail,pass"}, {1, 0, 0, 0}, 0, 100);
    row("fail, fail, pass", {"fail,fail,pass"}, {1, 0, 0, 0}, 0, 100);
    row("fail", {"fail"}, {0, 1, 0, 0}, 0, 0);
    // A stopped attempt is no failure, and judges nothing: the failure before it still counts.
    row("fail, stopped", {"fail,stopped"}, {0, 0, 1, 0}, 0, 0);
    row("stopped only", {"stopped"}, {0, 0, 1, 0}, -1, -1);
    // The stopped attempt is passed over, so the pass after it still counts as the first.
    row("stopped, pass", {"stopped,pass"}, {1, 0, 0, 0}, 100, 100);
    row("running", {"running"}, {0, 0, 0, 1}, -1, -1);
    row("fail, running", {"fail,running"}, {0, 0, 0, 1}, 0, 0);
    row("plugged in, not yet tried", {""}, {0, 0, 0, 1}, -1, -1);
    // Units without a finished attempt stay out of both yields.
    row("pass beside one running and one stopped", {"pass", "running", "stopped"}, {1, 0, 1, 1}, 100, 100);
    // The second unit is counted as stopped, yet its earlier failure still weighs in: one good
    // unit of two judged gives 50.
    row("retry stopped after a failure", {"pass", "fail,stopped"}, {1, 0, 1, 0}, 50, 50);
    row("retry running after a failure", {"pass", "fail,running"}, {1, 0, 0, 1}, 50, 50);
    // Five of the eight units have a finished attempt. Two of them passed at once, 2 of 5 or 40,
    // and four passed in the end, 4 of 5 or 80.
    row("a shift", {"pass", "pass", "fail,pass", "fail", "fail,fail,pass", "stopped", "running", ""},
        {4, 1, 1, 2}, 40, 80);
}

void LineUnitsTest::countersAndYields()
{
    QFETCH(QStringList, units);
    QFETCH(QList<int>, passedFailedStoppedInProgress);
    QFETCH(int, firstPassYield);
    QFETCH(int, finalYield);
    QList<QList<AttemptOutcome>> list;
    for (const QString &unit : units)
        list << attempts(unit);
    const UnitCounters counters = countUnits(list);
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    QCOMPARE((QList<int>{counters.passed, counters.failed, counters.stopped, counters.inProgress}),
             passedFailedStoppedInProgress);
    QCOMPARE(counters.total(), int(units.size()));
    QCOMPARE(counters.firstPassYield(), firstPassYield);
    QCOMPARE(counters.finalYield(), finalYield);
}

void LineUnitsTest::attemptNumbers_goOnAcrossShiftsAndRestarts()
{
    QTemporaryDir folder;
    // The attempts folder does not exist yet, so it has to be made along with the ledger.
    const QString ledger = folder.filePath(QStringLiteral("attempts/unit-attempts.txt"));
    {
        // The inner block ends this object before the next one opens the same ledger, as a restart
        // of the program would.
        ShiftUnits units(startShift(QStringLiteral("st-1")), ledger);
        QCOMPARE(units.attemptStarted(QStringLiteral("SN-1")), 1);
        QCOMPARE(units.attemptStarted(QStringLiteral("SN-1")), 2);
        units.startNext(startShift(QStringLiteral("st-1")));
        QCOMPARE(units.attemptStarted(QStringLiteral("SN-1")), 3);
        // Any text a scanner sends is a key of its own.
        QCOMPARE(units.attemptStarted(QStringLiteral("SN 2\n%20,é")), 1);
    }
    ShiftUnits restarted(startShift(QStringLiteral("st-1")), ledger);
    // Three attempts were made before the restart, two in the first shift and one in the second,
    // so this is the fourth.
    QCOMPARE(restarted.attemptStarted(QStringLiteral("SN-1")), 4);
    QCOMPARE(restarted.attemptStarted(QStringLiteral("SN 2\n%20,é")), 2);
    // The earlier key begins with the same text followed by a line break. It must not be cut short
    // in the ledger, or this attempt would count on from it.
    QCOMPARE(restarted.attemptStarted(QStringLiteral("SN 2")), 1);
    // A unit known by its port alone is never met again: its retries count within the shift.
    const QString portUnit = restarted.unitKey(QString(), QString(), QStringLiteral("COM5"));
    QCOMPARE(restarted.attemptStarted(portUnit), 1);
    QCOMPARE(restarted.attemptStarted(portUnit), 2);
    // Retried after "Новая смена", it goes on.
    restarted.startNext(startShift(QStringLiteral("st-1")));
    QCOMPARE(restarted.attemptStarted(portUnit), 3);
    // Port keys are counted in memory alone; in the ledger they would pile up without being looked
    // up again.
    QFile file(ledger);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("COM5"));
}

void LineUnitsTest::portKeys_neverRepeat_labelAndSerialKeysDo()
{
    // An empty path: the keys checked here have to be unique without help from a ledger.
    ShiftUnits units(startShift(QStringLiteral("st-1")), QString());
    const QString port = QStringLiteral("/dev/ttyUSB0");
    // The first text given is used as the key, then the second, and the port only when both are
    // empty.
    QCOMPARE(units.unitKey(QStringLiteral("SN-1"), QStringLiteral("A10K"), port), QStringLiteral("SN-1"));
    QCOMPARE(units.unitKey(QString(), QStringLiteral("A10K"), port), QStringLiteral("A10K"));
    QSet<QString> keys;
    // Three plug-ins in each of three shifts on the same port must give nine different keys.
    for (int shift = 0; shift < 3; ++shift) {
        for (int plugIn = 0; plugIn < 3; ++plugIn)
            keys << units.unitKey(QString(), QString(), port);
        units.startNext(startShift(QStringLiteral("st-1")));
    }
    QCOMPARE(keys.size(), 9);
    ShiftUnits restarted(startShift(QStringLiteral("st-1")), QString());
    // A plain count that began again at each start would repeat an earlier key here.
    QVERIFY(!keys.contains(restarted.unitKey(QString(), QString(), port)));
    for (const QString &key : std::as_const(keys))
        QVERIFY2(key.startsWith(port + QLatin1Char('#')), qPrintable(key));
}

// Follows one unit from a failure through a retry to a pass, then shows that a new shift starts
// with no units.
void LineUnitsTest::shiftCounters_followTheLastAttempt()
{
    ShiftUnits units(startShift(QStringLiteral("st-1")), QString());
    units.attemptStarted(QStringLiteral("a"));
    units.attemptEnded(QStringLiteral("a"), AttemptOutcome::Failed);
    units.attemptStarted(QStringLiteral("a"));
    // The argument adds units this object has not been told of: the retry now running and one more
    // make 2.
    QCOMPARE(units.counters(1).inProgress, 2);
    // The retry is still running, but the failure before it already counts as the first result.
    QCOMPARE(units.counters().firstPassYield(), 0);
    units.attemptEnded(QStringLiteral("a"), AttemptOutcome::Passed);
    QVERIFY(units.passed(QStringLiteral("a")));
    QCOMPARE(units.counters().finalYield(), 100);
    units.startNext(startShift(QStringLiteral("st-1")));
    QCOMPARE(units.counters().total(), 0);
    // Whether a unit has passed is asked of the current shift alone, so the same key may be tried
    // afresh.
    QVERIFY(!units.passed(QStringLiteral("a")));
}

QTEST_GUILESS_MAIN(LineUnitsTest)
#include "line_units_test.moc"
