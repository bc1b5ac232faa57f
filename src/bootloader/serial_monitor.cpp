/*
 * Runs the bootloader window: the user picks a port, an adapter type and a firmware, and starts an
 * update, a verification or a name query, one at a time. inputsFor() copies the widgets into an
 * OperationInputs, startOperation() hands it to WindowOperation, and that object's signals come
 * back to the on...() handlers, which set the status line and the colours. A timer looks at the
 * ports and can start an update on the fixed port by the same path. The workers live on threads of
 * their own and reach the widgets through signals.
 */
#include "bootloader/serial_monitor.h"

#include "device/protocol.h"
#include "device/thread_name.h"
#include "device/thread_upload.h"
#include "device/thread_verif.h"
#include "device/transfer.h"
#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "firmware/shown_text.h"
#include "ui/program_icon.h"
#include "ui/window_styles.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const QString kProgramName = QStringLiteral("quelvar-bootloader");

// Translated where they are shown, once the language is installed.
const char *const kInstructions[] = {
    QT_TRANSLATE_NOOP("SerialMonitor", "Алгоритм обновления:"),
    QT_TRANSLATE_NOOP("SerialMonitor", "1. Подключите компьютер сети интернет"),
    QT_TRANSLATE_NOOP("SerialMonitor", "2. Подключите переходник к ноутбуку"),
    QT_TRANSLATE_NOOP("SerialMonitor", "3. Выбрать необходимый COM-порт к которому подключен переходник"),
    QT_TRANSLATE_NOOP("SerialMonitor", "4. Выберите прошивку в выпадающем списке над кнопками"),
    QT_TRANSLATE_NOOP("SerialMonitor", "5. Нажмите 'Обновить'"),
    QT_TRANSLATE_NOOP("SerialMonitor", "6. ВКЛЮЧИТЕ ПЕРЕХОДНИК"),
    QT_TRANSLATE_NOOP("SerialMonitor", "7. По завершению обновления появиться надпись 'Успешно обновлено'"),
};

}  // namespace

// The order of the calls matters. The widgets come first because the rest reads them, `loaded` is
// connected before the first catalogue request, and the workers exist before connectOperation()
// passes them on. An empty `serverUrl` selects the built-in server.
SerialMonitor::SerialMonitor(Seams seams, QString serverUrl, QWidget *parent)
    : QMainWindow(parent),
      seams_(std::move(seams)),
      serverUrl_(serverUrl.isEmpty() ? builtInServerUrl() : std::move(serverUrl)),
      catalogue_(serverUrl_, seams_.publicKey, &closing_),
      fixedStart_(*seams_.clock)
{
    buildWidgets();
    buildLayout();
    setWindowTitle(QStringLiteral("Quelvar Bootloader " QUELVAR_VERSION));
    connect(&catalogue_, &CatalogueRefresh::loaded, this,
            [this](int, const Catalogue &catalogue, bool mayReportFailure) { showCatalogue(catalogue, mayReportFailure); });
    searchData();
    createWorkers();
    connectOperation();
    timer = new QTimer(this);
    timer->setInterval(kPortTick);
    connect(timer, &QTimer::timeout, this, &SerialMonitor::changeCOM);
    // Started last: each tick asks operation_ whether it runs, so operation_ has to exist by then.
    timer->start();
}

// Calls requestStop() even when closeEvent() already did, because a window can be destroyed
// without ever being closed.
SerialMonitor::~SerialMonitor()
{
    // A transfer may be waiting on its port for up to a minute and a request on its server for
    // longer: ask all of them to stop, then let the threads end before what they use goes away.
    requestStop();
    catalogue_.waitForAll();
    // Ended here by hand, while the workers and threads it was given still exist; the threads are
    // children of the window and go only with its QObject base.
    operation_.reset();
}

void SerialMonitor::requestStop()
{
    // Set before the stops, so startOperation() refuses anything new from here on. The catalogue
    // holds a pointer to this flag as well.
    closing_ = true;
    timer->stop();
    operation_->stop();
}

// Only asks for the stop, so closing does not block here; the waiting is left to the destructor.
void SerialMonitor::closeEvent(QCloseEvent *event)
{
    requestStop();
    QMainWindow::closeEvent(event);
}

