/*
 * Drives the real SerialMonitor window through its widgets and slots, with a local catalogue
 * server on one side and a simulated or scripted adapter on the serial side. A test sets up the
 * server and the port list, builds the window with makeWindow(), starts an operation, then
 * compares status text, style sheets, the bytes the adapter received and the requests the server
 * saw. The server, the port lists and the files in the working directory are shared state that
 * init() resets before each test function and data row. Operations run on worker threads, so
 * results are awaited with the event loop running, while the disabling of widgets is checked
 * straight after the click.
 */
#include "adapter-sim/simulated_adapter.h"
#include "bootloader/serial_monitor.h"
#include "device/thread_name.h"
#include "device/thread_upload.h"
#include "device/thread_verif.h"
#include "ports/extra_ports.h"
#include "support/captured_output.h"
#include "support/catalogue_server.h"
#include "support/finish_codes.h"
#include "support/scripted_line.h"
#include "support/signed_manifest.h"
#include "support/test_image.h"
#include "support/window_test_start.h"
#include "translations/language.h"
#include "ui/window_styles.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace {

// An upper bound, not a delay: the waits that use it return as soon as their condition holds, so a
// generous value costs time only when a test is failing.
constexpr int kTransferWaitMs = 20000;
// Long enough for a wrong action already under way to show: a command on the line, a list redrawn.
constexpr auto kQuietSpell = 1s;

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A missing file and an empty one both give an empty array. Where the difference matters, as in
// failedStart_keepsFileAndStartsNothing(), QFile::exists() has to be checked as well.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the previous content, since WriteOnly truncates. The file is flushed and closed when
// the local QFile goes out of scope, so the window can read it as soon as this returns. A failed
// QVERIFY marks the test as failed but returns from this helper only; the caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool buttonsEnabled(const SerialMonitor &window)
{
    return window.bootButton->isEnabled() && window.verifButton->isEnabled() && window.nameButton->isEnabled();
}

// True when the whole set is usable again, which the tests take as the end of an operation. Its
// negation is weak, as one disabled widget is enough for it; to check that everything is locked,
// use !anyOperationWidgetEnabled().
bool operationWidgetsEnabled(const SerialMonitor &window)
{
    return buttonsEnabled(window) && window.type_var->isEnabled() && window.sketch_var->isEnabled();
}

// Written for its negation: !anyOperationWidgetEnabled() holds when the three buttons and both
// boxes are all disabled, so one widget forgotten by the window makes the check fail.
bool anyOperationWidgetEnabled(const SerialMonitor &window)
{
    for (const QWidget *widget : std::initializer_list<const QWidget *>{
             window.bootButton, window.verifButton, window.nameButton, window.type_var, window.sketch_var})
        if (widget->isEnabled())
            return true;
    return false;
}

// A line whose close() waits until released, for the line opened as the `heldLine`-th (from 1).
// The upload worker reports its finish code before it closes its port: this holds it in between.
class CloseGate {
public:
    explicit CloseGate(int heldLine) : heldLine_(heldLine) {}

    // The returned factory keeps a pointer to this gate, and so does the held line, so the gate
    // must outlive the window that uses them. Declare it before the window.
    LineFactory wrap(LineFactory makeLine)
    {
        return [this, makeLine = std::move(makeLine)]() -> std::unique_ptr<SerialLine> {
            // Pre-increment makes the count start at 1. With heldLine 2, the first line opened
            // gets 1 and passes through, the second gets 2 and is held, and the third and later
            // ones pass through again. The counter is atomic because lines may be made on
            // different threads.
            const bool held = ++made_ == heldLine_;
            return std::make_unique<Line>(makeLine(), held ? this : nullptr);
        };
    }
    void release()
    {
        // Setting a promise twice throws, and release() is called both by the test body and by its
        // scope guard, so the second call has to do nothing.
        std::call_once(once_, [this] { release_.set_value(); });
    }
    // Turns true once the held line has entered close(), and stays true after the release. It is
    // set on the closing thread and read on the test's, hence the atomic.
    bool closing() const { return closing_; }

private:
    // Passes every call on to the wrapped line; close() alone is changed, and only for the line
    // that was given a gate.
    class Line final : public SerialLine {
    public:
        Line(std::unique_ptr<SerialLine> inner, CloseGate *gate) : inner_(std::move(inner)), gate_(gate) {}
        void open(const QString &portName) override { inner_->open(portName); }
        void close() override
        {
            if (gate_) {
                // Raised before the wait, so that the test can see that the closing thread has
                // arrived. Set after it, closing() would stay false until the release and the test
                // could not tell when to look.
                gate_->closing_ = true;
                gate_->released_.wait();
                // The gate is used once: a second close() on the same line goes straight to the
                // inner line and no longer touches the gate.
                gate_ = nullptr;
            }
            inner_->close();
        }
        qint64 bytesWaiting() override { return inner_->bytesWaiting(); }
        char readByte() override { return inner_->readByte(); }
        void write(const QByteArray &frame) override { inner_->write(frame); }
        void waitForBytes(std::chrono::milliseconds limit) override { inner_->waitForBytes(limit); }

    private:
        std::unique_ptr<SerialLine> inner_;
        // Not owned; null for each line that is not held.
        CloseGate *gate_;
    };

