/*
 * Turns the raw arguments into strings and ends the process for help, version or a usage error:
 * answers go to standard output with code 0, errors to standard error with kUsageExit.
 */
#include "ui/help_and_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kUsageExit = 64;

}  // namespace

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    // Index 0, the program name, is kept because QCommandLineParser skips the first entry of the
    // list it parses.
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    return arguments;
}

void answerHelpAndVersion(const QCommandLineParser &parser, const QCommandLineOption &help,
                          const QCommandLineOption &version)
{
    // Tested first, so help wins when both options are given.
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program itself.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName());
        std::printf("%s", qPrintable(text));
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::exit(0);
    }
}

void usageError(const QString &text)
{
    std::fprintf(stderr, "%s: %s (try --help)\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
    std::exit(kUsageExit);
}
