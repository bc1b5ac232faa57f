/*
 * Reduces a port name to one form per device, by which distinctPorts tells repeated names apart
 * from new devices.
 */
#include "ports/port_identity.h"

#include <QFileInfo>
#include <QSet>

namespace {

#ifdef Q_OS_WIN
const QString kDevicePrefix = QStringLiteral("\\\\.\\");
#endif

}  // namespace

QString portIdentity(const QString &port)
{
#ifdef Q_OS_WIN
    // Windows names ports, not files, and does not tell case apart.
    const QString name = port.startsWith(kDevicePrefix) ? port.mid(kDevicePrefix.size()) : port;
    return name.toUpper();
#else
    const QString canonical = QFileInfo(port).canonicalFilePath();
    // A path that does not exist has no canonical form, so the name stands for itself.
    return canonical.isEmpty() ? port : canonical;
#endif
}

QStringList distinctPorts(const QStringList &ports)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &port : ports) {
        const QString identity = portIdentity(port);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        // Keeps the name as the caller gave it, not its identity.
        distinct << port;
    }
    return distinct;
}
