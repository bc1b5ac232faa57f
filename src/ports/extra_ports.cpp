/*
 * Wraps one port lister in another that puts the extra ports first and asks listPorts again on
 * each call.
 */
#include "ports/extra_ports.h"

#include <QFileInfo>

std::function<QStringList()> withExtraPorts(QStringList extraPorts, std::function<QStringList()> listPorts)
{
    if (extraPorts.isEmpty())
        return listPorts;
    extraPorts.removeDuplicates();
    return [extraPorts = std::move(extraPorts), listPorts = std::move(listPorts)] {
        QStringList ports = extraPorts;
        for (const QString &port : listPorts()) {
            // Extra ports A and B with system ports B and C give A, B, C.
            if (!extraPorts.contains(port))
                ports << port;
        }
        return ports;
    };
}

std::function<QStringList()> withPresentExtraPorts(QStringList extraPorts, std::function<QStringList()> listPorts)
{
    if (extraPorts.isEmpty())
        return listPorts;
    extraPorts.removeDuplicates();
    return [extraPorts = std::move(extraPorts), listPorts = std::move(listPorts)] {
        // Filters a copy, so a path missing now is looked for again on the next call.
        QStringList present = extraPorts;
        present.removeIf([](const QString &port) { return !QFileInfo::exists(port); });
        return withExtraPorts(present, listPorts)();
    };
}
