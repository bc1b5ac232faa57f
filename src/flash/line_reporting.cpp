/*
 * Passes finished units on to two optional channels, figures through LineMetrics and records
 * through RecordSender. start() creates whichever the options ask for, and a null pointer
 * afterwards means that channel is off. An upload's report is held by port from the transfer's
 * finished signal until unitFinished() takes it out and merges it into the row of the
 * verification. finish() comes last and runs a local event loop so that the sender can settle.
 */
#include "flash/line_reporting.h"

#include "device/transfer.h"
#include "records/pending_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

LineReporting::LineReporting(const LineOptions &options, TransferOutput &output, QObject *parent)
    : QObject(parent), options_(options), output_(output)
{
}

bool LineReporting::start(QString *problem)
{
    if (options_.metrics) {
        metrics_ = std::make_unique<LineMetrics>(QCoreApplication::applicationVersion());
        if (!metrics_->listen(*options_.metrics, problem))
            return false;
    }
    if (!options_.recordsUrl.isEmpty()) {
        sender_ = std::make_unique<RecordSender>(options_.recordsUrl, defaultPendingFolder());
        connect(sender_.get(), &RecordSender::statusChanged, this, &LineReporting::onStatus);
        // Seeds the figure with the count the sender already holds; otherwise it would wait for
        // the first statusChanged.
        if (metrics_)
            metrics_->setRecordsPending(sender_->pending());
    }
    return true;
}

void LineReporting::follow(PortTransfers &transfers)
{
    connect(&transfers, &PortTransfers::started, this, [this, &transfers] {
        if (metrics_)
            metrics_->setRunning(transfers.running());
    });
    connect(&transfers, &PortTransfers::finished, this,
            [this, &transfers](const QString &port, Operation operation, const TransferReport &report) {
                if (metrics_)
                    metrics_->setRunning(transfers.running());
                if (operation == Operation::Upload)
                    uploads_.insert(port, report);
            });
}

void LineReporting::unitFinished(Operation operation, const TransferReport &report)
{
    // take() also removes the entry, so an old upload cannot join a later unit on the same port.
    // It runs before the return for a missing sender, which keeps the hash from growing.
    const TransferReport upload = uploads_.take(report.port);
    const bool passed = report.finishCode == kFinishOk;
    const QString result = passed ? kResultPassed : finishReasonText(report.reason);
    UnitRecordRow row = newUnitRecordRow();
    if (metrics_)
        metrics_->unitFinished({}, {}, result, row.finishedAt);
    if (!sender_)
        return;
    row.station = options_.stationName;
    row.program = QCoreApplication::applicationName();
    row.version = QCoreApplication::applicationVersion();
    // An empty port means take() found no upload. An upload of 30 s and its verification of 12 s
    // give 42 s; a verification alone gives 12 s.
    const bool afterUpload = operation == Operation::Verify && !upload.port.isEmpty();
    row.seconds = report.seconds + (afterUpload ? upload.seconds : 0);
    row.port = report.port;
    const PortDetails details = portDetails_(report.port);
    row.serialNumber = details.serialNumber;
    row.manufacturer = details.manufacturer;
    row.product = details.product;
    row.location = details.location;
    row.sha256 = report.sha256;
    row.result = result;
    row.reason = resultLine(operation, report);
    row.verified = operation == Operation::Upload ? kVerifiedNo : passed ? kVerifiedYes : kVerifiedFailed;
    row.name = report.name;
    // The packets the upload wrote; a verification alone counts its own.
    row.accepted = afterUpload ? upload.accepted : report.accepted;
    row.refused = afterUpload ? upload.refused : report.refused;
    QString problem;
    if (!sender_->add(row, &problem))
        output_.note(QStringLiteral("cannot keep the record of %1: %2").arg(report.port, problem));
}

void LineReporting::onStatus(int pending, const QString &problem)
{
    if (metrics_)
        metrics_->setRecordsPending(pending);
    if (pending == 0 || problem.isEmpty() || saidPending_)
        return;
    // Set only once a message is really due, so a status with nothing pending does not use up the
    // single notice.
    saidPending_ = true;
    output_.recordsWaiting(pending, problem);
}

void LineReporting::finish()
{
    if (!sender_ || sender_->settled())
        return;
    QEventLoop loop;
    // The loop is the connection's context, so the lambda and its references are gone once the
    // loop is destroyed.
    connect(sender_.get(), &RecordSender::looked, &loop, [&] {
        if (sender_->settled())
            loop.quit();
    });
    QTimer::singleShot(kFinishLimit, &loop, &QEventLoop::quit);
    loop.exec();
}
