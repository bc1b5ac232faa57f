#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>

// A precise timer stands for the event loop: how late it fires beyond its own period is how long
// the loop went without a turn.
class LoopStallProbe {
public:
    explicit LoopStallProbe(std::chrono::milliseconds every)
        : periodMs_(std::chrono::duration<double, std::milli>(every).count())
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(every);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestStallMs_ = std::max(longestStallMs_, sinceTurn_.nsecsElapsed() / 1e6 - periodMs_);
            sinceTurn_.restart();
        });
    }

    // Counts from now.
    void start()
    {
        longestStallMs_ = 0;
        sinceTurn_.start();
        timer_.start();
    }

    double longestStallMs() const { return longestStallMs_; }
    // Fires on every turn, after the stall is taken.
    const QTimer &turns() const { return timer_; }

private:
    const double periodMs_;
    QTimer timer_;
    QElapsedTimer sinceTurn_;
    double longestStallMs_ = 0;
};
