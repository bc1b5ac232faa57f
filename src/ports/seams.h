#pragma once

#include "device/clock.h"
#include "device/serial_line.h"
#include "image/trusted_roots.h"
#include "ports/port_details.h"
#include "ports/port_list.h"

#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

// How often the windows and the watch mode look at the list of ports: a plugged adapter is
// noticed within this, yet the listing costs next to nothing.
constexpr std::chrono::milliseconds kPortTick{300};

// What the programs take from the outside world; tests replace the ports (their list and what the
// system tells about each), the line, the clock and the trusted key.
struct Seams {
    std::function<QStringList()> listPorts = systemPortLister();
    std::function<PortDetails(const QString &port)> describePort =
        [lookup = std::make_shared<SystemPortDetails>()](const QString &port) { return (*lookup)(port); };
    LineFactory makeLine = makeSystemSerialLine;
    const Clock *clock = &systemClock();
    // What the catalogue, the download and the uploads trust, given by the program's entry point (empty:
    // nothing is checked); tests sign with a key of their own.
    TrustedRoots publicKey;
};