    const int heldLine_;
    std::atomic_int made_{0};
    std::atomic_bool closing_{false};
    std::promise<void> release_;
    // Must stay declared after release_: members are initialised in declaration order, and this
    // one takes its future from that promise.
    std::shared_future<void> released_ = release_.get_future().share();
    std::once_flag once_;
};

}  // namespace

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around each test
// function and each row of its _data() table. Members therefore carry over from one test to the
// next unless init() resets them. A new test has to be declared among the slots to be run.
class SerialMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startup_fillsBoxesAndPreselectsCurrent();
    void startup_extraPortsStandFirst_data();
    void startup_extraPortsStandFirst();
    void startup_heldServer_windowShownBeforeReply();
    void typeChange_reloadsList();
    void typeChangeDuringRefresh_showsLatestTypeOnly();
    void unreachableServer_showsChooseFirmwareAndRedUpdate();
    void pickingFirmware_evenTheSelectedOne_turnsUpdateGreen();
    void firmwareList_readableWhenOpen();
    void update_showsOutcome_data();
    void update_showsOutcome();
    void silentDeviceUpdate_timesOutAfterHandshakeOnFakeClock();
    void paddedImage_progressReachesTheEnd();
    void fixedFile_sendsNothingToServer();
    void update_takesOnlyImagesSignedByTheKey_data();
    void update_takesOnlyImagesSignedByTheKey();
    void emptyPortBox_updateEndsAsUnanswered();
    void keyedUpdate_refusesMisfiledTypeFlashesGoodOne_data();
    void keyedUpdate_refusesMisfiledTypeFlashesGoodOne();
    void failedStart_keepsFileAndStartsNothing_data();
    void failedStart_keepsFileAndStartsNothing();
    void verify_showsOutcome_data();
    void verify_showsOutcome();
    void name_showsOutcome_data();
    void name_showsOutcome();
    void catalogueEndingAfterAnOperation_keepsItsResult();
    void pressesDuringAnOperation_startNothingMore_data();
    void pressesDuringAnOperation_startNothingMore();
    void pressBetweenFinishAndPortClose_isRefusedUntilClosed();
    void closingDuringHandshake_endsPromptly();
    void closingDuringAWait_endsAtOnceAndStartsNothing_data();
    void closingDuringAWait_endsAtOnceAndStartsNothing();
    void language_buttonsAndFinishedOperations_data();
    void language_buttonsAndFinishedOperations();

private:
    // Waits for the first catalogue refresh unless told otherwise.
    std::unique_ptr<SerialMonitor> makeWindow(Seams seams = {}, bool waitForCatalogue = true, QString serverUrl = {});
    // Call it directly after starting the operation: it begins to listen for finish codes on
    // entry, so a code reported earlier would be missed and the wait would run out. Tests that
    // need the codes themselves make their own FinishCodes before the click.
    void waitForFinish(SerialMonitor &window, DeviceWorker *worker);

    // Set up once for the whole run by initTestCase(). Its keys provide the two signers used in
    // the signature tests, the vendor and a stranger.
    WindowTestStart start_;
    std::unique_ptr<CatalogueServer> server_;
    // What the window sees as the system's ports. The callback given to the window reads this
    // member each time it is asked, but the port box is filled at startup, so set it before
    // makeWindow().
    QStringList ports_;
    QStringList extraPorts_;
    // The image behind "fw 2", the preselected firmware of type 1. Tests compare the kept file and
    // the adapter's content with it, and its 800 bytes are the progress bar's expected maximum.
    const QByteArray image800_ = testImage(800, 1);
};

// An empty text from begin() means success. If this check fails, Qt Test skips the test functions,
// so none of them runs on a half-made setup.
void SerialMonitorTest::initTestCase()
{
    const QString failure = start_.begin();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The window works with these files by relative name in the current directory, so what one test
// leaves would be seen by the next. A kept upfile.bin, for instance, would break the check that a
// refused download leaves no such file. Removing a file that does not exist just returns false.
void SerialMonitorTest::init()
{
    QFile::remove(QStringLiteral("upfile.bin"));
    QFile::remove(QStringLiteral("upfile.bin.minisig"));
    QFile::remove(QStringLiteral("journal.jsonl"));
    // A new server for each row: requests, holds and signatures from the previous one are gone,
    // and its address may differ, which is why makeWindow() asks for url() each time.
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, QStringLiteral("fw1"), testImage(64, 9));
    // The space in the name is deliberate test material: the download request must carry it as
    // "fw%202".
    server_->addImage(1, QStringLiteral("fw 2"), image800_);
    // 803 is not a multiple of 8 (100 × 8 + 3), so the last piece of this image is a short one;
    // paddedImage_progressReachesTheEnd() relies on that.
    server_->addImage(1, QStringLiteral("tail"), testImage(803, 3));
    server_->setCurrent(1, QStringLiteral("fw 2"));
    // Type 3 is given no current firmware, unlike type 1. The tests that switch to it expect the
    // first entry, "g1", to be selected.
    server_->addImage(3, QStringLiteral("g1"), testImage(16, 5));
    server_->addImage(3, QStringLiteral("g2"), testImage(16, 6));
    ports_.clear();
    extraPorts_.clear();
}

// Runs after the test function has returned, so the window, a local of the test, is already
// destroyed when its server goes away.
void SerialMonitorTest::cleanup()
{
    server_.reset();
}

// Fills in the port listing, replacing whatever the caller put in seams.listPorts, and leaves the
// other seams as given. An empty serverUrl stands for the fixture's own server. Pass
// waitForCatalogue as false when the server is holding replies, or the wait below runs to its full
// limit.
std::unique_ptr<SerialMonitor> SerialMonitorTest::makeWindow(Seams seams, bool waitForCatalogue, QString serverUrl)
{
    seams.listPorts = withExtraPorts(extraPorts_, [this] { return ports_; });
    auto window =
        std::make_unique<SerialMonitor>(std::move(seams), serverUrl.isEmpty() ? server_->url() : std::move(serverUrl));
    // Ticks are driven by the port-watcher tests; here they would only add noise.
    window->timer->stop();
    // Either sign ends the wait: names in the firmware box after a successful refresh, or a status
    // text after a failed one. Without the second, a window with an unreachable server would wait
    // the whole 20 seconds. Running out of time only prints a warning; the window is still
    // returned and the test's own checks decide.
    const auto catalogueShown = [&] { return window->sketch_var->count() > 0 || !window->ipaddr->text().isEmpty(); };
    if (waitForCatalogue && !QTest::qWaitFor(catalogueShown, kTransferWaitMs))
        qWarning("the catalogue did not arrive");
    return window;
}

// Two steps, because the finish code arrives before the worker has closed its port and the window
// unlocks its widgets only after that. Checking the widgets or the status right after the code
// would be a race.
void SerialMonitorTest::waitForFinish(SerialMonitor &window, DeviceWorker *worker)
{
    const FinishCodes finished(worker);
    QVERIFY(finished.waitFor(1, kTransferWaitMs));
    QTRY_VERIFY(operationWidgetsEnabled(window));
}

