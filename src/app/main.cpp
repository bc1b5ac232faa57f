/*
 * Reads the command line, puts the extra ports in front of the window's own port lister and runs
 * the window until the application quits.
 */
#include "extra_ports.h"
#include "serial_monitor.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    // Qt takes its own arguments (-platform, -style, ...) out of the list before the parser sees it.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes, verifies and names the firmware of charging adapters."));
    parser.addHelpOption();
    const QCommandLineOption extraPort(
        QStringLiteral("extra-port"),
        QStringLiteral("Show PATH first in the port box, although the system does not list it (repeatable)."),
        QStringLiteral("PATH"));
    parser.addOption(extraPort);
    // process() ends the program itself on --help or an unknown option, so neither case gets as
    // far as a window.
    parser.process(app);

    WindowSeams seams;
    seams.listPorts = withExtraPorts(parser.values(extraPort), std::move(seams.listPorts));
    SerialMonitor window(std::move(seams));
    window.show();
    return app.exec();
}
