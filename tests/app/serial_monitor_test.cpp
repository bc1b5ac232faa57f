/*
 * Drives the SerialMonitor window against an in-process catalogue server and simulated adapters,
 * and compares labels, style texts, progress, files and requests with fixed expectations. init()
 * gives each test or data row a new server and empty port lists; the test then fills ports_ and
 * its seams, and makeWindow() builds the window from them, so they have to be set first. Uploads
 * and verifications run on worker threads, so reading an outcome means waiting for a finish code
 * and then for the window to react. The current folder is one temporary folder shared by the
 * tests, where upfile.bin and journal.jsonl appear.
 */
#include "test_image.h"
#include "catalogue_server.h"
#include "../device/scripted_line.h"
#include "extra_ports.h"
#include "finish_codes.h"
#include "serial_monitor.h"
#include "simulated_adapter.h"
#include "thread_upload.h"
#include "thread_verif.h"
#include "window_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>

namespace {

constexpr int kTransferWaitMs = 20000;

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A file that cannot be opened reads as empty, which lets a test compare a missing upfile.bin with
// QByteArray().
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed, and so flushed, on return: a transfer started afterwards finds the full
// content. A failed QVERIFY leaves this helper alone, and the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// True needs all three buttons on, so its negation says that at least one is off, not that each
// is.
bool buttonsEnabled(const SerialMonitor &window)
{
    return window.bootButton->isEnabled() && window.verifButton->isEnabled() && window.nameButton->isEnabled();
}

// Holds the first line a worker's thread asks for until released: that transfer has started and
// runs, but has not yet read the port it was handed.
class LineGate {
public:
    // The returned factory keeps a pointer to this gate, so the gate has to outlive the window
    // that uses it.
    LineFactory hold(LineFactory makeLine)
    {
        return [this, makeLine = std::move(makeLine)] {
            // Calls from the GUI thread pass straight through, since blocking there would freeze
            // the test. exchange() returns the old value: the first worker gets false and waits, a
            // later one gets true and goes on.
            if (QThread::currentThread() != qApp->thread() && !used_.exchange(true))
                released_.wait();
            return makeLine();
        };
    }
    void release()
    {
        // A second set_value() on a promise throws, and release() is called twice in a passing
        // test: once in its body and once by its scope guard.
        std::call_once(once_, [this] { release_.set_value(); });
    }

private:
    // Declared before released_, whose initialiser takes the future from it; members are
    // initialised in this order.
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic_bool used_{false};
    std::once_flag once_;
};

}  // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// and each data row. A slot ending in _data only supplies the rows for its namesake. The members
// below live through the whole run, so what a test changes in them has to be reset in init().
class SerialMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startup_fillsBoxesAndPreselectsCurrent();
    void startup_extraPortsStandFirst_data();
    void startup_extraPortsStandFirst();
    void typeChange_reloadsList();
    void unreachableServer_showsChooseFirmwareAndRedUpdate();
    void pickingFirmware_evenTheSelectedOne_turnsUpdateGreen();
    void update_showsOutcome_data();
    void update_showsOutcome();
    void silentDeviceUpdate_timesOutAfterHandshakeOnFakeClock();
    void paddedImage_progressReachesTheEnd();
    void fixedFile_sendsNothingToServer();
    void emptyPortBox_reportsWrongPortAndGoesOn();
    void failedStart_keepsFileAndStartsNothing_data();
    void failedStart_keepsFileAndStartsNothing();
    void verify_showsOutcome_data();
    void verify_showsOutcome();
    void name_showsOutcome_data();
    void name_showsOutcome();
    void closingDuringHandshake_endsPromptly();
    void secondStartWhileUploadRuns_data();
    void secondStartWhileUploadRuns();

private:
    std::unique_ptr<SerialMonitor> makeWindow(WindowSeams seams = {});
    void waitForFinish(SerialMonitor &window, DeviceWorker *worker);

    QTemporaryDir workFolder_;
    std::unique_ptr<CatalogueServer> server_;
    // Read again at each port listing through the lambda in makeWindow().
    QStringList ports_;
    QStringList extraPorts_;
    const QByteArray image800_ = testImage(800, 1);
};

