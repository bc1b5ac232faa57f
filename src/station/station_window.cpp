#include "station/station_window.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "station/slot_text.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "ui/program_icon.h"
#include "ui/window_styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A slot narrower than this cuts its state line short.
constexpr int kSlotMinWidth = 320;
// Room for the port, the verdict, "Повторить" and a reason beside them.
constexpr int kCompactSlotMinWidth = 420;
constexpr int kSlotSpacing = 6;
constexpr std::chrono::seconds kClockTick{1};
constexpr std::chrono::seconds kLockedRetryEvery{30};
constexpr int kCounterPointSize = 32;
constexpr double kStatusScale = 1.8;
// Captions, the unused ports and the label queue: above the platform's default, never below.
constexpr double kSmallTextScale = 1.2;
// A passed unit beeps once; a failed one three times, so the two are told apart without looking.
constexpr int kPassBeeps = 1;
constexpr int kFailBeeps = 3;
constexpr std::chrono::milliseconds kBeepGap{250};
const QString kReportTimeStamp = QStringLiteral("yyyyMMdd-HHmmss");

const QString kButtonStyle = QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 6px 18px; }"
                                            " QPushButton:disabled { color: #999; }");
const QString kCounterStyle = QStringLiteral("QLabel { color: %1; }");
const QString kFailureStyle = QStringLiteral("QLabel { color: %1; font-weight: bold; }");

void scaleFont(QWidget *widget, double scale)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    widget->setFont(font);
}

QString serverOrBuiltIn(const QString &url)
{
    return url.isEmpty() ? builtInServerUrl() : url;
}

void beep(int times)
{
    for (int beep = 0; beep < times; ++beep)
        QTimer::singleShot(kBeepGap * beep, qApp, [] { QApplication::beep(); });
}

}  // namespace

