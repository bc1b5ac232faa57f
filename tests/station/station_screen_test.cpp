/*
 * Checks two decisions behind the station screen from tables of inputs: which message the status
 * line shows, and how slots are laid out in the space available. Rows start from the plain value
 * of `status` or `room`, changed inline through `with` where needed, so a row names only what
 * matters to it. The message rows fix which condition wins when several hold. The layout rows fix
 * the columns, the compact form and the slot order, and the expected row count follows from these.
 */
#include "station/slot_grid.h"
#include "station/station_texts.h"
#include "station/status_line.h"

#include <QTest>

using State = StationController::State;
using Step = StationController::Step;
using CatalogueState = StationStatus::Catalogue;

Q_DECLARE_METATYPE(StationStatus)
Q_DECLARE_METATYPE(StatusLine)
Q_DECLARE_METATYPE(SlotGridRoom)
Q_DECLARE_METATYPE(SlotGrid)

namespace {

StationStatus status(State state, CatalogueState catalogue = CatalogueState::Loaded)
{
    StationStatus value;
    value.state = state;
    value.catalogue = catalogue;
    value.firmware = QStringLiteral("fw 1");
    return value;
}

// Takes the value by copy and returns the changed copy, so it can be used inside a data row.
template <typename Value, typename Change>
Value with(Value value, Change change)
{
    change(value);
    return value;
}

// 1000x450 shows 24 full slots of 100 px in 3 columns of 320 px, or 18 compact rows of 40 px in
// 2 columns of 420 px.
SlotGridRoom room()
{
    SlotGridRoom room;
    room.area = QSize(1000, 450);
    room.spacing = 10;
    room.fullWidth = 320;
    room.fullHeight = 140;
    room.compactWidth = 420;
    room.compactHeight = 40;
    return room;
}

QList<bool> needing(int count, const QList<int> &which)
{
    QList<bool> flags(count, false);
    for (int index : which)
        flags[index] = true;
    return flags;
}

QList<int> sequence(int from, int to, const QList<int> &skip = {})
{
    QList<int> values;
    // `to` itself is left out: sequence(0, 32, {30}) gives 0 to 29 and then 31.
    for (int value = from; value < to; ++value) {
        if (!skip.contains(value))
            values << value;
    }
    return values;
}

}  // namespace

class StationScreenTest : public QObject {
    Q_OBJECT
private slots:
    void statusLine_data();
    void statusLine();
    void fitSlots_data();
    void fitSlots();
};

void StationScreenTest::statusLine_data()
{
    QTest::addColumn<StationStatus>("status");
    QTest::addColumn<StatusLine>("expected");
    const QString refused = QStringLiteral("Прошивка отклонена: x");
    QTest::newRow("catalogue loading") << status(State::Idle, CatalogueState::Loading)
                                       << StatusLine{station_text::kStatusCatalogue, false};
    QTest::newRow("idle with a list") << status(State::Idle) << StatusLine{station_text::kStatusIdle, false};
    QTest::newRow("catalogue failed")
        << with(status(State::Idle, CatalogueState::Failed), [](auto &s) { s.catalogueFailure = QStringLiteral("нет"); })
        << StatusLine{QStringLiteral("нет"), true};
    QTest::newRow("list step") << with(status(State::Preparing), [](auto &s) { s.step = Step::List; })
                               << StatusLine{station_text::kStatusCatalogue, false};
    QTest::newRow("signed download step")
        << with(status(State::Preparing), [](auto &s) { s.step = Step::DownloadSigned; })
        << StatusLine{station_text::kStatusDownloadingSigned, false};
    QTest::newRow("watching") << status(State::Watching)
                              << StatusLine{station_text::kStatusWatching.arg(QStringLiteral("fw 1")), false};
    QTest::newRow("stopping") << status(State::Stopping) << StatusLine{station_text::kStatusStopping, false};
    // `served` is what sets this row apart from the plain idle one: a station that has worked
    // shows the stopped text.
    QTest::newRow("stopped after watching") << with(status(State::Idle), [](auto &s) { s.served = true; })
                                            << StatusLine{station_text::kStatusStopped, false};
    QTest::newRow("start failed") << with(status(State::Idle), [&](auto &s) { s.startFailure = refused; })
                                  << StatusLine{refused, true};
    QTest::newRow("locked start failed, retrying")
        << with(status(State::Idle), [&](auto &s) {
               s.startFailure = refused;
               s.retrying = true;
           })
        << StatusLine{station_text::kStatusRetrying.arg(refused).arg(30), true};
    // Both `startFailure` and `served` are set, and the failure wins, so the reason stays on the
    // screen.
    QTest::newRow("a failure outlasts a stop") << with(status(State::Idle), [&](auto &s) {
        s.startFailure = refused;
        s.served = true;
    }) << StatusLine{refused, true};
    // The old failure is still in the status, but during preparation the current step is shown
    // instead and the line is not marked as a failure.
    QTest::newRow("a start's failure is not shown while preparing again")
        << with(status(State::Preparing), [&](auto &s) {
               s.startFailure = refused;
               s.step = Step::Download;
           })
        << StatusLine{station_text::kStatusDownloading, false};
    // A report that cannot be saved replaces the normal watching text, though the station goes on
    // watching.
    QTest::newRow("report not saved, while watching")
        << with(status(State::Watching), [](auto &s) { s.reportFailure = QStringLiteral("disk full"); })
        << StatusLine{station_text::kReportFailed.arg(QStringLiteral("disk full")), true};
}