// Runs once before the tests, and a failure here keeps them from running. Relative names such as
// upfile.bin resolve in the temporary folder from now on, not in the folder the tests were started
// from.
void SerialMonitorTest::initTestCase()
{
    QVERIFY(workFolder_.isValid());
    QDir::setCurrent(workFolder_.path());
}

void SerialMonitorTest::init()
{
    // The folder is shared, so a file left by an earlier test could satisfy a later check.
    // Removing one that is absent merely returns false.
    QFile::remove(QStringLiteral("upfile.bin"));
    QFile::remove(QStringLiteral("journal.jsonl"));
    server_ = std::make_unique<CatalogueServer>();
    server_->addImage(1, QStringLiteral("fw1"), testImage(64, 9));
    // The space in this name shows up in the download request as fw%202, so the tests cover the
    // encoding of names too.
    server_->addImage(1, QStringLiteral("fw 2"), image800_);
    server_->addImage(1, QStringLiteral("tail"), testImage(803, 3));
    server_->setCurrent(1, QStringLiteral("fw 2"));
    // Type 3 gets no current image, unlike type 1, so its list has nothing to preselect by name.
    server_->addImage(3, QStringLiteral("g1"), testImage(16, 5));
    server_->addImage(3, QStringLiteral("g2"), testImage(16, 6));
    ports_.clear();
    extraPorts_.clear();
}

// Runs after a failed test as well. The window is a local of the test and is gone by now, so the
// server outlives it.
void SerialMonitorTest::cleanup()
{
    server_.reset();
}

std::unique_ptr<SerialMonitor> SerialMonitorTest::makeWindow(WindowSeams seams)
{
    // Replaces whatever listPorts the caller set; tests choose ports through ports_ and
    // extraPorts_ instead.
    seams.listPorts = withExtraPorts(extraPorts_, [this] { return ports_; });
    // An address already given stays, which is how a test points the window at a server that does
    // not answer.
    if (seams.serverUrl.isEmpty())
        seams.serverUrl = server_->url();
    auto window = std::make_unique<SerialMonitor>(std::move(seams));
    // Ticks are driven by the port-watcher tests; here they would only add noise.
    window->timer->stop();
    return window;
}

// Call this after starting the transfer. The finish code and the window's reaction are separate
// steps: once the code is in, QTRY_VERIFY keeps the event loop running until the buttons are back,
// so labels and styles read afterwards are the final ones.
void SerialMonitorTest::waitForFinish(SerialMonitor &window, DeviceWorker *worker)
{
    const FinishCodes finished(worker);
    QVERIFY(finished.waitFor(1, kTransferWaitMs));
    QTRY_VERIFY(buttonsEnabled(window));
}

void SerialMonitorTest::startup_fillsBoxesAndPreselectsCurrent()
{
    ports_ = {QStringLiteral("/dev/ttyA"), QStringLiteral("/dev/ttyB")};
    const auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quelvar Bootloader 4.8"));
    QCOMPARE(itemsOf(window->portNames), ports_);
    QCOMPARE(itemsOf(window->type_var), (QStringList{"ccs->gbt", "gbt->chademo", "gbt->ccs", "ccs->chademo",
                                                     "chademo->ccs", "chademo->gbt"}));
    // No event loop runs between building the window and this check, so the catalogue has to be
    // loaded by the time the constructor returns.
    QCOMPARE(itemsOf(window->sketch_var), (QStringList{"fw 2", "fw1", "tail"}));
    QCOMPARE(window->sketch_var->currentText(), QStringLiteral("fw 2"));
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxLoaded);
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonNeutral);
    QVERIFY(window->serialDataHex->text().startsWith(QStringLiteral("Алгоритм обновления:\n1. ")));
    QCOMPARE(window->serialDataHex->text().count(QLatin1Char('\n')), 7);
    // makeWindow() stopped this timer, but a stopped QTimer keeps its interval.
    QCOMPARE(window->timer->interval(), 300);
    // Empty means that no adapter has been asked yet; a silent one would leave "None" here.
    QVERIFY(window->deviceName.isEmpty());
}

