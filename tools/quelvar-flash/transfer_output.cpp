/*
 * Turns the signals of PortTransfers into either progress rows with trace lines or JSON Lines. A
 * port has an entry in running_ from its start until it finishes, while the reports pile up for
 * the closing table. Text that is neither a row nor an event goes through one path that lifts the
 * rows first.
 */
#include "transfer_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Scripts read these events; at most this many progress events a second per port.
constexpr qint64 kProgressEventEveryMs = 100;

void printEvent(const Json &event)
{
    // The compact dump escapes newlines inside strings, so an event stays on one line. Bytes that
    // are not valid UTF-8 are replaced instead of making dump() throw.
    std::printf("%s\n", event.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    // A piped standard output is usually block-buffered, so without the flush a reader would get
    // events late.
    std::fflush(stdout);
}

Json jsonEvent(const char *name, const QString &port, Operation operation)
{
    // The ordered JSON type keeps these three keys first, ahead of whatever the caller adds.
    return Json{{"event", name}, {"port", port.toStdString()}, {"operation", operationName(operation).toStdString()}};
}

QString resultName(int finishCode)
{
    switch (finishCode) {
    case 0:
        return QStringLiteral("ok");
    case 2:
        return QStringLiteral("stopped answering");
    default:
        return QStringLiteral("no answer or error");
    }
}

}  // namespace

TransferOutput::TransferOutput(Form form, bool severalPorts, QObject *parent)
    : QObject(parent), form_(form), severalPorts_(severalPorts), board_(severalPorts)
{
}

void TransferOutput::follow(PortTransfers &transfers)
{
    connect(&transfers, &PortTransfers::started, this, &TransferOutput::onStarted);
    connect(&transfers, &PortTransfers::progressed, this, &TransferOutput::onProgress);
    connect(&transfers, &PortTransfers::traced, this, &TransferOutput::onTrace);
    connect(&transfers, &PortTransfers::finished, this, &TransferOutput::onFinished);
}

void TransferOutput::onStarted(const QString &port, Operation operation, qint64 totalBytes)
{
    running_.insert(port, Running{operation, totalBytes, {}});
    // Started on the stored entry, so the first progress event comes no sooner than 100 ms after
    // the start.
    running_[port].sinceEvent.start();
    if (form_ == Form::Json)
        printEvent(jsonEvent("start", port, operation));
    else
        board_.add(port, totalBytes);
}

void TransferOutput::onProgress(const QString &port, qint64 bytesDone)
{
    if (form_ == Form::Human)
        return board_.update(port, bytesDone);
    auto running = running_.find(port);
    // Events inside the interval are dropped, not queued, so the last progress may fall short of
    // the total; the finish event carries its own byte count. A port without an entry is ignored.
    if (running == running_.end() || running->sinceEvent.elapsed() < kProgressEventEveryMs)
        return;
    running->sinceEvent.start();
    Json progress = jsonEvent("progress", port, running->operation);
    progress["bytes"] = bytesDone;
    progress["total"] = running->total;
    printEvent(progress);
}

void TransferOutput::onTrace(const QString &port, const QString &line)
{
    const QString text = severalPorts_ ? port + QStringLiteral(": ") + line : line;
    printAside(form_ == Form::Json ? stderr : stdout, text);
}

void TransferOutput::note(const QString &line)
{
    printAside(form_ == Form::Json ? stderr : stdout, line);
}

void TransferOutput::printAside(std::FILE *stream, const QString &line)
{
    // The line is flushed before the redraw so that it is out before the rows are painted below
    // it. In JSON form the board has no rows, so both calls draw nothing.
    board_.clear();
    std::fprintf(stream, "%s\n", line.toUtf8().constData());
    std::fflush(stream);
    board_.redraw();
}

void TransferOutput::onFinished(const QString &port, Operation operation, const TransferReport &report)
{
    running_.remove(port);
    finished_.append(report);
    if (form_ == Form::Json) {
        Json finish = jsonEvent("finish", port, operation);
        finish["code"] = report.finishCode;
        finish["accepted"] = report.accepted;
        finish["refused"] = report.refused;
        finish["seconds"] = report.seconds;
        finish["bytes"] = report.bytes;
        finish["sha256"] = report.sha256.toStdString();
        printEvent(finish);
    } else if (severalPorts_) {
        board_.remove(port);
    } else {
        board_.finish();
    }
}

void TransferOutput::printSummary()
{
    board_.finish();
    // Starts at the length of the "port" heading; a name such as /dev/ttyUSB0 widens the column to
    // 12.
    int portWidth = 4;
    for (const TransferReport &report : std::as_const(finished_))
        portWidth = std::max(portWidth, int(report.port.size()));
    const auto printRow = [portWidth](const QString &port, const QString &result, const QString &seconds,
                                      const QString &packets, const QString &rejected) {
        // 18 fits the longest result, "no answer or error". Longer text is not cut; it pushes the
        // rest of the row to the right.
        const QString row = port.leftJustified(portWidth) + QStringLiteral("  ") + result.leftJustified(18)
                            + seconds.rightJustified(9) + packets.rightJustified(9) + rejected.rightJustified(10);
        std::fprintf(stderr, "%s\n", row.toUtf8().constData());
    };
    printRow(QStringLiteral("port"), QStringLiteral("result"), QStringLiteral("seconds"), QStringLiteral("packets"),
             QStringLiteral("rejected"));
    for (const TransferReport &report : std::as_const(finished_))
        printRow(report.port, resultName(report.finishCode), QString::number(report.seconds, 'f', 1),
                 QString::number(report.accepted), QString::number(report.refused));
    std::fflush(stderr);
}