// Creates the widgets without a parent; buildLayout() must follow, as it places them in the window
// and so gives them an owner.
void SerialMonitor::buildWidgets()
{
    portNames = new QComboBox;
    fixPort = new QCheckBox(tr("Фиксировать порт"));
    fixFile = new QCheckBox(tr("Запретить повторную загрузку файла"));
    serialDataHex = new QLabel;
    type_var = new QComboBox;
    sketch_var = new QComboBox;
    progressBar = new QProgressBar;
    ipaddr = new QLabel;
    // The status line shows names the adapter and the server give: as text, never as markup.
    ipaddr->setTextFormat(Qt::PlainText);
    nameButton = new QPushButton(tr("Название прошивки"));
    bootButton = new QPushButton(tr("Обновить"));
    verifButton = new QPushButton(tr("Верификация"));
    QStringList instructions;
    for (const char *line : kInstructions)
        instructions << tr(line);
    serialDataHex->setText(instructions.join(QLatin1Char('\n')));
    setWindowIcon(programIcon());
    portNames->addItems(seams_.listPorts());

    for (QPushButton *button : {nameButton, bootButton, verifButton})
        button->setStyleSheet(style::kButtonNeutral);
    sketch_var->setStyleSheet(style::kBoxNeutral);
    // The box's own colours would reach its open list, white on light grey. The list gets colours of
    // its own, and a delegate that paints its entries with them rather than with the box's.
    sketch_var->setItemDelegate(new QStyledItemDelegate(sketch_var));
    sketch_var->view()->setStyleSheet(style::kBoxList);
    connect(nameButton, &QPushButton::clicked, this, &SerialMonitor::nameData);
    connect(verifButton, &QPushButton::clicked, this, &SerialMonitor::verifData);
    connect(bootButton, &QPushButton::clicked, this, &SerialMonitor::bootData);
    // `activated` fires for the user's own pick only. Filling the box or preselecting an entry in
    // showCatalogue() therefore does not colour the window as if a firmware had been picked.
    connect(sketch_var, qOverload<int>(&QComboBox::activated), this, &SerialMonitor::change_sketch_var);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // checkStateChanged exists from Qt 6.7 on; older versions have stateChanged. The slot takes no
    // argument, so both signals fit it.
    connect(fixPort, &QCheckBox::checkStateChanged, this, &SerialMonitor::connectToPort);
#else
    connect(fixPort, &QCheckBox::stateChanged, this, &SerialMonitor::connectToPort);
#endif
}

void SerialMonitor::buildLayout()
{
    auto *inner = new QVBoxLayout;
    for (QWidget *widget : std::initializer_list<QWidget *>{serialDataHex, type_var, sketch_var, progressBar, new QLabel, ipaddr})
        inner->addWidget(widget);
    auto *middleRow = new QHBoxLayout;
    middleRow->addLayout(inner);
    auto *buttonRow = new QHBoxLayout;
    for (QPushButton *button : {nameButton, bootButton, verifButton})
        buttonRow->addWidget(button);

    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(tr("COM-порт")));
    column->addWidget(portNames);
    column->addWidget(fixPort);
    column->addWidget(fixFile);
    column->addLayout(middleRow);
    column->addLayout(buttonRow);

    // Connected only after the types are in, so filling the box triggers no catalogue refresh.
    type_var->addItems(adapterTypeTexts());
    connect(type_var, qOverload<int>(&QComboBox::currentIndexChanged), this, &SerialMonitor::searchData);

    // Installing the layout makes the widgets in it children of `central`, and the window takes
    // `central` over, so all of them are deleted with the window.
    auto *central = new QWidget;
    central->setLayout(column);
    setCentralWidget(central);
}

// Makes the three workers and the two threads for upload and verification. Starting a thread runs
// its worker's method there, and the finish signal ends the thread's event loop, so the same
// thread can be started again for the next operation. The workers have no parent, because Qt does
// not move an object that has one to another thread.
void SerialMonitor::createWorkers()
{
    threadclass = std::make_unique<ThreadUpload>();
    classthread = new QThread(this);
    verifclass = std::make_unique<ThreadVerif>();
    verifthread = new QThread(this);
    // This worker gets no thread here and is not moved; WindowOperation receives it as it is.
    nameclass = std::make_unique<ThreadName>();
    for (DeviceWorker *worker : std::initializer_list<DeviceWorker *>{threadclass.get(), verifclass.get(), nameclass.get()}) {
        worker->useLine(seams_.makeLine, *seams_.clock);
        connect(worker, &DeviceWorker::startSignal, this, &SerialMonitor::start_process);
    }
    threadclass->trust = seams_.publicKey;
    verifclass->trust = seams_.publicKey;
    // Moved only after the line, clock and trust are set, while nothing else can be using the
    // worker yet.
    threadclass->moveToThread(classthread);
    verifclass->moveToThread(verifthread);

    // Emitted on the worker's thread and received on the window's, so Qt queues the call; widgets
    // may be touched only on the GUI thread.
    connect(threadclass.get(), &ThreadUpload::progressSignal, this, &SerialMonitor::changeProgress);
    // Direct, so the thread leaves its event loop as soon as run() returns.
    connect(threadclass.get(), &ThreadUpload::finishSignal, classthread, &QThread::quit, Qt::DirectConnection);
    connect(classthread, &QThread::started, threadclass.get(), &ThreadUpload::run);

    connect(verifclass.get(), &ThreadVerif::progressSignal, this, &SerialMonitor::changeProgress);
    // Queued like the finish code and emitted before it, so the reason is in by the time the outcome shows.
    connect(verifclass.get(), &ThreadVerif::reportSignal, this,
            [this](const TransferReport &report) { verifyReason_ = report.reason; });
    connect(verifclass.get(), &ThreadVerif::finishSignal, verifthread, &QThread::quit, Qt::DirectConnection);
    connect(verifthread, &QThread::started, verifclass.get(), &ThreadVerif::verif);
}

