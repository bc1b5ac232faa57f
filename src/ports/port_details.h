#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSerialPortInfo>
#include <QString>

// What the system tells about the USB device behind a port; empty where it tells nothing.
struct PortDetails {
    QString serialNumber;
    QString manufacturer;
    QString product;
    // Where on the USB tree the adapter is plugged in, such as 1-1.2 (bus 1, port 1, then port 2).
    QString location;
};

// Looks ports up among the system's serial ports by their device path (by their name on Windows).
// A listing costs milliseconds, so one listing serves every port that appears within a second;
// a port it does not hold yet is looked for in a fresh one.
class SystemPortDetails {
public:
    PortDetails operator()(const QString &port);

private:
    const QSerialPortInfo *find(const QString &port) const;

    QList<QSerialPortInfo> listing_;
    QElapsedTimer listed_;
};
