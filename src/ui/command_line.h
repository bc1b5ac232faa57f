#pragma once

#include <QString>
#include <QStringList>

class QCommandLineOption;
class QCommandLineParser;

// What is wrong with a command line, in the words the program prints. The option readers throw it;
// each program says it through exitWithUsageError.
struct UsageError {
    QString text;
};

// The command line as the process received it, program name first, before Qt takes its own options out.
QStringList argumentsOf(int argc, char *argv[]);

// Whether the command line gave `option`: isSet() without its warning about an option the parser
// was not given, so one reader serves commands that have only some of its options.
bool given(const QCommandLineParser &parser, const QCommandLineOption &option);

// Prints help or the version and exits the process when `parser` found either; otherwise returns.
// Needs no application object, so a window program answers where no display is; a window's parser
// has only parsed then, since Qt's own options are still in the list and count as errors there.
void answerHelpAndVersion(const QCommandLineParser &parser, const QCommandLineOption &help,
                          const QCommandLineOption &version);

// Says what is wrong with the command line on standard error, as "PROGRAM: TEXT (PROGRAM --help shows
// the usage)", and exits with kExitUsageError. The program's name is the application's, set before parsing.
[[noreturn]] void exitWithUsageError(const QString &text);
