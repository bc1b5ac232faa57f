#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One attempt at a unit served by the station: its last operation's outcome.
struct UnitRecord {
    QDateTime time;
    QString port;
    QString serialNumber;
    QString firmware;
    QByteArray sha256;
    // "passed", or the finish reason's word.
    QString result;
    // The whole attempt from plug-in (or "Повторить"): the wait and the transfer together.
    double seconds = 0;
    int accepted = 0;
    int refused = 0;
    QString type;
    // "yes" after a successful verification, "failed" after a failed one, "no" without one.
    QString verified;
    // The firmware name the adapter reported, when it was read.
    QString name;
    QString manufacturer;
    QString product;
    QString location;
    // The serial number on the unit's label, when the station asked for one.
    QString label;
    // The unit's attempt in the shift, from 1, and the key that ties its attempts together.
    int attempt = 0;
    QString unit;
    // Waiting for the image or the label before the upload began, then the upload (switch-on
    // included) and the verification.
    double waitSeconds = 0;
    double transferSeconds = 0;
};

// The report's first line.
QByteArray unitReportHeader();
// One unit's line, fields quoted where needed.
QByteArray unitReportLine(const UnitRecord &unit);
// The report of a session: a header line, then one line per unit.
QByteArray unitReportCsv(const QList<UnitRecord> &units);
