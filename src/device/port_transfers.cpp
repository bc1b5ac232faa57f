/*
 * Runs uploads and verifications on several ports side by side, with one worker and one thread for
 * each port. Starting a run hands the worker its settings, moves it to its thread and connects its
 * signals, which come back as this object's own. The latest report is kept in the port's entry
 * until the thread ends; the entry is then removed and the report passed on.
 */
#include "port_transfers.h"

#include "protocol.h"
#include "thread_upload.h"
#include "thread_verif.h"

#include <QFileInfo>
#include <QThread>

namespace {

const QString kJournalFile = QStringLiteral("journal.jsonl");
const QString kProgramName = QStringLiteral("quelvar-flash");

}  // namespace

QString operationName(Operation operation)
{
    return operation == Operation::Upload ? QStringLiteral("upload") : QStringLiteral("verify");
}

PortTransfers::PortTransfers(const QString &imagePath, QObject *parent) : QObject(parent), imagePath_(imagePath), journal_{kJournalFile, kProgramName, {}, {}}
{
    connect(this, &PortTransfers::tracedByWorker, this, &PortTransfers::traced, Qt::QueuedConnection);
}

PortTransfers::~PortTransfers()
{
    // Every worker is asked to stop before the first wait, so they wind down together. A worker is
    // deleted only after its thread has ended.
    stopAll();
    for (const Run &run : std::as_const(runs_)) {
        run.thread->wait();
        delete run.worker;
    }
}

void PortTransfers::start(const QString &port, Operation operation)
{
    // One run per port: a second request is dropped without a signal.
    if (runs_.contains(port))
        return;
    TransferWorker *worker = nullptr;
    auto *thread = new QThread(this);
    if (operation == Operation::Upload) {
        auto *upload = new ThreadUpload;
        // The thread for the slot is chosen when the signal is emitted, so the work runs on the
        // new thread although the connection precedes the move.
        connect(thread, &QThread::started, upload, &ThreadUpload::run);
        worker = upload;
    } else {
        auto *verif = new ThreadVerif;
        connect(thread, &QThread::started, verif, &ThreadVerif::verif);
        worker = verif;
    }
    // Everything the worker reads is handed over here, before its thread starts.
    worker->com_port = port;
    worker->imagePath = imagePath_;
    worker->journal = journal_;
    worker->useLine(makeLine_, *clock_);
    // Called on the worker's thread; the queued connection below brings the line to this one.
    worker->traceLine = [this, port](const QString &line) { emit tracedByWorker(port, line); };
    worker->moveToThread(thread);
    // Kept until the worker reports, so that the finished signal names port and file even if no
    // report comes.
    TransferReport unreported;
    unreported.port = port;
    unreported.file = imagePath_;
    runs_.insert(port, Run{worker, thread, unreported});

    const qint64 total = QFileInfo(imagePath_).size();
    // The finish code ends the thread at once; its end is what tells that the port is closed.
    connect(worker, &TransferWorker::finishSignal, thread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &TransferWorker::startSignal, this, [=] { emit started(port, operation, total); });
    // The last packet may be padded, hence the cap: for a 20-byte image, 3 packets make 24 and 20
    // is reported.
    connect(worker, &TransferWorker::progressSignal, this,
            [=](int accepted) { emit progressed(port, std::min(qint64(accepted) * protocol::kPacketDataSize, total)); });
    // A report emitted on the worker's thread is queued ahead of that thread's end, so it is
    // stored before the entry is taken out.
    connect(worker, &TransferWorker::reportSignal, this, [=](const TransferReport &report) {
        runs_[port].report = report;
    });
    connect(thread, &QThread::finished, this, [=] { end(port, operation); });
    thread->start();
}

void PortTransfers::end(const QString &port, Operation operation)
{
    // Removed before the signal goes out, so a receiver may start the same port again from its
    // slot.
    const Run run = runs_.take(port);
    delete run.worker;
    run.thread->deleteLater();
    emit finished(port, operation, run.report);
}

bool PortTransfers::isRunning(const QString &port) const
{
    return runs_.contains(port);
}

void PortTransfers::stopAll()
{
    for (const Run &run : std::as_const(runs_))
        run.worker->requestStop();
}
