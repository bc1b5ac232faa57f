#pragma once

#include "firmware/stored_image.h"
#include "flash/transfer_output.h"
#include "image/trusted_roots.h"
#include "line/line_options.h"
#include "line/line_outlets.h"
#include "line/line_record.h"
#include "line/shift_units.h"
#include "ports/port_details.h"
#include "ports/port_transfers.h"

#include <QHash>
#include <QObject>
#include <chrono>

// Turns finished units into records for PostgreSQL and figures for Prometheus; one run is one
// shift. A database that is down never changes an exit status: the records wait on disk and the
// output says so once.
class LineReporting : public QObject {
    Q_OBJECT
public:
    // `imagePath`: the image sent, whose download may have recorded its type and firmware; with a
    // `trust` (a keyed build), `binding` names the signed manifest it was checked against.
    LineReporting(const LineOptions &options, const QString &imagePath, const TrustedRoots &trust,
                  const StoredImageBinding &binding, TransferOutput &output, QObject *parent = nullptr);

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

    TransferOutput &output_;
    LineOutlets outlets_;
    ShiftUnits units_;
    AttemptContext context_;
    SystemPortDetails portDetails_;
    // The upload of a unit whose verification is still to come.
    QHash<QString, TransferReport> uploads_;
    bool saidPending_ = false;
    int saidSetAside_ = 0;
};
