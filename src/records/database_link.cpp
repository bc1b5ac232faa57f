#include "records/database_link.h"

#include <QRegularExpression>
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

// libpq keeps a failed connection's SQLSTATE only in its message, written there when the
// connection's verbosity asks for it: "...failed: FATAL:  28P01: password authentication failed...",
// followed by a LOCATION line.
const QRegularExpression &verboseState()
{
    static const QRegularExpression pattern(QStringLiteral("((?:FATAL|ERROR|PANIC):  )([0-9A-Z]{5}): "));
    return pattern;
}

const QRegularExpression &verboseLocation()
{
    static const QRegularExpression pattern(QStringLiteral("\\nLOCATION: [^\\n]*"));
    return pattern;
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

bool DatabaseLink::fail(const QString &problem, DatabaseProblem kind)
{
    problem_ = problem;
    problemKind_ = kind;
    close();
    return false;
}

bool DatabaseLink::failWaiting()
{
    return wakeup_.stopping() ? fail(QStringLiteral("stopped"), DatabaseProblem::Other)
                              : fail(QStringLiteral("no answer in time"), DatabaseProblem::TimedOut);
}

bool DatabaseLink::failConnecting()
{
    QString message = QString::fromUtf8(PQerrorMessage(connection_));
    const QRegularExpressionMatch state = verboseState().match(message);
    message.replace(verboseState(), QStringLiteral("\\1")).remove(verboseLocation());
    DatabaseProblem kind = DatabaseProblem::Unreachable;
    if (state.hasMatch())
        kind = problemOfState(state.captured(2).toLatin1());
    else if (PQconnectionNeedsPassword(connection_))
        kind = DatabaseProblem::AuthenticationFailed;
    return fail(message.simplified(), kind);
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
        return fail(QStringLiteral("out of memory"), DatabaseProblem::Other);
    // An address libpq cannot read.
    if (PQstatus(connection_) == CONNECTION_BAD)
        return fail(libpqText(PQerrorMessage(connection_)), DatabaseProblem::Other);
    PQsetErrorVerbosity(connection_, PQERRORS_VERBOSE);
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED)
            return failConnecting();
        if (!waitFor(status == PGRES_POLLING_READING ? Wait::Read : Wait::Write, deadline))
            return failWaiting();
        status = PQconnectPoll(connection_);
    }
    // libpq prints the server's notices ("already exists, skipping") on standard error by default.
    PQsetNoticeProcessor(connection_, [](void *, const char *) {}, nullptr);
    PQsetErrorVerbosity(connection_, PQERRORS_DEFAULT);
    if (PQsetnonblocking(connection_, 1) != 0)
        return fail(libpqText(PQerrorMessage(connection_)), DatabaseProblem::Other);
    problem_.clear();
    problemKind_ = DatabaseProblem::None;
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

bool DatabaseLink::failLink()
{
    return fail(libpqText(PQerrorMessage(connection_)), DatabaseProblem::Unreachable);
}

bool DatabaseLink::collect(Deadline deadline, std::optional<std::string> *value)
{
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed < 0)
            return failLink();
        if (flushed == 0)
            break;
        if (!waitFor(Wait::Write, deadline))
            return failWaiting();
        if (PQconsumeInput(connection_) == 0)
            return failLink();
    }
    QString problem;
    DatabaseProblem kind = DatabaseProblem::None;
    for (;;) {
        while (PQisBusy(connection_)) {
            if (!waitFor(Wait::Read, deadline))
                return failWaiting();
            if (PQconsumeInput(connection_) == 0)
                return failLink();
        }
        PGresult *result = PQgetResult(connection_);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && problem.isEmpty()) {
            problem = libpqText(PQresultErrorMessage(result));
            const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            kind = state ? problemOfState(QByteArray(state)) : DatabaseProblem::Other;
        }
        if (value && status == PGRES_TUPLES_OK && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
            *value = std::string(PQgetvalue(result, 0, 0));
        PQclear(result);
    }
    if (problem.isEmpty())
        return true;
    // Every result has been read and no transaction is open: the link is as sound as before.
    if (kind == DatabaseProblem::RecordRefused && PQstatus(connection_) == CONNECTION_OK) {
        problem_ = problem;
        problemKind_ = kind;
        return false;
    }
    return fail(problem, kind);
}

bool DatabaseLink::execute(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
                           Deadline deadline)
{
    return execute(sql, parameters, deadline, nullptr);
}

bool DatabaseLink::execute(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
                           Deadline deadline, std::optional<std::string> *value)
{
    if (!connection_)
        return false;
    if (!sendParameters(sql, parameters))
        return failLink();
    return collect(deadline, value);
}

bool DatabaseLink::executeScript(const char *sql, Deadline deadline)
{
    if (!connection_)
        return false;
    if (PQsendQuery(connection_, sql) != 1)
        return failLink();
    return collect(deadline, nullptr);
}

std::optional<std::string> DatabaseLink::queryValue(const std::string &sql,
                                                    const std::vector<std::optional<std::string>> &parameters,
                                                    Deadline deadline, bool *ok)
{
    std::optional<std::string> value;
    *ok = execute(sql, parameters, deadline, &value);
    return value;
}
