#pragma once

#include <QString>

// What the system tells about the USB device behind a port; empty where it tells nothing.
struct PortDetails {
    QString serialNumber;
    QString manufacturer;
    QString product;
    // Where on the USB tree the adapter is plugged in, such as 1-1.2 (bus 1, port 1, then port 2).
    QString location;
};

// Looks `port` up among the system's serial ports by its device path (by its name on Windows).
PortDetails systemPortDetails(const QString &port);
