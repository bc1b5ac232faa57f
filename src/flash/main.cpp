#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "flash/device_commands.h"
#include "flash/exit_status.h"
#include "flash/firmware_commands.h"
#include "flash/port_listing.h"
#include "image/image_file.h"
#include "ports/port_identity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QSysInfo>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

struct UsageError {
    QString message;
};

const char kRecordsUrlVariable[] = "QUELVAR_RECORDS_URL";

const QCommandLineOption kPort({QStringLiteral("p"), QStringLiteral("port")},
                               QStringLiteral("Serial port, e.g. COM5 or /dev/ttyUSB0."), QStringLiteral("PORT"));
const QCommandLineOption kPorts({QStringLiteral("p"), QStringLiteral("port")},
                                QStringLiteral("Serial port; repeat it to serve several ports at once."),
                                QStringLiteral("PORT"));
const QCommandLineOption kFile({QStringLiteral("f"), QStringLiteral("file")},
                               QStringLiteral("Image file (default upfile.bin)."), QStringLiteral("PATH"), kImageFileName);
const QCommandLineOption kJson({QStringLiteral("json")},
                               QStringLiteral("JSON Lines events on standard output; trace lines on standard error."));
const QCommandLineOption kExtraPort({QStringLiteral("extra-port")},
                                    QStringLiteral("Also watch PATH, which the system does not list (a simulated "
                                                   "adapter's pseudo-terminal, or a link to it); it counts as "
                                                   "plugged in while the path exists. Repeatable."),
                                    QStringLiteral("PATH"));
const QCommandLineOption kListJson({QStringLiteral("json")}, QStringLiteral("One JSON object per port and line."));
const QCommandLineOption kVerify({QStringLiteral("verify")}, QStringLiteral("Verify every adapter after its upload."));
const QCommandLineOption kReadName({QStringLiteral("read-name")},
                                   QStringLiteral("Read the firmware name of every adapter that passed and show it."));
const QCommandLineOption kRecords({QStringLiteral("records")},
                                  QStringLiteral("Send every unit's record to PostgreSQL at URL, a libpq connection "
                                                 "URI (default: $QUELVAR_RECORDS_URL); the password comes from "
                                                 "PGPASSFILE, ~/.pgpass or PGPASSWORD. Records wait on disk while "
                                                 "the database is unavailable."),
                                  QStringLiteral("URL"));
const QCommandLineOption kStationName({QStringLiteral("station-name")},
                                      QStringLiteral("The station's name in the records (default: the host name)."),
                                      QStringLiteral("NAME"));
const QCommandLineOption kMetrics({QStringLiteral("metrics")},
                                  QStringLiteral("Serve live figures for Prometheus on GET /metrics at [HOST:]PORT "
                                                 "(HOST defaults to 127.0.0.1)."),
                                  QStringLiteral("HOST:PORT"));
const QCommandLineOption kType({QStringLiteral("t"), QStringLiteral("type")},
                               QStringLiteral("Adapter type: 1 ccs->gbt, 2 gbt->chademo, 3 gbt->ccs, 4 ccs->chademo, "
                                              "5 chademo->ccs, 6 chademo->gbt."),
                               QStringLiteral("N"));
const QCommandLineOption kFileType({QStringLiteral("t"), QStringLiteral("type")},
                                   QStringLiteral("In a build with a key: the adapter type the image is written as "
                                                  "(default: the one its download recorded)."),
                                   QStringLiteral("N"));
const QCommandLineOption kManifest({QStringLiteral("manifest")},
                                   QStringLiteral("In a build with a key: a signed manifest.json (its .minisig "
                                                  "beside it) that must list the image (default: the last one "
                                                  "accepted for the type)."),
                                   QStringLiteral("FILE"));
const QCommandLineOption kServer({QStringLiteral("server")}, QStringLiteral("Firmware server address."),
                                 QStringLiteral("URL"), builtInServerUrl());
const QCommandLineOption kFirmware({QStringLiteral("firmware")},
                                   QStringLiteral("Firmware name (default: the server's current one)."),
                                   QStringLiteral("NAME"));

