/*
 * Defines the command line and turns it into a ServerCommand. The options are constants that carry
 * their defaults as text, so a default goes through the same range checks as a typed value.
 * serverCommandFrom() parses, answers help and version, then checks the values one by one and
 * returns at the first bad one. It prints nothing and never exits; the caller acts on the result.
 */
#include "firmware-server/server_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <utility>

namespace {

constexpr int kDefaultPort = 8080;
constexpr int kHighestPort = 65535;
constexpr char kDefaultBind[] = "127.0.0.1";

const QCommandLineOption kRoot({QStringLiteral("root")},
                               QStringLiteral("The catalogue folder: DIR/<type>/<name>.bin, <name>.bin.minisig beside "
                                              "it, and DIR/<type>/current naming the current firmware."),
                               QStringLiteral("DIR"));
const QCommandLineOption kPort({QStringLiteral("port")},
                               QStringLiteral("Port to listen on; 0 takes any free port. The address taken is "
                                              "printed on the first line."),
                               QStringLiteral("PORT"), QString::number(kDefaultPort));
const QCommandLineOption kBind({QStringLiteral("bind")}, QStringLiteral("Address to listen on."),
                               QStringLiteral("ADDRESS"), QString::fromLatin1(kDefaultBind));
const QCommandLineOption kTlsCert({QStringLiteral("tls-cert")},
                                  QStringLiteral("Certificate (PEM); with --tls-key serves HTTPS instead of HTTP."),
                                  QStringLiteral("FILE"));
const QCommandLineOption kTlsKey({QStringLiteral("tls-key")}, QStringLiteral("Private key (PEM) of the certificate."),
                                 QStringLiteral("FILE"));

// Must stay above the options that read it: constants in one file are initialised in the order
// they are written. The worker default depends on the machine: 8 cores give 32, 2 cores give 16.
const ServerLimits kDefaultLimits;
constexpr int kMostSeconds = 3600;
constexpr int kMostWorkers = 1024;
const QCommandLineOption kReadTimeout({QStringLiteral("read-timeout")},
                                      QStringLiteral("Seconds a client has to send its whole request; a slow one is "
                                                     "cut off then."),
                                      QStringLiteral("SECONDS"), QString::number(kDefaultLimits.readLimit.count()));
const QCommandLineOption kWriteTimeout({QStringLiteral("write-timeout")},
                                       QStringLiteral("Seconds a reply may wait for the client to read more of it; "
                                                      "one not read for longer is dropped."),
                                       QStringLiteral("SECONDS"), QString::number(kDefaultLimits.writeLimit.count()));
const QCommandLineOption kKeepAliveTimeout({QStringLiteral("keep-alive-timeout")},
                                           QStringLiteral("Seconds a kept connection may wait for its next request."),
                                           QStringLiteral("SECONDS"),
                                           QString::number(kDefaultLimits.keepAliveLimit.count()));
const QCommandLineOption kWorkers({QStringLiteral("workers")},
                                  QStringLiteral("Requests handled at once; further ones wait their turn. The "
                                                 "default is 4 per core, at least 16."),
                                  QStringLiteral("N"), QString::number(kDefaultLimits.workers));

// Shown by --help. The exit statuses listed here are set in main.cpp, so change both together.
constexpr char kDescription[] =
    "Serves the firmware catalogue in a folder over HTTP or HTTPS, one log line per request on standard output.\n"
    "SIGTERM or SIGINT stops it once every connection it accepted has been answered.\n"
    "Exit status: 0 after a stop, 1 when it cannot serve, 64 for a usage error.";

// When an option is repeated the last one counts: `--port 1 --port 2` gives 2. values() falls back
// to the option's default, so the result is empty only for an option without one or one given an
// empty value.
QString lastValue(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QStringList values = parser.values(option);
    return values.isEmpty() ? QString() : values.last();
}

// Takes plain digits only: toInt() would accept a sign, so "+80" and "-0" are turned away
// separately. `number` is written even when the answer is false, so use it only after true. For a
// port, "70000" converts but fails the upper bound.
bool isNumberIn(const QString &text, int lowest, int highest, int &number)
{
    bool isNumber = false;
    number = text.toInt(&isNumber);
    return isNumber && !text.startsWith('+') && !text.startsWith('-') && number >= lowest && number <= highest;
}

}  // namespace

ServerCommand serverCommandFrom(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions(
        {kRoot, kPort, kBind, kTlsCert, kTlsKey, kReadTimeout, kWriteTimeout, kKeepAliveTimeout, kWorkers});
    // parse() hands errors back, where process() would print them and end the program itself.
    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    // Answered before any required option is checked, so --help works without --root. An unknown
    // option beside it is still an error, since parsing comes first.
    if (parser.isSet(help))
        return PrintAndExit{parser.helpText()};
    // Name and version come from the application object, so the caller must set them first. The
    // newline is added here because the caller prints the text as it is.
    if (parser.isSet(version))
        return PrintAndExit{QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n'};
    if (!parser.positionalArguments().isEmpty())
        return UsageError{QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())};

    ServerOptions options;
    // Catches both a missing --root and one given as an empty string.
    if (lastValue(parser, kRoot).isEmpty())
        return UsageError{QStringLiteral("--root is required")};
    options.root = lastValue(parser, kRoot).toStdString();
    // 0 is allowed and means any free port. The user's text is filled in last, because a "%2"
    // inside it would be taken for a marker by a later arg().
    if (!isNumberIn(lastValue(parser, kPort), 0, kHighestPort, options.port))
        return UsageError{QStringLiteral("--port takes a number from 0 to %1, not '%2'")
                              .arg(kHighestPort)
                              .arg(lastValue(parser, kPort))};
    options.bind = lastValue(parser, kBind).toStdString();
    options.tlsCert = lastValue(parser, kTlsCert).toStdString();
    options.tlsKey = lastValue(parser, kTlsKey).toStdString();
    // Both empty means HTTP and both set means HTTPS. serve() looks only at the certificate to
    // tell which, and relies on this check for the key.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return UsageError{QStringLiteral("--tls-cert and --tls-key go together")};
    int readSeconds = 0;
    int writeSeconds = 0;
    int keepAliveSeconds = 0;
    // One loop checks all three time limits, each option paired with the variable it fills. The
    // message takes its name from the option: `--read-timeout 0` gives "--read-timeout takes
    // seconds from 1 to 3600, not '0'".
    for (const auto &[option, seconds] : {std::pair{&kReadTimeout, &readSeconds}, {&kWriteTimeout, &writeSeconds},
                                          {&kKeepAliveTimeout, &keepAliveSeconds}}) {
        if (!isNumberIn(lastValue(parser, *option), 1, kMostSeconds, *seconds))
            return UsageError{QStringLiteral("--%1 takes seconds from 1 to %2, not '%3'")
                                  .arg(option->names().first())
                                  .arg(kMostSeconds)
                                  .arg(lastValue(parser, *option))};
    }
    // Converted only after all three have passed, since isNumberIn() writes plain ints.
    options.limits.readLimit = std::chrono::seconds(readSeconds);
    options.limits.writeLimit = std::chrono::seconds(writeSeconds);
    options.limits.keepAliveLimit = std::chrono::seconds(keepAliveSeconds);
    // Writes straight into the limits. Without --workers it reads back the default's own text.
    if (!isNumberIn(lastValue(parser, kWorkers), 1, kMostWorkers, options.limits.workers))
        return UsageError{QStringLiteral("--workers takes a number from 1 to %1, not '%2'")
                              .arg(kMostWorkers)
                              .arg(lastValue(parser, kWorkers))};
    return options;
}
