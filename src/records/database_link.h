#pragma once

#include "records/database_problem.h"
#include "records/wakeup.h"

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

// One connection to PostgreSQL through libpq, driven without blocking: every wait sleeps on the
// socket until its deadline or a wake-up, so a server that accepts and never answers holds the
// sender's thread no longer than the limit, and stopping it ends the wait at once.
class DatabaseLink {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // `url` is a libpq connection URI or keyword string; the password comes from libpq's own places.
    DatabaseLink(const QString &url, Wakeup &wakeup);
    ~DatabaseLink();
    DatabaseLink(const DatabaseLink &) = delete;
    DatabaseLink &operator=(const DatabaseLink &) = delete;

    bool connected() const { return connection_ != nullptr; }
    // On failure the link is closed and problem() says why.
    bool connect(Deadline deadline);
    // One statement with every value bound as a parameter; true when it succeeded. A failed or
    // overdue statement closes the link, its state then unknown, except one the server refused for
    // the values it was given (DatabaseProblem::RecordRefused): the link stays open for the next.
    bool execute(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
                 Deadline deadline);
    // Several statements without parameters (the schema's own text).
    bool executeScript(const char *sql, Deadline deadline);
    // The first column of the statement's only row; nullopt for null or failure.
    std::optional<std::string> queryValue(const std::string &sql, const std::vector<std::optional<std::string>> &parameters,
                                          Deadline deadline, bool *ok);
    void close();
    const QString &problem() const { return problem_; }
    DatabaseProblem problemKind() const { return problemKind_; }

private:
    enum class Wait { Read, Write };
    // False when the deadline passed or the wake-up came first.
    bool waitFor(Wait wait, Deadline deadline);
    // A wait that ended without the socket: says which way, and closes.
    bool failWaiting();
    bool sendParameters(const std::string &sql, const std::vector<std::optional<std::string>> &parameters);
    // Collects every result of the statement sent; the last row's first value lands in `value`.
    bool collect(Deadline deadline, std::optional<std::string> *value);
    bool fail(const QString &problem, DatabaseProblem kind);
    // A failed connection's reason, and its kind from the SQLSTATE the server gave, if any.
    bool failConnecting();
    // The connection itself failed.
    bool failLink();
    bool execute(const std::string &sql, const std::vector<std::optional<std::string>> &parameters, Deadline deadline,
                 std::optional<std::string> *value);

    const QString url_;
    Wakeup &wakeup_;
    pg_conn *connection_ = nullptr;
    QString problem_;
    DatabaseProblem problemKind_ = DatabaseProblem::None;
};