struct Command {
    QString description;
    QList<QCommandLineOption> options;
    // `trust` is what the program's entry point trusts, for the commands that check images or catalogues.
    int (*run)(const QCommandLineParser &parser, const TrustedRoots &trust);
};

QString single(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QStringList values = parser.values(option);
    if (values.size() > 1)
        throw UsageError{QStringLiteral("--%1 may be given once").arg(option.names().last())};
    if (values.isEmpty() || values.first().isEmpty())
        throw UsageError{QStringLiteral("--%1 is required").arg(option.names().last())};
    return values.first();
}

TransferOutput::Form outputForm(const QCommandLineParser &parser)
{
    return parser.isSet(kJson) ? TransferOutput::Form::Json : TransferOutput::Form::Human;
}

int typeNumber(const QCommandLineParser &parser)
{
    bool isNumber = false;
    const int type = single(parser, kType).toInt(&isNumber);
    if (!isNumber || !isTypeNumber(type))
        throw UsageError{QStringLiteral("--type takes a number from 1 to 6")};
    return type;
}

// isSet() without its warning about an option the command does not have.
bool given(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    return parser.optionNames().contains(option.names().last());
}

UnitOptions unitOptions(const QCommandLineParser &parser)
{
    UnitOptions unit;
    unit.readName = given(parser, kReadName);
    unit.line.recordsUrl = parser.isSet(kRecords) ? parser.value(kRecords) : qEnvironmentVariable(kRecordsUrlVariable);
    unit.line.stationName = parser.isSet(kStationName) ? parser.value(kStationName) : QSysInfo::machineHostName();
    if (given(parser, kMetrics)) {
        unit.line.metrics = parseListenAddress(parser.value(kMetrics));
        if (!unit.line.metrics)
            throw UsageError{QStringLiteral("--metrics takes PORT or HOST:PORT, not '%1'").arg(parser.value(kMetrics))};
    }
    if (parser.isSet(kFileType))
        unit.binding.typeNumber = typeNumber(parser);
    if (parser.isSet(kManifest))
        unit.binding.manifestPath = single(parser, kManifest);
    return unit;
}

int transferCommand(const QCommandLineParser &parser, Operation operation, const TrustedRoots &trust)
{
    // Two names of one adapter would give it two writers at once.
    const QStringList ports = distinctPorts(parser.values(kPorts));
    if (ports.isEmpty() || ports.contains(QString()))
        throw UsageError{QStringLiteral("--port is required")};
    return transferPorts(ports, parser.value(kFile), operation, outputForm(parser), trust,
                         unitOptions(parser));
}

int upload(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    return transferCommand(parser, Operation::Upload, trust);
}

int verify(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    return transferCommand(parser, Operation::Verify, trust);
}

int name(const QCommandLineParser &parser, const TrustedRoots &)
{
    return printFirmwareName(single(parser, kPort));
}

int watch(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    return watchPorts(parser.values(kExtraPort), parser.value(kFile), parser.isSet(kVerify), outputForm(parser),
                      trust, unitOptions(parser));
}

int ports(const QCommandLineParser &parser, const TrustedRoots &)
{
    return printSerialPorts(parser.isSet(kListJson));
}

int list(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    return listFirmware(typeNumber(parser), parser.value(kServer), trust);
}

int fetch(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    const auto name = parser.isSet(kFirmware) ? std::optional(parser.value(kFirmware)) : std::nullopt;
    return fetchFirmware(typeNumber(parser), name, parser.value(kServer), kImageFileName, trust);
}

