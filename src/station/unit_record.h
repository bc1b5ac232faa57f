#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One adapter served by the station: its last operation's outcome.
struct UnitRecord {
    QDateTime time;
    QString port;
    QString serialNumber;
    QString firmware;
    QByteArray sha256;
    // "passed", or the finish reason's word.
    QString result;
    // The whole run, upload and verification together.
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
};

// The report's first line.
QByteArray unitReportHeader();
// One unit's line, fields quoted where needed.
QByteArray unitReportLine(const UnitRecord &unit);
// The report of a session: a header line, then one line per unit.
QByteArray unitReportCsv(const QList<UnitRecord> &units);
