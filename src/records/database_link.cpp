#include "records/database_link.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#endif

namespace {

// The server ends a statement of ours that runs this long; the client's own deadline is the bound
// when the server does not answer at all.
const char kStatementLimitOption[] = "-c statement_timeout=10000";

// libpq's messages span lines ("...failed: Connection refused\n\tIs the server running..."); a
// status line shows one.
QString libpqText(const char *text)
{
    return QString::fromUtf8(text).simplified();
}

}  // namespace

DatabaseLink::DatabaseLink(const QString &url, Wakeup &wakeup) : url_(url), wakeup_(wakeup) {}

DatabaseLink::~DatabaseLink()
{
    close();
}

void DatabaseLink::close()
{
    if (connection_)
        PQfinish(connection_);
    connection_ = nullptr;
}

bool DatabaseLink::fail(const QString &problem)
{
    problem_ = problem;
    close();
    return false;
}

bool DatabaseLink::failWaiting()
{
    return fail(wakeup_.stopping() ? QStringLiteral("stopped") : QStringLiteral("no answer in time"));
}

bool DatabaseLink::waitFor(Wait wait, Deadline deadline)
{
    const int socket = PQsocket(connection_);
    if (socket < 0)
        return false;
    for (;;) {
        if (wakeup_.stopping())
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
#ifdef _WIN32
        WSAPOLLFD entries[1] = {{SOCKET(socket), short(wait == Wait::Read ? POLLRDNORM : POLLWRNORM), 0}};
        const int ready = WSAPoll(entries, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
#else
        pollfd entries[2] = {{socket, short(wait == Wait::Read ? POLLIN : POLLOUT), 0},
                             {wakeup_.handle(), POLLIN, 0}};
        const int ready = ::poll(entries, wakeup_.handle() >= 0 ? 2 : 1, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && entries[0].revents != 0)
            return true;
        // A new record's wake-up does not end a statement; the sender looks for new records after it.
        if (ready > 0 && entries[1].revents != 0 && !wakeup_.stopping())
            wakeup_.clear();
#endif
    }
}

bool DatabaseLink::connect(Deadline deadline)
{
    close();
    const QByteArray url = url_.toUtf8();
    // Later keywords override what the URI says: the limit on statements always holds.
    const char *const keywords[] = {"dbname", "application_name", "options", nullptr};
    const char *const values[] = {url.constData(), "quelvar", kStatementLimitOption, nullptr};
    connection_ = PQconnectStartParams(keywords, values, 1);
    if (!connection_)
        return fail(QStringLiteral("out of memory"));
    if (PQstatus(connection_) == CONNECTION_BAD)
        return fail(libpqText(PQerrorMessage(connection_)));
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED)
            return fail(libpqText(PQerrorMessage(connection_)));
        if (!waitFor(status == PGRES_POLLING_READING ? Wait::Read : Wait::Write, deadline))
            return failWaiting();
        status = PQconnectPoll(connection_);
    }
    // libpq prints the server's notices ("already exists, skipping") on standard error by default.
    PQsetNoticeProcessor(connection_, [](void *, const char *) {}, nullptr);
    if (PQsetnonblocking(connection_, 1) != 0)
        return fail(libpqText(PQerrorMessage(connection_)));
    problem_.clear();
    return true;
}

bool DatabaseLink::sendParameters(const std::string &sql, const std::vector<std::optional<std::string>> &parameters)
{
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::optional<std::string> &value : parameters)
        values.push_back(value ? value->c_str() : nullptr);
    return PQsendQueryParams(connection_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr,
                             0)
           == 1;
}

bool DatabaseLink::collect(Deadline deadline, std::optional<std::string> *value)
{
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed < 0)
            return fail(libpqText(PQerrorMessage(connection_)));
        if (flushed == 0)
            break;
        if (!waitFor(Wait::Write, deadline))
            return failWaiting();
        if (PQconsumeInput(connection_) == 0)
            return fail(libpqText(PQerrorMessage(connection_)));
    }
    QString problem;
    for (;;) {
        while (PQisBusy(connection_)) {
            if (!waitFor(Wait::Read, deadline))
                return failWaiting();
            if (PQconsumeInput(connection_) == 0)
                return fail(libpqText(PQerrorMessage(connection_)));
        }
        PGresult *result = PQgetResult(connection_);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && problem.isEmpty())
            problem = libpqText(PQresultErrorMessage(result));
        if (value && status == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
            *value = std::string(PQgetvalue(result, 0, 0));
        PQclear(result);
    }
    if (!problem.isEmpty())
        return fail(problem);
    return true;
}

bool DatabaseLink::execute(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
                           Deadline deadline)
{
    if (!connection_)
        return false;
    if (!sendParameters(sql, parameters))
        return fail(libpqText(PQerrorMessage(connection_)));
    return collect(deadline, nullptr);
}

bool DatabaseLink::executeScript(const char *sql, Deadline deadline)
{
    if (!connection_)
        return false;
    if (PQsendQuery(connection_, sql) != 1)
        return fail(libpqText(PQerrorMessage(connection_)));
    return collect(deadline, nullptr);
}

std::optional<std::string> DatabaseLink::queryValue(const std::string &sql,
                                                    const std::vector<std::optional<std::string>> &parameters,
                                                    Deadline deadline, bool *ok)
{
    std::optional<std::string> value;
    *ok = connection_ && sendParameters(sql, parameters) && collect(deadline, &value);
    if (!*ok && connection_)
        fail(libpqText(PQerrorMessage(connection_)));
    return value;
}
