#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

// Rows of a statement, each value as PostgreSQL's text; nullopt for null.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// Reads the records database for requests served on several threads at once: each statement takes
// an idle connection or opens one, so a slow request holds up no other. Every connection reads only
// and the server ends a statement that runs past the limit.
class RecordsReader {
public:
    // `url` is a libpq connection URI or keyword string; the password comes from libpq's own places.
    explicit RecordsReader(QString url);
    ~RecordsReader();
    RecordsReader(const RecordsReader &) = delete;
    RecordsReader &operator=(const RecordsReader &) = delete;

    // One statement with every value bound as a parameter; nullopt with `problem` (no password in
    // it) when it failed.
    std::optional<Rows> read(const std::string &sql, const std::vector<Value> &parameters, QString *problem);
    // The address with any password hidden, for the program's own lines.
    QString shownUrl() const;

private:
    pg_conn *takeConnection(QString *problem);
    void giveBack(pg_conn *connection);

    const QString url_;
    std::mutex mutex_;
    std::vector<pg_conn *> idle_;
};