void SerialMonitorTest::startup_extraPortsStandFirst_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("portBox");
    QTest::newRow("none") << QStringList{} << QStringList{"/dev/ttyA", "/dev/ttyB"};
    QTest::newRow("two, in the order given")
        << QStringList{"/dev/pts/9", "/dev/pts/4"} << QStringList{"/dev/pts/9", "/dev/pts/4", "/dev/ttyA", "/dev/ttyB"};
    // A port in both lists appears once, in the place of the extra one: /dev/ttyB moves ahead of
    // /dev/ttyA.
    QTest::newRow("one the system lists too") << QStringList{"/dev/ttyB"} << QStringList{"/dev/ttyB", "/dev/ttyA"};
}

void SerialMonitorTest::startup_extraPortsStandFirst()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, portBox);
    ports_ = {QStringLiteral("/dev/ttyA"), QStringLiteral("/dev/ttyB")};
    // Set before makeWindow(), which hands the list over while building the window.
    extraPorts_ = extra;
    const auto window = makeWindow();
    QCOMPARE(itemsOf(window->portNames), portBox);
    QCOMPARE(window->portNames->currentText(), portBox.first());
}

void SerialMonitorTest::typeChange_reloadsList()
{
    const auto window = makeWindow();
    // Drops the requests made at startup, so the comparison below sees those of the type change
    // alone.
    server_->forgetRequests();
    // The box counts from 0 and the server's types from 1, so index 2 loads type 3.
    window->type_var->setCurrentIndex(2);
    QCOMPARE(itemsOf(window->sketch_var), (QStringList{"g1", "g2"}));
    // With no current image for this type, the first entry stays selected.
    QCOMPARE(window->sketch_var->currentText(), QStringLiteral("g1"));
    // Compared as a whole list: an extra request or the reverse order fails too.
    QCOMPARE(server_->requests(), (QStringList{"POST /check_sk", "POST /check_actual"}));
}

void SerialMonitorTest::unreachableServer_showsChooseFirmwareAndRedUpdate()
{
    WindowSeams seams;
    // Relies on nothing listening on port 1 of this machine. Being non-empty, the address is not
    // replaced by makeWindow().
    seams.serverUrl = QStringLiteral("http://127.0.0.1:1");
    const auto window = makeWindow(seams);
    QCOMPARE(window->sketch_var->count(), 0);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Выберите прошивку"));
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonCatalogueFailed);
}

void SerialMonitorTest::pickingFirmware_evenTheSelectedOne_turnsUpdateGreen()
{
    const auto window = makeWindow();
    // QComboBox emits activated for a user's choice even when the index stays the same, while
    // currentIndexChanged would stay quiet. Setting the same index from code emits neither, hence
    // the direct emit.
    emit window->sketch_var->activated(window->sketch_var->currentIndex());
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonFirmwarePicked);
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxFirmwarePicked);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Не забудте включить переходник"));
}

// The number in a row's name is the finish code expected from the worker.
void SerialMonitorTest::update_showsOutcome_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("buttonStyle");
    QTest::addColumn<QString>("boxStyle");
    QTest::newRow("0 success") << false << 0 << "Обновление успешно" << style::kButtonSuccess << style::kBoxNeutral;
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
    options.switchOnDelay = 300ms;
    if (vanish)
        options.vanish = Vanish{40, VanishMode::FallSilent};
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    // Listens before the click, so the finish cannot come too early to be recorded.
    const FinishCodes finished(window->threadclass.get());
    window->bootButton->click();
    // Read before the event loop runs again, so the outcome cannot have replaced the start text
    // yet.
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление начато"));
    // The bar's range is the image's size in bytes, set when the upload starts.
    QCOMPARE(window->progressBar->maximum(), 800);
    QTRY_VERIFY(!buttonsEnabled(*window));
    QVERIFY(finished.waitFor(1, kTransferWaitMs));
    // Comparing the whole list also proves that the worker finished exactly once.
    QCOMPARE(finished.codes, QList<int>{code});
    QTRY_VERIFY(buttonsEnabled(*window));
    QCOMPARE(window->ipaddr->text(), status);
    QCOMPARE(window->bootButton->styleSheet(), buttonStyle);
    QCOMPARE(window->sketch_var->styleSheet(), boxStyle);
    // A failed upload leaves the bar where it stopped, at 320 of 800, instead of resetting it.
    QCOMPARE(window->progressBar->value(), code == 0 ? 800 : 320);
    QCOMPARE(fileContent(QStringLiteral("upfile.bin")), image800_);
    // Skipped for the vanishing adapter, which cannot have received the whole image.
    if (code == 0)
        QCOMPARE(adapter.receivedImage(), image800_);
    QVERIFY(window->deviceName.isEmpty());
    // The empty device field matches the empty deviceName above; a silent adapter would make it
    // device=None.
    QVERIFY(server_->requests().contains(QStringLiteral("GET /gets_sk?type=1&device=&name=fw%202")));
    const QByteArray journal = fileContent(QStringLiteral("journal.jsonl"));
    // Matched as raw text, so the order of the keys and the missing spaces count. The journal
    // itself is the failure message.
    QVERIFY2(journal.contains(R"("program":"quelvar-bootloader")") &&
                 journal.contains(R"("type":"ccs->gbt","firmware":"fw 2")"),
             journal.constData());
}

