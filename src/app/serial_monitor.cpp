/*
 * Drives the window that uploads firmware to an adapter, verifies it or asks for its name.
 * Pressing upload or verify runs the prepare exchange on the window's thread, makes sure the image
 * file is there, then starts a worker on a thread of its own; the name query stays on the window's
 * thread. Workers report through signals that lock the buttons, move the progress bar and show the
 * outcome. Meanwhile a timer compares the system's ports with the box and starts an upload by
 * itself when the fixed port comes back. A worker needs its port and journal context before its
 * thread starts.
 */
#include "serial_monitor.h"

#include "adapter_types.h"
#include "firmware_client.h"
#include "image_file.h"
#include "prepare_exchange.h"
#include "protocol.h"
#include "thread_name.h"
#include "thread_upload.h"
#include "thread_verif.h"
#include "transfer.h"
#include "window_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPortTickMs = 300;
// A download against a server that drops packets blocks the window for its whole connect limit;
// the port watcher leaves the window usable at least this long before trying again.
constexpr std::chrono::seconds kTickDownloadPause{5};
const QString kJournalPath = QStringLiteral("journal.jsonl");
const QString kProgramName = QStringLiteral("quelvar-bootloader");
// Relative to the working directory, as is the journal path, so both depend on where the program
// is started.
const QString kIconPath = QStringLiteral("./_internal/ZR.ico");
const QString kNoDevice = QStringLiteral("None");

const QStringList kInstructions{
    QStringLiteral("Алгоритм обновления:"),
    QStringLiteral("1. Подключите компьютер сети интернет"),
    QStringLiteral("2. Подключите переходник к ноутбуку"),
    QStringLiteral("3. Выбрать необходимый COM-порт к которому подключен переходник"),
    QStringLiteral("4. Выберите прошивку в выпадающем списке над кнопками"),
    QStringLiteral("5. Нажмите 'Обновить'"),
    QStringLiteral("6. ВКЛЮЧИТЕ ПЕРЕХОДНИК"),
    QStringLiteral("7. По завершению обновления появиться надпись 'Успешно обновлено'"),
};

}  // namespace

SerialMonitor::SerialMonitor(WindowSeams seams, QWidget *parent) : QMainWindow(parent), seams_(std::move(seams))
{
    // An empty address stands for the built-in server. It is settled first because searchData()
    // below already contacts the server.
    if (seams_.serverUrl.isEmpty())
        seams_.serverUrl = builtInServerUrl();
    // The order matters: buildLayout() places the widgets made here and fills type_var, and
    // searchData() needs the type selected there.
    buildWidgets();
    buildLayout();
    setWindowTitle(QStringLiteral("Quelvar Bootloader 4.8"));
    searchData();
    createWorkers();
    // A tick may start the upload thread, so the timer is set up only after createWorkers().
    timer = new QTimer(this);
    timer->setInterval(kPortTickMs);
    connect(timer, &QTimer::timeout, this, &SerialMonitor::changeCOM);
    timer->start();
}

SerialMonitor::~SerialMonitor()
{
    // A transfer may be waiting on its port for up to a minute: ask it to stop, then let the
    // threads end before the workers they run go away.
    threadclass->requestStop();
    verifclass->requestStop();
    for (QThread *thread : {classthread, verifthread}) {
        // quit() does not interrupt a running slot, it only lets the event loop end once that slot
        // has returned. wait() blocks until then, and returns at once for a thread that was never
        // started.
        thread->quit();
        thread->wait();
    }
}

