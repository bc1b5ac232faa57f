#pragma once

#include "line/attempt_ledger.h"
#include "line/shift.h"
#include "line/unit_counters.h"

#include <QHash>
#include <QList>
#include <QString>

// The current shift and its units, each known by its key and its attempts.
class ShiftUnits {
public:
    ShiftUnits(Shift shift, const QString &ledgerPath);

    const Shift &shift() const { return shift_; }
    void setStaff(const QString &operatorName, const QString &workOrder);
    // Ends this shift and starts `next`: its units from none; attempt numbers go on.
    void startNext(Shift next);

    // What ties a unit's attempts together: its label, else its USB serial number, else its port
    // with a number that no other unit of this station's history has (the shift's id and a count).
    QString unitKey(const QString &label, const QString &serialNumber, const QString &port);
    // A new attempt at the unit: its number, never given before for that key.
    int attemptStarted(const QString &key);
    // The unit's latest attempt ended so.
    void attemptEnded(const QString &key, AttemptOutcome outcome);
    bool passed(const QString &key) const;
    // `untried`: units plugged in that have no attempt yet, counted as in progress.
    UnitCounters counters(int untried = 0) const;

private:
    Shift shift_;
    AttemptLedger ledger_;
    QHash<QString, QList<AttemptOutcome>> units_;
    // Keys made from a port and a shift's id, which no later run of the program can meet: their
    // attempts are counted here, not in the ledger, and go on when a unit of an ended shift is retried.
    QHash<QString, int> portUnitAttempts_;
    int portUnits_ = 0;
};
