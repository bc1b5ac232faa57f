/*
 * Shows the station in one window and passes the operator's input on to the StationController it
 * owns. Buttons, boxes and scanned labels call the controller; its signals come back to the show
 * methods, which mostly read the present state from it instead of keeping a copy. What the status
 * line needs is gathered in statusState_, and showStatus() makes the text from it. slotWidgets,
 * placedAt_ and needingOperator_ run parallel to the controller's slots and share their index,
 * whatever place a slot has in the grid. Questions and dialogs open without a nested event loop,
 * so the slots keep moving behind them.
 */
#include "station/station_window.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "records/record_limits.h"
#include "station/label_queue_row.h"
#include "station/slot_grid.h"
#include "station/slot_text.h"
#include "station/slot_widget.h"
#include "station/station_texts.h"
#include "station/text_line.h"
#include "ui/program_icon.h"
#include "ui/window_styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

// A slot narrower than this cuts its state line short.
constexpr int kSlotMinWidth = 320;
// Room for the port, the verdict, "Повторить" and a reason beside them.
constexpr int kCompactSlotMinWidth = 420;
// A compact row's reason may take this many lines before its row is made wider.
constexpr int kReasonLines = 2;
// Those a failed slot can show.
constexpr FinishReason kFailureReasons[] = {FinishReason::NoAnswer,  FinishReason::StoppedAnswering,
                                            FinishReason::Refused,   FinishReason::Differs,
                                            FinishReason::PortLost,  FinishReason::CannotOpen,
                                            FinishReason::Image};

// Used both for the grid itself and for working out how many slots fit; two different values would
// make the fit wrong.
constexpr int kSlotSpacing = 6;
constexpr std::chrono::seconds kClockTick{1};
constexpr int kCounterPointSize = 32;
constexpr double kStatusScale = 1.8;
// Captions, the unused ports and the label queue: above the platform's default, never below.
constexpr double kSmallTextScale = 1.2;
// A passed unit beeps once; a failed one three times, so the two are told apart without looking.
constexpr int kPassBeeps = 1;
constexpr int kFailBeeps = 3;
// Counted from start to start: three beeps come at 0, 250 and 500 ms.
constexpr std::chrono::milliseconds kBeepGap{250};
// Sorts by time as plain text and has no colon, which some file systems refuse in a name.
const QString kReportTimeStamp = QStringLiteral("yyyyMMdd-HHmmss");

// %1 is the background and %2 the text colour; a disabled button greys only its text and keeps the
// background.
const QString kButtonStyle = QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 6px 18px; }"
                                            " QPushButton:disabled { color: #999; }");
const QString kCounterStyle = QStringLiteral("QLabel { color: %1; }");
const QString kFailureStyle = QStringLiteral("QLabel { color: %1; font-weight: bold; }");

// The firmware box shows at least this much of a name before the row has to shorten it.
constexpr int kFirmwareBoxLetters = 12;

// Starts from the widget's present palette, so its other colours stay as they are.
void setTextColour(QWidget *widget, const QString &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(colour));
    widget->setPalette(palette);
}

void scaleFont(QWidget *widget, double scale)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    widget->setFont(font);
}

// An empty address means that none was chosen, and the built-in server is used.
QString serverOrBuiltIn(const QString &url)
{
    return url.isEmpty() ? builtInServerUrl() : url;
}

// The usual reasons in the operator's words; the rest is said by the tooltip.
QString recordsProblemText(DatabaseProblem problem)
{
    // Has no default branch, so a compiler that warns about unhandled values points here when
    // DatabaseProblem grows.
    switch (problem) {
    case DatabaseProblem::Unreachable:
        return station_text::kRecordsRefused;
    case DatabaseProblem::TimedOut:
        return station_text::kRecordsTimedOut;
    case DatabaseProblem::AuthenticationFailed:
        return station_text::kRecordsAuthentication;
    case DatabaseProblem::DatabaseMissing:
        return station_text::kRecordsNoDatabase;
    case DatabaseProblem::None:
    case DatabaseProblem::RecordRefused:
    case DatabaseProblem::Other:
        break;
    }
    // Empty tells showRecords() to use the wording that gives no cause.
    return {};
}

void beep(int times)
{
    // The timers are all set at once and the function returns without waiting, so the window never
    // stalls for a sound. With qApp as their context they lapse if the application object goes
    // first.
    for (int beep = 0; beep < times; ++beep)
        QTimer::singleShot(kBeepGap * beep, qApp, [] { QApplication::beep(); });
}

}  // namespace

