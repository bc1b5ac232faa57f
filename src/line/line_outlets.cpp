/*
 * Passes each finished attempt to two optional outlets, the metrics endpoint and the record
 * sender, which start() creates; an outlet that does not exist is skipped. Figures are updated
 * directly in the calling thread, while records go through the writer's queue to the sender.
 * start() comes before the other calls, or they have nothing to pass on to, and finish() comes
 * last.
 */
#include "line/line_outlets.h"

#include "device/finish_reason.h"
#include "records/pending_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// The results an attempt can end with: passed, or a reason that is not success.
QStringList unitResults()
{
    QStringList results{kResultPassed};
    // Listed by hand: a finish reason left out here gets no series from expectUnits().
    for (const FinishReason reason :
         {FinishReason::NoAnswer, FinishReason::StoppedAnswering, FinishReason::Refused, FinishReason::Differs,
          FinishReason::PortLost, FinishReason::CannotOpen, FinishReason::Image, FinishReason::Stopped})
        results << finishReasonText(reason);
    return results;
}

}  // namespace

LineOutlets::LineOutlets(LineOptions options, QObject *parent) : QObject(parent), options_(std::move(options)) {}

LineOutlets::~LineOutlets() = default;

bool LineOutlets::start(QString *problem)
{
    if (options_.metrics) {
        metrics_ = std::make_unique<LineMetrics>(QCoreApplication::applicationVersion());
        if (!metrics_->listen(*options_.metrics, problem)) {
            // Without the reset, later calls would feed figures to an endpoint that serves nobody.
            // Returning here also leaves the sender uncreated.
            metrics_.reset();
            return false;
        }
    }
    if (!options_.recordsUrl.isEmpty()) {
        sender_ = std::make_unique<RecordSender>(
            options_.recordsUrl, options_.pendingFolder.isEmpty() ? defaultPendingFolder() : options_.pendingFolder);
        connect(sender_.get(), &RecordSender::statusChanged, this, [this](int pending, const QString &problem) {
            if (metrics_)
                metrics_->setRecordsPending(pending);
            emit statusChanged(pending, problem);
        });
        // Records left by an earlier run show in the figures at once, without waiting for the
        // first status change.
        if (metrics_)
            metrics_->setRecordsPending(sender_->pending());
    }
    return true;
}

void LineOutlets::expectUnits(const QString &type, const QString &firmware)
{
    if (metrics_)
        metrics_->expectUnits(type, firmware, unitResults());
}

void LineOutlets::add(const UnitRecordRow &record)
{
    if (metrics_)
        metrics_->unitFinished(record.type, record.firmware, record.result, record.finishedAt, record.seconds);
    if (!sender_)
        return;
    // The job takes its own copy of the record, as the caller's may be gone when the writer thread
    // gets to it.
    writer_.add([this, record] {
        QString problem;
        if (sender_->add(record, &problem))
            return;
        // This runs on the writer thread; the queued call emits the signal from this object's own
        // thread.
        QMetaObject::invokeMethod(
            this, [this, port = record.port, problem] { emit keepFailed(port, problem); }, Qt::QueuedConnection);
    });
}

void LineOutlets::showTransfers(int running, int waiting)
{
    if (!metrics_)
        return;
    metrics_->setRunning(running);
    metrics_->setWaiting(waiting);
}

void LineOutlets::showShift(const UnitCounters &counters)
{
    if (!metrics_)
        return;
    LineFigures::ShiftUnits shift{counters.passed, counters.failed, counters.stopped, counters.inProgress, {}, {}};
    // Until a unit is judged there is nothing to take a ratio of, and both yields stay unset.
    if (counters.judged > 0) {
        shift.firstPassYield = counters.firstPassRatio();
        shift.finalYield = counters.finalRatio();
    }
    metrics_->setShift(shift);
}

void LineOutlets::finish(std::chrono::milliseconds limit)
{
    // Queued records must reach the sender first, or settled() could be judged without them.
    writer_.wait();
    if (!sender_ || sender_->settled())
        return;
    QEventLoop loop;
    // Each look may leave records pending, so the loop ends only once the sender has settled, or
    // when the timer below reaches the limit.
    connect(sender_.get(), &RecordSender::looked, &loop, [&] {
        if (sender_->settled())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}
