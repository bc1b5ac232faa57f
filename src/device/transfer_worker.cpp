#include "transfer_worker.h"

#include "image_file.h"
#include "trace.h"

TransferWorker::TransferWorker(QObject *parent) : DeviceWorker(parent), imagePath(kImageFileName) {}

void TransferWorker::transfer(const TransferRules &rules, const QString &errorPrefix, bool traceSummary)
{
    emit startSignal();
    std::unique_ptr<SerialLine> line = makeLine();
    try {
        line->open(com_port);
        // Length and bytes come from one reading, so a file replaced during the handshake cannot
        // make the announced length and the data disagree.
        const QByteArray image = readImageFile(imagePath);
        const Link link{*line, clock(), stopFlag()};
        const TransferResult result =
            runTransfer(link, rules, image, [this](int accepted) { emit progressSignal(accepted); });
        if (traceSummary && result.finishCode == kFinishOk) {
            trace(QStringLiteral("Send end"));
            trace(QStringLiteral("succes send = %1").arg(result.accepted));
            trace(QStringLiteral("error send = %1").arg(result.refused));
        }
        emit finishSignal(result.finishCode);
    } catch (const std::exception &error) {
        trace(errorPrefix + QString::fromUtf8(error.what()));
        emit finishSignal(kFinishNoAnswer);
    }
    line->close();
}
