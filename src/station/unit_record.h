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
};

// The report of a session: a header line, then one line per unit, fields quoted where needed.
QByteArray unitReportCsv(const QList<UnitRecord> &units);
