/*
 * Runs the records board: parses the options, binds the web server and serves on the main thread
 * until the server is stopped. An address that cannot be used ends the process with kExitFailure
 * before anything is served.
 */
#include "board/board_options.h"
#include "board/board_server.h"
#include "ui/command_line.h"
#include "ui/exit_status.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("quelvar-board"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    const BoardOptions options = parseBoardOptions(argumentsOf(argc, argv));

    // Declared before the server, which keeps a reference to it, and so destroyed after it.
    RecordsReader reader(options.recordsUrl);
    BoardSettings settings{options.quietAfterMinutes, options.targetPerHour, systemChartJs()};
    if (settings.chartJs.isEmpty())
        std::cerr << "quelvar-board: no Chart.js at " << kSystemChartJs
                  << " (package libjs-chart.js): the page shows no charts" << std::endl;
    BoardServer server(reader, std::move(settings));
    QString problem;
    if (!server.bind(options.listen, &problem)) {
        std::cerr << "quelvar-board: " << problem.toStdString() << std::endl;
        return kExitFailure;
    }
    // The port comes from the server: asked for port 0, the options would still say 0.
    std::cout << "quelvar-board: serving the records of " << reader.shownUrl().toStdString() << " on http://"
              << options.listen.host.toStdString() << ':' << server.port() << std::endl;
    server.serve();
    return kExitSuccess;
}
