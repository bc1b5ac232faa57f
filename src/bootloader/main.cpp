#include "bootloader/serial_monitor.h"
#include "ports/port_list.h"
#include "translations/language.h"
#include "ui/command_line.h"
#include "ui/device_option_reader.h"
#include "ui/server_address.h"

#include <QApplication>
#include <QCommandLineParser>
#include <csignal>

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // A journal at the file size limit warns once; the signal would end the process mid-upload.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication::setApplicationName(QStringLiteral("quelvar-bootloader"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes, verifies and names the firmware of charging adapters."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const DeviceOptionReader device;
    parser.addOption(device.extraPort);
    const QCommandLineOption server = serverOption();
    parser.addOption(server);
    const QCommandLineOption lang(QStringLiteral("lang"), language::optionHelp(), QStringLiteral("LANG"));
    parser.addOption(lang);
    // Before the application object, which needs a display.
    parser.parse(argumentsOf(argc, argv));
    answerHelpAndVersion(parser, help, version);
    if (parser.isSet(lang) && !language::available().contains(parser.value(lang)))
        exitWithUsageError(language::unknownText(parser.value(lang)));
    // Qt takes its own arguments (-platform, -style, ...) out of the list before the parser sees it.
    QApplication app(argc, argv);
    if (!parser.parse(QApplication::arguments()))
        exitWithUsageError(parser.errorText());
    language::install(language::chosen(parser.value(lang), language::systemUiLanguages()));

    Seams seams;
    seams.listPorts = systemPortLister(device.extraPorts(parser));
    seams.publicKey = builtInRoots();
    SerialMonitor window(std::move(seams), chosenServerUrl(parser, server));
    window.show();
    return app.exec();
}
