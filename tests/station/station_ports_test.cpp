#include "adapter-sim/simulated_adapter.h"
#include "device/protocol.h"
#include "station/station_controller.h"
#include "support/catalogue_server.h"
#include "support/test_image.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kRunWaitMs = 30000;
const QString kFirmware = QStringLiteral("fw 1");
const QByteArray kImage = testImage(200, 4);

using State = StationController::State;

AdapterOptions holding(const QByteArray &firmware)
{
    AdapterOptions options;
    options.firmware = firmware;
    return options;
}

int uploadsReceived(const SimulatedAdapter &adapter)
{
    return adapter.commandCount(protocol::command::kEndUpload);
}

}  // namespace

Q_DECLARE_METATYPE(SlotPhase)

// The station's slots on top of the presence watcher: which ports get a slot, and what a port
// that goes and comes back during its run means.
class StationPortsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void computersOwnPort_onceGone_isAnAdapterPortWhenItComesBack();
    void pulledDuringAPassedRun_data();
    void pulledDuringAPassedRun();

private:
    void startWatching();
    const SlotState *slotOf(const QString &port) const;

    QTemporaryDir folder_;
    QString previousFolder_;
    std::unique_ptr<CatalogueServer> server_;
    QStringList listed_;
    std::unique_ptr<StationController> controller_;
};

void StationPortsTest::init()
{
    QVERIFY(folder_.isValid());
    // The journal and the shift's report go to the working folder.
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, kFirmware, kImage);
    server_->setCurrent(1, kFirmware);
    listed_.clear();
}

void StationPortsTest::cleanup()
{
    controller_.reset();
    server_.reset();
    QDir::setCurrent(previousFolder_);
}

void StationPortsTest::startWatching()
{
    Seams seams;
    seams.listPorts = [this] { return listed_; };
    // Images are taken as they come: the signatures are another test's business.
    seams.publicKey = {};
    controller_ = std::make_unique<StationController>(seams, server_->url(), folder_.filePath(QStringLiteral("image.bin")));
    QVERIFY(controller_->start({1, kFirmware, false}));
    QTRY_COMPARE_WITH_TIMEOUT(controller_->state(), State::Watching, kRunWaitMs);
}

const SlotState *StationPortsTest::slotOf(const QString &port) const
{
    for (const SlotState &slot : controller_->slotStates()) {
        if (slot.port == port)
            return &slot;
    }
    return nullptr;
}

void StationPortsTest::computersOwnPort_onceGone_isAnAdapterPortWhenItComesBack()
{
    SimulatedAdapter adapter(holding(kImage));
    listed_ = {adapter.portPath()};
    startWatching();
    QCOMPARE(controller_->leftAlone(), QStringList{adapter.portPath()});

    // A slot the station had given would show at once, before the run ended.
    listed_.clear();
    QTRY_VERIFY(controller_->leftAlone().isEmpty());
    QVERIFY(controller_->slotStates().isEmpty());
    listed_ = {adapter.portPath()};
    QTRY_VERIFY(slotOf(adapter.portPath()) != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(slotOf(adapter.portPath())->phase, SlotPhase::Passed, kRunWaitMs);
    QCOMPARE(uploadsReceived(adapter), 1);
}

void StationPortsTest::pulledDuringAPassedRun_data()
{
    QTest::addColumn<bool>("backBeforeTheEnd");
    QTest::addColumn<SlotPhase>("phase");
    // Still the adapter just served: it keeps its result and is not served again.
    QTest::newRow("blinked") << true << SlotPhase::Passed;
    // A passed unit that is gone frees its slot.
    QTest::newRow("gone") << false << SlotPhase::Free;
}

void StationPortsTest::pulledDuringAPassedRun()
{
    QFETCH(bool, backBeforeTheEnd);
    QFETCH(SlotPhase, phase);
    // Start offers come every 3 s and the adapter answers the third, 6 s in: long after its port
    // was pulled and put back.
    AdapterOptions late = holding(kImage);
    late.switchOnDelay = 5500ms;
    SimulatedAdapter adapter(late);
    startWatching();

    listed_ = {adapter.portPath()};
    QTRY_VERIFY_WITH_TIMEOUT(adapter.startCommandCount() > 0, kRunWaitMs);
    listed_.clear();
    QTRY_VERIFY(slotOf(adapter.portPath())->leftDuringRun);
    QVERIFY(!slotOf(adapter.portPath())->plugged);
    if (backBeforeTheEnd) {
        listed_ = {adapter.portPath()};
        QTRY_VERIFY(slotOf(adapter.portPath())->plugged);
    }
    QTRY_VERIFY_WITH_TIMEOUT(uploadsReceived(adapter) == 1 && !isRunning(slotOf(adapter.portPath())->phase),
                             kRunWaitMs);
    QCOMPARE(slotOf(adapter.portPath())->phase, phase);
    QCOMPARE(controller_->slotStates().size(), 1);
    QCOMPARE(controller_->counters().passed, 1);
    QCOMPARE(controller_->runningTransfers(), 0);
}

QTEST_GUILESS_MAIN(StationPortsTest)

#include "station_ports_test.moc"