void SerialMonitorTest::startup_fillsBoxesAndPreselectsCurrent()
{
    ports_ = {QStringLiteral("/dev/ttyA"), QStringLiteral("/dev/ttyB")};
    const auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quelvar Bootloader " QUELVAR_VERSION));
    QCOMPARE(itemsOf(window->portNames), ports_);
    // Other tests select a type by its position here, so the order matters: index 0 is type 1 in
    // server requests, and index 2 is type 3.
    QCOMPARE(itemsOf(window->type_var), (QStringList{"ccs->gbt", "gbt->chademo", "gbt->ccs", "ccs->chademo",
                                                     "chademo->ccs", "chademo->gbt"}));
    QCOMPARE(itemsOf(window->sketch_var), (QStringList{"fw 2", "fw1", "tail"}));
    QCOMPARE(window->sketch_var->currentText(), QStringLiteral("fw 2"));
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxLoaded);
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonNeutral);
    QVERIFY(window->serialDataHex->text().startsWith(QStringLiteral("Алгоритм обновления:\n1. ")));
    // Seven line breaks make eight lines of instructions, heading included.
    QCOMPARE(window->serialDataHex->text().count(QLatin1Char('\n')), 7);
    // makeWindow() has stopped the timer, but stop() leaves the interval as the window set it, so
    // it can still be checked.
    QCOMPARE(window->timer->interval(), 300);
    QVERIFY(window->deviceName.isEmpty());
}

void SerialMonitorTest::startup_extraPortsStandFirst_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("portBox");
    QTest::newRow("none") << QStringList{} << QStringList{"/dev/ttyA", "/dev/ttyB"};
    QTest::newRow("two, in the order given")
        << QStringList{"/dev/pts/9", "/dev/pts/4"} << QStringList{"/dev/pts/9", "/dev/pts/4", "/dev/ttyA", "/dev/ttyB"};
    // A port that is both extra and listed by the system must appear once, at the extra port's
    // place: "/dev/ttyB" moves ahead of "/dev/ttyA" and is not repeated.
    QTest::newRow("one the system lists too") << QStringList{"/dev/ttyB"} << QStringList{"/dev/ttyB", "/dev/ttyA"};
}

void SerialMonitorTest::startup_extraPortsStandFirst()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, portBox);
    ports_ = {QStringLiteral("/dev/ttyA"), QStringLiteral("/dev/ttyB")};
    extraPorts_ = extra;
    const auto window = makeWindow();
    QCOMPARE(itemsOf(window->portNames), portBox);
    QCOMPARE(window->portNames->currentText(), portBox.first());
}

// Shows that construction does not wait for the network. The clock starts before the constructor,
// so a blocking catalogue request would use up the one-second limit, as the server answers nothing
// until released.
void SerialMonitorTest::startup_heldServer_windowShownBeforeReply()
{
    server_->hold();
    QElapsedTimer shown;
    shown.start();
    const auto window = makeWindow({}, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY2(shown.elapsed() < 1000, qPrintable(QString::number(shown.elapsed())));
    // Makes sure that a request has really reached the server and is held there. Otherwise the
    // empty list checked next could simply mean that the refresh had not started.
    QTRY_COMPARE(server_->waiting(), 1);
    QCOMPARE(window->sketch_var->count(), 0);
    server_->release();
    QTRY_COMPARE(itemsOf(window->sketch_var), (QStringList{"fw 2", "fw1", "tail"}));
    QTRY_COMPARE(window->sketch_var->currentText(), QStringLiteral("fw 2"));
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxLoaded);
}

void SerialMonitorTest::typeChange_reloadsList()
{
    const auto window = makeWindow();
    // Drops the requests of the startup refresh, so the comparison below covers exactly what the
    // type change sent: one for the list, then one for the current firmware.
    server_->forgetRequests();
    window->type_var->setCurrentIndex(2);
    QTRY_COMPARE(itemsOf(window->sketch_var), (QStringList{"g1", "g2"}));
    QCOMPARE(window->sketch_var->currentText(), QStringLiteral("g1"));
    QCOMPARE(server_->requests(), (QStringList{"POST /check_sk", "POST /check_actual"}));
}

// Two refreshes overlap and the older one ends last. The hold predicate returns true for its first
// call and false afterwards, so type 1's first request waits while type 3's requests go through.
// The late answer must then be dropped, not drawn over the newer list.
void SerialMonitorTest::typeChangeDuringRefresh_showsLatestTypeOnly()
{
    // The first type's refresh is held until the later type's result is on screen.
    server_->hold([first = true](const httplib::Request &) mutable { return std::exchange(first, false); });
    const auto window = makeWindow({}, false);
    QTRY_COMPARE(server_->waiting(), 1);
    window->type_var->setCurrentIndex(2);
    QTRY_COMPARE(itemsOf(window->sketch_var), (QStringList{"g1", "g2"}));
    // Attached after "g1" and "g2" are on screen, so their own insertion is not counted and any
    // signal from here on means the list was filled again.
    QSignalSpy listRedrawn(window->sketch_var->model(), &QAbstractItemModel::rowsInserted);
    server_->release();
    // Each refresh asks for the current firmware last, so a count of 2 shows that the released
    // refresh has got as far as its final request too. Starting the quiet wait earlier could end
    // it before the late reply had a chance to do harm.
    QTRY_VERIFY(server_->requests().count(QStringLiteral("POST /check_actual")) == 2);
    // Here a timeout is the good result: wait() returns false when no rows were inserted, so a
    // passing run spends the whole quiet spell.
    QVERIFY2(!listRedrawn.wait(int(std::chrono::milliseconds(kQuietSpell).count())),
             "the earlier type's late reply was shown");
    QCOMPARE(itemsOf(window->sketch_var), (QStringList{"g1", "g2"}));
    QCOMPARE(window->sketch_var->currentText(), QStringLiteral("g1"));
}

// Nothing is expected to listen at the given address, so the refresh fails. The empty list alone
// would not end makeWindow()'s wait; the status text written on failure does.
void SerialMonitorTest::unreachableServer_showsChooseFirmwareAndRedUpdate()
{
    const auto window = makeWindow({}, true, QStringLiteral("http://127.0.0.1:1"));
    QCOMPARE(window->sketch_var->count(), 0);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Выберите прошивку"));
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonCatalogueFailed);
}

