/*
 * Wraps a port lister so the extra ports come first and repeats are dropped: extra A with listed
 * A, B gives A, B.
 */
#include "extra_ports.h"

std::function<QStringList()> withExtraPorts(QStringList extraPorts, std::function<QStringList()> listPorts)
{
    if (extraPorts.isEmpty())
        return listPorts;
    extraPorts.removeDuplicates();
    return [extraPorts = std::move(extraPorts), listPorts = std::move(listPorts)] {
        QStringList ports = extraPorts;
        for (const QString &port : listPorts()) {
            if (!extraPorts.contains(port))
                ports << port;
        }
        return ports;
    };
}
