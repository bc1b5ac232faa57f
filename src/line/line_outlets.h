#pragma once

#include "line/line_options.h"
#include "line/record_writer.h"
#include "line/unit_counters.h"
#include "metrics/line_metrics.h"
#include "records/record_sender.h"
#include "records/unit_record_row.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

// Where a program's records and figures go besides its own output: the line's database (each
// record kept on disk first, off the caller's thread and in order) and Prometheus. Both optional.
class LineOutlets : public QObject {
    Q_OBJECT
public:
    explicit LineOutlets(LineOptions options, QObject *parent = nullptr);
    ~LineOutlets() override;

    // Starts sending and serving; false (with `problem`) when the metrics address cannot be used.
    bool start(QString *problem);
    // Every result a unit of this type and firmware can have is a series from now on.
    void expectUnits(const QString &type, const QString &firmware);
    // One finished attempt, its record made: kept for the database and counted.
    void add(const UnitRecordRow &record);
    void showTransfers(int running, int waiting);
    void showShift(const UnitCounters &counters);

    // Records on disk not yet committed by the database, and why; 0 without records.
    int pending() const { return sender_ ? sender_->pending() : 0; }
    QString problem() const { return sender_ ? sender_->problem() : QString(); }
    DatabaseProblem problemKind() const { return sender_ ? sender_->problemKind() : DatabaseProblem::None; }
    // Records the database refused for what they hold, set aside on disk for a person.
    int setAside() const { return sender_ ? sender_->setAside() : 0; }
    // The metrics endpoint's port, 0 when none serves.
    int metricsPort() const { return metrics_ ? metrics_->port() : 0; }
    // Gives the sender at most `limit` to send what is pending, so a short run leaves nothing
    // behind while the database is up; what is still pending is sent by a later run.
    void finish(std::chrono::milliseconds limit);

signals:
    // The count of records waiting to be sent, or the database's problem, changed.
    void statusChanged(int pending, const QString &problem);
    // A record could not be kept on disk.
    void keepFailed(const QString &port, const QString &problem);

private:
    const LineOptions options_;
    std::unique_ptr<LineMetrics> metrics_;
    std::unique_ptr<RecordSender> sender_;
    // Puts records on disk in the order they came, off the caller's thread: a flush to disk can take
    // milliseconds, and 32 units may end at once. Goes first, after its last record is kept.
    RecordWriter writer_;
};
