#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>

// The system's serial ports, asked for again only when the set of terminal devices may have
// changed. A full listing costs milliseconds and thousands of file opens; the check costs one
// directory read and one stat, so the window can look every 300 ms.
class CachedPortList {
public:
    QStringList names();

private:
    QByteArray seen_;
    QStringList names_;
};

// The system's ports, listed through one cache, with `extraPorts` first while their paths exist.
std::function<QStringList()> systemPortLister(const QStringList &extraPorts = {});