void SerialMonitorTest::pickingFirmware_evenTheSelectedOne_turnsUpdateGreen()
{
    const auto window = makeWindow();
    // QComboBox emits activated() even when the user picks the entry already selected, while
    // currentIndexChanged() stays silent then. Emitting it with the current index reproduces that
    // case without opening the list.
    emit window->sketch_var->activated(window->sketch_var->currentIndex());
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonFirmwarePicked);
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxFirmwarePicked);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Не забудте включить переходник"));
}

// Measures legibility from the pixels drawn, since the effective colours come from the style sheet
// and the platform style together. The window has to be exposed first, as the list is really
// opened and grabbed.
void SerialMonitorTest::firmwareList_readableWhenOpen()
{
    const auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The box's style reached its open list as white text on light grey; every style the box takes counts.
    for (const QString &boxStyle : {style::kBoxLoaded, style::kBoxFirmwarePicked, style::kBoxFailed}) {
        window->sketch_var->setStyleSheet(boxStyle);
        window->sketch_var->showPopup();
        QAbstractItemView *list = window->sketch_var->view();
        QTRY_VERIFY(list->isVisible());
        // The selected row is drawn in highlight colours, which would say nothing about ordinary
        // rows, so another one is taken: row 1 if row 0 is selected, otherwise row 0.
        const int other = window->sketch_var->currentIndex() == 0 ? 1 : 0;
        const QImage row =
            list->viewport()->grab(list->visualRect(list->model()->index(other, 0))).toImage();
        QMap<QRgb, int> counts;
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x)
                ++counts[row.pixel(x, y)];
        // Text covers a small part of a row, so the most frequent colour is taken as the
        // background.
        const QRgb background = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                    return a.second < b.second;
                                })->first;
        // Counts pixels whose lightness, on a scale of 0 to 255, is more than 100 away from the
        // background's. White text (255) on a light grey of 211 differs by 44 and counts for
        // nothing, while black text on the same grey differs by 211 and counts. Faint edge pixels
        // of smoothed letters are left out as well.
        int ink = 0;
        for (auto [colour, count] : counts.asKeyValueRange())
            if (std::abs(QColor(colour).lightness() - QColor(background).lightness()) > 100)
                ink += count;
        QVERIFY2(ink > 20, qPrintable(QStringLiteral("%1: %2 ink pixels on %3").arg(boxStyle).arg(ink).arg(
                               QColor(background).name())));
        window->sketch_var->hidePopup();
        // Opening the list must not be made readable by altering the box's own style, which other
        // tests compare as a whole.
        QCOMPARE(window->sketch_var->styleSheet(), boxStyle);
    }
}

void SerialMonitorTest::update_showsOutcome_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("buttonStyle");
    QTest::addColumn<QString>("boxStyle");
    QTest::newRow("0 success") << false << 0 << "Обновление успешно" << style::kButtonSuccess << style::kBoxNeutral;
    // The adapter falls silent partway, so the handshake succeeds and the failure comes during the
    // transfer.
    QTest::newRow("2 device stops answering") << true << 2 << "Ошибка обновления повторите попытку"
                                              << style::kButtonFailed << style::kBoxFailed;
}

void SerialMonitorTest::update_showsOutcome()
{
    QFETCH(bool, vanish);
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QString, buttonStyle);
    QFETCH(QString, boxStyle);
    AdapterOptions options;
    // Gives the polled check for "Обновление начато" time to see that passing status before the
    // transfer moves on.
    options.switchOnDelay = 300ms;
    if (vanish)
        options.vanish = Vanish{40, VanishMode::FallSilent};
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    // Made before the click, so no finish code can slip by while the intermediate states are being
    // checked.
    const FinishCodes finished(window->threadclass.get());
    window->bootButton->click();
    // No event loop has run since the click, so this shows that the click handler itself locks the
    // widgets. Locking them later would leave room for a second press.
    QVERIFY(!anyOperationWidgetEnabled(*window));
    QTRY_COMPARE(window->ipaddr->text(), QStringLiteral("Обновление начато"));
    QTRY_COMPARE(window->progressBar->maximum(), 800);
    QVERIFY(finished.waitFor(1, kTransferWaitMs));
    QCOMPARE(finished.codes, QList<int>{code});
    QTRY_VERIFY(operationWidgetsEnabled(*window));
    QCOMPARE(window->ipaddr->text(), status);
    QCOMPARE(window->bootButton->styleSheet(), buttonStyle);
    QCOMPARE(window->sketch_var->styleSheet(), boxStyle);
    // Progress counts image bytes and stays where it stopped after a failure: the count of 40
    // given to Vanish, at 8 bytes each, makes 320 of 800.
    QCOMPARE(window->progressBar->value(), code == 0 ? 800 : 320);
    // Holds in both rows: the downloaded image stays in upfile.bin even when sending it to the
    // adapter fails.
    QCOMPARE(fileContent(QStringLiteral("upfile.bin")), image800_);
    if (code == 0)
        QCOMPARE(adapter.receivedImage(), image800_);
    QVERIFY(window->deviceName.isEmpty());
    QVERIFY(server_->requests().contains(QStringLiteral("GET /gets_sk?type=1&device=&name=fw%202")));
    const QByteArray journal = fileContent(QStringLiteral("journal.jsonl"));
    QVERIFY2(journal.contains(R"("program":"quelvar-bootloader")") &&
                 journal.contains(R"("type":"ccs->gbt","firmware":"fw 2")"),
             journal.constData());
}

// Uses a scripted line and a fake clock, so a timeout of more than a minute is reached without
// waiting for it. An adapter that does not answer the prepare exchange is recorded as "None", and
// that word goes to the server as the device; the update still goes on to the handshake and fails
// there.
void SerialMonitorTest::silentDeviceUpdate_timesOutAfterHandshakeOnFakeClock()
{
    FakeClock clock;
    Seams seams;
    seams.clock = &clock;
    seams.makeLine = [&clock] { return std::make_unique<ScriptedLine>(clock); };
    ports_ = {QStringLiteral("/dev/ttyFAKE")};
    const auto window = makeWindow(seams);
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(window->deviceName, QStringLiteral("None"));
    QVERIFY(server_->requests().contains(QStringLiteral("GET /gets_sk?type=1&device=None&name=fw%202")));
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Перезапустите переходник и нажмите обновить"));
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonFailed);
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxFailed);
    // Simulated seconds: the upload must have kept trying for more than 62 of them before giving
    // up.
    QVERIFY(clock.secondsSinceOrigin(clock.now()) > 62.0);
}