// The initialisers read `options` for the controller before options_ moves it away. Members are
// built in the order of their declaration, so controller_ has to be declared before options_. The
// widgets are made without a parent; buildLayout() puts them under the central widget, which then
// owns them.
StationWindow::StationWindow(Seams seams, StationOptions options, const QString &imagePath, QWidget *parent)
    : QMainWindow(parent),
      typeBox(new QComboBox),
      firmwareBox(new QComboBox),
      verifyBox(new QCheckBox(station_text::kVerify)),
      startButton(new QPushButton(station_text::kStart)),
      stopButton(new QPushButton(station_text::kStop)),
      status(new QLabel),
      recordsStatus(new TextLine),
      unusedPorts(new TextLine),
      shiftStaff(new TextLine),
      reportLine(new TextLine),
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
      labelQueue(new LabelQueueRow),
      labelMessage(new TextLine),
      controller_(std::move(seams), serverOrBuiltIn(options.serverUrl), imagePath, options.askSerial),
      options_(std::move(options)),
      grid_(new QGridLayout),
      scroll_(new QScrollArea),
      clockTick_(new QTimer(this)),
      lockedRetry_(new QTimer(this))
{
    setWindowTitle(station_text::kTitle);
    setWindowIcon(programIcon());
    buildLayout();
    // Filled and preselected before currentIndexChanged is connected below, so setting up the box
    // asks for no catalogue; the first request is made at the end of the constructor.
    typeBox->addItems(adapterTypeTexts());
    // Type numbers start at 1 and box positions at 0: type 3 selects position 2. Type 0 leaves the
    // first type selected.
    if (options_.settings.type > 0)
        typeBox->setCurrentIndex(options_.settings.type - 1);
    // Puts the given name in the box before any catalogue has arrived, so that a start is possible
    // at once.
    if (!options_.settings.firmware.isEmpty())
        firmwareBox->addItem(options_.settings.firmware);
    // Kept for showCatalogue(), which empties the box and has to find this name again in the list.
    preferredFirmware_ = options_.settings.firmware;
    verifyBox->setChecked(options_.settings.verify);
    if (options_.locked) {
        for (QWidget *box : std::initializer_list<QWidget *>{typeBox, firmwareBox, verifyBox})
            box->setToolTip(station_text::kLockedTip);
    } else {
        connect(firmwareBox, &QComboBox::currentTextChanged, firmwareBox, &QComboBox::setToolTip);
    }    const auto showUnused = [this] {
        // Shows the last part of each port's path only: "/dev/ttyUSB0" becomes "ttyUSB0".
        QStringList unused;
        for (const QString &port : controller_.leftAlone())
            unused << QFileInfo(port).fileName();
        unusedPorts->setText(station_text::kUnusedPorts.arg(unused.join(QStringLiteral(", "))));
        unusedPorts->setVisible(!unused.isEmpty());
    };
    // Called once by hand: the controller settled which ports it leaves alone while it was built,
    // before any signal could be connected.
    showUnused();
    connect(&controller_, &StationController::leftAloneChanged, this, showUnused);

    connect(typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { controller_.refreshCatalogue(index + 1); });
    connect(startButton, &QPushButton::clicked, this, &StationWindow::startPressed);
    connect(stopButton, &QPushButton::clicked, this, &StationWindow::stopPressed);
    connect(newShiftButton, &QPushButton::clicked, this, &StationWindow::askForNewShift);
    connect(reportButton, &QPushButton::clicked, this, &StationWindow::askForReportFile);
    connect(labelField, &QLineEdit::returnPressed, this, &StationWindow::takeLabel);
    connect(labelQueue, &LabelQueueRow::removeRequested, this, [this](int position) {
        controller_.removeQueuedLabel(position);
        keepLabelFocus();
    });
    connect(&controller_, &StationController::catalogueLoaded, this, &StationWindow::showCatalogue);
    connect(&controller_, &StationController::catalogueFailed, this, [this](int type, const QString &reason) {
        // The answer may be for a type the operator has since left; showing it would blame the
        // type now chosen. A locked window does not use the catalogue at all.
        if (options_.locked || type != typeBox->currentIndex() + 1)
            return;
        statusState_.catalogue = StationStatus::Catalogue::Failed;
        statusState_.catalogueFailure = reason;
        showStatus();
    });
    connect(&controller_, &StationController::startFailed, this, &StationWindow::startFailed);
    connect(&controller_, &StationController::reportFailed, this, [this](const QString &error) {
        statusState_.reportFailure = error;
        showStatus();
    });
    connect(&controller_, &StationController::stateChanged, this, &StationWindow::showState);
    connect(&controller_, &StationController::stepChanged, this, [this](StationController::Step step) {
        statusState_.step = step;
        showStatus();
    });
    connect(&controller_, &StationController::labelsChanged, this, &StationWindow::showLabels);
    // Finishes a close that closeEvent() put off while transfers were ending. It is connected
    // after showState(), and Qt calls slots in the order of connection, so the window shows its
    // last state before it goes.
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
    // One try for each failure: startFailed() sets the timer again if the next start fails too.
    lockedRetry_->setSingleShot(true);
    lockedRetry_->setInterval(kLockedRetryEvery);
    connect(lockedRetry_, &QTimer::timeout, this, &StationWindow::startPressed);

    showCounters();
    showState();
    keepLabelFocus();
    // Before a locked start, so that the controller has the operator and the work order before any
    // unit can be tried.
    beginShift(options_.operatorName, options_.workOrder);
    // A locked window starts with the given firmware and has no need of a list to choose from.
    if (options_.locked)
        startPressed();
    else
        controller_.refreshCatalogue(typeBox->currentIndex() + 1);
    // Put off until the event loop runs, when the window can be on screen beneath the dialog.
    // Until it is accepted, the shift runs under the names from the options.
    if (options_.askOperator)
        QTimer::singleShot(0, this, &StationWindow::askForShiftStaff);
}

