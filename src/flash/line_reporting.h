#pragma once

#include "flash/transfer_output.h"
#include "line/line_options.h"
#include "metrics/line_metrics.h"
#include "ports/port_details.h"
#include "ports/port_transfers.h"
#include "records/record_sender.h"

#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

// Turns finished units into records for PostgreSQL and figures for Prometheus. A database that
// is down never changes an exit status: the records wait on disk and the output says so once.
class LineReporting : public QObject {
    Q_OBJECT
public:
    LineReporting(const LineOptions &options, TransferOutput &output, QObject *parent = nullptr);

    // Starts sending and serving; false (with `problem`) when the metrics address cannot be used.
    bool start(QString *problem);
    // Counts the transfers as they start and end; an upload's figures join its verification's.
    void follow(PortTransfers &transfers);
    // One unit is done: with its verification (passed or failed), or with an upload that nothing verified.
    void unitFinished(Operation operation, const TransferReport &report);
    // Gives the sender a bounded time to send what this run added, so a short run leaves nothing
    // behind while the database is up; what is still pending is sent by a later run.
    void finish();

    static constexpr auto kFinishLimit = std::chrono::seconds(20);

private:
    void onStatus(int pending, const QString &problem);

    const LineOptions options_;
    TransferOutput &output_;
    std::unique_ptr<RecordSender> sender_;
    std::unique_ptr<LineMetrics> metrics_;
    SystemPortDetails portDetails_;
    // The upload of a unit whose verification is still to come.
    QHash<QString, TransferReport> uploads_;
    bool saidPending_ = false;
};
