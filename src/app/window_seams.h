#pragma once

#include "clock.h"
#include "serial_line.h"

#include <QStringList>
#include <functional>

// What the window takes from the outside world; tests replace the ports, the line and the clock.
struct WindowSeams {
    std::function<QStringList()> listPorts = systemPortNames;
    LineFactory makeLine = makeSystemSerialLine;
    const Clock *clock = &systemClock();
    QString serverUrl;
};
