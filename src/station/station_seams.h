#pragma once

#include "clock.h"
#include "port_list.h"
#include "serial_line.h"
#include "trust_settings.h"

#include <QStringList>
#include <functional>
#include <memory>

// What the station takes from the outside world; tests replace the ports, the transfers' line,
// their clock and the trusted key. The slots' own times are the system's.
struct StationSeams {
    std::function<QStringList()> listPorts = [cache = std::make_shared<CachedPortList>()] { return cache->names(); };
    LineFactory makeLine = makeSystemSerialLine;
    const Clock *clock = &systemClock();
    // What the catalogue, the download and the uploads trust; tests sign with a key of their own.
    QString publicKey = builtInPublicKey();
};
