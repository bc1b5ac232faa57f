#pragma once

#include "clock.h"
#include "port_details.h"
#include "port_list.h"
#include "serial_line.h"

#include <QStringList>
#include <functional>
#include <memory>

// What the station takes from the outside world; tests replace the ports (their list and what the
// list tells about each), the transfers' line and their clock. The slots' own times are the system's.
struct StationSeams {
    std::function<QStringList()> listPorts = [cache = std::make_shared<CachedPortList>()] { return cache->names(); };
    std::function<PortDetails(const QString &port)> describePort = [lookup = std::make_shared<SystemPortDetails>()](
                                                                        const QString &port) { return (*lookup)(port); };
    LineFactory makeLine = makeSystemSerialLine;
    const Clock *clock = &systemClock();
};
