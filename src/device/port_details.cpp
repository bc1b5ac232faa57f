/*
 * Finds a port in the system's list and copies what the list knows about its device. On Linux the
 * USB location is added from sysfs. Without a match every field stays empty.
 */
#include "port_details.h"

#include "port_identity.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {

#ifdef Q_OS_LINUX
// A USB interface's directory in sysfs: bus-port.port...:configuration.interface.
const QRegularExpression kUsbInterface(QStringLiteral("^(\\d+-[\\d.]+):\\d+\\.\\d+$"));

// Resolves the tty's device link and climbs from parent to parent until a directory name looks
// like a USB interface: 1-1.2:1.0 gives 1-1.2. A port that is not on USB finds none and gets an
// empty string.
QString usbLocation(const QString &deviceName)
{
    QString path = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(deviceName)).canonicalFilePath();
    // A link that does not resolve gives an empty path, and the root has size 1; both end the
    // climb.
    while (path.size() > 1) {
        const QRegularExpressionMatch match = kUsbInterface.match(QFileInfo(path).fileName());
        if (match.hasMatch())
            return match.captured(1);
        path = QFileInfo(path).path();
    }
    return {};
}
#endif

}  // namespace

PortDetails systemPortDetails(const QString &port)
{
    const QString identity = portIdentity(port);
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        if (portIdentity(info.portName()) != identity)
            continue;
#else
        if (info.systemLocation() != port && info.systemLocation() != identity)
            continue;
#endif
        PortDetails details{info.serialNumber(), info.manufacturer(), info.description(), {}};
#ifdef Q_OS_LINUX
        details.location = usbLocation(info.portName());
#endif
        return details;
    }
    return {};
}