// Hands the workers to a WindowOperation and ties its signals to the window. Needs createWorkers()
// to have run, since it dereferences the workers.
void SerialMonitor::connectOperation()
{
    operation_ = std::make_unique<WindowOperation>(TransferThread{*threadclass, classthread},
                                                   TransferThread{*verifclass, verifthread}, *nameclass,
                                                   seams_.makeLine, *seams_.clock);
    connect(operation_.get(), &WindowOperation::prepareSent, this, [this] {
        bootButton->setStyleSheet(style::kButtonBusyPrepared);
        sketch_var->setStyleSheet(style::kBoxNeutral);
        ipaddr->setText(tr("Подготовка к обновлению"));
    });
    // A missing answer is not shown here but kept in deviceName, which inputsFor() copies into the
    // inputs of the next operation. A failed preparation changes only the status line, and other
    // outcomes change nothing.
    connect(operation_.get(), &WindowOperation::prepared, this, [this](PrepareOutcome outcome) {
        if (outcome == PrepareOutcome::NoAnswer)
            deviceName = kNoDevice;
        else if (outcome == PrepareOutcome::Failed)
            ipaddr->setText(tr("Выбран неверный COM-порт"));
    });
    connect(operation_.get(), &WindowOperation::announced, this, [this] {
        const QMap<OperationKind, QString> startTexts{
            {OperationKind::Update, tr("Обновление начато")},
            {OperationKind::Verify, tr("Верификация начата")},
            {OperationKind::Name, tr("Узнаю имя")},
        };
        // Taken from the operation's own inputs, so a start by the timer marks the update button
        // just as a click does.
        const OperationKind kind = operation_->inputs().kind;
        announceStart(buttonOf(kind), startTexts[kind]);
    });
    connect(operation_.get(), &WindowOperation::imageReady, this, &SerialMonitor::onImageReady);
    connect(operation_.get(), &WindowOperation::startFailed, this, &SerialMonitor::onStartFailed);
    connect(operation_.get(), &WindowOperation::finished, this, &SerialMonitor::onFinished);
}

// Adapter types are numbered from 1 while the box counts from 0: the first entry, index 0, gives
// 1. With nothing selected the index is -1 and the result 0.
int SerialMonitor::typeNumber() const
{
    return type_var->currentIndex() + 1;
}

void SerialMonitor::change_sketch_var()
{
    sketch_var->setStyleSheet(style::kBoxFirmwarePicked);
    bootButton->setStyleSheet(style::kButtonFirmwarePicked);
    ipaddr->setText(tr("Не забудте включить переходник"));
}

// Only sends the request for the type now shown; the answer arrives later through `loaded` in
// showCatalogue().
void SerialMonitor::searchData()
{
    catalogue_.request(typeNumber());
}

