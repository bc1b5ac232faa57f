#pragma once

#include "clock.h"
#include "port_list.h"
#include "serial_line.h"
#include "trust_settings.h"

#include <QStringList>
#include <functional>
#include <memory>

// What the window takes from the outside world; tests replace the ports, the line and the clock.
struct WindowSeams {
    std::function<QStringList()> listPorts = [cache = std::make_shared<CachedPortList>()] { return cache->names(); };
    LineFactory makeLine = makeSystemSerialLine;
    const Clock *clock = &systemClock();
    QString serverUrl;
    // What the catalogue, the download and the upload trust; tests sign with a key of their own.
    QString publicKey = builtInPublicKey();
};
