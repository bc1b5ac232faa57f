#pragma once

#include <QString>

class QCommandLineOption;
class QCommandLineParser;

// The environment variable that names the firmware server when the command line does not.
inline constexpr char kServerVariable[] = "QUELVAR_SERVER_URL";

// `--server` when given, else the environment's address; empty means the one built in.
QString chosenServerUrl(const QCommandLineParser &parser, const QCommandLineOption &server);
