#include "ui/line_option_reader.h"

#include "records/connection_url.h"
#include "records/record_limits.h"
#include "ui/command_line.h"

#include <QCommandLineParser>
#include <QSysInfo>

LineOptionReader::LineOptionReader()
    : records(QStringLiteral("records"),
              QStringLiteral("Send every attempt's record to PostgreSQL at URL, a libpq connection URI (default: $%1); "
                             "the password comes from PGPASSFILE, ~/.pgpass or PGPASSWORD. Records wait on disk while "
                             "the database is unavailable.")
                  .arg(QLatin1String(kRecordsUrlVariable)),
              QStringLiteral("URL")),
      stationName(QStringLiteral("station-name"),
                  QStringLiteral("The station's name in the records (default: the host name)."), QStringLiteral("NAME")),
      metrics(QStringLiteral("metrics"),
              QStringLiteral("Serve live figures for Prometheus on GET /metrics at [HOST:]PORT "
                             "(HOST defaults to 127.0.0.1)."),
              QStringLiteral("HOST:PORT"))
{
}

LineOptions LineOptionReader::read(const QCommandLineParser &parser) const
{
    LineOptions line;
    line.recordsUrl = given(parser, records) ? parser.value(records) : qEnvironmentVariable(kRecordsUrlVariable);
    line.stationName = given(parser, stationName) ? parser.value(stationName) : QSysInfo::machineHostName();
    if (!fitsRecordText(line.stationName))
        throw UsageError{QStringLiteral("--station-name takes at most %1 characters").arg(kLongestRecordText)};
    if (given(parser, metrics)) {
        line.metrics = parseListenAddress(parser.value(metrics));
        if (!line.metrics)
            throw UsageError{QStringLiteral("--metrics takes PORT or HOST:PORT, not '%1'").arg(parser.value(metrics))};
    }
    return line;
}

QString LineOptionReader::warning(const LineOptions &line)
{
    return holdsPassword(line.recordsUrl) ? passwordInUrlWarning() : QString();
}