StationWindow::StationWindow(Seams seams, StationOptions options, const QString &imagePath, QWidget *parent)
    : QMainWindow(parent),
      typeBox(new QComboBox),
      firmwareBox(new QComboBox),
      verifyBox(new QCheckBox(station_text::kVerify)),
      startButton(new QPushButton(station_text::kStart)),
      stopButton(new QPushButton(station_text::kStop)),
      status(new QLabel),
      recordsStatus(new QLabel),
      unusedPorts(new QLabel),
      passedCount(new QLabel),
      failedCount(new QLabel),
      stoppedCount(new QLabel),
      inProgressCount(new QLabel),
      totalCount(new QLabel),
      firstPassYieldValue(new QLabel),
      yieldValue(new QLabel),
      newShiftButton(new QPushButton(station_text::kNewShift)),
      reportButton(new QPushButton(station_text::kSaveReport)),
      labelField(new QLineEdit),
      labelMessage(new QLabel),
      controller_(std::move(seams), serverOrBuiltIn(options.serverUrl), imagePath, options.askSerial),
      options_(std::move(options)),
      grid_(new QGridLayout),
      scroll_(new QScrollArea),
      labelQueueRow_(new QHBoxLayout),
      clockTick_(new QTimer(this)),
      lockedRetry_(new QTimer(this))
{
    setWindowTitle(station_text::kTitle);
    setWindowIcon(programIcon());
    buildLayout();
    typeBox->addItems(adapterTypeTexts());
    if (options_.settings.type > 0)
        typeBox->setCurrentIndex(options_.settings.type - 1);
    if (!options_.settings.firmware.isEmpty())
        firmwareBox->addItem(options_.settings.firmware);
    preferredFirmware_ = options_.settings.firmware;
    verifyBox->setChecked(options_.settings.verify);
    const auto showUnused = [this] {
        QStringList unused;
        for (const QString &port : controller_.leftAlone())
            unused << QFileInfo(port).fileName();
        unusedPorts->setText(station_text::kUnusedPorts.arg(unused.join(QStringLiteral(", "))));
        unusedPorts->setVisible(!unused.isEmpty());
    };
    showUnused();
    connect(&controller_, &StationController::leftAloneChanged, this, showUnused);

    connect(typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { controller_.refreshCatalogue(index + 1); });
    connect(firmwareBox, &QComboBox::currentTextChanged, firmwareBox, &QComboBox::setToolTip);
    connect(startButton, &QPushButton::clicked, this, &StationWindow::startPressed);
    connect(stopButton, &QPushButton::clicked, this, &StationWindow::stopPressed);
    connect(newShiftButton, &QPushButton::clicked, this, &StationWindow::askForNewShift);
    connect(reportButton, &QPushButton::clicked, this, &StationWindow::askForReportFile);
    connect(labelField, &QLineEdit::returnPressed, this, &StationWindow::takeLabel);
    connect(&controller_, &StationController::catalogueLoaded, this, &StationWindow::showCatalogue);
    connect(&controller_, &StationController::catalogueFailed, this, [this](int, const QString &reason) {
        if (controller_.state() == StationController::State::Idle && !options_.locked)
            showStatus(reason, true);
    });
    connect(&controller_, &StationController::startFailed, this, &StationWindow::startFailed);
    connect(&controller_, &StationController::reportFailed, this,
            [this](const QString &error) { showStatus(station_text::kReportFailed.arg(error), true); });
    connect(&controller_, &StationController::stateChanged, this, &StationWindow::showState);
    connect(&controller_, &StationController::stepChanged, this, [this](StationController::Step step) {
        if (controller_.state() != StationController::State::Preparing)
            return;
        stepText_ = step == StationController::Step::List       ? station_text::kStatusCatalogue
                    : step == StationController::Step::Download ? station_text::kStatusDownloading
                                                                : station_text::kStatusDownloadingSigned;
        showStatus(stepText_, false);
    });
    connect(&controller_, &StationController::labelsChanged, this, &StationWindow::showLabels);
    connect(&controller_, &StationController::stateChanged, this, [this] {
        if (closeAsked_ && controller_.state() == StationController::State::Idle)
            close();
    });
    connect(&controller_, &StationController::countersChanged, this, &StationWindow::showCounters);
    connect(&controller_, &StationController::recordsChanged, this, &StationWindow::showRecords);
    connect(&controller_, &StationController::slotAdded, this, &StationWindow::addSlot);
    connect(&controller_, &StationController::slotChanged, this, &StationWindow::showSlot);
    connect(&controller_, &StationController::slotFinished, this, &StationWindow::slotFinished);
    // Counts down the seconds of a waiting slot; runs only while slots are watched.
    clockTick_->setInterval(kClockTick);
    connect(clockTick_, &QTimer::timeout, this, &StationWindow::redrawRunningSlots);
    lockedRetry_->setSingleShot(true);
    lockedRetry_->setInterval(kLockedRetryEvery);
    connect(lockedRetry_, &QTimer::timeout, this, &StationWindow::startPressed);

    showCounters();
    showState();
    keepLabelFocus();
    if (options_.locked) {
        startPressed();
    } else {
        status->setText(station_text::kStatusCatalogue);
        controller_.refreshCatalogue(typeBox->currentIndex() + 1);
    }
}