// The image's length is not a multiple of 8, so its last packet is padded. Progress must still end
// at exactly 803: stopping at 800 would look unfinished, and counting the padding would give 808,
// past the maximum.
void SerialMonitorTest::paddedImage_progressReachesTheEnd()
{
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    window->sketch_var->setCurrentIndex(window->sketch_var->findText(QStringLiteral("tail")));
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(window->progressBar->maximum(), 803);
    QCOMPARE(window->progressBar->value(), 803);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
}

void SerialMonitorTest::fixedFile_sendsNothingToServer()
{
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    // Unlike any image on the server in length and content, so the adapter can hold it only if the
    // window sent the local file.
    const QByteArray present = testImage(40, 77);
    writeFile(QStringLiteral("upfile.bin"), present);
    window->fixFile->setChecked(true);
    // Called after makeWindow(), whose catalogue refresh has already sent requests; the list
    // compared below therefore starts empty.
    server_->forgetRequests();
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(server_->requests(), QStringList());
    QCOMPARE(adapter.receivedImage(), present);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
}

void SerialMonitorTest::update_takesOnlyImagesSignedByTheKey_data()
{
    QTest::addColumn<bool>("fixedFile");
    QTest::addColumn<bool>("byTheKey");
    QTest::addColumn<QString>("status");
    const QString done = QStringLiteral("Обновление успешно");
    QTest::newRow("downloaded, signed with the key") << false << true << done;
    QTest::newRow("downloaded, signed with another key")
        << false << false << QStringLiteral("Не удалось загрузить прошивку, проверьте подключение к интернету");
    QTest::newRow("fixed file, signed with the key") << true << true << done;
    // Differs from the downloaded case because a fixed file skips the download and its check. The
    // refusal then comes from the upload, which shows the same text as an adapter that did not
    // answer.
    QTest::newRow("fixed file, signed with another key")
        << true << false << QStringLiteral("Перезапустите переходник и нажмите обновить");
}

// The download and the upload each check the image against the key the window was given.
void SerialMonitorTest::update_takesOnlyImagesSignedByTheKey()
{
    QFETCH(bool, fixedFile);
    QFETCH(bool, byTheKey);
    QFETCH(QString, status);
    // Both signatures cover the same bytes under the same file name, so the key is the one
    // difference between the accepted and the refused rows.
    const QByteArray signature = (byTheKey ? start_.keys.vendor : start_.keys.stranger).sign(image800_, QStringLiteral("fw 2.bin"));
    // A keyed window lists only a catalogue signed by its key.
    const QList<ManifestImage> images{
        {QStringLiteral("fw1"), testImage(64, 9)}, {QStringLiteral("fw 2"), image800_}, {QStringLiteral("tail"), testImage(803, 3)}};
    publishSigned(*server_, start_.keys.vendor, QStringLiteral("1"), images, manifestText(1, 1, images, QStringLiteral("fw 2")));
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    Seams seams;
    seams.publicKey = singleKeyRoots(start_.keys.vendor.publicKey());
    const auto window = makeWindow(seams);
    if (fixedFile) {
        writeFile(QStringLiteral("upfile.bin"), image800_);
        // A fixed file brings its signature along as a neighbour with ".minisig" added to the
        // name; a downloaded one gets it from the server, as in the other branch.
        writeFile(QStringLiteral("upfile.bin.minisig"), signature);
        window->fixFile->setChecked(true);
    } else {
        server_->addSignature(1, QStringLiteral("fw 2"), signature);
    }
    window->bootData();
    // Waits for the text, not for a finish code: when the download is refused the upload worker is
    // not started, so no code would come.
    QTRY_COMPARE_WITH_TIMEOUT(window->ipaddr->text(), status, kTransferWaitMs);
    QTRY_VERIFY(operationWidgetsEnabled(*window));
    if (byTheKey)
        QCOMPARE(adapter.receivedImage(), image800_);
    else
        QCOMPARE(adapter.startCommandCount(), 0);
}

// init() has cleared the port list, so the box is empty. The status equals that of a silent
// adapter, but the device name stays empty instead of becoming "None", since there was no port to
// ask.
void SerialMonitorTest::emptyPortBox_updateEndsAsUnanswered()
{
    const auto window = makeWindow();
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QVERIFY(window->deviceName.isEmpty());
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Перезапустите переходник и нажмите обновить"));
}

void SerialMonitorTest::keyedUpdate_refusesMisfiledTypeFlashesGoodOne_data()
{
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<QString>("refusal");  // on stderr; empty: flashed

    QTest::newRow("type 1, its own folder") << 0 << QString();
    QTest::newRow("type 3, a copy of type 1's folder") << 2 << "is for adapter type 1, not type 3";
}

