#pragma once

#include "metrics/metrics_endpoint.h"

#include <QString>
#include <optional>

// The records database's address where the command line gives none.
inline constexpr char kRecordsUrlVariable[] = "QUELVAR_RECORDS_URL";

// Where a program reports the units it finished besides its own output.
struct LineOptions {
    // A libpq connection URI; empty: no records are kept.
    QString recordsUrl;
    QString stationName;
    // Where records wait to be sent; empty: the program's application data folder.
    QString pendingFolder;
    // Where to serve /metrics; none: no figures are served.
    std::optional<ListenAddress> metrics;
};
