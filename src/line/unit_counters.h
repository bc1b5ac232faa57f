#pragma once

#include <QList>

// How one attempt at a unit stands. Only a passed or a failed attempt is finished: a stopped one
// judged nothing.
enum class AttemptOutcome { Running, Passed, Failed, Stopped };

// The units of a shift, each counted once however often it was tried; its last attempt decides
// where it counts. The yields are taken over the units with a finished attempt, so an attempt
// running or stopped moves neither until it finishes.
struct UnitCounters {
    int passed = 0;
    int failed = 0;
    int stopped = 0;
    // An attempt under way, or plugged in and not yet tried.
    int inProgress = 0;
    // Units with a finished attempt; of them, those whose first finished attempt passed, and
    // those whose last one did.
    int judged = 0;
    int passedFirst = 0;
    int passedLast = 0;

    int total() const { return passed + failed + stopped + inProgress; }
    // In percent, rounded; -1 before the first finished attempt.
    int firstPassYield() const;
    int finalYield() const;
    // As a fraction of 1; none before the first finished attempt.
    double firstPassRatio() const;
    double finalRatio() const;
};

// The counters of units given by their attempts in order; a unit without an attempt is in progress.
UnitCounters countUnits(const QList<QList<AttemptOutcome>> &units);
