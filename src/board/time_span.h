#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

// The rows a request asks about: finished in [from, to), at one station or all.
struct TimeSpan {
    QDateTime from;
    QDateTime to;
    std::optional<QString> station;
};

// From a request's `from`, `to` (ISO 8601; default the 24 hours before `now`) and `station`
// parameters, each given or empty; nullopt with `problem` when a time is no ISO 8601 time or the
// span is empty.
std::optional<TimeSpan> parseTimeSpan(const QString &from, const QString &to, const QString &station,
                                      const QDateTime &now, QString *problem);

// A time as the database takes it: UTC, ISO 8601, milliseconds.
std::string databaseTime(const QDateTime &time);
