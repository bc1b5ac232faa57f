#pragma once

#include <QByteArray>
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
    int running = 0;
    // Plugged in, not yet served.
    int waiting = 0;
    // None while no records are kept.
    std::optional<int> recordsPending;
    // Seconds since the epoch; none before the first unit.
    std::optional<double> lastFinished;
    QString version;
};

inline const char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The figures in Prometheus' text exposition format.
QByteArray metricsText(const LineFigures &figures);
