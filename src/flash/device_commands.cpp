/*
 * Runs the commands that talk to adapters over serial ports: a transfer to given ports, a firmware
 * name query on one port, and a watch that serves ports as they appear. The transfer and watch
 * commands follow one path: the image is checked first, then transfers, output and line reporting
 * are built and joined by signals, and an event loop runs until the work ends or a stop request
 * has been carried out. The signal handlers capture locals of the command by reference, so these
 * must stay alive until the loop has returned. The name query needs no event loop and blocks on
 * the calling thread.
 */
#include "flash/device_commands.h"

#include "device/journal.h"
#include "device/thread_name.h"
#include "device/transfer.h"
#include "firmware/stored_image.h"
#include "flash/firmware_commands.h"
#include "image/image_file.h"
#include "ports/port_list.h"
#include "ports/watch_mode.h"
#include "shutdown/stop_signals.h"
#include "text/escaped_text.h"
#include "ui/exit_status.h"

#include <QDateTime>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>

namespace {

const QString kProgramName = QStringLiteral("quelvar-flash");

JournalContext journalContext()
{
    return {kJournalFileName, kProgramName, {}, {}};
}

// Readable, and in a keyed build one that a signed manifest of the type it is written as lists.
bool imageUsable(const QString &path, const StoredImageBinding &binding, const TrustedRoots &trust)
{
    // An unreadable image arrives as ImageError and a refused one as a failure value; both become
    // one message and false here, so the callers have a single case to handle. With an empty
    // `trust` the second check reports nothing, and being readable is enough.
    try {
        const QByteArray image = readImageFile(path);
        const FirmwareFailure problem =
            storedImageTypeProblem(image, path, binding, trust, QDateTime::currentDateTimeUtc());
        if (problem.failed()) {
            std::fprintf(stderr, "quelvar-flash: %s\n",
                         escapedControls(storedImageFailureText(problem), Tabs::Kept).toLocal8Bit().constData());
            return false;
        }
        return true;
    } catch (const ImageError &error) {
        std::fprintf(stderr, "quelvar-flash: %s\n", error.what());
        return false;
    }
}

// Waits in the event loop until every transfer has ended; a stop request reaches them all.
void waitForTransfers(PortTransfers &transfers, const TransferOutput &output)
{
    QEventLoop loop;
    StopSignals stop;
    // Both a stop request and a closed output ask the transfers to stop; neither quits the loop
    // itself. It runs on until the last finished signal, so no transfer is still under way when
    // the caller's objects are destroyed.
    QObject::connect(&stop, &StopSignals::received, &transfers, &PortTransfers::stopAll);
    QObject::connect(&output, &TransferOutput::outputClosed, &transfers, &PortTransfers::stopAll);
    QObject::connect(&transfers, &PortTransfers::finished, &loop, [&] {
        // With three ports this runs three times and quits on the call that finds running() at 0.
        // That needs running() to have dropped the ending transfer before finished is emitted.
        if (transfers.running() == 0)
            loop.quit();
    });
    // Transfers may already have ended inside start(), before this function connected its handler.
    // No finished signal would then follow to quit the loop, so it is entered only while something
    // still runs.
    if (transfers.running() > 0)
        loop.exec();
}

// Shows the transfers, with the names read back when asked, and reports them to the line; false, said on
// standard error, when the line's metrics address cannot be used.
bool followTransfers(PortTransfers &transfers, TransferOutput &output, LineReporting &line, const UnitOptions &unit)
{
    transfers.setReadName(unit.readName);
    if (unit.readName)
        output.showNames();
    output.follow(transfers);
    QString problem;
    // Both callers get here before they start a transfer, so an unusable metrics address ends the
    // command with no adapter touched.
    if (!line.start(&problem)) {
        std::fprintf(stderr, "quelvar-flash: %s\n", qPrintable(problem));
        return false;
    }
    line.follow(transfers);
    return true;
}

}  // namespace

// The switch has no default: a reason it does not list falls out of it and gives an empty text.
QString nameResultLine(const QString &port, FinishReason reason)
{
    switch (reason) {
    case FinishReason::Ok:
        return QStringLiteral("read the firmware name from %1").arg(port);
    case FinishReason::NoAnswer:
        return QStringLiteral("no answer from %1").arg(port);
    case FinishReason::StoppedAnswering:
        return QStringLiteral("%1 stopped answering before sending the name").arg(port);
    case FinishReason::PortLost:
        return QStringLiteral("lost %1").arg(port);
    case FinishReason::CannotOpen:
        return QStringLiteral("cannot open %1").arg(port);
    case FinishReason::Stopped:
    // A name query sends no image, so none of these ends one; should one, it ended without the name.
    case FinishReason::Refused:
    case FinishReason::Differs:
    case FinishReason::Image:
        return QStringLiteral("stopped on %1").arg(port);
    }
    return {};
}