// The manifest for type 1 is also published, byte for byte and properly signed, in type 3's
// folder. The signature is valid in both places, so only the type written inside the manifest can
// give the copy away.
void SerialMonitorTest::keyedUpdate_refusesMisfiledTypeFlashesGoodOne()
{
    QFETCH(int, typeIndex);
    QFETCH(QString, refusal);
    MinisignKeys vendor;
    QVERIFY2(!vendor.publicKey().isEmpty(), qPrintable(vendor.error()));
    const QList<ManifestImage> images{{QStringLiteral("fw 2"), image800_}};
    const QByteArray manifest = manifestText(1, 1, images);
    publishSigned(*server_, vendor, QStringLiteral("1"), images, manifest);
    publishSigned(*server_, vendor, QStringLiteral("3"), images, manifest);
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    Seams seams;
    seams.publicKey = singleKeyRoots(vendor.publicKey());
    CapturedOutput errors(stderr);
    const auto window = makeWindow(seams);
    // The startup refresh is for type 1 and must succeed in both rows. It also puts "fw 2" in the
    // box, which the second row needs for its download attempt.
    QCOMPARE(itemsOf(window->sketch_var), QStringList{"fw 2"});
    if (typeIndex != 0) {
        // The refused refresh leaves type 1's names in the box, so the download is tried as well.
        window->type_var->setCurrentIndex(typeIndex);
        QTRY_COMPARE(window->ipaddr->text(), QStringLiteral("Выберите прошивку"));
    }
    const FinishCodes finished(window->threadclass.get());
    window->bootButton->click();
    // The click has locked the widgets, so this cannot be true too early. It serves both rows, as
    // a refused download brings no finish code.
    QTRY_VERIFY_WITH_TIMEOUT(operationWidgetsEnabled(*window), kTransferWaitMs);
    const QString said = errors.text();

    if (refusal.isEmpty()) {
        QVERIFY(finished.waitFor(1, kTransferWaitMs));
        QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
        QCOMPARE(adapter.receivedImage(), image800_);
        return;
    }
    // One refusal from the refresh after the type change and one from the download: the two check
    // the manifest separately.
    QCOMPARE(said.count(refusal), 2);
    QCOMPARE(window->ipaddr->text(),
             QStringLiteral("Не удалось загрузить прошивку, проверьте подключение к интернету"));
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonFailed);
    QVERIFY(!QFile::exists(QStringLiteral("upfile.bin")));
    QCOMPARE(adapter.startCommandCount(), 0);
}

// pressedStyle belongs to the button that was clicked and updateStyle to Update, so they coincide
// in the rows that press Update. After a refused download Verify is red while Update keeps the
// blue of the prepare exchange. An empty firmware box stops the operation before that exchange, so
// Update shows the catalogue failure colour instead.
void SerialMonitorTest::failedStart_keepsFileAndStartsNothing_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("pressedStyle");
    QTest::addColumn<QString>("updateStyle");
    QTest::addColumn<QString>("boxStyle");
    const QString noDownload = QStringLiteral("Не удалось загрузить прошивку, проверьте подключение к интернету");
    const QString noFile = QStringLiteral("Файл прошивки не найден");
    const QString choose = QStringLiteral("Выберите прошивку");
    QTest::newRow("update, download refused") << false << "unknown firmware" << noDownload << style::kButtonFailed
                                              << style::kButtonFailed << style::kBoxFailed;
    QTest::newRow("verify, download refused") << true << "unknown firmware" << noDownload << style::kButtonFailed
                                              << style::kButtonBusyPrepared << style::kBoxFailed;
    QTest::newRow("update, no upfile.bin kept")
        << false << "no file kept" << noFile << style::kButtonFailed << style::kButtonFailed << style::kBoxFailed;
    QTest::newRow("update, empty upfile.bin kept")
        << false << "empty file kept" << noFile << style::kButtonFailed << style::kButtonFailed << style::kBoxFailed;
    QTest::newRow("update, empty firmware box") << false << "empty box" << choose << style::kButtonCatalogueFailed
                                                << style::kButtonCatalogueFailed << style::kBoxLoaded;
    QTest::newRow("verify, empty firmware box") << true << "empty box" << choose << style::kButtonNeutral
                                                << style::kButtonCatalogueFailed << style::kBoxLoaded;
}

void SerialMonitorTest::failedStart_keepsFileAndStartsNothing()
{
    QFETCH(bool, verify);
    QFETCH(QString, setup);
    QFETCH(QString, status);
    QFETCH(QString, pressedStyle);
    QFETCH(QString, updateStyle);
    QFETCH(QString, boxStyle);
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    // Three states of upfile.bin before the press: no value means no file, an empty array means a
    // file of zero bytes, and "old image" is content that must survive the failed start.
    std::optional<QByteArray> kept = QByteArray("old image");
    if (setup == "unknown firmware") {
        // The name is stored as item text and as item data, so the window finds it whichever of
        // the two it reads. The server does not know it and refuses the download.
        window->sketch_var->addItem(QStringLiteral("not on the server"), QStringLiteral("not on the server"));
        window->sketch_var->setCurrentIndex(window->sketch_var->count() - 1);
    } else if (setup == "empty box") {
        window->sketch_var->clear();
    } else {
        window->fixFile->setChecked(true);
        kept = setup == "empty file kept" ? std::optional(QByteArray()) : std::nullopt;
    }
    if (kept)
        writeFile(QStringLiteral("upfile.bin"), *kept);
    server_->forgetRequests();
    QPushButton *button = verify ? window->verifButton : window->bootButton;
    button->click();
    QTRY_COMPARE(window->ipaddr->text(), status);
    QTRY_VERIFY(operationWidgetsEnabled(*window));
    QCOMPARE(button->styleSheet(), pressedStyle);
    QCOMPARE(window->bootButton->styleSheet(), updateStyle);
    QCOMPARE(window->sketch_var->styleSheet(), boxStyle);
    QVERIFY(!window->classthread->isRunning() && !window->verifthread->isRunning());
    // Compared apart from the content, because fileContent() returns an empty array both for no
    // file and for an empty one.
    QCOMPARE(QFile::exists(QStringLiteral("upfile.bin")), bool(kept));
    QCOMPARE(fileContent(QStringLiteral("upfile.bin")), kept.value_or(QByteArray()));
    if (setup == "empty box")
        QCOMPARE(server_->requests(), QStringList());
    // Watches the line for a moment after the failure, as a command sent late would escape an
    // immediate count. Verify is recognised by 0x73 and Update by 0x4C.
    QVERIFY(!adapter.waitForCommand(verify ? 0x73 : 0x4C, kQuietSpell));
    QCOMPARE(adapter.startCommandCount() + adapter.commandCount(0x73), 0);
}

void SerialMonitorTest::verify_showsOutcome_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("stopsAnswering");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QByteArray changed = image800_;
    // Flips one bit of one byte and keeps the length, the smallest difference that verification
    // must notice.
    changed[100] = char(changed[100] ^ 1);
    const QString retry = QStringLiteral("Ошибка верификации повторите попытку");
    QTest::newRow("same") << image800_ << false << false << 0 << "Верификация успешна";
    QTest::newRow("never answers") << image800_ << true << false << 1 << retry;
    QTest::newRow("stops answering") << image800_ << false << true << 2 << retry;
    // Shares finish code 2 with the adapter that stops answering, yet has a text of its own: the
    // user must be able to tell a real mismatch from a broken exchange.
    QTest::newRow("differs") << changed << false << false << 2
                             << "Прошивка для верификации и установленная на переходнике прошивка разные";
}

