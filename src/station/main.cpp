#include "ports/extra_ports.h"
#include "ports/port_list.h"
#include "shutdown/stop_signals.h"
#include "station/station_window.h"
#include "translations/language.h"
#include "ui/command_line.h"
#include "ui/exit_status.h"
#include "ui/line_option_reader.h"

#include <QApplication>
#include <QGuiApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // A journal at the file size limit warns once; the signal would end the process mid-upload.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication::setApplicationName(QStringLiteral("quelvar-station"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    // Before the application object, which needs a display.
    answerHelpAndVersion(argumentsOf(argc, argv));
    // Qt takes its own arguments (-platform, -style, ...) out of the list before the parser sees it.
    QApplication app(argc, argv);
    StationOptions options;
    try {
        options = parseStationOptions(QApplication::arguments());
    } catch (const UsageError &error) {
        exitWithUsageError(error.text);
    }
    if (const QString warning = LineOptionReader::warning(options.line); !warning.isEmpty())
        std::fprintf(stderr, "quelvar-station: warning: %s\n", qPrintable(warning));
    // The standard dialogs (the report's file dialog, the questions) speak the window's language too.
    language::install(options.language);
    Seams seams;
    seams.listPorts = systemPortLister(options.extraPorts);
    seams.publicKey = builtInRoots();
    const LineOptions line = options.line;
    StationWindow window(std::move(seams), std::move(options));
    QString problem;
    if (!window.controller().reportToLine(line, &problem)) {
        std::fprintf(stderr, "quelvar-station: cannot serve --metrics: %s\n", qPrintable(problem));
        return kExitFailure;
    }
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::received, &window, &StationWindow::closeWithoutAsking);
    window.showFilling(QGuiApplication::primaryScreen());
    return app.exec();
}
