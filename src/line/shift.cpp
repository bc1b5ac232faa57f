#include "line/shift.h"

Shift startShift(const QString &station)
{
    // Milliseconds, as the records keep times.
    return {QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()), station, {}, {}};
}
