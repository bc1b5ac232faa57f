/*
 * Asks Qt for the serial ports and prints them to standard output, either as one JSON object per
 * line or as an aligned table. Each QSerialPortInfo is first reduced to a ListedPort of plain
 * strings, and both forms print from that list. The table needs the whole list before its first
 * row, since the column widths come from the longest entries.
 */
#include "flash/port_listing.h"

#include "text/escaped_text.h"

#include <QSerialPortInfo>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

struct ListedPort {
    QString port;
    QString description;
    QString manufacturer;
    QString usb;
    QString serial;
};

QString hex4(quint16 number)
{
    // Pads with zeros to four digits: 0x403 gives "0403".
    return QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0'));
}

ListedPort listed(const QSerialPortInfo &info)
{
#ifdef Q_OS_WIN
    const QString port = info.portName();
#else
    const QString port = info.systemLocation();
#endif
    // Both numbers or nothing: a port that lacks either one gets an empty string, not a
    // half-filled pair.
    const QString usb = info.hasVendorIdentifier() && info.hasProductIdentifier()
                            ? hex4(info.vendorIdentifier()) + QLatin1Char(':') + hex4(info.productIdentifier())
                            : QString();
    return {port, info.description(), info.manufacturer(), usb, info.serialNumber()};
}

void printJson(const ListedPort &port)
{
    const nlohmann::ordered_json line{{"port", port.port.toStdString()},
                                      {"description", port.description.toStdString()},
                                      {"manufacturer", port.manufacturer.toStdString()},
                                      {"usb", port.usb.toStdString()},
                                      {"serial", port.serial.toStdString()}};
    // Indent -1 keeps the object on one line, as JSON Lines needs. The replace handler puts U+FFFD
    // in place of invalid UTF-8, where the default one would throw.
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

int printSerialPorts(bool json)
{
    QList<ListedPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append(listed(info));
    if (json) {
        for (const ListedPort &port : std::as_const(ports))
            printJson(port);
        std::fflush(stdout);
        return 0;
    }
    // Said on standard error, so standard output stays empty; in JSON form an empty list prints
    // nothing at all.
    if (ports.isEmpty()) {
        std::fprintf(stderr, "quelvar-flash: the system lists no serial ports\n");
        return 0;
    }
    // Starts from the heading's length, so a column is never narrower than its heading: with ports
    // COM3 and COM12, "port" (4) gives way to 5.
    const auto width = [&ports](QString ListedPort::*field, const char *heading) {
        qsizetype widest = qsizetype(std::strlen(heading));
        for (const ListedPort &port : std::as_const(ports))
            widest = std::max(widest, (port.*field).size());
        return int(widest);
    };
    const int portWidth = width(&ListedPort::port, "port");
    const int descriptionWidth = width(&ListedPort::description, "description");
    const int manufacturerWidth = width(&ListedPort::manufacturer, "manufacturer");
    const auto printRow = [&](const ListedPort &port) {
        // The usb column is 9 wide for two four-digit numbers and a colon. The serial number comes
        // last and needs no padding; trimmed() drops the blanks left at the end when it is empty.
        const QString row = port.port.leftJustified(portWidth) + QStringLiteral("  ")
                            + port.description.leftJustified(descriptionWidth) + QStringLiteral("  ")
                            + port.manufacturer.leftJustified(manufacturerWidth) + QStringLiteral("  ")
                            + port.usb.leftJustified(9) + QStringLiteral("  ") + port.serial;
        // The names come from the USB device's own descriptors.
        std::printf("%s\n", escapedControls(row.trimmed(), Tabs::Kept).toUtf8().constData());
    };
    printRow({QStringLiteral("port"), QStringLiteral("description"), QStringLiteral("manufacturer"),
              QStringLiteral("usb"), QStringLiteral("serial")});
    for (const ListedPort &port : std::as_const(ports))
        printRow(port);
    std::fflush(stdout);
    return 0;
}
