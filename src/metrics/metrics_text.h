#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <tuple>

// What a station or a watching quelvar-flash shows of its line, as Prometheus reads it.
struct LineFigures {
    struct UnitKind {
        QString type;
        QString firmware;
        // "passed", or the finish reason's word.
        QString result;
        bool operator<(const UnitKind &other) const
        {
            return std::tie(type, firmware, result) < std::tie(other.type, other.firmware, other.result);
        }
    };
    QMap<UnitKind, qint64> unitsFinished;
    // The current shift's units by where their last attempt stands, and its yields (fractions of
    // 1; none before a unit has a finished attempt).
    struct ShiftUnits {
        int passed = 0;
        int failed = 0;
        int stopped = 0;
        int inProgress = 0;
        std::optional<double> firstPassYield;
        std::optional<double> finalYield;
    } shift;
    // How long attempts took, plug-in to verdict: counts per bucket of kAttemptDurationBuckets
    // (each counting only its own range), their sum and count.
    QList<qint64> attemptDurations;
    double attemptSecondsSum = 0;
    qint64 attempts = 0;
    int running = 0;
    // Plugged in, not yet served.
    int waiting = 0;
    // None while no records are kept.
    std::optional<int> recordsPending;
    // Seconds since the epoch; none before the first unit.
    std::optional<double> lastFinished;
    QString version;
};

// The histogram's upper bounds in seconds; +Inf follows.
inline constexpr double kAttemptDurationBuckets[] = {5, 10, 20, 30, 45, 60, 90, 120, 180, 300, 600};

inline const char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The figures in Prometheus' text exposition format.
QByteArray metricsText(const LineFigures &figures);
