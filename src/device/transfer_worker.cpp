/*
 * Runs one upload or verification from beginning to end and reduces it to one report. The image is
 * read, hashed and, when firmware is to be written, checked for its signature before the port
 * opens; runTransfer then does the exchange on the wire. Failures thrown on the way become a
 * finish code and a reason, so success and failure leave through the same journal entry and the
 * same signals.
 */
#include "device/transfer_worker.h"

#include "image/image_file.h"
#include "image/image_signature.h"
#include "image/sha256.h"

#include <cmath>
#include <stdexcept>

namespace {

// StopRequested derives from LineError, so it has to be tested first; otherwise a requested stop
// would be reported as PortLost. A LineError counts as CannotOpen until open() has returned, and
// as PortLost from then on.
FinishReason failureReason(const std::exception &error, bool opened)
{
    if (dynamic_cast<const StopRequested *>(&error))
        return FinishReason::Stopped;
    if (dynamic_cast<const ImageError *>(&error) || dynamic_cast<const std::length_error *>(&error))
        return FinishReason::Image;
    if (dynamic_cast<const LineError *>(&error))
        return opened ? FinishReason::PortLost : FinishReason::CannotOpen;
    return FinishReason::NoAnswer;
}

}  // namespace

TransferWorker::TransferWorker(QObject *parent) : DeviceWorker(parent), imagePath(kImageFileName)
{
    qRegisterMetaType<TransferReport>();
}

void TransferWorker::transfer(const TransferRules &rules, const QString &operation, const QString &errorPrefix,
                              bool writesFirmware)
{
    emit startSignal();
    const Clock::Instant began = clock().now();
    TransferReport report;
    report.port = com_port;
    report.file = imagePath;
    std::unique_ptr<SerialLine> line = makeLine();
    bool opened = false;
    try {
        // Read before the port is opened, so a refused image never wakes the adapter. Length and
        // bytes come from one reading, so a file replaced during the handshake cannot make the
        // announced length and the data disagree.
        const QByteArray image = readImageFile(imagePath);
        report.bytes = image.size();
        report.sha256 = sha256Hex(image);
        // Checked on the bytes about to go out; a verification only compares, so it needs no signature.
        if (writesFirmware) {
            const QString problem = imageSignatureProblem(image, imagePath, trust);
            if (!problem.isEmpty())
                throw ImageError(problem.toStdString());
        }
        line->open(com_port);
        opened = true;
        const Link link{*line, clock(), stopFlag()};
        // The count is stored as it comes in, because a transfer that throws returns no result: a
        // line lost after onAccepted(40) still reports 40.
        const auto onAccepted = [&](int accepted) {
            report.accepted = accepted;
            emit progressSignal(accepted);
        };
        const auto beforeEnd = [&](const TransferResult &result) {
            if (!writesFirmware)
                return;
            traceLine(QStringLiteral("Send end"));
            traceLine(QStringLiteral("succes send = %1").arg(result.accepted));
            traceLine(QStringLiteral("error send = %1").arg(result.refused));
        };
        const TransferResult result = runTransfer(link, rules, image, onAccepted, beforeEnd);
        report.refused = result.refused;
        report.finishCode = result.finishCode;
        report.reason = result.reason;
    } catch (const std::exception &error) {
        traceLine(errorPrefix + QString::fromUtf8(error.what()));
        report.finishCode = kFinishNoAnswer;
        report.reason = failureReason(error, opened);
    }
    // Rounds to whole milliseconds: 12.34567 s becomes 12345.67, then 12346, then 12.346.
    report.seconds = std::round(std::chrono::duration<double>(clock().now() - began).count() * 1000) / 1000;
    journalTransfer(journal, operation, report);
    emit reportSignal(report);
    emit finishSignal(report.finishCode);
    // Also reached when open() failed or was not called at all, so close() has to accept a line
    // that is not open.
    line->close();
}
