#pragma once

#include "device/finish_reason.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What one finished transfer did, for journals and machine-readable output.
struct TransferReport {
    QString port;
    QString file;
    // The snapshot that was sent: its size and hex SHA-256; zero and empty when it was never read.
    qint64 bytes = 0;
    QByteArray sha256;
    double seconds = 0;
    int accepted = 0;
    int refused = 0;
    int finishCode = 1;
    FinishReason reason = FinishReason::NoAnswer;
    // The firmware name the unit reported after it passed, when it was asked for; else empty.
    QString name;
};

Q_DECLARE_METATYPE(TransferReport)