// May run several times for one closing. The first call asks if transfers are running; a confirmed
// one shuts the controller down and, while transfers are still ending, refuses the event; the last
// comes from the stateChanged handler once the controller is idle and lets the window go.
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
        // Before open(), so that no key can reach the question unfiltered.
        catchScans(question);
        question->open();
        return;
    }
    // Set also when nothing was running and no question was asked: the stateChanged handler goes
    // by it to close the window later.
    closeAsked_ = true;
    // Otherwise the timer could ask for a new start while the window waits to close.
    lockedRetry_->stop();
    controller_.shutDown();
    // The stopped transfers end within moments; the window goes once each has its record.
    if (controller_.runningTransfers() > 0) {
        // Not a refusal for good: the window closes itself when the controller reports Idle.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void StationWindow::showFilling(QScreen *screen)
{
    // Maximising fills the screen the window lies on, so it is moved there first. Without a screen
    // the window system chooses.
    if (screen)
        setGeometry(screen->availableGeometry());
    showMaximized();
}

// The flag has to be set first: close() runs closeEvent() before it returns, and that would put
// the same question again.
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
    // Takes the width the row leaves it; the tooltip shows the whole name where that is too narrow.
    firmwareBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    firmwareBox->setMinimumContentsLength(kFirmwareBoxLetters);
    // The only stretching item of the row, so a wider window gives its extra width to the
    // firmware's name.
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
    scaleFont(labelQueue, kSmallTextScale);
    setTextColour(labelMessage, style::kColourFailed);
    labelMessage->hide();
    labelRow->addWidget(labelCaption);
    labelRow->addWidget(labelField, 1);
    labelRow->addWidget(labelQueue, 2);
    labelRow->addWidget(labelMessage, 2);
    // A widget around the row, because a layout cannot be hidden: one setVisible() takes the
    // caption, field, queue and message away together.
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
    // The line can carry reasons and names from outside the window; left to itself, QLabel would
    // take text that looks like markup for formatting.
    status->setTextFormat(Qt::PlainText);
    QFont records = recordsStatus->font();
    records.setPointSizeF(records.pointSizeF() * kSmallTextScale);
    records.setBold(true);
    recordsStatus->setFont(records);
    setTextColour(recordsStatus, style::kColourFailed);
    recordsStatus->hide();
    scaleFont(unusedPorts, kSmallTextScale);
    scaleFont(shiftStaff, kSmallTextScale);
    shiftStaff->hide();
    scaleFont(reportLine, kSmallTextScale);
    reportLine->hide();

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
    // Set before setWidget() below: a scroll area needs the layout in place to show widgets that
    // are added later.
    slotArea->setLayout(grid_);
    grid_->setSpacing(kSlotSpacing);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(slotArea);
    // The viewport's size decides how many slots fit, so eventFilter() places them anew at each
    // resize.
    scroll_->viewport()->installEventFilter(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The columns are fitted to the width, so only the rows may need scrolling.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *column = new QVBoxLayout;
    column->addWidget(shiftStaff);
    column->addLayout(topRow);
    column->addWidget(labelBox);
    column->addWidget(status);
    column->addWidget(recordsStatus);
    column->addWidget(unusedPorts);
    column->addWidget(reportLine);
    column->addLayout(counterRow);
    // The only stretching part of the column: spare height goes to the slots and the lines above
    // keep their own.
    column->addWidget(scroll_, 1);
    auto *central = new QWidget;
    central->setLayout(column);
    setCentralWidget(central);
}

// Sets up `value` in place and puts it over its caption. The box returned owns both but has no
// parent yet; the row it is added to gives it one.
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

// A locked window answers from the command line's settings and not from its boxes, so nothing
// shown there can alter what is written.
StationSettings StationWindow::chosenSettings() const
{
    if (options_.locked)
        return options_.settings;
    return {typeBox->currentIndex() + 1, firmwareBox->currentText(), verifyBox->isChecked()};
}

// Serves the button, the retry timer and the locked start in the constructor alike.
void StationWindow::startPressed()
{
    keepLabelFocus();
    // A press during the wait replaces the pending try; otherwise the timer would fire into the
    // run just started.
    lockedRetry_->stop();
    // Everything kept from the last try is cleared before start(), so that a failure reported
    // while start() is still running is not wiped out.
    statusState_.startFailure.clear();
    statusState_.retrying = false;
    statusState_.reportFailure.clear();
    statusState_.served = false;
    statusState_.firmware = chosenSettings().firmware;
    // The result can be ignored: a start is refused only when the controller is not idle, and
    // showState() then draws the state it is in.
    controller_.start(chosenSettings());
    showState();
}

void StationWindow::stopPressed()
{
    keepLabelFocus();
    // A locked station waiting to try the server again stops waiting too.
    if (lockedRetry_->isActive()) {
        lockedRetry_->stop();
        statusState_.retrying = false;
    }
    statusState_.served = true;
    // Also called when only the retry timer was waiting and the controller is idle.
    controller_.stop();
    showState();
}

void StationWindow::startFailed(const QString &reason)
{
    statusState_.startFailure = reason;
    // A locked station has no operator who could change the settings: it tries again by itself.
    if (options_.locked) {
        // Both lines come before showState(), which enables the stop button for an idle station
        // only while this timer is active.
        statusState_.retrying = true;
        lockedRetry_->start();
    }
    showState();
}

void StationWindow::showCatalogue(int type, const QStringList &names, const QString &current)
{
    // Lists for a type no longer selected are dropped, so names of one type never stand under
    // another.
    if (options_.locked || type != typeBox->currentIndex() + 1)
        return;
    // The command line's firmware is preselected once; every later list preselects its current one.
    const QString wanted = preferredFirmware_.isEmpty() ? current : preferredFirmware_;
    // Cleared even if the list turns out not to hold the name, so a later change of type goes by
    // that list's current firmware.
    preferredFirmware_.clear();
    firmwareBox->clear();
    firmwareBox->addItems(names);
    // Case counts here: "fw-A" does not select "fw-a". When nothing matches, findText() gives -1
    // and the box stays on its first entry.
    const int index = firmwareBox->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        firmwareBox->setCurrentIndex(index);
    statusState_.catalogue = StationStatus::Catalogue::Loaded;
    statusState_.catalogueFailure.clear();
    // The whole state and not just the status line, because the start button depends on the box
    // having a name.
    showState();
}

void StationWindow::showStatus()
{
    const StatusLine line = statusLine(statusState_);
    status->setText(line.text);
    // The empty style sheet takes the bold failure colour off again after the next ordinary
    // status.
    status->setStyleSheet(line.failure ? kFailureStyle.arg(style::kColourFailed) : QString());
}

// Reads everything from the controller and ignores the signal's own arguments, so text, detail and
// visibility come from the same moment.
void StationWindow::showRecords()
{
    const int pending = controller_.recordsPending();
    const int setAside = controller_.recordsSetAside();
    const QString problem = controller_.recordsProblem();
    // A problem with nothing waiting concerns no record and is not shown; records waiting without
    // a problem are simply on their way.
    const bool unavailable = pending > 0 && !problem.isEmpty();
    QStringList parts;
    if (unavailable) {
        const QString why = recordsProblemText(controller_.recordsProblemKind());
        parts << (why.isEmpty() ? station_text::kStatusRecordsPending.arg(pending)
                                : station_text::kStatusRecordsPendingBecause.arg(pending).arg(why));
    }
    if (setAside > 0)
        parts << station_text::kStatusRecordsSetAside.arg(setAside);
    recordsStatus->setText(parts.join(QStringLiteral(" · ")));
    // The database's own words, with any password already replaced, for whoever looks after it.
    recordsStatus->setDetail(problem);
    recordsStatus->setVisible(!parts.isEmpty());
    if (problem != shownRecordsProblem_ && !problem.isEmpty())
        std::fprintf(stderr, "quelvar-station: records: %s\n", problem.toUtf8().constData());
    // Remembered even when empty: a repeated signal prints nothing, but the same problem coming
    // back after a good spell is printed again.
    shownRecordsProblem_ = problem;
}

// Brings the buttons, the clock, the status and the slots into line with the controller. It is
// safe to call at any time, and callers do so whenever something it reads has changed, such as the
// retry timer or the firmware box.
void StationWindow::showState()
{
    const StationController::State state = controller_.state();
    const bool idle = state == StationController::State::Idle;
    const bool settingsFree = idle && !options_.locked;
    typeBox->setEnabled(settingsFree);
    firmwareBox->setEnabled(settingsFree);
    verifyBox->setEnabled(settingsFree);
    // An empty box means that no catalogue has come and no firmware was given, so there is nothing
    // to write.
    startButton->setEnabled(idle && !chosenSettings().firmware.isEmpty());
    // Green only when pressing it would run; after a failure the status line says what to fix first.
    const bool ready = idle && statusState_.startFailure.isEmpty();
    startButton->setStyleSheet(
        kButtonStyle.arg(ready ? style::kColourSuccess : style::kColourNeutral, style::kColourText));
    // Stopping needs no second press. A locked station that waits to try again is idle, yet its
    // wait can be stopped, hence the check of the timer.
    stopButton->setEnabled((!idle && state != StationController::State::Stopping) || lockedRetry_->isActive());
    statusState_.state = state;
    if (state == StationController::State::Watching)
        statusState_.served = true;
    // Neither branch applies while the controller prepares or stops: a clock that runs goes on
    // through Stopping, because slots may still be moving, and ends at Idle.
    if (state == StationController::State::Watching)
        clockTick_->start();
    else if (idle)
        clockTick_->stop();
    showStatus();
    // A retry needs a controller that is serving; in every other state the slots' buttons are
    // barred.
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
    // Only a negative yield means that none is known; 0 is a real result and is shown as "0%".
    const auto percent = [](int yield) { return yield < 0 ? station_text::kNoYield : station_text::kYield.arg(yield); };
    firstPassYieldValue->setText(percent(counters.firstPassYield()));
    yieldValue->setText(percent(counters.finalYield()));
    // The shift's first row has made its report file: say where it is.
    const QString reportPath = controller_.report().path();
    // isHidden() asks whether the line itself was hidden, so this also works before the window is
    // on screen. Being tested first, it spares the look at the disk at every count once the line
    // is shown. A new shift hides the line, and the next file is then announced in turn.
    if (reportLine->isHidden() && QFileInfo::exists(reportPath))
        showReportPath(QFileInfo(reportPath).absoluteFilePath());
}

// Expects `index` to be the next free one: the three lists grow together at their end, and entries
// are never taken out, so the index captured for the retry button stays right.
void StationWindow::addSlot(int index)
{
    auto *slot = new SlotWidget;
    slot->setCompact(compact_);
    slotWidgets << slot;
    // -1 means not in the grid yet; it makes showSlot() below place the new widget, which also
    // gives it a parent.
    placedAt_ << -1;
    needingOperator_ << false;
    connect(slot, &SlotWidget::retryClicked, this, [this, index] {
        controller_.retry(index);
        keepLabelFocus();
    });
    // With labels asked for, a click on retry must not draw the focus away from the field the
    // scanner types into.
    slot->retryButton()->setFocusPolicy(options_.askSerial ? Qt::NoFocus : Qt::StrongFocus);
    slot->allowRetry(controller_.state() == StationController::State::Watching);
    showSlot(index);
}

void StationWindow::showSlot(int index)
{
    const SlotState &state = controller_.slotStates()[index];
    slotWidgets[index]->showState(state, controller_.clock().now());
    const bool needing = needsOperator(state.phase);
    // Placing looks at all slots, so it is done only for a new slot or one that starts or stops
    // needing the operator. Plain progress only redraws the slot's own widget.
    if (placedAt_[index] < 0 || needing != needingOperator_[index]) {
        needingOperator_[index] = needing;
        placeSlots();
    }
}

// Installed on the slot viewport for good, and on the whole application while catchScans() has a
// question open.
bool StationWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        placeSlots();
    // A scanner is a keyboard: while a question is open its characters and its Enter would answer
    // the question. They are kept for the label queue instead; a key typed by hand with nothing
    // scanned before it still answers.
    if (questionOpen_ && event->type() == QEvent::KeyPress) {
        // With the filter on the application, key events also pass for objects that are no
        // widgets, such as the native window. The cast lets those through, so one key is not
        // collected twice.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == questionOpen_) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // A scan of "A17" arrives as three characters and an Enter: the characters gather in
            // scanned_, and this Enter hands "A17" on as a label.
            if (enter && !scanned_.isEmpty()) {
                takeLabelText(scanned_.trimmed());
                scanned_.clear();
                // True ends the event here, so the question's default button does not get the
                // Enter.
                return true;
            }
            const QString typed = key->text();
            // Modifier keys have no text, and that of Escape or Tab is not printable, so these
            // still work the question.
            if (!enter && !typed.isEmpty() && typed.at(0).isPrint()) {
                scanned_ += typed;
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Call before the question is opened. Without labels asked for it does nothing, and every key goes
// to the question.
void StationWindow::catchScans(QMessageBox *question)
{
    if (!options_.askSerial)
        return;
    questionOpen_ = question;
    scanned_.clear();
    // On the application and not on the question, because a key goes to whichever button inside it
    // has the focus.
    qApp->installEventFilter(this);
    // finished comes for every way a question can end, so the filter never outlives it. Characters
    // without their Enter are dropped, so they cannot become the start of the next scan.
    connect(question, &QMessageBox::finished, this, [this] {
        qApp->removeEventFilter(this);
        questionOpen_ = nullptr;
        scanned_.clear();
    });
}

void StationWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    keepWithinScreen();
}

void StationWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The frame's size is known only once the window manager has framed the window.
    keepWithinScreen();
}

// Called at each showing and resizing. Its own resize() leads back here once more, finds that the
// size fits and ends.
void StationWindow::keepWithinScreen()
{
    // Whatever is queued or shown, the window, its frame included, stays on the screen it is on.
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    // The thickness of the frame in both directions. With a frame of 2 x 30 on a free area of 1920
    // x 1080, the contents may take 1918 x 1050.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = shownOn->availableGeometry().size() - frame;
    setMaximumSize(room);
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
}

// Makes up a slot to measure with; it never reaches the grid or the controller.
SlotState StationWindow::probeSlot() const
{
    // A failed slot shows every line a slot can have; the longest reason is the one to fit.
    SlotState sample;
    sample.port = QStringLiteral("/dev/ttyUSB0");
    sample.details.serialNumber = QStringLiteral("A10K3Z7Q");
    sample.phase = SlotPhase::Failed;
    SlotWidget probe;
    // Below any real width, so the first reason is always taken; of equally wide ones the first
    // stays.
    int longest = -1;
    for (FinishReason reason : kFailureReasons) {
        const int width = probe.reasonWidth(reason);
        if (width > longest) {
            longest = width;
            sample.reason = reason;
        }
    }
    return sample;
}

int StationWindow::slotHeight(bool compact)
{
    // Measured once for each shape.
    int &height = compact ? compactSlotHeight_ : fullSlotHeight_;
    // 0 stands for not measured yet. `height` refers to the member, so the result is kept there
    // for later calls.
    if (height == 0) {
        SlotWidget probe;
        probe.setCompact(compact);
        probe.showState(probeSlot(), controller_.clock().now());
        // A row's height depends on its width, so a compact slot is measured at the width it will
        // really be given.
        const int width = compact ? compactSlotWidth() : kSlotMinWidth;
        height = probe.hasHeightForWidth() ? probe.heightForWidth(width) : probe.sizeHint().height();
    }
    return height;
}

int StationWindow::compactSlotWidth()
{
    // Wide enough that the longest reason takes at most two lines beside the port, the verdict and
    // "Повторить".
    if (compactSlotWidth_ == 0) {
        SlotWidget probe;
        probe.setCompact(true);
        const SlotState sample = probeSlot();
        probe.showState(sample, controller_.clock().now());
        // A reason 500 wide needs 250 for each of its two lines; the row is then as wide as the
        // probe needs beside 250, but never under 420.
        compactSlotWidth_ =
            std::max(kCompactSlotMinWidth, probe.compactWidthBeside(probe.reasonWidth(sample.reason) / kReasonLines));
    }
    return compactSlotWidth_;
}

// Fits the slots into the viewport and moves only the widgets whose place has changed. fitSlots()
// decides on shape, number of columns and order; everything here carries that out, so it can be
// called again at no harm when nothing has changed.
void StationWindow::placeSlots()
{
    SlotGridRoom room;
    room.area = scroll_->viewport()->size();
    room.spacing = kSlotSpacing;
    room.fullWidth = kSlotMinWidth;
    room.fullHeight = slotHeight(false);
    room.compactWidth = compactSlotWidth();
    room.compactHeight = slotHeight(true);
    QList<bool> needing;
    for (const SlotState &slot : controller_.slotStates())
        needing << needsOperator(slot.phase);
    const SlotGrid grid = fitSlots(needing, room);
    if (grid.compact != compact_) {
        compact_ = grid.compact;
        // The shape is common to all slots, and each is drawn anew because a compact row sets out
        // the same state differently.
        for (int index = 0; index < slotWidgets.size(); ++index) {
            slotWidgets[index]->setCompact(compact_);
            slotWidgets[index]->showState(controller_.slotStates()[index], controller_.clock().now());
        }
    }
    if (grid.columns != columns_) {
        // Runs to the larger of the two numbers, so that columns no longer used lose their
        // stretch: going from 3 to 2 gives 1, 1 and 0. Left at 1, the empty third would still take
        // its share of the width.
        for (int column = 0; column < std::max(grid.columns, columns_); ++column)
            grid_->setColumnStretch(column, column < grid.columns ? 1 : 0);
        columns_ = grid.columns;
        // With another number of columns the same position means another cell, so every slot
        // counts as unplaced.
        placedAt_.fill(-1);
    }
    for (int position = 0; position < grid.order.size(); ++position) {
        const int index = grid.order[position];
        if (placedAt_[index] == position)
            continue;
        grid_->removeWidget(slotWidgets[index]);
        // Positions run row by row: position 5 in 3 columns is row 1, column 2, both counted from
        // 0.
        grid_->addWidget(slotWidgets[index], position / columns_, position % columns_);
        placedAt_[index] = position;
    }
}

// True only when the whole slot lies inside the viewport; one cut off at an edge is not in view.
// value() gives null for an index out of range, which is answered with false.
bool StationWindow::slotInView(int index) const
{
    QWidget *slot = slotWidgets.value(index);
    if (!slot || !slot->isVisible())
        return false;
    const QRect shown(slot->mapTo(scroll_->viewport(), QPoint(0, 0)), slot->size());
    return scroll_->viewport()->rect().contains(shown);
}

// Called by the clock each second, for texts that change with time alone and have no signal from
// the controller. Slots at rest are passed over.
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
    // Asks for attention in the taskbar only when the operator is in another window.
    if (!isActiveWindow())
        QApplication::alert(this);
}

