/*
 * Serves the board over HTTP: the page's files, JSON answers and a CSV export. The constructor
 * sets the limits and registers the routes; after that bind() must succeed before serve(), which
 * holds its thread until stop(). A data request is checked first, then read through the shared
 * reader, and then answered with the result, a 400 for a bad request or a 503 for a failed read.
 * The library calls handlers from several threads, so what they share must bear calls at the same
 * time.
 */
#include "board/board_server.h"

#include "board/board_csv.h"
#include "board/board_queries.h"

#include <QFile>
#include <httplib.h>
#include <iostream>

namespace {

// Only the page's own files: no inline script or style, nothing from elsewhere, no framing.
const char kContentSecurityPolicy[] = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                      "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
const char kJson[] = "application/json; charset=utf-8";
const char kCsv[] = "text/csv; charset=utf-8";
constexpr int kReadLimitSeconds = 10;
constexpr int kWriteLimitSeconds = 30;

// The ":/" prefix names a resource built into the program, so the page needs no files on disk.
QByteArray pageFile(const QString &name)
{
    QFile file(QStringLiteral(":/page/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void sendFile(httplib::Response &response, const QByteArray &content, const char *type)
{
    response.set_header("Content-Security-Policy", kContentSecurityPolicy);
    // Makes the browser keep to the declared type and not guess one from the content.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_content(content.toStdString(), type);
}

void sendJson(httplib::Response &response, int status, const Json &body)
{
    response.status = status;
    // The figures change with each new record, so a stored answer must not be shown again.
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    // The -1 writes the JSON without line breaks. Bytes that are not valid UTF-8 are replaced; the
    // default handling would throw on one such label and lose the whole answer.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJson);
}

void sendProblem(httplib::Response &response, int status, const QString &problem)
{
    sendJson(response, status, Json{{"error", problem.toStdString()}});
}

// A database that did not answer is the board's own trouble; its operator sees it on standard error.
void sendDatabaseProblem(httplib::Response &response, const QString &problem)
{
    std::cerr << "quelvar-board: records: " << problem.toStdString() << std::endl;
    sendProblem(response, 503, problem);
}

// A missing parameter and a blank one both come out as empty text, so callers test only for that.
QString parameter(const httplib::Request &request, const char *name)
{
    return QString::fromStdString(request.get_param_value(name)).trimmed();
}

// On nullopt the 400 answer is already written, and the caller has only to return.
std::optional<TimeSpan> requestedSpan(const httplib::Request &request, httplib::Response &response)
{
    QString problem;
    auto span = parseTimeSpan(parameter(request, "from"), parameter(request, "to"), parameter(request, "station"),
                              QDateTime::currentDateTimeUtc(), &problem);
    if (!span)
        sendProblem(response, 400, problem);
    return span;
}

}  // namespace

QByteArray systemChartJs()
{
    QFile file(QString::fromLatin1(kSystemChartJs));
    // Empty when the file cannot be read; an empty script in the settings makes /chart.js answer
    // 404.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

BoardServer::BoardServer(RecordsReader &reader, BoardSettings settings)
    : reader_(reader), settings_(std::move(settings)), server_(std::make_unique<httplib::Server>())
{
    // Sends small answers at once instead of holding them back to fill a packet.
    server_->set_tcp_nodelay(true);
    server_->set_read_timeout(kReadLimitSeconds, 0);
    server_->set_write_timeout(kWriteLimitSeconds, 0);
    route();
}

BoardServer::~BoardServer()
{
    stop();
}

void BoardServer::route()
{
    // Read once here; the handlers keep their own QByteArray, which shares the data, so a request
    // opens no file.
    const QByteArray page = pageFile(QStringLiteral("index.html"));
    const QByteArray script = pageFile(QStringLiteral("board.js"));
    const QByteArray style = pageFile(QStringLiteral("board.css"));
    server_->Get("/", [page](const httplib::Request &, httplib::Response &response) {
        sendFile(response, page, "text/html; charset=utf-8");
    });
    server_->Get("/board.js", [script](const httplib::Request &, httplib::Response &response) {
        sendFile(response, script, "text/javascript; charset=utf-8");
    });
    server_->Get("/board.css", [style](const httplib::Request &, httplib::Response &response) {
        sendFile(response, style, "text/css; charset=utf-8");
    });
    server_->Get("/chart.js", [this](const httplib::Request &, httplib::Response &response) {
        if (settings_.chartJs.isEmpty())
            response.status = 404;
        else
            sendFile(response, settings_.chartJs, "text/javascript; charset=utf-8");
    });

    // Each answer over a span: the span from the request, then the reading.
    const auto spanRoute = [this](const char *path, auto read) {
        // The handler runs long after this lambda has returned, so it holds a copy of `read`.
        // Whatever is passed must take the reader, the span and the problem, and give nullopt on
        // failure.
        server_->Get(path, [this, read](const httplib::Request &request, httplib::Response &response) {
            const auto span = requestedSpan(request, response);
            if (!span)
                return;
            QString problem;
            if (const auto answer = read(reader_, *span, &problem))
                sendJson(response, 200, *answer);
            else
                sendDatabaseProblem(response, problem);
        });
    };
    spanRoute("/api/summary", readSummary);
    spanRoute("/api/failed", readFailedUnits);
    spanRoute("/api/reasons", readReasons);
    const std::optional<int> target = settings_.targetPerHour;
    spanRoute("/api/hourly", [target](RecordsReader &reader, const TimeSpan &span, QString *problem) {
        // A failed reading passes through untouched, so spanRoute still answers 503. Otherwise the
        // target is added, as null when none is set.
        auto answer = readHourly(reader, span, problem);
        if (answer)
            (*answer)["target_per_hour"] = target ? Json(*target) : Json(nullptr);
        return answer;
    });

    server_->Get("/api/stations", [this](const httplib::Request &request, httplib::Response &response) {
        const QString station = parameter(request, "station");
        QString problem;
        // An absent or blank station asks for the whole list.
        const auto answer = readStations(reader_, station.isEmpty() ? std::nullopt : std::optional<QString>(station),
                                         settings_.quietAfterMinutes, &problem);
        if (answer)
            sendJson(response, 200, *answer);
        else
            sendDatabaseProblem(response, problem);
    });
    server_->Get("/api/units", [this](const httplib::Request &request, httplib::Response &response) {
        const QString searched = parameter(request, "q");
        // An empty text must not reach the query, where it would match rows whose label or serial
        // number is empty.
        if (searched.isEmpty())
            return sendProblem(response, 400, QStringLiteral("q names no label, serial number or unit"));
        QString problem;
        if (const auto answer = readUnits(reader_, searched, &problem))
            sendJson(response, 200, *answer);
        else
            sendDatabaseProblem(response, problem);
    });
    server_->Get("/api/export.csv", [this](const httplib::Request &request, httplib::Response &response) {
        const auto span = requestedSpan(request, response);
        if (!span)
            return;
        QString problem;
        const auto rows = readReportRows(reader_, *span, &problem);
        if (!rows)
            return sendDatabaseProblem(response, problem);
        // The reader returns at most one row over the maximum, so 100001 rows mean too many, while
        // exactly 100000 are still exported.
        if (rows->size() > kMostReportRows)
            return sendProblem(response, 413, QStringLiteral("the span holds more than %1 rows: ask for a shorter one")
                                                  .arg(kMostReportRows));
        // Set only after the checks, so that an error is not offered to the browser as a file
        // named units.csv.
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Disposition", "attachment; filename=\"units.csv\"");
        response.set_content(reportCsv(*rows), kCsv);
    });
}

bool BoardServer::bind(const ListenAddress &address, QString *problem)
{
    const std::string host = address.host.toStdString();
    // Port 0 lets the system pick a free port, which the library returns and port_ keeps; a
    // failure there gives a value that is not above 0.
    const bool bound = address.port == 0 ? (port_ = server_->bind_to_any_port(host)) > 0
                                         : server_->bind_to_port(host, address.port);
    if (!bound) {
        *problem = QStringLiteral("cannot listen on %1:%2 (port taken or address not available)")
                       .arg(address.host)
                       .arg(address.port);
        return false;
    }
    // A fixed port is stored only once it is bound; for port 0 the chosen one is already in place.
    if (address.port != 0)
        port_ = address.port;
    return true;
}

void BoardServer::serve()
{
    // Blocks while the server runs and needs the socket that bind() opened.
    server_->listen_after_bind();
}

void BoardServer::stop()
{
    // Makes serve() return. As that call holds its own thread, this one has to come from another;
    // the destructor also ends here.
    server_->stop();
}
