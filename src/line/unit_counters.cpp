#include "line/unit_counters.h"

#include <algorithm>
#include <cmath>

namespace {

bool finished(AttemptOutcome outcome)
{
    return outcome == AttemptOutcome::Passed || outcome == AttemptOutcome::Failed;
}

int percentOf(int part, int whole)
{
    return whole == 0 ? -1 : int(std::lround(100.0 * part / whole));
}

}  // namespace

int UnitCounters::firstPassYield() const
{
    return percentOf(passedFirst, judged);
}

int UnitCounters::finalYield() const
{
    return percentOf(passedLast, judged);
}

double UnitCounters::firstPassRatio() const
{
    return judged == 0 ? 0 : double(passedFirst) / judged;
}

double UnitCounters::finalRatio() const
{
    return judged == 0 ? 0 : double(passedLast) / judged;
}

UnitCounters countUnits(const QList<QList<AttemptOutcome>> &units)
{
    UnitCounters counters;
    for (const QList<AttemptOutcome> &attempts : units) {
        switch (attempts.isEmpty() ? AttemptOutcome::Running : attempts.last()) {
        case AttemptOutcome::Running:
            ++counters.inProgress;
            break;
        case AttemptOutcome::Passed:
            ++counters.passed;
            break;
        case AttemptOutcome::Failed:
            ++counters.failed;
            break;
        case AttemptOutcome::Stopped:
            ++counters.stopped;
            break;
        }
        const auto first = std::find_if(attempts.cbegin(), attempts.cend(), finished);
        if (first == attempts.cend())
            continue;
        const auto last = std::find_if(attempts.crbegin(), attempts.crend(), finished);
        ++counters.judged;
        if (*first == AttemptOutcome::Passed)
            ++counters.passedFirst;
        if (*last == AttemptOutcome::Passed)
            ++counters.passedLast;
    }
    return counters;
}
