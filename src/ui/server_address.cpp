/*
 * An option that is set beats the environment, even with an empty value.
 */
#include "ui/server_address.h"

#include <QCommandLineParser>

QString chosenServerUrl(const QCommandLineParser &parser, const QCommandLineOption &server)
{
    return parser.isSet(server) ? parser.value(server) : qEnvironmentVariable(kServerVariable);
}
