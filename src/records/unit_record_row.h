#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// One finished unit as the line keeps it: a row of table unit_records.
struct UnitRecordRow {
    // Made once on the station, so a row sent twice after a crash is still one row.
    QUuid id;
    QString station;
    QString program;
    QString version;
    QDateTime finishedAt;
    double seconds = 0;
    QString port;
    QString serialNumber;
    QString manufacturer;
    QString product;
    QString location;
    // The serial number on the unit's label, when one was asked for.
    QString label;
    QString type;
    QString firmware;
    // Hex SHA-256 of the image sent.
    QByteArray sha256;
    // The signed manifest's serial in a keyed build; none otherwise.
    std::optional<quint64> catalogueSerial;
    // "passed", or the finish reason's word.
    QString result;
    // The outcome in English words, whatever language the program's window speaks.
    QString reason;
    // "yes", "no" or "failed".
    QString verified;
    // The firmware name the unit reported, when it was read.
    QString name;
    int accepted = 0;
    int refused = 0;
    // The unit's attempt and the key that ties its attempts together; none and empty in older records.
    std::optional<int> attempt;
    QString unit;
    // The shift the attempt belongs to; null in records made before shifts were named.
    QUuid shift;
    // When the attempt began (its plug-in, or "Повторить"); invalid in older records.
    QDateTime startedAt;
    // Waiting for the image or the label, then the transfer; none in older records.
    std::optional<double> waitSeconds;
    std::optional<double> transferSeconds;
    // Empty unless the shift's operator and work order were given.
    QString operatorName;
    QString workOrder;

    bool operator==(const UnitRecordRow &other) const;
};

inline const QString kResultPassed = QStringLiteral("passed");
inline const QString kVerifiedYes = QStringLiteral("yes");
inline const QString kVerifiedNo = QStringLiteral("no");
inline const QString kVerifiedFailed = QStringLiteral("failed");

// A row with a fresh id, finished now.
UnitRecordRow newUnitRecordRow();