void SerialMonitorTest::silentDeviceUpdate_timesOutAfterHandshakeOnFakeClock()
{
    // Declared before the window, so it is destroyed after it: the seams and the lines made by the
    // factory refer to this clock.
    FakeClock clock;
    WindowSeams seams;
    seams.clock = &clock;
    seams.makeLine = [&clock] { return std::make_unique<ScriptedLine>(clock); };
    ports_ = {QStringLiteral("/dev/ttyFAKE")};
    const auto window = makeWindow(seams);
    window->bootData();
    // bootData() has finished asking for the name when it returns, so the "None" left by silence
    // is already here and in the download request below.
    QCOMPARE(window->deviceName, QStringLiteral("None"));
    QVERIFY(server_->requests().contains(QStringLiteral("GET /gets_sk?type=1&device=None&name=fw%202")));
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Перезапустите переходник и нажмите обновить"));
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonFailed);
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxFailed);
    // More than 62 seconds have to pass on the fake clock, which shows that the handshake waited
    // its time out although the test itself need not.
    QVERIFY(clock.secondsSinceOrigin(clock.now()) > 62.0);
}

void SerialMonitorTest::paddedImage_progressReachesTheEnd()
{
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    // findText() gives -1 for a missing entry, which would clear the selection; init() serves
    // "tail", so it is found.
    window->sketch_var->setCurrentIndex(window->sketch_var->findText(QStringLiteral("tail")));
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(window->progressBar->maximum(), 803);
    // QProgressBar ignores a value above its maximum. Were the padding counted as progress, the
    // last report would exceed 803 and the bar would stay short of its end.
    QCOMPARE(window->progressBar->value(), 803);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
}

void SerialMonitorTest::fixedFile_sendsNothingToServer()
{
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    // Differs in length from the images served for this type, so receiving it proves that the
    // local file was sent.
    const QByteArray present = testImage(40, 77);
    writeFile(QStringLiteral("upfile.bin"), present);
    window->fixFile->setChecked(true);
    // Building the window already asked for the catalogue; from here on the expected list of
    // requests is empty.
    server_->forgetRequests();
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(server_->requests(), QStringList());
    QCOMPARE(adapter.receivedImage(), present);
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Обновление успешно"));
}

void SerialMonitorTest::emptyPortBox_reportsWrongPortAndGoesOn()
{
    // init() left ports_ empty, so the port box has no entry to choose.
    const auto window = makeWindow();
    window->senddData();
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Выбран неверный COM-порт"));
    // Still empty rather than "None": without a port no adapter was asked at all.
    QVERIFY(window->deviceName.isEmpty());
    // An upload starts even so, and ends with the same text as one to a silent adapter.
    window->bootData();
    waitForFinish(*window, window->threadclass.get());
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Перезапустите переходник и нажмите обновить"));
}

