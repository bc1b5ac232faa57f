#pragma once

#include "device/transfer_report.h"
#include "line/shift.h"
#include "ports/port_details.h"
#include "ports/port_transfers.h"
#include "records/unit_record_row.h"

#include <QDateTime>
#include <QString>
#include <optional>

// What a program knows of its work beside the attempt: who it is and what it sends.
struct AttemptContext {
    QString program;
    QString version;
    // Empty when not known (an image on disk without its download's record).
    QString type;
    QString firmware;
    // The accepted signed manifest's serial of the image sent, in a keyed build.
    std::optional<quint64> catalogueSerial;
};

// One attempt at a unit as it finished.
struct FinishedAttempt {
    PortDetails details;
    QString label;
    QString unit;
    int attempt = 0;
    // The last operation and its report, the reason being the one that decided the attempt.
    Operation operation = Operation::Upload;
    TransferReport report;
    // kVerifiedYes, kVerifiedNo or kVerifiedFailed.
    QString verified;
    // The packets the upload wrote (a verification alone: its own).
    int accepted = 0;
    int refused = 0;
    QDateTime finishedAt;
    // Waiting for the image or the label, then the upload (switch-on included) and the verification.
    double waitSeconds = 0;
    double transferSeconds = 0;
};

// The one record of a finished attempt: the database row, the report's line and the figures are
// all made from it.
UnitRecordRow lineRecord(const FinishedAttempt &attempt, const Shift &shift, const AttemptContext &context);

// `ok` or the finish reason's word, as the `result` column and the figures name it.
QString resultWord(const TransferReport &report);
