#include "ui/command_line.h"

#include "ui/exit_status.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    return arguments;
}

bool given(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QStringList seen = parser.optionNames();
    const QStringList names = option.names();
    return std::any_of(names.cbegin(), names.cend(), [&seen](const QString &name) { return seen.contains(name); });
}

void answerHelpAndVersion(const QCommandLineParser &parser, const QCommandLineOption &help,
                          const QCommandLineOption &version)
{
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program itself.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName());
        std::printf("%s", qPrintable(text));
        std::exit(kExitSuccess);
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        std::exit(kExitSuccess);
    }
}

void exitWithUsageError(const QString &text)
{
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", program.constData(), qPrintable(text),
                 program.constData());
    std::exit(kExitUsageError);
}
