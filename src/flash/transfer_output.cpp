/*
 * Turns the signals of PortTransfers into output for a person or a script. follow() wires each
 * signal to a handler, and the form chosen at construction decides whether that handler feeds the
 * progress board or prints a JSON event. Between start and finish a transfer is kept in running_;
 * afterwards its report is in finished_, from which printSummary() and printResults() work in
 * either form. Lines that are not events go through printAside(), which takes the progress rows
 * off the screen first.
 */
#include "flash/transfer_output.h"

#include "device/protocol.h"
#include "device/transfer.h"
#include "text/escaped_text.h"

#include <QLocale>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The switch-on countdown moves on even while no packet does.
constexpr auto kRedrawEvery = std::chrono::seconds(1);

Json jsonEvent(const char *name, const QString &port, Operation operation)
{
    // The ordered JSON type keeps these three members in front, and callers append their own after
    // them.
    return Json{{"event", name}, {"port", port.toStdString()}, {"operation", operationName(operation).toStdString()}};
}

QString count(qint64 number)
{
    // A fixed locale, so 2104 reads "2,104" whatever the system's settings.
    return QLocale(QLocale::English).toString(number);
}

QString seconds(double value)
{
    return QString::number(value, 'f', 1);
}

}  // namespace

QByteArray terminalLine(const QString &line)
{
    return (escapedControls(line, Tabs::Kept) + QLatin1Char('\n')).toUtf8();
}

