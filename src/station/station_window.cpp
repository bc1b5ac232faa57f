#include "station/station_window.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/unit_record.h"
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

// A slot narrower than this cuts its state line into too many short lines.
constexpr int kSlotMinWidth = 320;
constexpr std::chrono::seconds kClockTick{1};
constexpr std::chrono::seconds kLockedRetryEvery{30};
constexpr int kCounterPointSize = 36;
constexpr double kStatusScale = 1.8;
// A passed unit beeps once; a failed one three times, so the two are told apart without looking.
constexpr int kPassBeeps = 1;
constexpr int kFailBeeps = 3;
constexpr std::chrono::milliseconds kBeepGap{250};
const QString kReportTimeStamp = QStringLiteral("yyyyMMdd-HHmmss");

const QString kButtonStyle = QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 6px 18px; }"
                                            " QPushButton:disabled { color: #999; }");
const QString kCounterStyle = QStringLiteral("QLabel { color: %1; }");
const QString kFailureStyle = QStringLiteral("QLabel { color: %1; font-weight: bold; }");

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
      unusedPorts(new QLabel),
      passedCount(new QLabel),
      failedCount(new QLabel),
      stoppedCount(new QLabel),
      totalCount(new QLabel),
      yieldValue(new QLabel),
      resetButton(new QPushButton(station_text::kResetCounters)),
      reportButton(new QPushButton(station_text::kSaveReport)),
      labelField(new QLineEdit),
      controller_(std::move(seams), serverOrBuiltIn(options.serverUrl), imagePath),
      options_(std::move(options)),
      grid_(new QGridLayout),
      scroll_(new QScrollArea),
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
    QStringList unused;
    for (const QString &port : controller_.leftAlone())
        unused << QFileInfo(port).fileName();
    unusedPorts->setText(station_text::kUnusedPorts.arg(unused.join(QStringLiteral(", "))));
    unusedPorts->setVisible(!unused.isEmpty());

    connect(typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { controller_.refreshCatalogue(index + 1); });
    connect(firmwareBox, &QComboBox::currentTextChanged, firmwareBox, &QComboBox::setToolTip);
    connect(startButton, &QPushButton::clicked, this, &StationWindow::startPressed);
    connect(stopButton, &QPushButton::clicked, this, &StationWindow::stopPressed);
    connect(resetButton, &QPushButton::clicked, this, &StationWindow::askToResetCounters);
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
    connect(&controller_, &StationController::stateChanged, this, [this] {
        if (closeAsked_ && controller_.state() == StationController::State::Idle)
            close();
    });
    connect(&controller_, &StationController::countersChanged, this, &StationWindow::showCounters);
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
    labelRow->addWidget(new QLabel(station_text::kLabel));
    labelRow->addWidget(labelField, 1);
    auto *labelBox = new QWidget;
    labelBox->setLayout(labelRow);
    labelBox->setVisible(options_.askSerial);

    QFont large = status->font();
    large.setPointSizeF(large.pointSizeF() * kStatusScale);
    status->setFont(large);
    status->setWordWrap(true);

    auto *counterRow = new QHBoxLayout;
    counterRow->addWidget(counter(passedCount, station_text::kCountPassed, style::kColourSuccess));
    counterRow->addWidget(counter(failedCount, station_text::kCountFailed, style::kColourFailed));
    counterRow->addWidget(counter(stoppedCount, station_text::kCountStopped, style::kColourBusy));
    counterRow->addWidget(counter(totalCount, station_text::kCountTotal, style::kColourNeutral));
    counterRow->addWidget(counter(yieldValue, station_text::kCountYield, style::kColourNeutral));
    auto *counterButtons = new QVBoxLayout;
    counterButtons->addWidget(resetButton);
    counterButtons->addWidget(reportButton);
    counterRow->addLayout(counterButtons);

    auto *slotArea = new QWidget;
    slotArea->setLayout(grid_);
    grid_->setSpacing(6);
    grid_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(slotArea);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *column = new QVBoxLayout;
    column->addLayout(topRow);
    column->addWidget(labelBox);
    column->addWidget(status);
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
    lockedRetry_->stop();
    failure_.clear();
    watched_ = false;
    stopped_ = false;
    controller_.start(chosenSettings());
}

void StationWindow::stopPressed()
{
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
        showStatus(station_text::kStatusDownloading, false);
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
    const StationCounters counters = controller_.counters();
    passedCount->setText(QString::number(counters.passed));
    failedCount->setText(QString::number(counters.failed));
    stoppedCount->setText(QString::number(counters.stopped));
    totalCount->setText(QString::number(counters.total()));
    const int yield = counters.yieldPercent();
    yieldValue->setText(yield < 0 ? station_text::kNoYield : station_text::kYield.arg(yield));
}

void StationWindow::addSlot(int index)
{
    auto *slot = new SlotWidget;
    slotWidgets << slot;
    connect(slot, &SlotWidget::retryClicked, this, [this, index] { controller_.retry(index); });
    slot->allowRetry(controller_.state() == StationController::State::Watching);
    grid_->addWidget(slot, index / columns_, index % columns_);
    showSlot(index);
}

void StationWindow::showSlot(int index)
{
    if (controller_.nextLabel().isEmpty())
        labelField->setPlaceholderText(QString());
    slotWidgets[index]->showState(controller_.slotStates()[index], controller_.clock().now());
}

void StationWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeSlots();
}

void StationWindow::placeSlots()
{
    // The window's own width: the scroll area takes its new size only after this event.
    const int columns = std::max(1, width() / kSlotMinWidth);
    if (columns == columns_)
        return;
    for (int column = 0; column < std::max(columns, columns_); ++column)
        grid_->setColumnStretch(column, column < columns ? 1 : 0);
    columns_ = columns;
    for (SlotWidget *slot : std::as_const(slotWidgets))
        grid_->removeWidget(slot);
    for (int index = 0; index < slotWidgets.size(); ++index)
        grid_->addWidget(slotWidgets[index], index / columns_, index % columns_);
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

void StationWindow::askToResetCounters()
{
    auto *question = new QMessageBox(QMessageBox::Question, station_text::kTitle, station_text::kResetQuestion,
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::accepted, &controller_, &StationController::resetCounters);
    question->open();
}

void StationWindow::takeLabel()
{
    const QString label = labelField->text().trimmed();
    if (label.isEmpty())
        return;
    controller_.setNextLabel(label);
    labelField->clear();
    labelField->setPlaceholderText(station_text::kLabelTaken.arg(label));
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
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        const QString error = saveReport(path);
        if (!error.isEmpty())
            showStatus(station_text::kReportFailed.arg(error), true);
    });
    dialog->open();
}
