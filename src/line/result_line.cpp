#include "line/result_line.h"

#include "device/protocol.h"

#include <QLocale>
#include <algorithm>

namespace {

QString count(qint64 number)
{
    return QLocale(QLocale::English).toString(number);
}

QString seconds(double value)
{
    return QString::number(value, 'f', 1);
}

}  // namespace

QString resultLine(Operation operation, const TransferReport &report)
{
    const qint64 done = std::min(qint64(report.accepted) * protocol::kPacketDataSize, report.bytes);
    const QString progress = QStringLiteral("after %1 of %2 bytes").arg(count(done), count(report.bytes));
    switch (report.reason) {
    case FinishReason::Ok:
        if (operation == Operation::Upload)
            return QStringLiteral("wrote %1 bytes (%2 packets, %3 resent) to %4 in %5 s")
                .arg(count(report.bytes), count(report.accepted), count(report.refused), report.port,
                     seconds(report.seconds));
        return QStringLiteral("verified %1 bytes (%2 packets) on %3 in %4 s: same as the image")
            .arg(count(report.bytes), count(report.accepted), report.port, seconds(report.seconds));
    case FinishReason::NoAnswer:
        return QStringLiteral("no answer from %1 in %2 s").arg(report.port, seconds(report.seconds));
    case FinishReason::StoppedAnswering:
        return QStringLiteral("%1 stopped answering %2").arg(report.port, progress);
    case FinishReason::Refused:
        return QStringLiteral("%1 refused the data %2: the image or the type does not fit this adapter")
            .arg(report.port, progress);
    case FinishReason::Differs:
        return QStringLiteral("%1 differs from the image at byte %2").arg(report.port, count(done));
    case FinishReason::PortLost:
        return QStringLiteral("lost %1 %2").arg(report.port, progress);
    case FinishReason::CannotOpen:
        return QStringLiteral("cannot open %1").arg(report.port);
    case FinishReason::Image:
        return QStringLiteral("nothing sent to %1: the image %2 was refused").arg(report.port, report.file);
    case FinishReason::Stopped:
        return QStringLiteral("stopped on %1 %2").arg(report.port, progress);
    }
    return {};
}
