/*
 * Makes one record of each finished unit and hands it, with the shift's counters, to the outlets
 * that store and serve them. The constructor gathers what stays the same for the whole run:
 * adapter type, firmware name and manifest serial. start() must have succeeded before follow() is
 * called; follow() then keeps each upload's report under its port, and unitFinished() takes it out
 * again to join it with the verification. finish() comes last, once no more units can end.
 */
#include "flash/line_reporting.h"

#include "device/transfer.h"
#include "firmware/accepted_serials.h"
#include "firmware/adapter_types.h"
#include "firmware/catalogue_manifest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace {

// A record is four short members; anything bigger is not one.
constexpr qint64 kStoredRecordLimit = 64 * 1024;
// A longer file is cut at 1 MiB; a manifest cut short does not parse, and the run then has no
// serial.
constexpr qint64 kManifestLimit = 1 << 20;

// The type number and firmware name the image's download recorded beside it; none and empty when it
// recorded none.
struct StoredImage {
    std::optional<int> type;
    QString firmware;
};

// A missing, unreadable or malformed record gives an empty result and no error, since an image
// need not have been downloaded here.
StoredImage storedImage(const QString &imagePath)
{
    const QString path = storedImageRecordPath(imagePath);
    QFile file(path);
    // The isFile() test comes before the open, because opening a named pipe could block.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(kStoredRecordLimit);
    // With exceptions turned off, text that is not JSON gives a discarded value, which the
    // is_object() test below turns away.
    const nlohmann::json record = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!record.is_object())
        return {};
    StoredImage stored;
    const auto type = record.find(manifest_member::kType);
    const auto name = record.find(manifest_member::kName);
    // Each member is checked for its own kind before it is read, as get() throws on a mismatch. A
    // record whose type is the text "1" gives no type but still gives its name.
    if (type != record.end() && type->is_number_integer())
        stored.type = type->get<int>();
    if (name != record.end() && name->is_string())
        stored.firmware = QString::fromStdString(name->get<std::string>());
    return stored;
}

// In a keyed build, the serial of the signed manifest the image was checked against before any
// transfer: the one given, else the one last accepted for its type.
std::optional<quint64> manifestSerial(const TrustedRoots &trust, const StoredImageBinding &binding,
                                      std::optional<int> type)
{
    // A kept manifest is looked up by type, while a given file needs none. This guard is what
    // makes `*type` and the first key valid below.
    if (trust.isEmpty() || (!type && binding.manifestPath.isEmpty()))
        return std::nullopt;
    QByteArray bytes;
    if (binding.manifestPath.isEmpty()) {
        bytes = keptManifest(acceptedSerialsPath(), keyIdHex(trust.keys.first()), *type).manifest;
    } else {
        QFile file(binding.manifestPath);
        // If the file cannot be read, `bytes` stays empty, the parse reports an error, and the
        // serial is left out.
        if (QFileInfo(binding.manifestPath).isFile() && file.open(QIODevice::ReadOnly))
            bytes = file.read(kManifestLimit);
    }
    const ParsedManifest parsed = parseManifest(bytes);
    if (!parsed.error.isEmpty())
        return std::nullopt;
    return parsed.manifest.serial;
}

}  // namespace

// `output` is held by reference and must outlive this object.
LineReporting::LineReporting(const LineOptions &options, const QString &imagePath, const TrustedRoots &trust,
                             const StoredImageBinding &binding, TransferOutput &output, QObject *parent)
    : QObject(parent),
      output_(output),
      outlets_(options),
      units_(startShift(options.stationName), defaultAttemptLedgerPath()),
      context_{QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), {}, {}, {}}
{
    const StoredImage stored = storedImage(imagePath);
    // The type the image is written as is the one it was checked for.
    const std::optional<int> type = binding.typeNumber ? binding.typeNumber : stored.type;
    if (type)
        context_.type = adapterTypeText(*type);
    context_.firmware = stored.firmware;
    context_.catalogueSerial = manifestSerial(trust, binding, type);
}

bool LineReporting::start(QString *problem)
{
    // The outlets come first: on failure nothing has been connected or announced, and the caller
    // gives up the run.
    if (!outlets_.start(problem))
        return false;
    connect(&outlets_, &LineOutlets::statusChanged, this, &LineReporting::onStatus);
    connect(&outlets_, &LineOutlets::keepFailed, this, [this](const QString &port, const QString &problem) {
        output_.note(QStringLiteral("cannot keep the record of %1: %2").arg(port, problem));
    });
    // Type, firmware and counters are announced before the first unit, so the figures do not wait
    // for one to finish.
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
                // Only uploads are kept. insert() replaces an older report of the same port, so a
                // verification joins the latest upload there.
                if (operation == Operation::Upload)
                    uploads_.insert(port, report);
            });
}

void LineReporting::unitFinished(Operation operation, const TransferReport &report)
{
    // take() also removes the entry, so the next adapter on this port cannot inherit it. Without
    // an entry it gives a default report, whose empty port is the sign that there was no upload.
    const TransferReport upload = uploads_.take(report.port);
    const bool passed = report.finishCode == kFinishOk;
    const bool afterUpload = operation == Operation::Verify && !upload.port.isEmpty();
    FinishedAttempt attempt;
    attempt.details = portDetails_(report.port);
    attempt.unit = units_.unitKey({}, attempt.details.serialNumber, report.port);
    // The attempt is opened and closed within this one call, under the same key, as a unit is
    // known here only once it is done.
    attempt.attempt = units_.attemptStarted(attempt.unit);
    attempt.operation = operation;
    attempt.report = report;
    // An upload alone counts as not verified, even when it failed; a verification gives yes or
    // failed by its finish code.
    attempt.verified = operation == Operation::Upload ? kVerifiedNo : passed ? kVerifiedYes : kVerifiedFailed;
    // The packets the upload wrote; a verification alone counts its own.
    attempt.accepted = afterUpload ? upload.accepted : report.accepted;
    attempt.refused = afterUpload ? upload.refused : report.refused;
    attempt.finishedAt = QDateTime::currentDateTimeUtc();
    // A 40 second upload and its 12 second verification give 52; a verification alone gives 12.
    attempt.transferSeconds = report.seconds + (afterUpload ? upload.seconds : 0);
    // A stopped attempt is kept apart from a failed one, so that an operator's stop does not count
    // against the adapter.
    units_.attemptEnded(attempt.unit, passed                                 ? AttemptOutcome::Passed
                                      : report.reason == FinishReason::Stopped ? AttemptOutcome::Stopped
                                                                               : AttemptOutcome::Failed);
    outlets_.add(lineRecord(attempt, units_.shift(), context_));
    // Read after attemptEnded(), so that the counters include this unit.
    outlets_.showShift(units_.counters());
}

void LineReporting::onStatus(int pending, const QString &problem)
{
    // Records the database refused for what they hold are said apart: the database is up.
    if (outlets_.setAside() > saidSetAside_) {
        // The total is remembered, so a message comes only when it grows: 0, 2, 2, 3 is said
        // twice, with 2 and with 3.
        saidSetAside_ = outlets_.setAside();
        output_.recordsSetAside(saidSetAside_);
    }
    if (pending == 0 || problem.isEmpty() || saidPending_)
        return;
    // Never cleared, so one run mentions waiting records once, even if the database comes back and
    // fails again.
    saidPending_ = true;
    output_.recordsWaiting(pending, problem);
}

void LineReporting::finish()
{
    outlets_.finish(kFinishLimit);
}
