#pragma once

#include "station/station_controller.h"

#include <QString>

// Everything the station's status line depends on, as one value.
struct StationStatus {
    enum class Catalogue { Loading, Loaded, Failed };

    StationController::State state = StationController::State::Idle;
    StationController::Step step = StationController::Step::List;
    Catalogue catalogue = Catalogue::Loading;
    // In the operator's words; empty when the list came, and on a locked station, which does not
    // show the list.
    QString catalogueFailure;
    // Why the last start ended before watching, in the operator's words; empty when it did not.
    QString startFailure;
    // A locked station tries again by itself after a failed start.
    bool retrying = false;
    // This run has watched the ports or been stopped: idle now means stopped.
    bool served = false;
    QString firmware;
    QString reportFailure;
};

struct StatusLine {
    QString text;
    bool failure = false;

    bool operator==(const StatusLine &other) const { return text == other.text && failure == other.failure; }
};

StatusLine statusLine(const StationStatus &status);

// A locked station's pause between two starts.
inline constexpr std::chrono::seconds kLockedRetryEvery{30};