void SerialMonitorTest::failedStart_keepsFileAndStartsNothing_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("fileMissing");
    QTest::addColumn<QString>("status");
    const QString noDownload = QStringLiteral("Не удалось загрузить прошивку, проверьте подключение к интернету");
    const QString noFile = QStringLiteral("Файл прошивки не найден");
    QTest::newRow("update, download refused") << false << false << noDownload;
    QTest::newRow("verify, download refused") << true << false << noDownload;
    QTest::newRow("update, no upfile.bin") << false << true << noFile;
}

void SerialMonitorTest::failedStart_keepsFileAndStartsNothing()
{
    QFETCH(bool, verify);
    QFETCH(bool, fileMissing);
    QFETCH(QString, status);
    SimulatedAdapter adapter;
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    if (fileMissing) {
        // With the file fixed nothing is downloaded, and init() has removed upfile.bin, so the
        // start finds no image.
        window->fixFile->setChecked(true);
    } else {
        writeFile(QStringLiteral("upfile.bin"), "old image");
        // The name is added to the box alone. The server has no such image, so the download fails
        // while an older upfile.bin is in place.
        window->sketch_var->addItem(QStringLiteral("not on the server"));
        window->sketch_var->setCurrentIndex(window->sketch_var->count() - 1);
    }
    QPushButton *button = verify ? window->verifButton : window->bootButton;
    button->click();
    // Read right after click(), without waiting: a start that fails is reported before any worker
    // is involved.
    QCOMPARE(window->ipaddr->text(), status);
    QCOMPARE(button->styleSheet(), style::kButtonFailed);
    QCOMPARE(window->sketch_var->styleSheet(), style::kBoxFailed);
    QVERIFY(buttonsEnabled(*window));
    QVERIFY(!window->classthread->isRunning() && !window->verifthread->isRunning());
    // A refused download must not overwrite or empty the image already there.
    QCOMPARE(fileContent(QStringLiteral("upfile.bin")), fileMissing ? QByteArray() : QByteArray("old image"));
    // Gives a worker started by mistake time to reach the adapter before its commands are counted.
    QTest::qWait(100);
    // Neither count can be negative, so a sum of 0 means that both are 0.
    QCOMPARE(adapter.startCommandCount() + adapter.commandCount(0x73), 0);
}

void SerialMonitorTest::verify_showsOutcome_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QByteArray changed = image800_;
    // Flipping the lowest bit guarantees a different byte whatever its value, so one bit in 800
    // bytes has to be noticed.
    changed[100] = char(changed[100] ^ 1);
    QTest::newRow("0 same") << image800_ << false << 0 << "Верификация успешна";
    // The adapter holds the right image here, so silence is the sole cause of this row's code.
    QTest::newRow("1 silent") << image800_ << true << 1
                              << "Прошивка для верификации и установленная на переходнике прошивка разные";
    QTest::newRow("2 different") << changed << false << 2 << "Ошибка верификации повторите попытку";
}

void SerialMonitorTest::verify_showsOutcome()
{
    QFETCH(QByteArray, held);
    QFETCH(bool, silent);
    QFETCH(int, code);
    QFETCH(QString, status);
    AdapterOptions options;
    options.firmware = held;
    options.silent = silent;
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    const auto window = makeWindow();
    window->verifButton->click();
    QCOMPARE(window->ipaddr->text(), QStringLiteral("Верификация начата"));
    waitForFinish(*window, window->verifclass.get());
    QCOMPARE(window->ipaddr->text(), status);
    QCOMPARE(window->verifButton->styleSheet(), code == 0 ? style::kButtonSuccess : style::kButtonFailed);
    QCOMPARE(window->sketch_var->styleSheet(), code == 0 ? style::kBoxNeutral : style::kBoxFailed);
    // The prepare exchange turned Update blue, and verification leaves it so.
    QCOMPARE(window->bootButton->styleSheet(), style::kButtonBusyPrepared);
    // An adapter that answers without a name leaves this empty, while silence is recorded as
    // "None".
    QCOMPARE(window->deviceName, silent ? QStringLiteral("None") : QString());
}