// A refresh that ends after an operation started still fills the box, but the status line and the
// colours belong to that operation's result.
void SerialMonitor::showCatalogue(const Catalogue &catalogue, bool mayReportFailure)
{
    const FirmwareList &list = catalogue.list;
    const CurrentFirmware &current = catalogue.current;
    if (list.failure.failed()) {
        // The window's texts stay as they always were; why the catalogue failed goes to the terminal.
        std::fprintf(stderr, "%s\n", shownText(list.failure.detail).toLocal8Bit().constData());
        if (mayReportFailure)
            showChooseFirmware();
        return;
    }
    // Cleared only once the new list has arrived, so after a failed refresh the earlier names can
    // still be chosen.
    sketch_var->clear();
    // Shown escaped; the name itself is what is requested.
    for (const QString &name : list.names)
        sketch_var->addItem(shownText(name), name);
    if (mayReportFailure)
        sketch_var->setStyleSheet(style::kBoxLoaded);
    // The list itself is good at this point and stays in the box; what is missing is the name to
    // preselect, so the user is asked to choose.
    if (current.failure.failed()) {
        if (mayReportFailure)
            showChooseFirmware();
        return;
    }
    if (current.name) {
        // Searched in the entries' data, which holds the raw name; the visible text is escaped and
        // might not match. A name that is not in the list leaves the selection alone.
        const int index = sketch_var->findData(*current.name, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            sketch_var->setCurrentIndex(index);
    }
}

// Shared by a failed catalogue and by a start that has no firmware to download.
void SerialMonitor::showChooseFirmware()
{
    ipaddr->setText(tr("Выберите прошивку"));
    bootButton->setStyleSheet(style::kButtonCatalogueFailed);
}

// Copies what the widgets say at this moment, so later changes to the port box or the check boxes
// do not alter these inputs. It starts nothing and changes nothing.
OperationInputs SerialMonitor::inputsFor(OperationKind kind) const
{
    OperationInputs inputs;
    inputs.kind = kind;
    inputs.port = portNames->currentText();
    inputs.serverUrl = serverUrl_;
    inputs.trust = seams_.publicKey;
    inputs.typeNumber = typeNumber();
    inputs.deviceField = deviceName;
    // The raw name from the entry's data, not its escaped text. An empty box gives an empty
    // string, which startOperation() checks for.
    inputs.firmwareName = sketch_var->currentData().toString();
    // A checked box forbids downloading the file again, so the value is inverted.
    inputs.downloadDue = !fixFile->isChecked();
    inputs.journal = {kJournalFileName, kProgramName, type_var->currentText(), inputs.firmwareName};
    return inputs;
}

// The common way in for buttons and timer. Returns false when nothing was started, which
// startByTick() relies on to keep the port's return.
bool SerialMonitor::startOperation(const OperationInputs &inputs, bool byTick)
{
    // One operation at a time and none while the window closes; such a refusal leaves the widgets
    // as they are.
    if (operation_->running() || closing_)
        return false;
    // Nothing to download: as after a failed catalogue, the user has to pick a firmware first.
    if (inputs.kind != OperationKind::Name && inputs.downloadDue && inputs.firmwareName.isEmpty()) {
        showChooseFirmware();
        return false;
    }
    // Set before start(), because onImageReady() and onStartFailed() read it to tell a start by
    // the timer from a click.
    startedByTick_ = byTick;
    setOperationWidgetsEnabled(false);
    const bool started = operation_->start(inputs);
    if (started)
        catalogue_.operationStarted();
    return started;
}

void SerialMonitor::startByButton(OperationKind kind)
{
    startOperation(inputsFor(kind), false);
}

void SerialMonitor::bootData(bool)
{
    startByButton(OperationKind::Update);
}

void SerialMonitor::verifData()
{
    startByButton(OperationKind::Verify);
}

void SerialMonitor::nameData()
{
    startByButton(OperationKind::Name);
}

// There is no default case, so compilers can warn when a new kind is left out. Name leaves the
// switch to reach the final return, which gives every path a button.
QPushButton *SerialMonitor::buttonOf(OperationKind kind) const
{
    switch (kind) {
    case OperationKind::Update:
        return bootButton;
    case OperationKind::Verify:
        return verifButton;
    case OperationKind::Name:
        break;
    }
    return nameButton;
}

// The box goes back to neutral so that the colour of an earlier pick or failure does not stay
// beside the new operation.
void SerialMonitor::announceStart(QPushButton *button, const QString &status)
{
    ipaddr->setText(status);
    sketch_var->setStyleSheet(style::kBoxNeutral);
    button->setStyleSheet(style::kButtonBusy);
}

void SerialMonitor::showFailedStart(QPushButton *button, const QString &status)
{
    ipaddr->setText(status);
    button->setStyleSheet(style::kButtonFailed);
    sketch_var->setStyleSheet(style::kBoxFailed);
}

void SerialMonitor::onImageReady(qint64 bytes)
{
    // The bar counts bytes, not packets; changeProgress() converts to match and uses this maximum
    // as its cap.
    progressBar->setRange(0, int(bytes));
    // A timer start may find another port in the box, and tick() takes that as a reason for an
    // update. Showing the fixed port now removes that reason; a start that fails before this point
    // leaves the user's selection alone.
    if (startedByTick_)
        selectPort(*portNames, fixedComPort);
}

void SerialMonitor::onStartFailed(StartFailure failure)
{
    // A failed tick stays silent and keeps the port's return, so a later tick tries again.
    if (startedByTick_) {
        fixedStart_.failed();
        return;
    }
    showFailedStart(buttonOf(operation_->inputs().kind),
                    failure == StartFailure::DownloadFailed
                        ? tr("Не удалось загрузить прошивку, проверьте подключение к интернету")
                        : tr("Файл прошивки не найден"));
}

// Picks the display for the kind that ended. For a name query the status line is written after
// finishSignal_name(), which passes no texts of its own, and the name is escaped because it is
// shown to the user.
void SerialMonitor::onFinished(OperationKind kind, int code, const QString &name)
{
    switch (kind) {
    case OperationKind::Update:
        return finishSignal_process(code);
    case OperationKind::Verify:
        return finishSignal_verif(code);
    case OperationKind::Name:
        finishSignal_name(code);
        ipaddr->setText(tr("Имя ") + shownText(name));
        return;
    }
}

// The port box and the two check boxes are not in the list and stay usable during an operation,
// which has its own copy of the inputs.
void SerialMonitor::setOperationWidgetsEnabled(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{nameButton, bootButton, verifButton, type_var, sketch_var})
        widget->setEnabled(enabled);
}

