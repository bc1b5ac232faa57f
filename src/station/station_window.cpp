#include "station/station_window.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/unit_record.h"
#include "ui/program_icon.h"
#include "ui/window_styles.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Four columns of four rows fit a 1366x768 screen; more slots scroll.
constexpr int kGridColumns = 4;
constexpr std::chrono::seconds kClockTick{1};
constexpr int kCounterPointSize = 36;

const QString kButtonStyle = QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 6px 18px; }"
                                            " QPushButton:disabled { color: #999; }");
const QString kCounterStyle = QStringLiteral("QLabel { color: %1; }");

QString serverOrBuiltIn(const QString &url)
{
    return url.isEmpty() ? builtInServerUrl() : url;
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
      passedCount(new QLabel),
      failedCount(new QLabel),
      totalCount(new QLabel),
      resetButton(new QPushButton(station_text::kResetCounters)),
      reportButton(new QPushButton(station_text::kSaveReport)),
      controller_(std::move(seams), serverOrBuiltIn(options.serverUrl), options.publicKey, imagePath),
      options_(std::move(options)),
      grid_(new QGridLayout),
      clockTick_(new QTimer(this))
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

    connect(typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { controller_.refreshCatalogue(index + 1); });
    connect(startButton, &QPushButton::clicked, this, &StationWindow::startPressed);
    connect(stopButton, &QPushButton::clicked, &controller_, &StationController::stop);
    connect(resetButton, &QPushButton::clicked, &controller_, &StationController::resetCounters);
    connect(reportButton, &QPushButton::clicked, this, &StationWindow::askForReportFile);
    connect(&controller_, &StationController::catalogueLoaded, this, &StationWindow::showCatalogue);
    connect(&controller_, &StationController::catalogueFailed, this, [this] {
        if (controller_.state() == StationController::State::Idle)
            status->setText(station_text::kStatusCatalogueFailed);
    });
    connect(&controller_, &StationController::startFailed, this, [this](const QString &reason) {
        failure_ = reason;
        showState();
    });
    connect(&controller_, &StationController::stateChanged, this, &StationWindow::showState);
    connect(&controller_, &StationController::countersChanged, this, &StationWindow::showCounters);
    connect(&controller_, &StationController::slotAdded, this, &StationWindow::addSlot);
    connect(&controller_, &StationController::slotChanged, this, &StationWindow::showSlot);
    // Counts down the seconds of a waiting slot; runs only while slots are watched.
    clockTick_->setInterval(kClockTick);
    connect(clockTick_, &QTimer::timeout, this, &StationWindow::redrawRunningSlots);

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
    controller_.shutDown();
    QMainWindow::closeEvent(event);
}

void StationWindow::buildLayout()
{
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(new QLabel(station_text::kType));
    topRow->addWidget(typeBox);
    topRow->addWidget(new QLabel(station_text::kFirmware));
    topRow->addWidget(firmwareBox, 1);
    topRow->addWidget(verifyBox);
    topRow->addWidget(startButton);
    topRow->addWidget(stopButton);
    startButton->setStyleSheet(kButtonStyle.arg(style::kColourSuccess, style::kColourText));
    stopButton->setStyleSheet(kButtonStyle.arg(style::kColourFailed, style::kColourText));

    auto *counterRow = new QHBoxLayout;
    counterRow->addWidget(counter(passedCount, station_text::kCountPassed, style::kColourSuccess));
    counterRow->addWidget(counter(failedCount, station_text::kCountFailed, style::kColourFailed));
    counterRow->addWidget(counter(totalCount, station_text::kCountTotal, style::kColourNeutral));
    auto *counterButtons = new QVBoxLayout;
    counterButtons->addWidget(resetButton);
    counterButtons->addWidget(reportButton);
    counterRow->addLayout(counterButtons);

    auto *slotArea = new QWidget;
    slotArea->setLayout(grid_);
    grid_->setSpacing(6);
    grid_->setAlignment(Qt::AlignTop);
    for (int column = 0; column < kGridColumns; ++column)
        grid_->setColumnStretch(column, 1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(slotArea);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);

    auto *column = new QVBoxLayout;
    column->addLayout(topRow);
    column->addWidget(status);
    column->addLayout(counterRow);
    column->addWidget(scroll, 1);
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
    failure_.clear();
    watched_ = false;
    controller_.start(chosenSettings());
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
    if (controller_.state() == StationController::State::Idle && failure_.isEmpty() && !watched_)
        status->setText(station_text::kStatusIdle);
    showState();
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
    stopButton->setEnabled(!idle && state != StationController::State::Stopping);
    switch (state) {
    case StationController::State::Idle:
        clockTick_->stop();
        if (!failure_.isEmpty())
            status->setText(failure_);
        else if (watched_)
            status->setText(station_text::kStatusStopped);
        break;
    case StationController::State::Preparing:
        status->setText(station_text::kStatusDownloading);
        break;
    case StationController::State::Watching:
        status->setText(station_text::kStatusWatching.arg(chosenSettings().firmware));
        watched_ = true;
        clockTick_->start();
        break;
    case StationController::State::Stopping:
        status->setText(station_text::kStatusStopping);
        break;
    }
}

void StationWindow::showCounters()
{
    const StationCounters counters = controller_.counters();
    passedCount->setText(QString::number(counters.passed));
    failedCount->setText(QString::number(counters.failed));
    totalCount->setText(QString::number(counters.total()));
}

void StationWindow::addSlot(int index)
{
    auto *slot = new SlotWidget;
    slotWidgets << slot;
    grid_->addWidget(slot, index / kGridColumns, index % kGridColumns);
    showSlot(index);
}

void StationWindow::showSlot(int index)
{
    slotWidgets[index]->showState(controller_.slotStates()[index], controller_.clock().now());
}

void StationWindow::redrawRunningSlots()
{
    const QList<SlotState> &states = controller_.slotStates();
    for (int index = 0; index < states.size(); ++index) {
        if (isRunning(states[index].phase))
            showSlot(index);
    }
}

QString StationWindow::saveReport(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(unitReportCsv(controller_.records())) < 0 || !file.commit())
        return file.errorString();
    return {};
}

void StationWindow::askForReportFile()
{
    // Opened window-modal without a nested event loop: the slots keep moving meanwhile.
    auto *dialog = new QFileDialog(this, station_text::kSaveReportTitle, QString(), station_text::kReportFilter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        const QString error = saveReport(path);
        if (!error.isEmpty())
            status->setText(station_text::kReportFailed.arg(error));
    });
    dialog->open();
}
