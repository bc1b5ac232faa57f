#pragma once

#include "metrics/metrics_endpoint.h"
#include "metrics/metrics_text.h"

#include <QDateTime>
#include <QStringList>

// The live figures of one station or watching process, served to Prometheus. Called on the
// owner's thread only; every change publishes a fresh text the endpoint's thread hands out.
class LineMetrics {
public:
    explicit LineMetrics(const QString &version);

    bool listen(const ListenAddress &address, QString *problem = nullptr) { return endpoint_.listen(address, problem); }
    int port() const { return endpoint_.port(); }

    // Every result of `results` for this type and firmware is shown from now on, at 0 until counted.
    void expectUnits(const QString &type, const QString &firmware, const QStringList &results);
    void unitFinished(const QString &type, const QString &firmware, const QString &result, const QDateTime &when,
                      double seconds);
    void setShift(const LineFigures::ShiftUnits &shift);
    void setRunning(int running);
    void setWaiting(int waiting);
    void setRecordsPending(int pending);

private:
    void publish();

    LineFigures figures_;
    MetricsEndpoint endpoint_;
};
