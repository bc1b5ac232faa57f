#pragma once

#include "station/station_controller.h"
#include "line/line_options.h"

#include <QStringList>

// What the command line asks of the station.
struct StationOptions {
    // Preselected; with `locked` fixed and started at once. Type 0 and an empty firmware: none given.
    StationSettings settings{0, {}, false};
    bool locked = false;
    QStringList extraPorts;
    QString serverUrl;
    // No sound when a slot ends.
    bool quiet = false;
    // A field for the serial number on each unit's label.
    bool askSerial = false;
    // The shift's operator and work order: asked for at the start of each shift, or given.
    bool askOperator = false;
    QString operatorName;
    QString workOrder;
    // Records for the line's database and figures for Prometheus.
    LineOptions line;
    // One of language::available(): --lang's, else the system's.
    QString language;
};

// `arguments` starts with the program's name and holds no options of Qt's own. Throws UsageError for
// a command line that cannot run.
StationOptions parseStationOptions(const QStringList &arguments);

// Prints help or the version and exits the process when asked for; otherwise returns. Needs no
// application object, so it answers where no display is.
void answerHelpAndVersion(const QStringList &arguments);