const QMap<QString, Command> &commands()
{
    static const QMap<QString, Command> table{
        {QStringLiteral("upload"),
         {QStringLiteral("Write the image into the adapters."),
          {kPorts, kFile, kFileType, kManifest, kJson, kReadName, kRecords, kStationName}, upload}},
        {QStringLiteral("verify"),
         {QStringLiteral("Compare the adapters' firmware with the image."),
          {kPorts, kFile, kFileType, kManifest, kJson, kRecords, kStationName}, verify}},
        {QStringLiteral("name"), {QStringLiteral("Print the name of the adapter's firmware."), {kPort}, name}},
        {QStringLiteral("watch"),
         {QStringLiteral("Upload to every port that appears from now on, until stopped."),
          {kFile, kFileType, kManifest, kVerify, kJson, kExtraPort, kReadName, kRecords, kStationName, kMetrics},
          watch}},
        {QStringLiteral("ports"), {QStringLiteral("List the serial ports the system knows."), {kListJson}, ports}},
        {QStringLiteral("list"),
         {QStringLiteral("List the type's firmware on the server, the current one marked *."), {kType, kServer}, list}},
        {QStringLiteral("fetch"),
         {QStringLiteral("Download a firmware image into upfile.bin."), {kType, kFirmware, kServer}, fetch}},
    };
    return table;
}

QString programDescription()
{
    QString text = QStringLiteral("Writes, verifies and names adapter firmware through the serial bootloader.\n\n"
                                  "Commands:\n");
    for (auto command = commands().cbegin(); command != commands().cend(); ++command)
        text += QStringLiteral("  %1  %2\n").arg(command.key().leftJustified(7), command->description);
    text += QStringLiteral("\nquelvar-flash COMMAND --help shows a command's options.\n"
                           "Exit status: the highest finish code (0 success, 1 no answer or error, 2 the device "
                           "stopped answering); 64 for a usage error.");
    return text;
}

// Parses, and answers --help and --version at once: then the exit status is returned.
std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments, const QCommandLineOption &help,
                         const QCommandLineOption &version)
{
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    return std::nullopt;
}

// Every command's options, each name once, kept out of the program's help.
void addEveryOption(QCommandLineParser &parser)
{
    QSet<QString> known;
    for (const Command &command : commands()) {
        for (QCommandLineOption option : command.options) {
            if (known.contains(option.names().last()))
                continue;
            known.unite(QSet<QString>(option.names().cbegin(), option.names().cend()));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
}

// The first word that is not an option or an option's value, wherever the options stand.
QString commandWord(const QStringList &arguments)
{
    QCommandLineParser anyCommand;
    anyCommand.addHelpOption();
    anyCommand.addVersionOption();
    addEveryOption(anyCommand);
    if (!anyCommand.parse(arguments))
        throw UsageError{anyCommand.errorText()};
    return anyCommand.positionalArguments().value(0);
}

int run(const QStringList &arguments, const TrustedRoots &trust)
{
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QString word = commandWord(arguments);
    const auto command = commands().constFind(word);
    if (command == commands().cend()) {
        parser.setApplicationDescription(programDescription());
        parser.addPositionalArgument(QStringLiteral("command"),
                                     QStringLiteral("upload, verify, name, watch, ports, list or fetch."));
        addEveryOption(parser);
        if (const auto answer = parse(parser, arguments, help, version))
            return *answer;
        if (word.isEmpty())
            throw UsageError{QStringLiteral("a command is required")};
        throw UsageError{QStringLiteral("unknown command '%1'; the commands are %2")
                             .arg(word, commands().keys().join(QStringLiteral(", ")))};
    }
    parser.setApplicationDescription(command->description);
    parser.addPositionalArgument(word, QString());
    parser.addOptions(command->options);
    if (const auto answer = parse(parser, arguments, help, version))
        return *answer;
    if (parser.positionalArguments().size() != 1)
        throw UsageError{QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().value(1))};
    return command->run(parser, trust);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelvar-flash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
#ifdef SIGPIPE
    // A reader that goes away (| head) must not kill the transfers mid-image; the failed write
    // that follows stops them in order instead.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // A journal at the file size limit warns once; the signal would end the process mid-upload.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        return run(app.arguments(), builtInRoots());
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quelvar-flash: %s (quelvar-flash --help shows the usage)\n", qPrintable(error.message));
        return kExitUsageError;
    }
}
