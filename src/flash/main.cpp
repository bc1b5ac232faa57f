/*
 * Turns the command line into one call of a command function, whose result is the exit status. A
 * table ties each command word to its description, options and function. The line is parsed twice:
 * first with every command's options, to find the word, then with that command's options alone, to
 * refuse what does not belong to it. The command functions turn the parser's values into plain
 * arguments and throw UsageError for what is missing or wrong, which main() catches. The option
 * constants are shared by the table and these functions, so that both mean the same option.
 */
#include "flash/device_commands.h"
#include "flash/firmware_commands.h"
#include "flash/port_listing.h"
#include "firmware/request_limits.h"
#include "image/image_file.h"
#include "ports/port_identity.h"
#include "ui/command_line.h"
#include "ui/device_option_reader.h"
#include "ui/line_option_reader.h"
#include "ui/server_address.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <csignal>
#include <optional>

namespace {

const DeviceOptionReader kDevice;
const LineOptionReader kLine;

// Has the same names as kPorts but a help text for a single port. QCommandLineParser refuses a
// name it already has, so one command may list one of the two, not both; the same goes for kJson
// and kListJson.
const QCommandLineOption kPort({QStringLiteral("p"), QStringLiteral("port")},
                               QStringLiteral("Serial port, e.g. COM5 or /dev/ttyUSB0."), QStringLiteral("PORT"));
const QCommandLineOption kPorts({QStringLiteral("p"), QStringLiteral("port")},
                                QStringLiteral("Serial port; repeat it to serve several ports at once."),
                                QStringLiteral("PORT"));
// The default is also the name that the fetch command writes to, so an upload after a fetch in the
// same directory needs no --file.
const QCommandLineOption kFile({QStringLiteral("f"), QStringLiteral("file")},
                               QStringLiteral("Image file (default upfile.bin)."), QStringLiteral("PATH"), kImageFileName);
const QCommandLineOption kJson({QStringLiteral("json")},
                               QStringLiteral("JSON Lines events on standard output; trace lines on standard error."));
const QCommandLineOption kListJson({QStringLiteral("json")}, QStringLiteral("One JSON object per port and line."));
const QCommandLineOption kVerify({QStringLiteral("verify")}, QStringLiteral("Verify every adapter after its upload."));
const QCommandLineOption kReadName({QStringLiteral("read-name")},
                                   QStringLiteral("Read the firmware name of every adapter that passed and show it."));
const QCommandLineOption kManifest({QStringLiteral("manifest")},
                                   QStringLiteral("In a build with a key: a signed manifest.json (its .minisig "
                                                  "beside it) that must list the image (default: the last one "
                                                  "accepted for the type)."),
                                   QStringLiteral("FILE"));
const QCommandLineOption kServer = serverOption();
const QCommandLineOption kFirmware({QStringLiteral("firmware")},
                                   QStringLiteral("Firmware name (default: the server's current one)."),
                                   QStringLiteral("NAME"));

// `run` is a plain function pointer, so a command has no state of its own: what it needs comes
// through the parser and `trust`.
struct Command {
    QString description;
    QList<QCommandLineOption> options;
    // `trust` is what the program's entry point trusts, for the commands that check images or catalogues.
    int (*run)(const QCommandLineParser &parser, const TrustedRoots &trust);
};

// Reads an option that must be given exactly once and not be empty. Two --port options for the
// name command end in "--port may be given once" instead of one being dropped silently.
// names().last() is the long name, as the options here list the short one first.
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

int requiredType(const QCommandLineParser &parser)
{
    const int type = kDevice.typeNumber(parser);
    // The reader gives 0 when no type was named.
    if (type == 0)
        throw UsageError{QStringLiteral("--type is required")};
    return type;
}

UnitOptions unitOptions(const QCommandLineParser &parser)
{
    UnitOptions unit;
    // The verify command comes through here too but declares no --read-name, and
    // QCommandLineParser::isSet() logs a warning for an option that its parser does not have.
    unit.readName = given(parser, kReadName);
    unit.line = kLine.read(parser);
    // A warning does not stop the command; it goes to standard error, away from JSON output.
    if (const QString warning = LineOptionReader::warning(unit.line); !warning.isEmpty())
        std::fprintf(stderr, "quelvar-flash: warning: %s\n", qPrintable(warning));
    // Without --type the binding stays empty, and the type that the image's download recorded is
    // used instead.
    if (const int type = kDevice.typeNumber(parser))
        unit.binding.typeNumber = type;
    // isSet() first, because single() treats an absent option as an error while --manifest is
    // optional. An empty or repeated one is still refused.
    if (parser.isSet(kManifest))
        unit.binding.manifestPath = single(parser, kManifest);
    return unit;
}

int transferCommand(const QCommandLineParser &parser, Operation operation, const TrustedRoots &trust)
{
    // Two names of one adapter would give it two writers at once.
    const QStringList ports = distinctPorts(parser.values(kPorts));
    // In Qt a null string equals an empty one, so this also finds `--port ""`. One empty port
    // refuses the whole command instead of serving the others.
    if (ports.isEmpty() || ports.contains(QString()))
        throw UsageError{QStringLiteral("--port is required")};
    // The arguments are evaluated before the call, so a usage error in any option is thrown before
    // a port is opened.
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
    return watchPorts(kDevice.extraPorts(parser), parser.value(kFile), parser.isSet(kVerify), outputForm(parser),
                      trust, unitOptions(parser));
}

int ports(const QCommandLineParser &parser, const TrustedRoots &)
{
    return printSerialPorts(parser.isSet(kListJson));
}

int list(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    return listFirmware(requiredType(parser), chosenServerUrl(parser, kServer), trust, kCommandDeadline);
}

int fetch(const QCommandLineParser &parser, const TrustedRoots &trust)
{
    // isSet() keeps `--firmware ""` apart from no option at all; the empty name is passed on, and
    // fetchFirmware() refuses it with its own message.
    const auto name = parser.isSet(kFirmware) ? std::optional(parser.value(kFirmware)) : std::nullopt;
    return fetchFirmware(requiredType(parser), name, chosenServerUrl(parser, kServer), kImageFileName, trust,
                         kCommandDeadline);
}

// Built on the first call and kept until the program ends, so iterators and references into it
// stay valid. QMap sorts by key, so the help and the error message list the commands
// alphabetically and not in the order written here.
const QMap<QString, Command> &commands()
{
    static const QMap<QString, Command> table{
        {QStringLiteral("upload"),
         {QStringLiteral("Write the image into the adapters."),
          {kPorts, kFile, kDevice.imageType, kManifest, kJson, kReadName, kLine.records, kLine.stationName}, upload}},
        {QStringLiteral("verify"),
         {QStringLiteral("Compare the adapters' firmware with the image."),
          {kPorts, kFile, kDevice.imageType, kManifest, kJson, kLine.records, kLine.stationName}, verify}},
        {QStringLiteral("name"), {QStringLiteral("Print the name of the adapter's firmware."), {kPort}, name}},
        {QStringLiteral("watch"),
         {QStringLiteral("Upload to every port that appears from now on, until stopped."),
          {kFile, kDevice.imageType, kManifest, kVerify, kJson, kDevice.extraPort, kReadName, kLine.records,
           kLine.stationName, kLine.metrics},
          watch}},
        {QStringLiteral("ports"), {QStringLiteral("List the serial ports the system knows."), {kListJson}, ports}},
        {QStringLiteral("list"),
         {QStringLiteral("List the type's firmware on the server, the current one marked *."), {kDevice.type, kServer}, list}},
        {QStringLiteral("fetch"),
         {QStringLiteral("Download a firmware image into upfile.bin."), {kDevice.type, kFirmware, kServer}, fetch}},
    };
    return table;
}

QString programDescription()
{
    QString text = QStringLiteral("Writes, verifies and names adapter firmware through the serial bootloader.\n\n"
                                  "Commands:\n");
    // The longest command words have six letters; padding to seven keeps the descriptions in one
    // column.
    for (auto command = commands().cbegin(); command != commands().cend(); ++command)
        text += QStringLiteral("  %1  %2\n").arg(command.key().leftJustified(7), command->description);
    text += QStringLiteral("\nquelvar-flash COMMAND --help shows a command's options.\n"
                           "Exit status: the highest finish code (0 success, 1 no answer or error, 2 the device "
                           "stopped answering); 64 for a usage error.");
    return text;
}

// Parses, and answers --help and --version at once.
void parse(QCommandLineParser &parser, const QStringList &arguments, const QCommandLineOption &help,
           const QCommandLineOption &version)
{
    // parse() is used and not process(), which would print its own message and end the program
    // itself; this way a bad option takes the same way out as every other usage error.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    answerHelpAndVersion(parser, help, version);
}

// Every command's options, each name once, kept out of the program's help.
void addEveryOption(QCommandLineParser &parser)
{
    QSet<QString> known;
    for (const Command &command : commands()) {
        for (QCommandLineOption option : command.options) {
            // Many commands share an option, and addOption() rejects a name that it already has.
            // The first one found stands for the rest, so commands that share a name must agree on
            // whether it takes a value.
            if (known.contains(option.names().last()))
                continue;
            known.unite(QSet<QString>(option.names().cbegin(), option.names().cend()));
            // `option` is a copy, so the table's own entry still shows in its command's help.
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
}

// The first word that is not an option or an option's value, wherever the options stand.
QString commandWord(const QStringList &arguments)
{
    // Needs every option, because a parser must know which of them take a value: in `--port COM5
    // upload`, COM5 would otherwise pass for the command.
    QCommandLineParser anyCommand;
    anyCommand.addHelpOption();
    anyCommand.addVersionOption();
    addEveryOption(anyCommand);
    if (!anyCommand.parse(arguments))
        throw UsageError{anyCommand.errorText()};
    // value(0) gives an empty string when there is no such word, and run() tells that apart from
    // an unknown one.
    return anyCommand.positionalArguments().value(0);
}

int run(const QStringList &arguments, const TrustedRoots &trust)
{
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QString word = commandWord(arguments);
    const auto command = commands().constFind(word);
    // With no known command the general help is set up first, so that `--help` alone is answered
    // inside parse(). The errors below are reached only when neither help nor version was asked
    // for.
    if (command == commands().cend()) {
        parser.setApplicationDescription(programDescription());
        parser.addPositionalArgument(QStringLiteral("command"),
                                     QStringLiteral("upload, verify, name, watch, ports, list or fetch."));
        addEveryOption(parser);
        parse(parser, arguments, help, version);
        if (word.isEmpty())
            throw UsageError{QStringLiteral("a command is required")};
        throw UsageError{QStringLiteral("unknown command '%1'; the commands are %2")
                             .arg(word, commands().keys().join(QStringLiteral(", ")))};
    }
    parser.setApplicationDescription(command->description);
    // Puts the command word into the usage line of the command's help.
    parser.addPositionalArgument(word, QString());
    // Just this command's options: `fetch --verify` passes the first parse, as another command has
    // --verify, and is refused by this one.
    parser.addOptions(command->options);
    parse(parser, arguments, help, version);
    // The command word is itself a positional argument, so one is the right count. `upload a.bin`
    // has two and ends in "unexpected argument a.bin"; an image is named with --file.
    if (parser.positionalArguments().size() != 1)
        throw UsageError{QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().value(1))};
    return command->run(parser, trust);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Set before run(), because the line reporting copies the name and version into its records'
    // context when it is built.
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
    // UsageError may be thrown from either parse or from a command function, and they all end
    // here.
    try {
        return run(app.arguments(), builtInRoots());
    } catch (const UsageError &error) {
        exitWithUsageError(error.text);
    }
}