void StationScreenTest::statusLine()
{
    QFETCH(StationStatus, status);
    QFETCH(StatusLine, expected);
    // The `::` is needed: inside the class the plain name means the test method, which takes no
    // arguments.
    const StatusLine shown = ::statusLine(status);
    QCOMPARE(shown.text, expected.text);
    QCOMPARE(shown.failure, expected.failure);
}

void StationScreenTest::fitSlots_data()
{
    QTest::addColumn<QList<bool>>("needingOperator");
    QTest::addColumn<SlotGridRoom>("room");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QList<int>>("order");

    QTest::newRow("none") << QList<bool>{} << room() << 3 << false << QList<int>{};
    // Three full columns take 3 x 320 + 2 x 10 = 980 of 1000 px, and three rows take 3 x 140 + 2 x
    // 10 = 440 of 450 px, so nine slots just fit.
    QTest::newRow("9 full in 3 columns") << needing(9, {}) << room() << 3 << false << sequence(0, 9);
    // Nine compact rows take 9 x 40 + 8 x 10 = 440 px, so 12 slots need a second column.
    QTest::newRow("12 no longer fit full: compact, as few columns as show them")
        << needing(12, {}) << room() << 2 << true << sequence(0, 12);
    // A full slot of 500 px is higher than the area, which forces the compact form. Eight rows
    // take 8 x 40 + 7 x 10 = 390 px, so one column is enough.
    QTest::newRow("8 compact rows fit one column")
        << needing(8, {}) << with(room(), [](auto &r) { r.fullHeight = 500; }) << 1 << true << sequence(0, 8);
    // Two columns show only 18 of the 32, yet no third is added: three of 420 px would need 1280
    // px.
    QTest::newRow("32 do not fit: the widest that keeps reasons whole")
        << needing(32, {}) << room() << 2 << true << sequence(0, 32);
    QTest::newRow("a wide reason makes one column")
        << needing(32, {}) << with(room(), [](auto &r) { r.compactWidth = 600; }) << 1 << true << sequence(0, 32);
    QTest::newRow("a late failure goes ahead of the slots placed before it")
        << needing(32, {30}) << room() << 2 << true << QList<int>{30} + sequence(0, 32, {30});
    QTest::newRow("failures first, each group in arrival order")
        << needing(32, {5, 17, 30, 31}) << room() << 2 << true
        << QList<int>{5, 17, 30, 31} + sequence(0, 32, {5, 17, 30, 31});
    // The area is narrower than one full slot, but the column count does not fall to 0. Stacked,
    // the three full slots take 440 of 1000 px, so they stay full.
    QTest::newRow("a narrow area still has a column")
        << needing(3, {}) << with(room(), [](auto &r) { r.area = QSize(100, 1000); }) << 1 << false << sequence(0, 3);
}

void StationScreenTest::fitSlots()
{
    QFETCH(QList<bool>, needingOperator);
    QFETCH(SlotGridRoom, room);
    QFETCH(int, columns);
    QFETCH(bool, compact);
    QFETCH(QList<int>, order);
    const SlotGrid grid = ::fitSlots(needingOperator, room);
    QCOMPARE(grid.columns, columns);
    QCOMPARE(grid.compact, compact);
    QCOMPARE(grid.order, order);
    // Rounds up: 32 slots in 2 columns give 33 / 2 = 16 rows, 9 in 3 give 11 / 3 = 3, and no slots
    // give 0. Each data row expects at least one column, so the divisor is not 0.
    QCOMPARE(grid.rows, (int(order.size()) + columns - 1) / columns);
}

QTEST_GUILESS_MAIN(StationScreenTest)
#include "station_screen_test.moc"
