/*
 * Keeps the current figures in figures_ and, after every change, renders them whole through
 * metricsText and hands the text to the endpoint, whose thread thus never reads figures_ itself.
 */
#include "metrics/line_metrics.h"

LineMetrics::LineMetrics(const QString &version)
{
    figures_.version = version;
    // A scrape before the first event then finds zero counts, not an empty body.
    publish();
}

void LineMetrics::unitFinished(const QString &type, const QString &firmware, const QString &result,
                               const QDateTime &when)
{
    ++figures_.unitsFinished[{type, firmware, result}];
    // Dividing a double keeps the milliseconds: 1500 becomes 1.5.
    figures_.lastFinished = double(when.toMSecsSinceEpoch()) / 1000;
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
