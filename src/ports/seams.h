#pragma once

#include "device/clock.h"
#include "device/serial_line.h"
#include "ports/port_list.h"

#include <QStringList>
#include <functional>

// What the programs take from the outside world; tests replace the ports, the line and the clock.
struct Seams {
    std::function<QStringList()> listPorts = systemPortLister();
    LineFactory makeLine = makeSystemSerialLine;
    const Clock *clock = &systemClock();
};
