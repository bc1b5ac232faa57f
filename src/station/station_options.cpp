#include "station/station_options.h"

#include "firmware/adapter_types.h"
#include "translations/language.h"
#include "ui/help_and_version.h"
#include "ui/server_address.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSysInfo>

namespace {

const char kRecordsUrlVariable[] = "QUELVAR_RECORDS_URL";

struct StationParser {
    StationParser();

    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    const QCommandLineOption type{QStringLiteral("type"),
                                  QStringLiteral("Adapter type N (1-%1), as in the type box.").arg(kAdapterTypeTexts.size()),
                                  QStringLiteral("N")};
    const QCommandLineOption firmware{QStringLiteral("firmware"), QStringLiteral("Firmware NAME from the catalogue."),
                                      QStringLiteral("NAME")};
    const QCommandLineOption verify{QStringLiteral("verify"), QStringLiteral("Verify every adapter after writing.")};
    const QCommandLineOption locked{
        QStringLiteral("locked"),
        QStringLiteral("Lock type, firmware and verification to the given ones and start at once.")};
    const QCommandLineOption extraPort{
        QStringLiteral("extra-port"),
        QStringLiteral("Watch PATH too, although the system does not list it; it counts as plugged in while "
                       "PATH exists (repeatable)."),
        QStringLiteral("PATH")};
    const QCommandLineOption server{
        QStringLiteral("server"),
        QStringLiteral("Firmware server URL (default: %1, else the built-in one).").arg(QLatin1String(kServerVariable)),
        QStringLiteral("URL")};
    const QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("No sound when an adapter is done.")};
    const QCommandLineOption askSerial{
        QStringLiteral("ask-serial"),
        QStringLiteral("Show a field for the serial number on each unit's label (a barcode scanner types it and "
                       "presses Enter); the next adapter plugged in takes it, as \"label\" in journal and report.")};
    const QCommandLineOption askOperator{
        QStringLiteral("ask-operator"),
        QStringLiteral("Ask at the start of each shift for the operator's name (or badge scan) and the work order; "
                       "both go into every record of the shift.")};
    const QCommandLineOption operatorName{QStringLiteral("operator"),
                                          QStringLiteral("The shift's operator, without asking."), QStringLiteral("NAME")};
    const QCommandLineOption workOrder{QStringLiteral("work-order"),
                                       QStringLiteral("The shift's work order, without asking."), QStringLiteral("ID")};
    const QCommandLineOption records{
        QStringLiteral("records"),
        QStringLiteral("Send every attempt's record to PostgreSQL at URL, a libpq connection URI (default: $%1); "
                       "the password comes from PGPASSFILE, ~/.pgpass or PGPASSWORD. Records wait on disk while "
                       "the database is unavailable.")
            .arg(QLatin1String(kRecordsUrlVariable)),
        QStringLiteral("URL")};
    const QCommandLineOption stationName{
        QStringLiteral("station-name"), QStringLiteral("The station's name in the records (default: the host name)."),
        QStringLiteral("NAME")};
    const QCommandLineOption metrics{QStringLiteral("metrics"),
                                     QStringLiteral("Serve live figures for Prometheus on GET /metrics at [HOST:]PORT "
                                                    "(HOST defaults to 127.0.0.1)."),
                                     QStringLiteral("HOST:PORT")};
    const QCommandLineOption lang{QStringLiteral("lang"), language::optionHelp(), QStringLiteral("LANG")};
};

StationParser::StationParser() : help(parser.addHelpOption()), version(parser.addVersionOption())
{
    parser.setApplicationDescription(QStringLiteral(
        "Production-line window: every adapter plugged in after the window opened gets the chosen firmware, "
        "one slot per port, with counters and a report."));
    parser.addOptions(
        {type, firmware, verify, locked, extraPort, server, quiet, askSerial, askOperator, operatorName, workOrder,
         records, stationName, metrics, lang});
}

}  // namespace

void answerHelpAndVersion(const QStringList &arguments)
{
    StationParser station;
    // Errors wait for the full reading, once Qt has taken its own options out.
    station.parser.parse(arguments);
    answerHelpAndVersion(station.parser, station.help, station.version);
}

StationOptions parseStationOptions(const QStringList &arguments)
{
    StationParser station;
    QCommandLineParser &parser = station.parser;
    const QCommandLineOption &type = station.type;
    const QCommandLineOption &firmware = station.firmware;
    const QCommandLineOption &verify = station.verify;
    const QCommandLineOption &locked = station.locked;
    const QCommandLineOption &extraPort = station.extraPort;
    const QCommandLineOption &server = station.server;
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    StationOptions options;
    options.extraPorts = parser.values(extraPort);
    options.serverUrl = chosenServerUrl(parser, server);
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
    options.quiet = parser.isSet(station.quiet);
    options.askSerial = parser.isSet(station.askSerial);
    options.askOperator = parser.isSet(station.askOperator);
    options.operatorName = parser.value(station.operatorName).trimmed();
    options.workOrder = parser.value(station.workOrder).trimmed();
    options.line.recordsUrl =
        parser.isSet(station.records) ? parser.value(station.records) : qEnvironmentVariable(kRecordsUrlVariable);
    options.line.stationName =
        parser.isSet(station.stationName) ? parser.value(station.stationName) : QSysInfo::machineHostName();
    if (parser.isSet(station.metrics)) {
        options.line.metrics = parseListenAddress(parser.value(station.metrics));
        if (!options.line.metrics)
            usageError(QStringLiteral("--metrics takes PORT or HOST:PORT, not '%1'").arg(parser.value(station.metrics)));
    }
    const QString requested = parser.value(station.lang);
    if (parser.isSet(station.lang) && !language::available().contains(requested))
        usageError(language::unknownText(requested));
    options.language = language::chosen(requested, language::systemUiLanguages());
    return options;
}