QString resultLine(Operation operation, const TransferReport &report)
{
    // The last packet may be only partly filled, so whole packets can add up to more than the
    // image: with 8-byte packets, 13 of them for 100 bytes would give 104, capped to 100.
    const qint64 done = std::min(qint64(report.accepted) * protocol::kPacketDataSize, report.bytes);
    const QString progress = QStringLiteral("after %1 of %2 bytes").arg(count(done), count(report.bytes));
    switch (report.reason) {
    case FinishReason::Ok:
        // One arg() call with all the strings fills the placeholders in a single pass, so a "%1"
        // in a port name is not taken for a placeholder.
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
    // Reached only when no case above matches; with no default in the switch, compilers can warn
    // about a reason that has no text.
    return {};
}

TransferOutput::TransferOutput(Form form, bool severalPorts, QObject *parent)
    : QObject(parent), form_(form), severalPorts_(severalPorts), board_(severalPorts)
{
    if (form_ == Form::Human) {
        connect(&redraw_, &QTimer::timeout, this, [this] { board_.redraw(); });
        redraw_.start(kRedrawEvery);
    }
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
    // Progress signals carry only the byte count, so the operation and the total are kept here for
    // the JSON events.
    running_.insert(port, Running{operation, totalBytes});
    // A limit of zero switches the countdown off, so only an upload shows the wait for switch-on.
    if (form_ == Form::Json)
        printEvent(jsonEvent("start", port, operation));
    else
        board_.add(port, totalBytes, operation == Operation::Upload ? kHandshakeLimit : std::chrono::seconds(0));
}

// PortTransfers already paces progress to ten a second per port.
void TransferOutput::onProgress(const QString &port, qint64 bytesDone)
{
    if (form_ == Form::Human)
        return board_.update(port, bytesDone);
    const auto running = running_.constFind(port);
    // Progress for a port that has not started, or has already finished, is dropped: there is no
    // operation or total to report with it.
    if (running == running_.cend())
        return;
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

void TransferOutput::recordsWaiting(int pending, const QString &problem)
{
    // The problem is filled in last, so a "%1" inside the database's words is left as it is.
    printAside(stderr, QStringLiteral("records: %1 waiting to be sent, the database is unavailable: %2")
                           .arg(pending)
                           .arg(problem));
    if (form_ == Form::Json)
        printEvent(Json{{"event", "records"}, {"pending", pending}, {"problem", problem.toStdString()}});
}

void TransferOutput::printAside(std::FILE *stream, const QString &line)
{
    // The flush has to come before the rows return: standard output may be buffered while standard
    // error is not, and the line could otherwise land among the rows. In JSON form the board has
    // no rows, so clearing and redrawing write nothing.
    board_.clear();
    std::fputs(terminalLine(line).constData(), stream);
    std::fflush(stream);
    noticeClosedOutput(stream);
    board_.redraw();
}

void TransferOutput::printEvent(const nlohmann::ordered_json &event)
{
    std::printf("%s\n", event.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    // Flushed per event, so a reader on a pipe gets it at once and a failed write shows in the
    // check that follows.
    std::fflush(stdout);
    noticeClosedOutput(stdout);
}

// With SIGPIPE ignored, a reader that went away shows as a failed write; the transfers are then
// stopped like on Ctrl+C, so that each still ends cleanly and leaves its journal line.
void TransferOutput::noticeClosedOutput(std::FILE *stream)
{
    // The stream's error flag stays set once a write has failed, so outputClosed_ keeps the signal
    // from being sent again for later lines.
    if (stream != stdout || outputClosed_ || !std::ferror(stdout))
        return;
    outputClosed_ = true;
    emit outputClosed();
}

void TransferOutput::onFinished(const QString &port, Operation operation, const TransferReport &report)
{
    running_.remove(port);
    // Stored before the two forms part, so the closing reports cover both.
    finished_.append(Finished{operation, report});
    if (form_ == Form::Json) {
        Json finish = jsonEvent("finish", port, operation);
        finish["code"] = report.finishCode;
        finish["reason"] = finishReasonText(report.reason).toStdString();
        finish["stopped"] = report.reason == FinishReason::Stopped;
        finish["accepted"] = report.accepted;
        finish["refused"] = report.refused;
        finish["seconds"] = report.seconds;
        finish["bytes"] = report.bytes;
        finish["sha256"] = report.sha256.toStdString();
        if (showsNames_)
            finish["name"] = report.name.toStdString();
        printEvent(finish);
        return;
    }
    // An empty name is either not read yet (a verification follows) or not given, which a trace line said.
    if (showsNames_ && !report.name.isEmpty())
        note(QStringLiteral("firmware name on %1: %2").arg(port, report.name));
    // Brings the row up to the final packet count, which update() caps at the total. With several
    // ports the row is then taken away and the others close up; a single row is left on the
    // screen.
    board_.update(port, qint64(report.accepted) * protocol::kPacketDataSize);
    if (severalPorts_)
        board_.remove(port);
    else
        board_.finish();
}

void TransferOutput::printSummary()
{
    board_.finish();
    // 4 is the length of the heading "port"; a longer port name widens the column.
    int portWidth = 4;
    for (const Finished &finished : std::as_const(finished_))
        portWidth = std::max(portWidth, int(finished.report.port.size()));
    const auto printRow = [portWidth](const QString &port, const QString &result, const QString &seconds,
                                      const QString &packets, const QString &rejected) {
        // Padding never cuts text: a result longer than 18 characters pushes the columns after it
        // to the right.
        const QString row = port.leftJustified(portWidth) + QStringLiteral("  ") + result.leftJustified(18)
                            + seconds.rightJustified(9) + packets.rightJustified(9) + rejected.rightJustified(10);
        std::fputs(terminalLine(row).constData(), stderr);
    };
    printRow(QStringLiteral("port"), QStringLiteral("result"), QStringLiteral("seconds"), QStringLiteral("packets"),
             QStringLiteral("rejected"));
    for (const Finished &finished : std::as_const(finished_)) {
        const TransferReport &report = finished.report;
        printRow(report.port, finishReasonText(report.reason), QString::number(report.seconds, 'f', 1),
                 QString::number(report.accepted), QString::number(report.refused));
    }
    std::fflush(stderr);
}

void TransferOutput::printResults()
{
    // Ends the progress rows first, so the results start on a line of their own.
    board_.finish();
    for (const Finished &finished : std::as_const(finished_))
        std::fputs(terminalLine(resultLine(finished.operation, finished.report)).constData(), stderr);
    std::fflush(stderr);
}