void SerialMonitorTest::verify_showsOutcome()
{
    QFETCH(QByteArray, held);
    QFETCH(bool, silent);
    QFETCH(bool, stopsAnswering);
    QFETCH(int, code);
    QFETCH(QString, status);
    AdapterOptions options;
    options.firmware = held;
    options.silent = silent;
    if (stopsAnswering)
        options.cutReply = CutReply{ReplyKind::VerifyPacket, 5};
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    window->verifButton->click();
    QVERIFY(!anyOperationWidgetEnabled(*window));
    waitForFinish(*window, window->verifclass.get());
    QCOMPARE(window->ipaddr->text(), status);
    // The code column selects the expected styles here; the number reported by the worker is not
    // compared in this test.
    QCOMPARE(window->verifButton->styleSheet(), code == 0 ? style::kButtonSuccess : style::kButtonFailed);
    QCOMPARE(window->sketch_var->styleSheet(), code == 0 ? style::kBoxNeutral : style::kBoxFailed);
    // The prepare exchange turned Update blue, and verification leaves it so.
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonBusyPrepared);
    // Only an adapter that is silent from the start fails the prepare exchange and is recorded as
    // "None". One that goes quiet during verification has already answered it.
    QCOMPARE(window->deviceName, silent ? QStringLiteral("None") : QString());
}

void SerialMonitorTest::name_showsOutcome_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("buttonStyle");
    QTest::newRow("answers") << false << "Имя ABCDE" << style::kButtonSuccess;
    // With no answer the name is empty, so the status is the prefix alone, with its trailing
    // space.
    QTest::newRow("silent") << true << "Имя " << style::kButtonFailed;
}

void SerialMonitorTest::name_showsOutcome()
{
    QFETCH(bool, silent);
    QFETCH(QString, status);
    QFETCH(QString, buttonStyle);
    AdapterOptions options;
    options.name = "ABCDE";
    options.silent = silent;
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    window->nameButton->click();
    QVERIFY(!anyOperationWidgetEnabled(*window));
    QTRY_COMPARE_WITH_TIMEOUT(window->ipaddr->text(), status, kTransferWaitMs);
    QCOMPARE(window->nameButton->styleSheet(), buttonStyle);
    // Checked without waiting, unlike after an upload: by the time the name status is shown, the
    // widgets must already be unlocked.
    QVERIFY(operationWidgetsEnabled(*window));
    QCOMPARE(window->sketch_var->styleSheet(), silent ? style::kBoxFailed : style::kBoxNeutral);
}

// The name query needs no firmware list, so it can run while the startup refresh is still held.
// When the refresh ends later, it may fill the box and select the current firmware, but it must
// not replace the status or the colours left by the operation.
void SerialMonitorTest::catalogueEndingAfterAnOperation_keepsItsResult()
{
    AdapterOptions options;
    options.name = "ABCDE";
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    server_->hold();
    const auto window = makeWindow({}, false);
    QTRY_COMPARE(server_->waiting(), 1);
    window->nameButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->ipaddr->text(), QStringLiteral("Имя ABCDE"), kTransferWaitMs);
    server_->release();
    QTRY_COMPARE(itemsOf(window->sketch_var), (QStringList{"fw 2", "fw1", "tail"}));
    QTRY_COMPARE(window->sketch_var->currentText(), QStringLiteral("fw 2"));
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Имя ABCDE"));
    QCOMPARE(window->nameButton->styleSheet(), style::kButtonSuccess);
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxNeutral);
}

void SerialMonitorTest::pressesDuringAnOperation_startNothingMore_data()
{
    QTest::addColumn<bool>("holdDownload");
    QTest::newRow("double press") << false;
    QTest::newRow("presses while the server holds the download") << true;
}

// Tries to start operations by every route while one is running. Listeners sit on all three
// workers before the first click, so a start of the wrong kind shows as well as a second update.
void SerialMonitorTest::pressesDuringAnOperation_startNothingMore()
{
    QFETCH(bool, holdDownload);
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    const FinishCodes upload(window->threadclass.get());
    const FinishCodes verification(window->verifclass.get());
    const FinishCodes name(window->nameclass.get());
    if (holdDownload)
        server_->hold();
    window->bootButton->click();
    // Ensures that the extra presses fall within the download, after the prepare exchange. In the
    // double press row they fall right after the first click.
    if (holdDownload)
        QTRY_COMPARE(server_->waiting(), 1);
    for (QPushButton *button : {window->bootButton, window->bootButton, window->bootButton, window->verifButton,
                                window->nameButton}) {
        // click() does nothing on a disabled button, so this loop tests the locking of the
        // widgets. The direct slot calls that follow it bypass the buttons and test the window's
        // own check for a running operation.
        button->click();
        QVERIFY(!anyOperationWidgetEnabled(*window));
    }
    // The slots, too, start nothing while an operation runs.
    window->bootData();
    window->verifData();
    window->nameData();
    server_->release();
    QVERIFY(upload.waitFor(1, kTransferWaitMs));
    QTRY_VERIFY(operationWidgetsEnabled(*window));
    // Every operation begins with a prepare exchange: a second one would show as a second prepare.
    QVERIFY2(!adapter.waitForCommand(0x59, kQuietSpell, 2), "a press during the operation started another");
    QCOMPARE(upload.codes, QList<int>{0});
    QCOMPARE(verification.codes, QList<int>());
    QCOMPARE(name.codes, QList<int>());
    QCOMPARE(adapter.startCommandCount(), 1);
    QCOMPARE(adapter.commandCount(0x73) + adapter.commandCount(0x61), 0);
    // One download request shows that the repeated presses did not reach the server either; the
    // encoded name is that of "fw 2".
    QCOMPARE(server_->requests().count(QStringLiteral("GET /gets_sk?type=1&device=&name=fw%202")), 1);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
}

