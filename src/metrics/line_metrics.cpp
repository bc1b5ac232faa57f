#include "metrics/line_metrics.h"

#include <algorithm>
#include <iterator>

LineMetrics::LineMetrics(const QString &version)
{
    figures_.version = version;
    // A scrape before the first event then finds zero counts, not an empty body.
    publish();
}

void LineMetrics::expectUnits(const QString &type, const QString &firmware, const QStringList &results)
{
    for (const QString &result : results)
        figures_.unitsFinished.insert({type, firmware, result}, figures_.unitsFinished.value({type, firmware, result}));
    publish();
}

void LineMetrics::unitFinished(const QString &type, const QString &firmware, const QString &result,
                               const QDateTime &when, double seconds)
{
    ++figures_.unitsFinished[{type, firmware, result}];
    figures_.lastFinished = double(when.toMSecsSinceEpoch()) / 1000;
    const auto bucket = std::lower_bound(std::begin(kAttemptDurationBuckets), std::end(kAttemptDurationBuckets), seconds);
    const qsizetype index = bucket - std::begin(kAttemptDurationBuckets);
    if (index < qsizetype(std::size(kAttemptDurationBuckets))) {
        figures_.attemptDurations.resize(qsizetype(std::size(kAttemptDurationBuckets)));
        ++figures_.attemptDurations[index];
    }
    figures_.attemptSecondsSum += seconds;
    ++figures_.attempts;
    publish();
}

void LineMetrics::setShift(const LineFigures::ShiftUnits &shift)
{
    figures_.shift = shift;
    publish();
}

void LineMetrics::setRunning(int running)
{
    figures_.running = running;
    publish();
}

void LineMetrics::setWaiting(int waiting)
{
    figures_.waiting = waiting;
    publish();
}

void LineMetrics::setRecordsPending(int pending)
{
    figures_.recordsPending = pending;
    publish();
}

void LineMetrics::publish()
{
    endpoint_.publish(metricsText(figures_));
}
