#pragma once

#include <QStringList>

class QCommandLineOption;
class QCommandLineParser;

// The command line as the process received it, program name first, before Qt takes its own options out.
QStringList argumentsOf(int argc, char *argv[]);

// Prints help or the version and exits the process when `parser` found either; otherwise returns.
// Needs no application object, so a window program answers where no display is; the parser has
// only parsed, since Qt's own options are still in the list and count as errors here.
void answerHelpAndVersion(const QCommandLineParser &parser, const QCommandLineOption &help,
                          const QCommandLineOption &version);