// Repeats what startOperation() did once a worker reports its start; disabling a widget twice
// changes nothing.
void SerialMonitor::start_process()
{
    setOperationWidgetsEnabled(false);
}

// Turns a count of packets into bytes. The product is taken in 64 bits, so it cannot overflow
// before the cap applies: 1008 bytes on an image of 1000 show as 1000.
void SerialMonitor::changeProgress(int num_send)
{
    // A padded last packet counts 8 bytes past the end; a value above the maximum would be ignored.
    progressBar->setValue(int(std::min<qint64>(qint64(num_send) * protocol::kPacketDataSize, progressBar->maximum())));
}

// `statusByCode` is indexed by the code without a further check, so a list that is not empty needs
// a text for each code up to kFinishStalled. An empty list leaves the status line alone.
void SerialMonitor::showOutcome(QPushButton *button, int error, const QStringList &statusByCode)
{
    // Comes before the range check, so even a code outside the range gives the user the widgets
    // back, with texts and colours unchanged.
    setOperationWidgetsEnabled(true);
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
    // The texts stand in the order of the codes: 0 reports success, 1 asks to restart the adapter,
    // 2 asks to try again.
    showOutcome(bootButton, error,
                {tr("Обновление успешно"), tr("Перезапустите переходник и нажмите обновить"),
                 tr("Ошибка обновления повторите попытку")});
}

void SerialMonitor::finishSignal_verif(int error)
{
    // Only a packet the adapter refused until its limit means the firmware differs; an adapter that
    // never answered or fell silent said nothing about its firmware.
    const QString failed = verifyReason_ == FinishReason::Differs
                               ? tr("Прошивка для верификации и установленная на переходнике прошивка разные")
                               : tr("Ошибка верификации повторите попытку");
    // Both failure codes share one text, because the reason from reportSignal, not the code, tells
    // different firmware from a failed transfer.
    showOutcome(verifButton, error, {tr("Верификация успешна"), failed, failed});
}

void SerialMonitor::finishSignal_name(int error)
{
    showOutcome(nameButton, error, {});
}

// Keeps the port shown when the box is ticked; choosing another port later does not change it, and
// tick() notices the difference. Unticking stores an empty name, for which tick() never finds an
// update due.
void SerialMonitor::connectToPort()
{
    fixedComPort = fixPort->isChecked() ? portNames->currentText() : QString();
}

void SerialMonitor::startByTick()
{
    OperationInputs inputs = inputsFor(OperationKind::Update);
    inputs.prepareFirst = false;
    // Replaces the port from inputsFor(), since the box may be showing another one at this moment.
    inputs.port = fixedComPort;
    // started() uses up the port's return, so it is called only after a real start. After a
    // refusal the return stays, and a later tick can try again.
    if (startOperation(inputs, true))
        fixedStart_.started();
}

// clear_com_port carries over from tick to tick. With COM3 fixed and ticks that list COM3,
// nothing, then COM3 again, the second sets it to 1; the third sees that 1, counts the port as
// returned and resets it to 0. An update then starts unless an operation runs or the pause after a
// failure lasts.
void SerialMonitor::changeCOM()
{
    if (fixedStart_.tick(*portNames, seams_.listPorts(), fixedComPort, clear_com_port, operation_->running()))
        startByTick();
}
