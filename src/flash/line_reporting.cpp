#include "flash/line_reporting.h"

#include "device/transfer.h"
#include "firmware/adapter_types.h"
#include "firmware/catalogue_manifest.h"
#include "firmware/stored_image.h"

#include <QCoreApplication>
#include <QFile>
#include <nlohmann/json.hpp>

namespace {

// A record is four short members; anything bigger is not one.
constexpr qint64 kStoredRecordLimit = 64 * 1024;

// The type and firmware the image's download recorded beside it; empty when it recorded none.
void readStoredImage(const QString &imagePath, AttemptContext &context)
{
    QFile file(storedImageRecordPath(imagePath));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(kStoredRecordLimit);
    const nlohmann::json record = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!record.is_object())
        return;
    const auto type = record.find(manifest_member::kType);
    const auto name = record.find(manifest_member::kName);
    if (type != record.end() && type->is_number_integer())
        context.type = adapterTypeText(type->get<int>());
    if (name != record.end() && name->is_string())
        context.firmware = QString::fromStdString(name->get<std::string>());
}

}  // namespace

LineReporting::LineReporting(const LineOptions &options, const QString &imagePath, TransferOutput &output,
                             QObject *parent)
    : QObject(parent),
      output_(output),
      outlets_(options),
      units_(startShift(options.stationName), defaultAttemptLedgerPath()),
      context_{QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), {}, {}, {}}
{
    readStoredImage(imagePath, context_);
}

bool LineReporting::start(QString *problem)
{
    if (!outlets_.start(problem))
        return false;
    connect(&outlets_, &LineOutlets::statusChanged, this, &LineReporting::onStatus);
    connect(&outlets_, &LineOutlets::keepFailed, this, [this](const QString &port, const QString &problem) {
        output_.note(QStringLiteral("cannot keep the record of %1: %2").arg(port, problem));
    });
    outlets_.expectUnits(context_.type, context_.firmware);
    outlets_.showShift(units_.counters());
    return true;
}

void LineReporting::follow(PortTransfers &transfers)
{
    connect(&transfers, &PortTransfers::started, this,
            [this, &transfers] { outlets_.showTransfers(transfers.running(), 0); });
    connect(&transfers, &PortTransfers::finished, this,
            [this, &transfers](const QString &port, Operation operation, const TransferReport &report) {
                outlets_.showTransfers(transfers.running(), 0);
                if (operation == Operation::Upload)
                    uploads_.insert(port, report);
            });
}

void LineReporting::unitFinished(Operation operation, const TransferReport &report)
{
    const TransferReport upload = uploads_.take(report.port);
    const bool passed = report.finishCode == kFinishOk;
    const bool afterUpload = operation == Operation::Verify && !upload.port.isEmpty();
    FinishedAttempt attempt;
    attempt.details = portDetails_(report.port);
    attempt.unit = units_.unitKey({}, attempt.details.serialNumber, report.port);
    attempt.attempt = units_.attemptStarted(attempt.unit);
    attempt.operation = operation;
    attempt.report = report;
    attempt.verified = operation == Operation::Upload ? kVerifiedNo : passed ? kVerifiedYes : kVerifiedFailed;
    // The packets the upload wrote; a verification alone counts its own.
    attempt.accepted = afterUpload ? upload.accepted : report.accepted;
    attempt.refused = afterUpload ? upload.refused : report.refused;
    attempt.finishedAt = QDateTime::currentDateTimeUtc();
    attempt.transferSeconds = report.seconds + (afterUpload ? upload.seconds : 0);
    units_.attemptEnded(attempt.unit, passed                                 ? AttemptOutcome::Passed
                                      : report.reason == FinishReason::Stopped ? AttemptOutcome::Stopped
                                                                               : AttemptOutcome::Failed);
    outlets_.add(lineRecord(attempt, units_.shift(), context_));
    outlets_.showShift(units_.counters());
}

void LineReporting::onStatus(int pending, const QString &problem)
{
    if (pending == 0 || problem.isEmpty() || saidPending_)
        return;
    saidPending_ = true;
    output_.recordsWaiting(pending, problem);
}

void LineReporting::finish()
{
    outlets_.finish(kFinishLimit);
}
