#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// A stretch of work at one station: from the station's start or "Новая смена" to the next, or one
// run of quelvar-flash. Every record names the shift it was made in.
struct Shift {
    QUuid id;
    QDateTime startedAt;
    QString station;
    // Empty unless given.
    QString operatorName;
    QString workOrder;
};

// A shift with a fresh id, started now.
Shift startShift(const QString &station);
