#pragma once

#include "metrics/metrics_endpoint.h"

#include <QString>
#include <QStringList>
#include <optional>

struct BoardOptions {
    // A libpq connection URI or keyword string.
    QString recordsUrl;
    ListenAddress listen;
    // A station that sends nothing for this long during a shift is quiet.
    int quietAfterMinutes = 10;
    // Units per hour each station should make; none: the page shows no target.
    std::optional<int> targetPerHour;
};

// Answers --help and --version and exits; a wrong command line is a usage error (exit 64).
BoardOptions parseBoardOptions(const QStringList &arguments);
