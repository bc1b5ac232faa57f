#include "line/shift_units.h"

namespace {

const QString kPortUnit = QStringLiteral("%1#%2-%3");

}  // namespace

ShiftUnits::ShiftUnits(Shift shift, const QString &ledgerPath) : shift_(std::move(shift)), ledger_(ledgerPath) {}

void ShiftUnits::setStaff(const QString &operatorName, const QString &workOrder)
{
    shift_.operatorName = operatorName;
    shift_.workOrder = workOrder;
}

void ShiftUnits::startNext(Shift next)
{
    shift_ = std::move(next);
    units_.clear();
    portUnits_ = 0;
}

QString ShiftUnits::unitKey(const QString &label, const QString &serialNumber, const QString &port)
{
    if (!label.isEmpty())
        return label;
    if (!serialNumber.isEmpty())
        return serialNumber;
    const QString key = kPortUnit.arg(port, shift_.id.toString(QUuid::WithoutBraces)).arg(++portUnits_);
    portUnitAttempts_.insert(key, 0);
    return key;
}

int ShiftUnits::attemptStarted(const QString &key)
{
    units_[key] << AttemptOutcome::Running;
    const auto portUnit = portUnitAttempts_.find(key);
    return portUnit != portUnitAttempts_.end() ? ++*portUnit : ledger_.next(key);
}

void ShiftUnits::attemptEnded(const QString &key, AttemptOutcome outcome)
{
    QList<AttemptOutcome> &attempts = units_[key];
    if (attempts.isEmpty())
        attempts << outcome;
    else
        attempts.last() = outcome;
}

bool ShiftUnits::passed(const QString &key) const
{
    const auto unit = units_.constFind(key);
    return unit != units_.cend() && !unit->isEmpty() && unit->last() == AttemptOutcome::Passed;
}

UnitCounters ShiftUnits::counters(int untried) const
{
    QList<QList<AttemptOutcome>> units = units_.values();
    units.resize(units.size() + untried);
    return countUnits(units);
}