void SerialMonitor::buildWidgets()
{
    // The widgets get no parent here. buildLayout() puts them into layouts, and the central widget
    // that takes those layouts becomes their owner.
    portNames = new QComboBox;
    fixPort = new QCheckBox(QStringLiteral("Фиксировать порт"));
    fixFile = new QCheckBox(QStringLiteral("Запретить повторную загрузку файла"));
    serialDataHex = new QLabel;
    type_var = new QComboBox;
    sketch_var = new QComboBox;
    progressBar = new QProgressBar;
    ipaddr = new QLabel;
    nameButton = new QPushButton(QStringLiteral("Название прошивки"));
    bootButton = new QPushButton(QStringLiteral("Обновить"));
    verifButton = new QPushButton(QStringLiteral("Верификация"));
    serialDataHex->setText(kInstructions.join(QLatin1Char('\n')));
    setWindowIcon(QIcon(kIconPath));
    portNames->addItems(seams_.listPorts());

    for (QPushButton *button : {nameButton, bootButton, verifButton})
        button->setStyleSheet(style::kButtonNeutral);
    sketch_var->setStyleSheet(style::kBoxNeutral);
    connect(nameButton, &QPushButton::clicked, this, &SerialMonitor::nameData);
    connect(verifButton, &QPushButton::clicked, this, &SerialMonitor::verifData);
    connect(bootButton, &QPushButton::clicked, this, &SerialMonitor::bootData);
    // activated fires for a choice made by the user, not for setCurrentIndex(), so preselecting
    // the current firmware in searchData() does not mark the firmware as picked.
    connect(sketch_var, qOverload<int>(&QComboBox::activated), this, &SerialMonitor::change_sketch_var);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // connectToPort() takes no argument, so it fits this signal and the older one alike, whatever
    // state type they carry.
    connect(fixPort, &QCheckBox::checkStateChanged, this, &SerialMonitor::connectToPort);
#else
    connect(fixPort, &QCheckBox::stateChanged, this, &SerialMonitor::connectToPort);
#endif
}

void SerialMonitor::buildLayout()
{
    auto *inner = new QVBoxLayout;
    // The unnamed empty label leaves a blank row between the progress bar and the status line.
    for (QWidget *widget : std::initializer_list<QWidget *>{serialDataHex, type_var, sketch_var, progressBar, new QLabel, ipaddr})
        inner->addWidget(widget);
    auto *middleRow = new QHBoxLayout;
    middleRow->addLayout(inner);
    auto *buttonRow = new QHBoxLayout;
    for (QPushButton *button : {nameButton, bootButton, verifButton})
        buttonRow->addWidget(button);

    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(QStringLiteral("COM-порт")));
    column->addWidget(portNames);
    column->addWidget(fixPort);
    column->addWidget(fixFile);
    column->addLayout(middleRow);
    column->addLayout(buttonRow);

    // Connected only after the types are in, so filling the box triggers no catalogue refresh.
    type_var->addItems(adapterTypeTexts());
    connect(type_var, qOverload<int>(&QComboBox::currentIndexChanged), this, &SerialMonitor::searchData);

    auto *central = new QWidget;
    central->setLayout(column);
    setCentralWidget(central);
}

void SerialMonitor::createWorkers()
{
    threadclass = std::make_unique<ThreadUpload>();
    classthread = new QThread(this);
    verifclass = std::make_unique<ThreadVerif>();
    verifthread = new QThread(this);
    nameclass = std::make_unique<ThreadName>();
    for (DeviceWorker *worker : std::initializer_list<DeviceWorker *>{threadclass.get(), verifclass.get(), nameclass.get()})
        worker->useLine(seams_.makeLine, *seams_.clock);
    // Moved before the threads can start, so that the started signal runs run() and verif() on the
    // worker's thread and not on the window's. nameclass is not moved, because nameData() calls it
    // directly and uses its return value.
    threadclass->moveToThread(classthread);
    verifclass->moveToThread(verifthread);

    // The worker emits these from its own thread, so Qt queues them and the slots run on the
    // window's thread, the one place where widgets may be touched.
    connect(threadclass.get(), &ThreadUpload::startSignal, this, &SerialMonitor::start_process);
    connect(threadclass.get(), &ThreadUpload::progressSignal, this, &SerialMonitor::changeProgress);
    connect(threadclass.get(), &ThreadUpload::finishSignal, this, &SerialMonitor::finishSignal_process);
    // Direct, so the thread leaves its event loop as soon as run() returns.
    connect(threadclass.get(), &ThreadUpload::finishSignal, classthread, &QThread::quit, Qt::DirectConnection);
    connect(classthread, &QThread::started, threadclass.get(), &ThreadUpload::run);
    // Two transfers ending together may each see the other still running at their finish signal.
    connect(classthread, &QThread::finished, this, &SerialMonitor::enableButtonsWhenIdle);

    connect(verifclass.get(), &ThreadVerif::startSignal, this, &SerialMonitor::start_process);
    connect(verifclass.get(), &ThreadVerif::progressSignal, this, &SerialMonitor::changeProgress);
    connect(verifclass.get(), &ThreadVerif::finishSignal, this, &SerialMonitor::finishSignal_verif);
    connect(verifclass.get(), &ThreadVerif::finishSignal, verifthread, &QThread::quit, Qt::DirectConnection);
    connect(verifthread, &QThread::started, verifclass.get(), &ThreadVerif::verif);
    connect(verifthread, &QThread::finished, this, &SerialMonitor::enableButtonsWhenIdle);

    // This worker lives on the window's thread, so its signals call the slots directly, before the
    // emitting code goes on.
    connect(nameclass.get(), &ThreadName::startSignal, this, &SerialMonitor::start_process);
    connect(nameclass.get(), &ThreadName::finishSignal, this, &SerialMonitor::finishSignal_name);
}