void SerialMonitorTest::pressBetweenFinishAndPortClose_isRefusedUntilClosed()
{
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    // Line 1 is the prepare exchange's, line 2 the upload's.
    CloseGate gate(2);
    Seams seams;
    seams.makeLine = gate.wrap(makeSystemSerialLine);
    const auto window = makeWindow(seams);
    // Declared after the window so that it runs before the window is destroyed. If a check fails
    // and returns early, the upload thread is then no longer stuck in close() while the window is
    // being taken down.
    const auto releaseOnExit = qScopeGuard([&gate] { gate.release(); });
    const FinishCodes upload(window->threadclass.get());
    window->bootButton->click();
    QVERIFY(upload.waitFor(1, kTransferWaitMs));
    QTRY_VERIFY(gate.closing());
    // Delivers signals already queued for the window. Without this, the widgets could appear
    // locked merely because the finish code had not been handled yet.
    QCoreApplication::processEvents();
    QVERIFY(!anyOperationWidgetEnabled(*window));
    window->bootData();
    window->verifData();
    // The result is held back as well: the text stays at "started" until the port is closed,
    // although the finish code has already been reported.
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление начато"));

    gate.release();
    QTRY_VERIFY(operationWidgetsEnabled(*window));
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
    window->bootButton->click();
    QVERIFY(upload.waitFor(2, kTransferWaitMs));
    QTRY_VERIFY(operationWidgetsEnabled(*window));
    QCOMPARE(upload.codes, (QList<int>{0, 0}));
    QCOMPARE(adapter.startCommandCount(), 2);
    QCOMPARE(adapter.commandCount(0x73), 0);
}

// A fixed file keeps the server out of it, and the silent adapter leaves the upload repeating its
// start command. Waiting for the first such command places the close inside the handshake, which
// would otherwise go on for over a minute.
void SerialMonitorTest::closingDuringHandshake_endsPromptly()
{
    AdapterOptions options;
    options.silent = true;
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    auto window = makeWindow();
    window->fixFile->setChecked(true);
    writeFile(QStringLiteral("upfile.bin"), testImage(64, 2));
    window->bootData();
    QVERIFY(!buttonsEnabled(*window));
    QTRY_VERIFY_WITH_TIMEOUT(adapter.startCommandCount() > 0, 5000);
    QElapsedTimer closing;
    closing.start();
    // Destroys the window with its worker still running; the time measured includes whatever the
    // destructor does to stop it.
    window.reset();
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
}

void SerialMonitorTest::closingDuringAWait_endsAtOnceAndStartsNothing_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<int>("awaitedCommand");
    // Each wait would last two seconds or more past the close.
    QTest::newRow("held download") << "download" << 0;
    QTest::newRow("prepare exchange, silent port") << "prepare" << 0x59;
    QTest::newRow("name query, silent port") << "name" << 0x61;
}

void SerialMonitorTest::closingDuringAWait_endsAtOnceAndStartsNothing()
{
    QFETCH(QString, phase);
    QFETCH(int, awaitedCommand);
    AdapterOptions options;
    // For the download row the adapter has to answer, as the prepare exchange comes before the
    // download request. In the other rows its silence is the wait being interrupted.
    options.silent = phase != "download";
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    writeFile(QStringLiteral("upfile.bin"), "old image");
    auto window = makeWindow();
    window->show();
    if (phase == "download") {
        server_->hold();
        window->bootButton->click();
        QTRY_COMPARE(server_->waiting(), 1);
    } else {
        (phase == "name" ? window->nameButton : window->bootButton)->click();
        QTRY_VERIFY(adapter.commandCount(std::uint8_t(awaitedCommand)) > 0);
    }
    QElapsedTimer closing;
    closing.start();
    // Closing hides the window at once, and the reset then destroys it. Both fall within the
    // measured second, so a wait in either place is noticed.
    window->close();
    QVERIFY(!window->isVisible());
    window.reset();
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    // The held reply is let go after the window is gone. It must neither overwrite upfile.bin nor
    // start an upload, which the quiet spell and the checks below confirm.
    server_->release();
    QVERIFY(!adapter.waitForCommand(0x4C, kQuietSpell));
    QCOMPARE(adapter.startCommandCount(), 0);
    QCOMPARE(fileContent(QStringLiteral("upfile.bin")), QByteArray("old image"));
}

// The statuses stand in the same order as the buttons: update, verify, name. The test uses one
// index for both lists.
void SerialMonitorTest::language_buttonsAndFinishedOperations_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("statuses");
    QTest::newRow("ru") << "ru" << QStringList{"Обновить", "Верификация", "Название прошивки"}
                       << QStringList{"Обновление успешно", "Верификация успешна", "Имя ABCDE"};
    QTest::newRow("en") << "en" << QStringList{"Update", "Verify", "Firmware name"}
                       << QStringList{"Update successful", "Verification successful", "Name ABCDE"};
}

void SerialMonitorTest::language_buttonsAndFinishedOperations()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, statuses);
    language::install(chosen);
    // The language is shared by the whole process and the other tests compare Russian texts, so it
    // is put back even when a check fails and leaves the function early.
    const auto russianAgain = qScopeGuard([] { language::install(language::kSource); });
    AdapterOptions options;
    // The adapter already holds the image of the preselected "fw 2", so Verify finds no difference
    // and reports success.
    options.firmware = image800_;
    options.name = "ABCDE";
    options.switchOnDelay = 300ms;
    // Each operation on an adapter and a window of its own: the next press would wait for the port.
    for (int operation = 0; operation < statuses.size(); ++operation) {
        SimulatedAdapter adapter(options);
        ports_ = {adapter.portPath()};
        const auto window = makeWindow();
        const QList<QPushButton *> pressed{window->bootButton, window->verifButton, window->nameButton};
        QCOMPARE((QStringList{pressed[0]->text(), pressed[1]->text(), pressed[2]->text()}), buttons);
        pressed[operation]->click();
        QTRY_COMPARE_WITH_TIMEOUT(window->ipaddr->text(), statuses[operation], kTransferWaitMs);
        QTRY_VERIFY(operationWidgetsEnabled(*window));
    }
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(SerialMonitorTest)
#include "serial_monitor_test.moc"
