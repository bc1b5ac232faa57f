#pragma once

#include "image/built_in_key.h"
#include "station/station_controller.h"

#include <QStringList>

// What the command line asks of the station.
struct StationOptions {
    // Preselected; with `locked` fixed and started at once. Type 0 and an empty firmware: none given.
    StationSettings settings{0, {}, false};
    bool locked = false;
    QStringList extraPorts;
    QString serverUrl;
    QString publicKey = builtInPublicKey();
};

// `arguments` starts with the program's name. Prints help or an error and exits the process
// for --help, --version and a command line that cannot run.
StationOptions parseStationOptions(const QStringList &arguments);