int SerialMonitor::typeNumber() const
{
    // Box indexes start at 0 and type numbers at 1: the first entry gives 0 + 1 = 1.
    return type_var->currentIndex() + 1;
}

void SerialMonitor::change_sketch_var()
{
    sketch_var->setStyleSheet(style::kBoxFirmwarePicked);
    bootButton->setStyleSheet(style::kButtonFirmwarePicked);
    ipaddr->setText(QStringLiteral("Не забудте включить переходник"));
}

void SerialMonitor::searchData()
{
    const auto fail = [this] {
        ipaddr->setText(QStringLiteral("Выберите прошивку"));
        bootButton->setStyleSheet(style::kButtonCatalogueFailed);
    };
    const FirmwareList list = fetchFirmwareNames(seams_.serverUrl, typeNumber());
    if (!list.error.isEmpty())
        return fail();
    sketch_var->clear();
    sketch_var->addItems(list.names);
    sketch_var->setStyleSheet(style::kBoxLoaded);
    // Asked only after the box is filled, so when this query fails the new names stay available
    // and only the status line and the upload button show the failure.
    const CurrentFirmware current = fetchCurrentFirmware(seams_.serverUrl, typeNumber(), type_var->currentText());
    if (!current.error.isEmpty())
        return fail();
    // Without a current name, or with one that is not in the list, the selection stays on the
    // first entry, which addItems() selected in the emptied box.
    if (current.name) {
        const int index = sketch_var->findText(*current.name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            sketch_var->setCurrentIndex(index);
    }
}

void SerialMonitor::senddData()
{
    // The line lives only for this call. It is destroyed before startTransfer() goes on to a
    // worker, which was given the same line factory for the same port.
    const std::unique_ptr<SerialLine> line = seams_.makeLine();
    const PrepareOutcome outcome = prepareExchange(*line, *seams_.clock, portNames->currentText(), [this] {
        bootButton->setStyleSheet(style::kButtonBusyPrepared);
        sketch_var->setStyleSheet(style::kBoxNeutral);
        ipaddr->setText(QStringLiteral("Подготовка к обновлению"));
    });
    // readyImage() passes deviceName to the download; outcomes other than NoAnswer leave it as it
    // was. No result is returned, so callers carry on after each outcome.
    if (outcome == PrepareOutcome::NoAnswer)
        deviceName = kNoDevice;
    else if (outcome == PrepareOutcome::Failed)
        ipaddr->setText(QStringLiteral("Выбран неверный COM-порт"));
}

QString SerialMonitor::readyImage()
{
    if (!fixFile->isChecked()) {
        const QString error =
            downloadImage(seams_.serverUrl, typeNumber(), deviceName, sketch_var->currentText(), kImageFileName);
        if (!error.isEmpty())
            return QStringLiteral("Не удалось загрузить прошивку, проверьте подключение к интернету");
    }
    // Checked whether or not a download ran: with fixFile ticked, the file left by an earlier
    // download is used, and there may be none.
    const QFileInfo image(kImageFileName);
    if (!image.isFile())
        return QStringLiteral("Файл прошивки не найден");
    // The bar counts bytes. The size is limited while still 64 bits wide, so a huge file cannot
    // overflow the int range of the bar.
    progressBar->setRange(0, int(std::min<qint64>(image.size(), protocol::kImageLengthLimit)));
    return {};
}

void SerialMonitor::showFailedStart(QPushButton *button, const QString &status)
{
    ipaddr->setText(status);
    button->setStyleSheet(style::kButtonFailed);
    sketch_var->setStyleSheet(style::kBoxFailed);
}

void SerialMonitor::announceStart(QPushButton *button, const QString &status)
{
    ipaddr->setText(status);
    sketch_var->setStyleSheet(style::kBoxNeutral);
    button->setStyleSheet(style::kButtonBusy);
}

void SerialMonitor::startTransfer(QPushButton *button, const QString &status, DeviceWorker &worker, QThread *thread)
{
    // Comes before announceStart(), because the exchange may set its own status text and colours,
    // which the announcement then replaces.
    senddData();
    announceStart(button, status);
    const QString failure = readyImage();
    // No thread has started at this point, so no finish signal will follow and the failure has to
    // be shown here. The buttons were not disabled yet and need no release.
    if (!failure.isEmpty())
        return showFailedStart(button, failure);
    startOnThread(worker, thread);
}

void SerialMonitor::handOver(DeviceWorker &worker)
{
    // Widgets may be read only on the window's thread, so their values are copied to the worker
    // now, before it runs on another one.
    worker.com_port = portNames->currentText();
    worker.journal = {kJournalPath, kProgramName, type_var->currentText(), sketch_var->currentText()};
}

void SerialMonitor::startOnThread(DeviceWorker &worker, QThread *thread)
{
    if (thread->isRunning())
        return;
    handOver(worker);
    // A finished QThread can be started again. Each start emits started, which runs the worker's
    // job once more.
    thread->start();
}

void SerialMonitor::bootData(bool)
{
    startTransfer(bootButton, QStringLiteral("Обновление начато"), *threadclass, classthread);
}

void SerialMonitor::verifData()
{
    startTransfer(verifButton, QStringLiteral("Верификация начата"), *verifclass, verifthread);
}

void SerialMonitor::nameData()
{
    senddData();
    announceStart(nameButton, QStringLiteral("Узнаю имя"));
    handOver(*nameclass);
    // Runs on the window's thread, which handles no events until the call returns. The name is
    // written to the status line afterwards, so it replaces the announcement.
    const QString name = nameclass->name();
    ipaddr->setText(QStringLiteral("Имя ") + name);
}

void SerialMonitor::setButtonsEnabled(bool enabled)
{
    for (QPushButton *button : {nameButton, bootButton, verifButton})
        button->setEnabled(enabled);
}

bool SerialMonitor::transferRunning(const QThread *except) const
{
    // A worker reports its finish while its thread is still running, so the caller excludes that
    // thread. When an upload ends during a verification, classthread is skipped, verifthread still
    // counts and the result is true.
    return (classthread != except && classthread->isRunning()) || (verifthread != except && verifthread->isRunning());
}

void SerialMonitor::enableButtonsWhenIdle()
{
    if (!transferRunning())
        setButtonsEnabled(true);
}

void SerialMonitor::start_process()
{
    setButtonsEnabled(false);
}

// num_send counts packets while the bar counts bytes. The product is formed in 64 bits, so it
// cannot overflow before it is cut to the maximum.
void SerialMonitor::changeProgress(int num_send)
{
    // A padded last packet counts 8 bytes past the end; a value above the maximum would be ignored.
    progressBar->setValue(int(std::min<qint64>(qint64(num_send) * protocol::kPacketDataSize, progressBar->maximum())));
}

void SerialMonitor::showOutcome(QPushButton *button, int error, const QStringList &statusByCode,
                                const QThread *finishing)
{
    // A tick may have started the upload while a verification ran: the buttons stay off until
    // no transfer runs.
    if (!transferRunning(finishing))
        setButtonsEnabled(true);
    // The buttons are handled before this check, so an unknown code can still release them. Past
    // it, error is 0, 1 or 2 and a valid index into the three texts.
    if (error < kFinishOk || error > kFinishStalled)
        return;
    if (!statusByCode.isEmpty())
        ipaddr->setText(statusByCode[error]);
    button->setStyleSheet(error == kFinishOk ? style::kButtonSuccess : style::kButtonFailed);
    if (error != kFinishOk)
        sketch_var->setStyleSheet(style::kBoxFailed);
}

void SerialMonitor::finishSignal_process(int error)
{
    showOutcome(bootButton, error,
                {QStringLiteral("Обновление успешно"), QStringLiteral("Перезапустите переходник и нажмите обновить"),
                 QStringLiteral("Ошибка обновления повторите попытку")},
                classthread);
}

void SerialMonitor::finishSignal_verif(int error)
{
    showOutcome(verifButton, error,
                {QStringLiteral("Верификация успешна"),
                 QStringLiteral("Прошивка для верификации и установленная на переходнике прошивка разные"),
                 QStringLiteral("Ошибка верификации повторите попытку")},
                verifthread);
}

void SerialMonitor::finishSignal_name(int error)
{
    // No texts, because nameData() writes the status line itself. No thread is excluded either:
    // the name query has none, so a running upload or verification keeps the buttons off.
    showOutcome(nameButton, error, {}, nullptr);
}

void SerialMonitor::connectToPort()
{
    // The port is captured when the box is ticked; choosing another one later does not change it,
    // and changeCOM() treats that as a move away. Unticking empties it, and with no fixed port
    // changeCOM() starts nothing.
    fixedComPort = fixPort->isChecked() ? portNames->currentText() : QString();
}

void SerialMonitor::selectPort(const QString &port)
{
    const int index = portNames->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        portNames->setCurrentIndex(index);
}

// Runs on each timer tick. Say COM3 is fixed and unplugged: with an empty list the box is cleared
// and clear_com_port becomes 1, but nothing starts as COM3 is not listed. When COM3 is back, the
// box lacks it, so it is refilled, the return is noted, the image is fetched and the upload
// starts.
void SerialMonitor::changeCOM()
{
    const QString remembered = portNames->currentText();
    const QStringList listed = seams_.listPorts();
    const bool fixedListed = !fixedComPort.isEmpty() && listed.contains(fixedComPort);
    // A port replaced by another within one tick keeps the count, so the box may lack the fixed port.
    const bool fixedMissing =
        fixedListed && portNames->findText(fixedComPort, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0;
    if (listed.size() != portNames->count() || fixedMissing) {
        // Refilling loses the selection, so the remembered port is selected again by its text. If
        // it has gone, the box stays on its first entry.
        portNames->clear();
        portNames->addItems(listed);
        selectPort(remembered);
    }
    // Once back in the box the fixed port may be selected already, so its return is remembered
    // until a start on it gets as far as the hand-over.
    fixedPortReturned_ = fixedListed && (fixedPortReturned_ || fixedMissing);
    if (listed.isEmpty())
        clear_com_port = 1;
    const bool portMoved = fixPort->isChecked() && (fixedPortReturned_ || portNames->currentText() != fixedComPort);
    if ((portMoved || clear_com_port == 1) && fixedListed) {
        // A failed tick stays silent and keeps the condition, so a later tick tries again.
        if (seams_.clock->now() < nextTickDownload_)
            return;
        // Unlike startTransfer(), this path runs no prepare exchange. The image is fetched next,
        // on the window's thread.
        announceStart(bootButton, QStringLiteral("Обновление начато"));
        if (!readyImage().isEmpty()) {
            // The clock is read again after the attempt, so the pause counts from its end: an
            // attempt from second 7 to second 10 allows the next at 15.
            nextTickDownload_ = seams_.clock->now() + kTickDownloadPause;
            return;
        }
        // Done only once the image is ready: selecting the port earlier would remove the
        // difference between box and fixed port that lets a later tick retry. It must still
        // precede startOnThread(), which hands over the port shown in the box.
        selectPort(fixedComPort);
        startOnThread(*threadclass, classthread);
        fixedPortReturned_ = false;
    }
    // The early returns above skip this, so after an empty list the mark stays 1 while ticks wait
    // or fail.
    if (!listed.isEmpty())
        clear_com_port = 0;
}
