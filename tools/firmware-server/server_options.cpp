#include "firmware-server/server_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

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

constexpr char kDescription[] =
    "Serves the firmware catalogue in a folder over HTTP or HTTPS, one log line per request on standard output.\n"
    "SIGTERM or SIGINT stops it after the requests under way are answered.\n"
    "Exit status: 0 after a stop, 1 when it cannot serve, 64 for a usage error.";

QString lastValue(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QStringList values = parser.values(option);
    return values.isEmpty() ? QString() : values.last();
}

bool isPort(const QString &text, int &port)
{
    bool isNumber = false;
    port = text.toInt(&isNumber);
    return isNumber && !text.startsWith('+') && !text.startsWith('-') && port >= 0 && port <= kHighestPort;
}

}  // namespace

ServerCommand serverCommandFrom(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions({kRoot, kPort, kBind, kTlsCert, kTlsKey});
    if (!parser.parse(arguments))
        return UsageError{parser.errorText()};
    if (parser.isSet(help))
        return PrintAndExit{parser.helpText()};
    if (parser.isSet(version))
        return PrintAndExit{QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion() + '\n'};
    if (!parser.positionalArguments().isEmpty())
        return UsageError{QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())};

    ServerOptions options;
    if (lastValue(parser, kRoot).isEmpty())
        return UsageError{QStringLiteral("--root is required")};
    options.root = lastValue(parser, kRoot).toStdString();
    if (!isPort(lastValue(parser, kPort), options.port))
        return UsageError{QStringLiteral("--port takes a number from 0 to %1, not '%2'")
                              .arg(kHighestPort)
                              .arg(lastValue(parser, kPort))};
    options.bind = lastValue(parser, kBind).toStdString();
    options.tlsCert = lastValue(parser, kTlsCert).toStdString();
    options.tlsKey = lastValue(parser, kTlsKey).toStdString();
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return UsageError{QStringLiteral("--tls-cert and --tls-key go together")};
    return options;
}
