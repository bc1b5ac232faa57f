#pragma once

#include <QString>

class QCommandLineOption;
class QCommandLineParser;

// --server URL, in the same words in every program.
QCommandLineOption serverOption();

// `--server` when given, else the environment's address, else the one the build names.
QString chosenServerUrl(const QCommandLineParser &parser, const QCommandLineOption &server);
