/*
 * Asks the adapter for its firmware name over a line opened for this one query, and turns the
 * outcome, be it a finish code or an exception, into a FinishReason.
 */
#include "device/thread_name.h"

#include "device/name_query.h"
#include "device/transfer.h"

QString ThreadName::name()
{
    emit startSignal();
    std::unique_ptr<SerialLine> line = makeLine();
    NameResult result;
    bool opened = false;
    try {
        line->open(com_port);
        opened = true;
        result = queryName(Link{*line, clock(), stopFlag(), traceLine});
        // A finish code that is neither kFinishOk nor kFinishStalled counts as NoAnswer.
        reason_ = result.finishCode == kFinishOk        ? FinishReason::Ok
                  : result.finishCode == kFinishStalled ? FinishReason::StoppedAnswering
                                                        : FinishReason::NoAnswer;
    } catch (const StopRequested &error) {
        traceLine(QStringLiteral("Error in ThreadName: ") + QString::fromUtf8(error.what()));
        reason_ = FinishReason::Stopped;
    } catch (const LineError &error) {
        traceLine(QStringLiteral("Error in ThreadName: ") + QString::fromUtf8(error.what()));
        // The flag tells a port that would not open from one that failed during the query.
        reason_ = opened ? FinishReason::PortLost : FinishReason::CannotOpen;
    }
    journalName(journal, com_port, result.finishCode, result.name, reason_);
    emit finishSignal(result.finishCode);
    line->close();
    return result.name;
}
