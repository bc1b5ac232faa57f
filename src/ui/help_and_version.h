#pragma once

#include <QString>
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

// Says what is wrong with the command line on standard error, as "PROGRAM: TEXT (try --help)", and exits
// with 64, as sysexits' EX_USAGE. The program's name is the application's, set before parsing.
[[noreturn]] void usageError(const QString &text);
