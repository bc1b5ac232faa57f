/*
 * Turns the command line into StationOptions. StationParser declares the options in one place, and
 * both public functions build one of their own, so the help text and the real reading know the
 * same options. answerHelpAndVersion() reads the arguments only to see whether help or the version
 * is wanted; parseStationOptions() reads them in full, checks the combinations and throws
 * UsageError at the first one that cannot run.
 */
#include "station/station_options.h"

#include "translations/language.h"
#include "ui/command_line.h"
#include "ui/device_option_reader.h"
#include "ui/line_option_reader.h"
#include "ui/server_address.h"

#include <QCommandLineParser>

namespace {

struct StationParser {
    StationParser();

    // Has to stay declared above help and version: members are built in the order of declaration,
    // and those two are filled by calls on this parser.
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;
    const DeviceOptionReader device;
    const LineOptionReader line;
    const QCommandLineOption firmware{QStringLiteral("firmware"), QStringLiteral("Firmware NAME from the catalogue."),
                                      QStringLiteral("NAME")};
    const QCommandLineOption verify{QStringLiteral("verify"), QStringLiteral("Verify every adapter after writing.")};
    const QCommandLineOption locked{
        QStringLiteral("locked"),
        QStringLiteral("Lock type, firmware and verification to the given ones and start at once.")};
    const QCommandLineOption server = serverOption();
    const QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("No sound when an adapter is done.")};
    const QCommandLineOption askSerial{
        QStringLiteral("ask-serial"),
        QStringLiteral("Show a field for the serial number on each unit's label (a barcode scanner types it and "
                       "presses Enter); the next adapter plugged in takes it, as \"label\" in journal and report.")};
    const QCommandLineOption lang{QStringLiteral("lang"), language::optionHelp(), QStringLiteral("LANG")};
};

StationParser::StationParser() : help(parser.addHelpOption()), version(parser.addVersionOption())
{
    parser.setApplicationDescription(QStringLiteral(
        "Production-line window: every adapter plugged in after the window opened gets the chosen firmware, "
        "one slot per port, with counters and a report."));
    // An option left out of this list is unknown to the parser, and parse() fails on a command
    // line that uses it.
    parser.addOptions({device.type, firmware, verify, locked, device.extraPort, server, quiet, askSerial, line.records,
                       line.stationName, line.metrics, lang});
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
    const QCommandLineParser &parser = station.parser;
    // parse() only returns false on an error, where process() would print it and end the program
    // itself.
    if (!station.parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (!parser.positionalArguments().isEmpty())
        throw UsageError{QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first())};

    StationOptions options;
    options.extraPorts = station.device.extraPorts(parser);
    options.serverUrl = chosenServerUrl(parser, station.server);
    options.locked = parser.isSet(station.locked);
    const int type = station.device.typeNumber(parser);
    // Both or neither: "--type 2" alone gives true != false and is refused, and so is "--firmware
    // X" alone with false != true.
    if ((type > 0) != parser.isSet(station.firmware))
        throw UsageError{QStringLiteral("--type and --firmware go together")};
    // The pair was checked above, so type 0 here also means that no firmware was given.
    if (options.locked && type == 0)
        throw UsageError{QStringLiteral("--locked needs --type and --firmware")};
    // Without a type the settings keep their defaults, type 0 and an empty firmware, which the
    // window takes as nothing preselected.
    if (type > 0) {
        options.settings.type = type;
        options.settings.firmware = parser.value(station.firmware);
    }
    options.settings.verify = parser.isSet(station.verify);
    options.quiet = parser.isSet(station.quiet);
    options.askSerial = parser.isSet(station.askSerial);
    options.line = station.line.read(parser);
    const QString requested = parser.value(station.lang);
    // Without --lang the value is an empty string, which must not be refused as an unknown
    // language; the choice below then has the system's languages to go by.
    if (parser.isSet(station.lang) && !language::available().contains(requested))
        throw UsageError{language::unknownText(requested)};
    options.language = language::chosen(requested, language::systemUiLanguages());
    return options;
}
