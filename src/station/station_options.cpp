#include "station/station_options.h"

#include "firmware/adapter_types.h"

#include <QCommandLineParser>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kUsageExit = 64;
const QString kServerVariable = QStringLiteral("QUELVAR_SERVER_URL");

[[noreturn]] void usageError(const QString &text)
{
    std::fprintf(stderr, "quelvar-station: %s (try --help)\n", qPrintable(text));
    std::exit(kUsageExit);
}

}  // namespace

StationOptions parseStationOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Production-line window: every adapter plugged in after Start gets the chosen firmware, "
        "one slot per port, with counters and a report."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption type(QStringLiteral("type"),
                                  QStringLiteral("Adapter type N (1-%1), as in the type box.").arg(kAdapterTypeTexts.size()),
                                  QStringLiteral("N"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("Firmware NAME from the catalogue."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption verify(QStringLiteral("verify"), QStringLiteral("Verify every adapter after writing."));
    const QCommandLineOption locked(
        QStringLiteral("locked"),
        QStringLiteral("Lock type, firmware and verification to the given ones and start at once."));
    const QCommandLineOption extraPort(
        QStringLiteral("extra-port"),
        QStringLiteral("Watch PATH too, although the system does not list it; it counts as plugged in while "
                       "PATH exists (repeatable)."),
        QStringLiteral("PATH"));
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("Firmware server URL (default: %1, else the built-in one).").arg(kServerVariable),
        QStringLiteral("URL"));
    parser.addOptions({type, firmware, verify, locked, extraPort, server});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    StationOptions options;
    options.extraPorts = parser.values(extraPort);
    options.serverUrl = parser.isSet(server) ? parser.value(server)
                                              : QProcessEnvironment::systemEnvironment().value(kServerVariable);
    options.locked = parser.isSet(locked);
    if (parser.isSet(type) != parser.isSet(firmware))
        usageError(QStringLiteral("--type and --firmware go together"));
    if (options.locked && !parser.isSet(type))
        usageError(QStringLiteral("--locked needs --type and --firmware"));
    if (parser.isSet(type)) {
        bool ok = false;
        const int number = parser.value(type).toInt(&ok);
        if (!ok || !isTypeNumber(number))
            usageError(QStringLiteral("invalid value for --type: %1").arg(parser.value(type)));
        options.settings.type = number;
        options.settings.firmware = parser.value(firmware);
    }
    options.settings.verify = parser.isSet(verify);
    return options;
}
