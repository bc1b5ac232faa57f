#pragma once

#include <QStringList>
#include <functional>

// Ports named on the command line, such as a simulated adapter's pseudo-terminal, which the
// system does not list. They come first, and a system port of the same name is not listed twice.
// Without extra ports the system's list is returned as it is.
std::function<QStringList()> withExtraPorts(QStringList extraPorts, std::function<QStringList()> listPorts);

// The same, except that an extra port counts only while its path exists: a link to a simulated
// adapter's pseudo-terminal that appears and disappears stands for plugging an adapter in and out.
std::function<QStringList()> withPresentExtraPorts(QStringList extraPorts, std::function<QStringList()> listPorts);
