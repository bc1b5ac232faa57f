#include "ports/adapter_runs.h"

#include "device/transfer.h"

namespace {

// An upload that went through but whose verification never ran, because the run was stopped first.
TransferReport unverified(TransferReport report)
{
    report.finishCode = kFinishNoAnswer;
    report.reason = FinishReason::Stopped;
    return report;
}

}  // namespace

AdapterRuns::AdapterRuns(const QString &imagePath, bool verify, const JournalContext &journal, QObject *parent)
    : QObject(parent), verify_(verify), transfers_(imagePath, journal)
{
    connect(&transfers_, &PortTransfers::finished, this, &AdapterRuns::onFinished);
}

bool AdapterRuns::serve(const QString &port)
{
    if (stopping_ || transfers_.isRunning(port))
        return false;
    emit adapterStarted(port);
    transfers_.start(port, Operation::Upload, !verify_);
    return true;
}

void AdapterRuns::onFinished(const QString &port, Operation operation, const TransferReport &report)
{
    const bool written = report.finishCode == kFinishOk && operation == Operation::Upload;
    // Whatever the port did meanwhile, the adapter just written is verified, not written again.
    if (written && verify_ && !stopping_) {
        transfers_.start(port, Operation::Verify);
        return;
    }
    emit adapterFinished(port, operation, written && verify_ ? unverified(report) : report);
    if (stopping_ && transfers_.running() == 0)
        emit stopped();
}

void AdapterRuns::stop()
{
    stopping_ = true;
    transfers_.stopAll();
    if (transfers_.running() == 0)
        QTimer::singleShot(0, this, &AdapterRuns::stopped);
}