void SerialMonitorTest::name_showsOutcome_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("buttonStyle");
    QTest::newRow("answers") << false << "Имя ABCDE" << style::kButtonSuccess;
    // No name follows the prefix when the adapter is silent, so the label ends in a space.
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
    // There is no finish to wait for: the name is asked for within the click, and the result is on
    // screen when click() returns.
    QCOMPARE(window->ipaddr->text(), status);
    QCOMPARE(window->nameButton->styleSheet(), buttonStyle);
    QVERIFY(buttonsEnabled(*window));
    QCOMPARE(window->sketch_var->styleSheet(), silent ? style::kBoxFailed : style::kBoxNeutral);
}

void SerialMonitorTest::closingDuringHandshake_endsPromptly()
{
    AdapterOptions options;
    // Without an answer the handshake keeps waiting, so the window is closed in the middle of it.
    options.silent = true;
    SimulatedAdapter adapter(options);
    ports_ = {adapter.portPath()};
    auto window = makeWindow();
    window->fixFile->setChecked(true);
    writeFile(QStringLiteral("upfile.bin"), testImage(64, 2));
    window->bootData();
    QTRY_VERIFY(!buttonsEnabled(*window));
    // Makes sure the worker is already talking to the adapter. Closing earlier would test a thread
    // that has hardly started.
    QVERIFY(adapter.waitForCommand(0x4C, 5s));
    QElapsedTimer closing;
    closing.start();
    // Destroys the window here rather than at the end of the test, so that its wait for the worker
    // can be timed.
    window.reset();
    // An unanswered handshake lasts over 62 seconds in the fake clock test, so staying under 2
    // shows that closing cuts it short.
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
}

void SerialMonitorTest::secondStartWhileUploadRuns_data()
{
    QTest::addColumn<bool>("verify");
    QTest::newRow("update pressed again on another port") << false;
    QTest::newRow("verification on another port ends first") << true;
}

void SerialMonitorTest::secondStartWhileUploadRuns()
{
    QFETCH(bool, verify);
    SimulatedAdapter first;
    AdapterOptions options;
    // The second adapter already holds the selected image, so verifying it succeeds while the
    // first is still waiting for its upload.
    options.firmware = image800_;
    SimulatedAdapter second(options);
    ports_ = {first.portPath(), second.portPath()};
    // Declared before the window, whose line factory points to it, and so destroyed after it.
    LineGate gate;
    WindowSeams seams;
    seams.makeLine = gate.hold(makeSystemSerialLine);
    const auto window = makeWindow(seams);
    // Released before the window goes, which waits for the held upload to end.
    const auto releaseOnExit = qScopeGuard([&gate] { gate.release(); });
    const FinishCodes upload(window->threadclass.get());
    const FinishCodes verification(window->verifclass.get());
    window->bootData();
    QTRY_VERIFY(!buttonsEnabled(*window));

    // The held upload has not opened its line yet. It still has to use the first port, which was
    // selected when it started.
    window->portNames->setCurrentText(second.portPath());
    if (verify) {
        window->verifData();
        QVERIFY(verification.waitFor(1, kTransferWaitMs));
        QTRY_COMPARE(window->ipaddr->text(), QStringLiteral("Верификация успешна"));
        // The finish code comes before the thread has ended. Waiting for that and then handling
        // the events left over gives the window its chance to turn the buttons on too early, which
        // the checks below would catch.
        QTRY_VERIFY(!window->verifthread->isRunning());
        QCoreApplication::processEvents();
    } else {
        // A second press during an upload must start nothing, neither now nor after the first one
        // ends.
        window->bootData();
    }
    QVERIFY(window->classthread->isRunning());
    QVERIFY(!buttonsEnabled(*window));

    gate.release();
    QVERIFY(upload.waitFor(1, kTransferWaitMs));
    QTRY_VERIFY(buttonsEnabled(*window));
    // One code in all: the second press was not kept for later.
    QCOMPARE(upload.codes, QList<int>{0});
    QCOMPARE(first.receivedImage(), image800_);
    // Zero in both rows: verification sends no start command, and the repeated update never
    // reached the second port.
    QCOMPARE(second.startCommandCount(), 0);
}

// Supplies main() with the QApplication that widgets need. The class is declared in a source file,
// so its moc output has to be included below.
QTEST_MAIN(SerialMonitorTest)
#include "serial_monitor_test.moc"