void StationWindow::askForNewShift()
{
    auto *question = new QMessageBox(QMessageBox::Question, station_text::kTitle, station_text::kNewShiftQuestion,
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setDefaultButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::accepted, this, [this] {
        controller_.newShift();
        // After newShift(), so that showCounters() is free to announce the new shift's file once
        // it exists.
        reportLine->hide();
        if (options_.askOperator)
            askForShiftStaff();
        else
            beginShift(options_.operatorName, options_.workOrder);
        showStatus();
    });
    connect(question, &QMessageBox::finished, this, &StationWindow::keepLabelFocus);
    catchScans(question);
    question->open();
}

void StationWindow::askForShiftStaff()
{
    auto *dialog = new QDialog(this);
    dialog->setWindowTitle(station_text::kShiftStaffTitle);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *operatorField = new QLineEdit(options_.operatorName);
    auto *workOrderField = new QLineEdit(options_.workOrder);
    operatorField->setObjectName(QStringLiteral("operator"));
    workOrderField->setObjectName(QStringLiteral("workOrder"));
    // The fields stop at the same length that the message for an overlong label names.
    for (QLineEdit *field : {operatorField, workOrderField})
        field->setMaxLength(kLongestRecordText);
    auto *buttons = new QDialogButtonBox;
    QPushButton *begin = buttons->addButton(station_text::kShiftStaffBegin, QDialogButtonBox::AcceptRole);
    // A badge scanner ends with Enter: it moves on to the work order, whose own Enter begins.
    begin->setAutoDefault(false);
    connect(operatorField, &QLineEdit::returnPressed, workOrderField, [workOrderField] { workOrderField->setFocus(); });
    connect(workOrderField, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    auto *form = new QFormLayout(dialog);
    form->addRow(station_text::kOperatorField, operatorField);
    form->addRow(station_text::kWorkOrderField, workOrderField);
    form->addRow(buttons);
    // Only accepting begins the shift under these names. The fields are children of the dialog and
    // still exist when accepted is signalled.
    connect(dialog, &QDialog::accepted, this, [this, operatorField, workOrderField] {
        beginShift(operatorField->text().trimmed(), workOrderField->text().trimmed());
    });
    connect(dialog, &QDialog::finished, this, &StationWindow::keepLabelFocus);
    dialog->open();
    operatorField->setFocus();
}

void StationWindow::beginShift(const QString &operatorName, const QString &workOrder)
{
    controller_.setShiftStaff(operatorName, workOrder);
    // Both values go in with one arg() call, which fills the places in a single pass: a "%2" typed
    // into the operator's name stays as typed.
    shiftStaff->setText(station_text::kShiftStaff.arg(operatorName, workOrder));
    shiftStaff->setVisible(!operatorName.isEmpty() || !workOrder.isEmpty());
}

void StationWindow::showReportPath(const QString &path)
{
    reportLine->setText(station_text::kReportKept.arg(QDir::toNativeSeparators(path)));
    reportLine->show();
}

void StationWindow::takeLabel()
{
    const QString label = labelField->text().trimmed();
    // Emptied whatever the outcome, since the scanner's next label would otherwise be added to
    // this one.
    labelField->clear();
    takeLabelText(label);
}

// The common way for labels from the field and those caught during a question. An accepted label
// normally leaves no message, which also takes away the one before; during a question it is
// confirmed, because the field cannot show it arriving.
void StationWindow::takeLabelText(const QString &label)
{
    const StationController::LabelOutcome outcome = controller_.takeLabel(label);
    const bool duplicate = outcome == StationController::LabelOutcome::Duplicate;
    const bool tooLong = outcome == StationController::LabelOutcome::TooLong;
    QString message;
    if (duplicate)
        message = station_text::kLabelDuplicate.arg(label);
    else if (tooLong)
        message = station_text::kLabelTooLong.arg(kLongestRecordText);
    else if (questionOpen_ && outcome != StationController::LabelOutcome::Empty)
        message = station_text::kLabelScannedDuringQuestion.arg(label);
    labelMessage->setText(message);
    labelMessage->setVisible(!message.isEmpty());
    // The operator may be looking at the scanner and not at the screen, so a refused label is
    // heard too. An empty one is passed over in silence.
    if (duplicate || tooLong)
        QApplication::beep();
}

void StationWindow::showLabels()
{
    const QStringList &queue = controller_.labelQueue();
    labelField->setPlaceholderText(queue.isEmpty() ? QString() : station_text::kLabelTaken.arg(queue.first()));
    labelQueue->setLabels(queue);
    // Looked up after setLabels(), so that the list holds the buttons of the queue as it is now.
    queuedLabels = labelQueue->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
}

// Called after each action that may have moved the focus, so that the next scan lands in the
// field. Without labels asked for, the focus is left alone.
void StationWindow::keepLabelFocus()
{
    if (options_.askSerial)
        labelField->setFocus(Qt::OtherFocusReason);
}

// Returns the error, or an empty string when the copy was made.
QString StationWindow::saveReport(const QString &path) const
{
    return controller_.report().copyTo(path);
}

void StationWindow::askForReportFile()
{
    // Empty as long as the shift has no report file to take the name from.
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
        // Assigned also on success, when the empty text clears an earlier failure from the status
        // line.
        statusState_.reportFailure = error;
        if (error.isEmpty())
            showReportPath(path);
        showStatus();
    });
    dialog->open();
}
