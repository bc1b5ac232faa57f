/*
 * Settles which firmware server a program talks to: the command line wins, then
 * QUELVAR_SERVER_URL, then the address built in.
 */
#include "ui/server_address.h"

#include "firmware/firmware_client.h"
#include "ui/command_line.h"

#include <QCommandLineParser>

namespace {

// Names the firmware server when the command line does not.
constexpr char kServerVariable[] = "QUELVAR_SERVER_URL";

}  // namespace

QCommandLineOption serverOption()
{
    return QCommandLineOption(
        QStringLiteral("server"),
        QStringLiteral("The firmware server at URL: scheme, host, optional port (default: $%1, else the build's %2).")
            .arg(QLatin1String(kServerVariable), builtInServerUrl()),
        QStringLiteral("URL"));
}

QString chosenServerUrl(const QCommandLineParser &parser, const QCommandLineOption &server)
{
    if (given(parser, server))
        return parser.value(server);
    // A variable that is set but empty counts as unset, so a blank export still leads to the
    // built-in address.
    const QString fromEnvironment = qEnvironmentVariable(kServerVariable);
    return fromEnvironment.isEmpty() ? builtInServerUrl() : fromEnvironment;
}
