/*
 * Runs one simulated adapter until SIGINT or SIGTERM arrives. The command line gives the options,
 * an optional file becomes the adapter's firmware, and the port's path goes to standard output
 * once the adapter exists. A usage error, an unreadable file and a system error each print to
 * standard error and return their own exit status.
 */
#include "adapter-sim/command_line.h"
#include "adapter-sim/port_link.h"
#include "adapter-sim/simulated_adapter.h"
#include "ui/exit_status.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <memory>
#include <cstdio>
#include <pthread.h>
#include <system_error>

namespace {

constexpr int kNoInputExit = 66;
constexpr int kSystemExit = 71;

void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    // Standard output to a pipe is buffered in blocks; the flush lets a reader see the port's path
    // at once.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    SimulatorCommand command;
    try {
        command = parseCommandLine(app.arguments());
    } catch (const UsageError &error) {
        std::fprintf(stderr, "adapter-sim: %s (try --help)\n", error.what());
        return kExitUsageError;
    }
    if (!command.firmwareFile.isEmpty()) {
        QFile file(command.firmwareFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "adapter-sim: cannot read %s: %s\n", qPrintable(command.firmwareFile),
                         qPrintable(file.errorString()));
            return kNoInputExit;
        }
        command.options.firmware = file.readAll();
    }
    command.options.onExchange = printLine;

    // Blocked before the serving thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const SimulatedAdapter adapter(std::move(command.options));
        printLine(adapter.portPath());
        // Declared after the adapter, so destroyed first: the link goes while the adapter still
        // exists.
        std::unique_ptr<PortLink> link;
        if (!command.linkPath.isEmpty())
            link = std::make_unique<PortLink>(command.linkPath, adapter.portPath(), command.appearAfter);
        int received = 0;
        // Either signal ends the wait, and leaving the block runs the destructors, which death by
        // the signal would skip.
        sigwait(&stopSignals, &received);
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "adapter-sim: %s\n", error.what());
        return kSystemExit;
    }
    return 0;
}
