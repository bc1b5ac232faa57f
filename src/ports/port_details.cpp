/*
 * Looks a port up in listing_, which is kept between calls and renewed once it is kListingLifeMs
 * old or lacks the port. A port still missing from the fresh listing gives empty details. On Linux
 * the location comes from sysfs.
 */
#include "ports/port_details.h"

#include "ports/port_identity.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr qint64 kListingLifeMs = 1000;

#ifdef Q_OS_LINUX
// A USB interface's directory in sysfs: bus-port.port...:configuration.interface.
const QRegularExpression kUsbInterface(QStringLiteral("^(\\d+-[\\d.]+):\\d+\\.\\d+$"));

QString usbLocation(const QString &deviceName)
{
    // Resolves the link to the real device directory; a missing one gives an empty path, which
    // skips the loop.
    QString path = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(deviceName)).canonicalFilePath();
    // Climbs one directory at a time until a name such as "1-1.2:1.0" matches, giving "1-1.2", or
    // the root is reached.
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

const QSerialPortInfo *SystemPortDetails::find(const QString &port) const
{
    const QString identity = portIdentity(port);
    for (const QSerialPortInfo &info : listing_) {
#ifdef Q_OS_WIN
        if (portIdentity(info.portName()) == identity)
            return &info;
#else
        // Comparing the identity too lets a link to the device find its entry.
        if (info.systemLocation() == port || info.systemLocation() == identity)
            return &info;
#endif
    }
    return nullptr;
}

PortDetails SystemPortDetails::operator()(const QString &port)
{
    const QSerialPortInfo *info = listed_.isValid() && listed_.elapsed() < kListingLifeMs ? find(port) : nullptr;
    if (!info) {
        listing_ = QSerialPortInfo::availablePorts();
        listed_.start();
        // Searched again because find() returns a pointer into listing_, which has just been
        // replaced.
        info = find(port);
    }
    if (!info)
        return {};
    PortDetails details{info->serialNumber(), info->manufacturer(), info->description(), {}};
#ifdef Q_OS_LINUX
    details.location = usbLocation(info->portName());
#endif
    return details;
}