void StationWindow::closeEvent(QCloseEvent *event)
{
    const int writing = controller_.runningTransfers();
    if (writing > 0 && !closeAsked_) {
        event->ignore();
        auto *question = new QMessageBox(QMessageBox::Warning, station_text::kTitle,
                                         station_text::kCloseQuestion.arg(writing),
                                         QMessageBox::Yes | QMessageBox::No, this);
        question->setDefaultButton(QMessageBox::No);
        question->setAttribute(Qt::WA_DeleteOnClose);
        connect(question, &QMessageBox::accepted, this, &StationWindow::closeWithoutAsking);
        question->open();
        return;
    }
    closeAsked_ = true;
    lockedRetry_->stop();
    controller_.shutDown();
    // The stopped transfers end within moments; the window goes once each has its record.
    if (controller_.runningTransfers() > 0) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void StationWindow::closeWithoutAsking()
{
    closeAsked_ = true;
    close();
}

void StationWindow::buildLayout()
{
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(new QLabel(station_text::kType));
    topRow->addWidget(typeBox);
    topRow->addWidget(new QLabel(station_text::kFirmware));
    // As wide as the longest name; the tooltip shows the whole name where the screen is narrower.
    firmwareBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    topRow->addWidget(firmwareBox, 1);
    topRow->addWidget(verifyBox);
    topRow->addWidget(startButton);
    topRow->addWidget(stopButton);
    stopButton->setStyleSheet(kButtonStyle.arg(style::kColourFailed, style::kColourText));

    auto *labelRow = new QHBoxLayout;
    auto *labelCaption = new QLabel(station_text::kLabel);
    scaleFont(labelCaption, kSmallTextScale);
    scaleFont(labelField, kSmallTextScale);
    scaleFont(labelMessage, kSmallTextScale);
    labelMessage->setStyleSheet(kFailureStyle.arg(style::kColourFailed));
    labelMessage->hide();
    labelRow->addWidget(labelCaption);
    labelRow->addWidget(labelField, 1);
    labelRow->addLayout(labelQueueRow_);
    labelRow->addWidget(labelMessage);
    auto *labelBox = new QWidget;
    labelBox->setLayout(labelRow);
    labelBox->setVisible(options_.askSerial);
    labelRow->setContentsMargins(0, 0, 0, 0);
    // A scanner types into whatever has the focus: with labels asked for, no button takes it.
    if (options_.askSerial) {
        for (QWidget *widget : std::initializer_list<QWidget *>{typeBox, firmwareBox, verifyBox, startButton, stopButton,
                                                                newShiftButton, reportButton})
            widget->setFocusPolicy(Qt::NoFocus);
    }

    QFont large = status->font();
    large.setPointSizeF(large.pointSizeF() * kStatusScale);
    status->setFont(large);
    status->setWordWrap(true);
    recordsStatus->setFont(large);
    recordsStatus->setWordWrap(true);
    recordsStatus->setStyleSheet(kFailureStyle.arg(style::kColourFailed));
    recordsStatus->hide();
    scaleFont(unusedPorts, kSmallTextScale);

    auto *counterRow = new QHBoxLayout;
    counterRow->addWidget(counter(passedCount, station_text::kCountPassed, style::kColourSuccess));
    counterRow->addWidget(counter(failedCount, station_text::kCountFailed, style::kColourFailed));
    counterRow->addWidget(counter(stoppedCount, station_text::kCountStopped, style::kColourAttention));
    counterRow->addWidget(counter(inProgressCount, station_text::kCountInProgress, style::kColourBusy));
    counterRow->addWidget(counter(totalCount, station_text::kCountTotal, style::kColourNeutral));
    counterRow->addWidget(counter(firstPassYieldValue, station_text::kCountFirstPassYield, style::kColourNeutral));
    counterRow->addWidget(counter(yieldValue, station_text::kCountYield, style::kColourNeutral));
    auto *counterButtons = new QVBoxLayout;
    counterButtons->addWidget(newShiftButton);
    counterButtons->addWidget(reportButton);
    counterRow->addLayout(counterButtons);

    auto *slotArea = new QWidget;
    slotArea->setLayout(grid_);
    grid_->setSpacing(kSlotSpacing);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(slotArea);
    scroll_->viewport()->installEventFilter(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *column = new QVBoxLayout;
    column->addLayout(topRow);
    column->addWidget(labelBox);
    column->addWidget(status);
    column->addWidget(recordsStatus);
    column->addWidget(unusedPorts);
    column->addLayout(counterRow);
    column->addWidget(scroll_, 1);
    auto *central = new QWidget;
    central->setLayout(column);
    setCentralWidget(central);
}

QWidget *StationWindow::counter(QLabel *value, const QString &caption, const QString &colour)
{
    QFont large = value->font();
    large.setPointSize(kCounterPointSize);
    large.setBold(true);
    value->setFont(large);
    value->setStyleSheet(kCounterStyle.arg(colour));
    value->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(caption);
    label->setAlignment(Qt::AlignCenter);
    scaleFont(label, kSmallTextScale);
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(value);
    column->addWidget(label);
    return box;
}

StationSettings StationWindow::chosenSettings() const
{
    if (options_.locked)
        return options_.settings;
    return {typeBox->currentIndex() + 1, firmwareBox->currentText(), verifyBox->isChecked()};
}

void StationWindow::startPressed()
{
    keepLabelFocus();
    lockedRetry_->stop();
    failure_.clear();
    watched_ = false;
    stopped_ = false;
    controller_.start(chosenSettings());
}

void StationWindow::stopPressed()
{
    keepLabelFocus();
    lockedRetry_->stop();
    stopped_ = true;
    controller_.stop();
    showState();
}

void StationWindow::startFailed(const QString &reason)
{
    failure_ = reason;
    // A locked station has no operator who could change the settings: it tries again by itself.
    if (options_.locked) {
        failure_ = station_text::kStatusRetrying.arg(reason).arg(kLockedRetryEvery.count());
        lockedRetry_->start();
    }
    showState();
}

void StationWindow::showCatalogue(int type, const QStringList &names, const QString &current)
{
    if (options_.locked || type != typeBox->currentIndex() + 1)
        return;
    // The command line's firmware is preselected once; every later list preselects its current one.
    const QString wanted = preferredFirmware_.isEmpty() ? current : preferredFirmware_;
    preferredFirmware_.clear();
    firmwareBox->clear();
    firmwareBox->addItems(names);
    const int index = firmwareBox->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        firmwareBox->setCurrentIndex(index);
    if (controller_.state() == StationController::State::Idle && failure_.isEmpty() && !watched_ && !stopped_)
        showStatus(station_text::kStatusIdle, false);
    showState();
}

void StationWindow::showStatus(const QString &text, bool failure)
{
    status->setText(text);
    status->setStyleSheet(failure ? kFailureStyle.arg(style::kColourFailed) : QString());
}

void StationWindow::showRecords(int pending, const QString &problem)
{
    // The sender's problem names the database with any password already replaced.
    recordsStatus->setText(station_text::kStatusRecordsPending.arg(pending).arg(problem));
    recordsStatus->setVisible(pending > 0 && !problem.isEmpty());
}

void StationWindow::showState()
{
    const StationController::State state = controller_.state();
    const bool idle = state == StationController::State::Idle;
    const bool settingsFree = idle && !options_.locked;
    typeBox->setEnabled(settingsFree);
    firmwareBox->setEnabled(settingsFree);
    verifyBox->setEnabled(settingsFree);
    startButton->setEnabled(idle && !chosenSettings().firmware.isEmpty());
    // Green only when pressing it would run; after a failure the status line says what to fix first.
    const bool ready = idle && failure_.isEmpty();
    startButton->setStyleSheet(
        kButtonStyle.arg(ready ? style::kColourSuccess : style::kColourNeutral, style::kColourText));
    stopButton->setEnabled(!idle && state != StationController::State::Stopping);
    switch (state) {
    case StationController::State::Idle:
        clockTick_->stop();
        if (!failure_.isEmpty())
            showStatus(failure_, true);
        else if (watched_ || stopped_)
            showStatus(station_text::kStatusStopped, false);
        break;
    case StationController::State::Preparing:
        showStatus(stepText_, false);
        break;
    case StationController::State::Watching:
        showStatus(station_text::kStatusWatching.arg(chosenSettings().firmware), false);
        watched_ = true;
        clockTick_->start();
        break;
    case StationController::State::Stopping:
        showStatus(station_text::kStatusStopping, false);
        break;
    }
    for (SlotWidget *slot : std::as_const(slotWidgets))
        slot->allowRetry(state == StationController::State::Watching);
}

void StationWindow::showCounters()
{
    const UnitCounters counters = controller_.counters();
    passedCount->setText(QString::number(counters.passed));
    failedCount->setText(QString::number(counters.failed));
    stoppedCount->setText(QString::number(counters.stopped));
    inProgressCount->setText(QString::number(counters.inProgress));
    totalCount->setText(QString::number(counters.total()));
    const auto percent = [](int yield) { return yield < 0 ? station_text::kNoYield : station_text::kYield.arg(yield); };
    firstPassYieldValue->setText(percent(counters.firstPassYield()));
    yieldValue->setText(percent(counters.finalYield()));
}

void StationWindow::addSlot(int index)
{
    auto *slot = new SlotWidget;
    slot->setCompact(compact_);
    slotWidgets << slot;
    placedAt_ << -1;
    needingOperator_ << false;
    connect(slot, &SlotWidget::retryClicked, this, [this, index] {
        controller_.retry(index);
        keepLabelFocus();
    });
    slot->retryButton()->setFocusPolicy(options_.askSerial ? Qt::NoFocus : Qt::StrongFocus);
    slot->allowRetry(controller_.state() == StationController::State::Watching);
    showSlot(index);
}

void StationWindow::showSlot(int index)
{
    const SlotState &state = controller_.slotStates()[index];
    slotWidgets[index]->showState(state, controller_.clock().now());
    const bool needing = needsOperator(state.phase);
    if (placedAt_[index] < 0 || needing != needingOperator_[index]) {
        needingOperator_[index] = needing;
        placeSlots();
    }
}

bool StationWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        placeSlots();
    return QMainWindow::eventFilter(watched, event);
}

int StationWindow::slotHeight(bool compact)
{
    // Measured once for each shape, on a failed slot: it shows every line a slot can have.
    int &height = compact ? compactSlotHeight_ : fullSlotHeight_;
    if (height == 0) {
        SlotWidget probe;
        SlotState sample;
        sample.port = QStringLiteral("/dev/ttyUSB0");
        sample.details.serialNumber = QStringLiteral("A10K3Z7Q");
        sample.phase = SlotPhase::Failed;
        probe.setCompact(compact);
        probe.showState(sample, controller_.clock().now());
        height = probe.sizeHint().height();
    }
    return height;
}

void StationWindow::placeSlots()
{
    // Those needing the operator first, each group in the order the adapters came.
    QList<int> order;
    for (int index = 0; index < slotWidgets.size(); ++index) {
        if (needsOperator(controller_.slotStates()[index].phase))
            order << index;
    }
    for (int index = 0; index < slotWidgets.size(); ++index) {
        if (!needsOperator(controller_.slotStates()[index].phase))
            order << index;
    }
    // Full slots while they all fit the visible area; compact rows when they do not.
    const int width = std::max(1, scroll_->viewport()->width());
    const int height = scroll_->viewport()->height();
    const auto fits = [&order, height](int columns, int slotHeight) {
        const int rows = (int(order.size()) + columns - 1) / columns;
        return rows * (slotHeight + kSlotSpacing) <= height;
    };
    const int fullColumns = std::max(1, width / kSlotMinWidth);
    const bool compact = !fits(fullColumns, slotHeight(false));
    int columns = fullColumns;
    if (compact) {
        // As few columns as let every row show, so the reasons stay whole; where none do, the
        // ones needing the operator stand in the first rows.
        columns = std::max(1, width / kCompactSlotMinWidth);
        for (int fewer = 1; fewer < columns; ++fewer) {
            if (fits(fewer, slotHeight(true))) {
                columns = fewer;
                break;
            }
        }
    }
    if (compact != compact_) {
        compact_ = compact;
        for (int index = 0; index < slotWidgets.size(); ++index) {
            slotWidgets[index]->setCompact(compact);
            slotWidgets[index]->showState(controller_.slotStates()[index], controller_.clock().now());
        }
    }
    if (columns != columns_) {
        for (int column = 0; column < std::max(columns, columns_); ++column)
            grid_->setColumnStretch(column, column < columns ? 1 : 0);
        columns_ = columns;
        placedAt_.fill(-1);
    }
    for (int position = 0; position < order.size(); ++position) {
        const int index = order[position];
        if (placedAt_[index] == position)
            continue;
        grid_->removeWidget(slotWidgets[index]);
        grid_->addWidget(slotWidgets[index], position / columns_, position % columns_);
        placedAt_[index] = position;
    }
}

bool StationWindow::slotInView(int index) const
{
    QWidget *slot = slotWidgets.value(index);
    if (!slot || !slot->isVisible())
        return false;
    const QRect shown(slot->mapTo(scroll_->viewport(), QPoint(0, 0)), slot->size());
    return scroll_->viewport()->rect().contains(shown);
}

void StationWindow::redrawRunningSlots()
{
    const QList<SlotState> &states = controller_.slotStates();
    for (int index = 0; index < states.size(); ++index) {
        if (isRunning(states[index].phase))
            showSlot(index);
    }
}

void StationWindow::slotFinished(int, bool passed)
{
    if (!options_.quiet)
        beep(passed ? kPassBeeps : kFailBeeps);
    if (!isActiveWindow())
        QApplication::alert(this);
}

void StationWindow::askForNewShift()
{
    auto *question = new QMessageBox(QMessageBox::Question, station_text::kTitle, station_text::kNewShiftQuestion,
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::accepted, &controller_, &StationController::newShift);
    connect(question, &QMessageBox::finished, this, &StationWindow::keepLabelFocus);
    question->open();
}

void StationWindow::takeLabel()
{
    const QString label = labelField->text().trimmed();
    labelField->clear();
    const bool duplicate = controller_.takeLabel(label) == StationController::LabelOutcome::Duplicate;
    labelMessage->setText(duplicate ? station_text::kLabelDuplicate.arg(label) : QString());
    labelMessage->setVisible(duplicate);
    if (duplicate)
        QApplication::beep();
}

void StationWindow::showLabels()
{
    const QStringList &queue = controller_.labelQueue();
    labelField->setPlaceholderText(queue.isEmpty() ? QString() : station_text::kLabelTaken.arg(queue.first()));
    qDeleteAll(queuedLabels);
    queuedLabels.clear();
    for (int position = 0; position < queue.size(); ++position) {
        auto *button = new QPushButton(station_text::kLabelRemove.arg(queue[position]));
        button->setToolTip(station_text::kLabelRemoveTip);
        button->setFocusPolicy(Qt::NoFocus);
        scaleFont(button, kSmallTextScale);
        // Queued for a deferred removal: the button goes while its own click is handled.
        connect(button, &QPushButton::clicked, this, [this, position] {
            QTimer::singleShot(0, this, [this, position] { controller_.removeQueuedLabel(position); });
            keepLabelFocus();
        });
        labelQueueRow_->addWidget(button);
        queuedLabels << button;
    }
}

void StationWindow::keepLabelFocus()
{
    if (options_.askSerial)
        labelField->setFocus(Qt::OtherFocusReason);
}

QString StationWindow::saveReport(const QString &path) const
{
    return controller_.report().copyTo(path);
}

void StationWindow::askForReportFile()
{
    const QString runFile = controller_.report().path();
    const QString name = runFile.isEmpty()
                             ? station_text::kReportDefaultName.arg(QDateTime::currentDateTime().toString(kReportTimeStamp))
                             : QFileInfo(runFile).fileName();
    // Opened window-modal without a nested event loop: the slots keep moving meanwhile.
    auto *dialog = new QFileDialog(this, station_text::kSaveReportTitle, QDir::homePath(), station_text::kReportFilter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::finished, this, &StationWindow::keepLabelFocus);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        const QString error = saveReport(path);
        if (!error.isEmpty())
            showStatus(station_text::kReportFailed.arg(error), true);
    });
    dialog->open();
}
