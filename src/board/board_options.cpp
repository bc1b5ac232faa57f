/*
 * Turns the command line and one environment variable into the board's settings. Parsing comes
 * first, then help and version, then the checks of each value; a value that does not pass ends the
 * program through exitWithUsageError(), so the options returned have passed these checks.
 */
#include "board/board_options.h"

#include "line/line_options.h"
#include "ui/command_line.h"

#include <QCommandLineParser>

namespace {

const char kDefaultListen[] = "127.0.0.1:8090";

std::optional<int> positiveNumber(const QString &text)
{
    // toInt() clears ok for text such as "ten" or "5.5" and for a number too large for int; "0"
    // and "-3" convert but are refused by the range check.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

}  // namespace

BoardOptions parseBoardOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The line's board: a web page and a JSON API with the units, yields, failure reasons and stations "
        "of the records database."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption records{QStringLiteral("records"),
                                     QStringLiteral("PostgreSQL connection URI (default: $QUELVAR_RECORDS_URL); the "
                                                    "password comes from libpq's usual places."),
                                     QStringLiteral("URL")};
    const QCommandLineOption listen{QStringLiteral("listen"),
                                    QStringLiteral("Where to serve the page (default: %1).").arg(kDefaultListen),
                                    QStringLiteral("[HOST:]PORT")};
    const QCommandLineOption quietAfter{
        QStringLiteral("quiet-after"),
        QStringLiteral("A station that sends nothing for MIN minutes during a shift is quiet (default: 10)."),
        QStringLiteral("MIN")};
    const QCommandLineOption target{QStringLiteral("target-per-hour"),
                                    QStringLiteral("Units per hour each station should make, shown on the page."),
                                    QStringLiteral("N")};
    parser.addOptions({records, listen, quietAfter, target});
    // parse() only reports an error, unlike process(), which would print it and exit with a status
    // of its own.
    if (!parser.parse(arguments))
        exitWithUsageError(parser.errorText());
    // Answered before the checks below, so that --help works without a records database.
    answerHelpAndVersion(parser, help, version);
    if (!parser.positionalArguments().isEmpty())
        exitWithUsageError(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    BoardOptions options;
    // A given option wins over the variable even when its value is empty: --records "" ends as a
    // usage error and does not fall back to the environment.
    options.recordsUrl = parser.isSet(records) ? parser.value(records) : qEnvironmentVariable(kRecordsUrlVariable);
    if (options.recordsUrl.isEmpty())
        exitWithUsageError(QStringLiteral("no records database: give --records URL or set %1").arg(kRecordsUrlVariable));
    const QString listenText = parser.isSet(listen) ? parser.value(listen) : QString::fromLatin1(kDefaultListen);
    // The default goes through the same parser as a given value.
    const auto address = parseListenAddress(listenText);
    if (!address)
        exitWithUsageError(QStringLiteral("--listen takes PORT or HOST:PORT, not '%1'").arg(listenText));
    options.listen = *address;
    if (parser.isSet(quietAfter)) {
        const auto minutes = positiveNumber(parser.value(quietAfter));
        if (!minutes)
            exitWithUsageError(QStringLiteral("--quiet-after takes a number of minutes, not '%1'").arg(parser.value(quietAfter)));
        // Without the option the 10 minutes set in BoardOptions stay.
        options.quietAfterMinutes = *minutes;
    }
    if (parser.isSet(target)) {
        // Stays nullopt without the option; a given "0" also yields nullopt, but is caught as a
        // usage error just below.
        options.targetPerHour = positiveNumber(parser.value(target));
        if (!options.targetPerHour)
            exitWithUsageError(QStringLiteral("--target-per-hour takes a number of units, not '%1'").arg(parser.value(target)));
    }
    return options;
}
