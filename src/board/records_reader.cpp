#include "board/records_reader.h"

#include "records/connection_url.h"

#include <libpq-fe.h>

namespace {

// The server ends a statement of ours that runs this long; a page asks again in ten seconds. Every
// transaction reads only, whatever the role may do, and times come out in UTC.
const char kSessionOptions[] =
    "-c statement_timeout=5000 -c default_transaction_read_only=on -c TimeZone=UTC";
const char kConnectSeconds[] = "5";
const char kApplicationName[] = "quelvar-board";
// Connections kept open between requests; more are opened for a burst and closed after it.
constexpr std::size_t kIdleConnections = 4;

}  // namespace

RecordsReader::RecordsReader(QString url) : url_(std::move(url)) {}

RecordsReader::~RecordsReader()
{
    for (pg_conn *connection : idle_)
        PQfinish(connection);
}

QString RecordsReader::shownUrl() const
{
    return redactedUrl(url_);
}

pg_conn *RecordsReader::takeConnection(QString *problem)
{
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            pg_conn *connection = idle_.back();
            idle_.pop_back();
            return connection;
        }
    }
    const QByteArray url = url_.toUtf8();
    // Later keywords override what the URI says: the limits always hold.
    const char *const keywords[] = {"dbname", "application_name", "options", "connect_timeout", nullptr};
    const char *const values[] = {url.constData(), kApplicationName, kSessionOptions, kConnectSeconds, nullptr};
    pg_conn *connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
        *problem = withoutPassword(QString::fromUtf8(PQerrorMessage(connection)).simplified(), url_);
        PQfinish(connection);
        return nullptr;
    }
    PQsetNoticeProcessor(connection, [](void *, const char *) {}, nullptr);
    return connection;
}

void RecordsReader::giveBack(pg_conn *connection)
{
    {
        const std::lock_guard lock(mutex_);
        if (idle_.size() < kIdleConnections) {
            idle_.push_back(connection);
            return;
        }
    }
    PQfinish(connection);
}

std::optional<Rows> RecordsReader::read(const std::string &sql, const std::vector<Value> &parameters,
                                        QString *problem)
{
    pg_conn *connection = takeConnection(problem);
    if (!connection)
        return std::nullopt;
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const Value &parameter : parameters)
        values.push_back(parameter ? parameter->c_str() : nullptr);
    PGresult *result = PQexecParams(connection, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                                    nullptr, 0);
    std::optional<Rows> rows;
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        rows.emplace();
        rows->reserve(std::size_t(PQntuples(result)));
        const int columns = PQnfields(result);
        for (int index = 0; index < PQntuples(result); ++index) {
            Row row;
            row.reserve(std::size_t(columns));
            for (int column = 0; column < columns; ++column)
                row.push_back(PQgetisnull(result, index, column) ? Value() : Value(PQgetvalue(result, index, column)));
            rows->push_back(std::move(row));
        }
    } else {
        *problem = withoutPassword(QString::fromUtf8(PQresultErrorMessage(result)).simplified(), url_);
    }
    PQclear(result);
    // A connection that broke is not kept; a statement that failed on a sound one leaves it usable.
    if (PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE)
        giveBack(connection);
    else
        PQfinish(connection);
    return rows;
}