int transferPorts(const QStringList &ports, const QString &imagePath, Operation operation,
                  TransferOutput::Form form, const TrustedRoots &trust, const UnitOptions &unit)
{
    if (!imageUsable(imagePath, unit.binding, trust))
        return kExitFailure;
    const bool severalPorts = ports.size() > 1;
    PortTransfers transfers(imagePath, journalContext());
    transfers.setTrustedKey(trust);
    TransferOutput output(form, severalPorts);
    // Holds a reference to `output`, so it is declared after it: locals are destroyed in reverse
    // order, and the reporting goes first.
    LineReporting line(unit.line, imagePath, trust, unit.binding, output);
    if (!followTransfers(transfers, output, line, unit))
        return kExitFailure;
    int worstCode = 0;
    // Connected after followTransfers() and before the first start(). Qt runs directly connected
    // handlers in the order they were connected, so the reporting has stored an upload's figures
    // before unitFinished() takes them out; the other way round they would stay behind for that
    // port. A transfer that ends inside start() is counted too.
    QObject::connect(&transfers, &PortTransfers::finished,
                     [&](const QString &, Operation finished, const TransferReport &report) {
                         // Finish codes 0, 2 and 1 from three ports give exit status 2.
                         worstCode = std::max(worstCode, report.finishCode);
                         line.unitFinished(finished, report);
                     });
    for (const QString &port : ports)
        transfers.start(port, operation);
    waitForTransfers(transfers, output);
    if (severalPorts)
        output.printSummary();
    else
        output.printResults();
    // Comes after the results are printed, since sending the records may take up to kFinishLimit.
    line.finish();
    return worstCode;
}

int printFirmwareName(const QString &port)
{
    ThreadName query;
    query.com_port = port;
    query.journal = journalContext();
    // Standard output carries the name alone, so a script never takes an error for it.
    query.traceLine = [](const QString &line) { std::fputs(terminalLine(line).constData(), stderr); };
    // Starts as a failure, so a query that ends without giving a finish code does not pass for a
    // success.
    int finishCode = 1;
    QObject::connect(&query, &ThreadName::finishSignal, [&](int code) { finishCode = code; });
    // The query runs on this thread, with no event loop to pass the request on.
    const StopSignals stop(&query);
    // Blocks until the query has ended. The handler above has set finishCode by then, so the code
    // and the reason are read only after this call.
    const QString text = query.name();
    if (finishCode == 0) {
        std::fputs(terminalLine(text).constData(), stdout);
        // Flushed before the line on standard error, so that the name comes first where both
        // streams go to one terminal.
        std::fflush(stdout);
    }
    std::fputs(terminalLine(nameResultLine(query.com_port, query.reason())).constData(), stderr);
    return finishCode;
}

int watchPorts(const QStringList &extraPorts, const QString &imagePath, bool verify, TransferOutput::Form form,
               const TrustedRoots &trust, const UnitOptions &unit)
{
    if (!imageUsable(imagePath, unit.binding, trust))
        return kExitFailure;
    WatchMode watchMode(systemPortLister(extraPorts), imagePath, verify, journalContext());
    watchMode.transfers().setTrustedKey(trust);
    // The number of ports is not known in advance, so the output is set up for several from the
    // start.
    TransferOutput output(form, true);
    LineReporting line(unit.line, imagePath, trust, unit.binding, output);
    if (!followTransfers(watchMode.transfers(), output, line, unit))
        return kExitFailure;
    // Units are reported from adapterFinished and not from each finished transfer: an adapter that
    // is uploaded and then verified makes two transfers but one record.
    QObject::connect(&watchMode, &WatchMode::adapterFinished,
                     [&](const QString &, Operation operation, const TransferReport &report) {
                         line.unitFinished(operation, report);
                     });
    int worstCode = 0;
    // The exit status does look at each transfer: an upload with code 0 and a verification with
    // code 1 give 1.
    QObject::connect(&watchMode.transfers(), &PortTransfers::finished,
                     [&](const QString &, Operation, const TransferReport &report) {
                         worstCode = std::max(worstCode, report.finishCode);
                     });
    QObject::connect(&watchMode, &WatchMode::adapterDone, [&](const QString &port, bool ok) {
        output.note(QStringLiteral("%1: %2 (good %3, failed %4)")
                        .arg(port, ok ? QStringLiteral("done") : QStringLiteral("FAILED"))
                        .arg(watchMode.good())
                        .arg(watchMode.failed()));
    });
    QEventLoop loop;
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::received, &watchMode, &WatchMode::stop);
    QObject::connect(&output, &TransferOutput::outputClosed, &watchMode, &WatchMode::stop);
    // The loop ends when WatchMode says it has stopped, not at the request, so it can wind down
    // while events are still delivered.
    QObject::connect(&watchMode, &WatchMode::stopped, &loop, &QEventLoop::quit);
    watchMode.start();
    output.note(QStringLiteral("watching for new ports; Ctrl+C stops"));
    loop.exec();
    // With 7 good and 2 failed this reads "served 9: good 7, failed 2".
    output.note(QStringLiteral("served %1: good %2, failed %3")
                    .arg(watchMode.good() + watchMode.failed())
                    .arg(watchMode.good())
                    .arg(watchMode.failed()));
    line.finish();
    return worstCode;
}
