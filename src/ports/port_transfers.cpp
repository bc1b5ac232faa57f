#include "ports/port_transfers.h"

#include "device/protocol.h"
#include "device/thread_name.h"
#include "device/thread_upload.h"
#include "device/thread_verif.h"
#include "device/transfer.h"
#include "ports/port_identity.h"

#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <functional>

namespace {

// A queued signal per packet would wake this thread thousands of times a second and slow the
// transfers down; people and scripts need no more than ten updates a second.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

}  // namespace

QString operationName(Operation operation)
{
    return operation == Operation::Upload ? QStringLiteral("upload") : QStringLiteral("verify");
}

PortTransfers::PortTransfers(const QString &imagePath, const JournalContext &journal, QObject *parent)
    : QObject(parent), imagePath_(imagePath), journal_(journal)
{
    connect(this, &PortTransfers::tracedByWorker, this, &PortTransfers::traced, Qt::QueuedConnection);
    progressTimer_.setTimerType(Qt::PreciseTimer);
    progressTimer_.setInterval(kProgressEvery);
    connect(&progressTimer_, &QTimer::timeout, this, &PortTransfers::showProgress);
}

PortTransfers::~PortTransfers()
{
    stopAll();
    for (const Run &run : std::as_const(runs_)) {
        run.thread->wait();
        run.readBack->ended.load(std::memory_order_acquire);
        delete run.worker;
        delete run.nameQuery;
    }
}

void PortTransfers::start(const QString &port, Operation operation, bool endsUnit)
{
    if (isRunning(port))
        return;
    TransferWorker *worker = nullptr;
    std::function<void()> transfer;
    auto *thread = new QThread(this);
    if (operation == Operation::Upload) {
        auto *upload = new ThreadUpload;
        transfer = [upload] { upload->run(); };
        worker = upload;
    } else {
        auto *verif = new ThreadVerif;
        transfer = [verif] { verif->verif(); };
        worker = verif;
    }
    ThreadName *nameQuery = readName_ && endsUnit ? new ThreadName : nullptr;
    const auto readBack = std::make_shared<NameReadBack>();
    // Everything the worker reads is handed over here, before its thread starts.
    worker->com_port = port;
    worker->imagePath = imagePath_;
    worker->journal = journal_;
    worker->trust = trust_;
    worker->journal.label = labels_.value(port);
    worker->useLine(makeLine_, *clock_);
    // Called on the worker's thread; the queued connection below brings the line to this one.
    worker->traceLine = [this, port](const QString &line) { emit tracedByWorker(port, line); };
    worker->moveToThread(thread);
    if (nameQuery) {
        nameQuery->com_port = port;
        nameQuery->journal = worker->journal;
        nameQuery->useLine(makeLine_, *clock_);
        nameQuery->traceLine = worker->traceLine;
        nameQuery->moveToThread(thread);
    }
    // The name is asked only once the transfer has closed the port, on the same thread, so the
    // port stays this run's until both are done.
    connect(thread, &QThread::started, worker, [transfer, worker, nameQuery, readBack] {
        int finishCode = kFinishNoAnswer;
        const auto code = connect(worker, &TransferWorker::finishSignal, worker, [&](int c) { finishCode = c; },
                                  Qt::DirectConnection);
        transfer();
        disconnect(code);
        if (nameQuery && finishCode == kFinishOk) {
            readBack->asked = true;
            readBack->name = nameQuery->name();
            readBack->reason = nameQuery->reason();
        }
        readBack->ended.store(true, std::memory_order_release);
    });
    TransferReport unreported;
    unreported.port = port;
    unreported.file = imagePath_;
    const qint64 total = QFileInfo(imagePath_).size();
    const auto accepted = std::make_shared<std::atomic_int>(0);
    runs_.insert(port, Run{worker, nameQuery, readBack, thread, unreported, total, accepted, 0, portIdentity(port)});

    // The finish code ends the thread at once; its end is what tells that the port is closed.
    connect(worker, &TransferWorker::finishSignal, thread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &TransferWorker::startSignal, this, [=] { emit started(port, operation, total); });
    connect(
        worker, &TransferWorker::progressSignal, worker, [accepted](int count) { accepted->store(count); },
        Qt::DirectConnection);
    connect(worker, &TransferWorker::reportSignal, this, [=](const TransferReport &report) {
        runs_[port].report = report;
    });
    connect(thread, &QThread::finished, this, [=] { end(port, operation); });
    thread->start();
    progressTimer_.start();
}

void PortTransfers::showProgress()
{
    // Collected first: a receiver may start or end transfers.
    QList<std::pair<QString, qint64>> moved;
    for (auto run = runs_.begin(); run != runs_.end(); ++run) {
        const int accepted = run->accepted->load();
        if (accepted == run->acceptedShown)
            continue;
        run->acceptedShown = accepted;
        moved.append({run.key(), std::min(qint64(accepted) * protocol::kPacketDataSize, run->total)});
    }
    for (const auto &[port, bytes] : std::as_const(moved))
        emit progressed(port, bytes);
}

void PortTransfers::end(const QString &port, Operation operation)
{
    Run run = runs_.take(port);
    if (runs_.isEmpty())
        progressTimer_.stop();
    run.readBack->ended.load(std::memory_order_acquire);
    delete run.worker;
    delete run.nameQuery;
    run.thread->deleteLater();
    if (run.readBack->asked) {
        run.report.name = run.readBack->name;
        if (run.readBack->reason != FinishReason::Ok)
            emit traced(port, QStringLiteral("no firmware name: %1").arg(finishReasonText(run.readBack->reason)));
    }
    // The last packets since the timer's latest look, so the count ends where the transfer did.
    const int accepted = run.accepted->load();
    if (accepted != run.acceptedShown)
        emit progressed(port, std::min(qint64(accepted) * protocol::kPacketDataSize, run.total));
    emit finished(port, operation, run.report);
}

bool PortTransfers::isRunning(const QString &port) const
{
    if (runs_.contains(port))
        return true;
    const QString identity = portIdentity(port);
    return std::any_of(runs_.cbegin(), runs_.cend(), [&](const Run &run) { return run.identity == identity; });
}

void PortTransfers::setLabel(const QString &port, const QString &label)
{
    if (label.isEmpty())
        labels_.remove(port);
    else
        labels_.insert(port, label);
}

void PortTransfers::stopAll()
{
    for (const Run &run : std::as_const(runs_)) {
        run.worker->requestStop();
        if (run.nameQuery)
            run.nameQuery->requestStop();
    }
}
