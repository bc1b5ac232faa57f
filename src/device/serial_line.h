#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open serial port as the exchanges see it. Every failure throws LineError.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // 115200 8N1, no flow control, DTR and RTS asserted.
    virtual void open(const QString &portName) = 0;
    virtual void close() = 0;
    virtual qint64 bytesWaiting() = 0;
    virtual char readByte() = 0;
    // Returns once the whole frame has been handed to the port.
    virtual void write(const QByteArray &frame) = 0;
    // Sleeps until a byte may be waiting or `limit` has passed, whichever comes first.
    virtual void waitForBytes(std::chrono::milliseconds limit) = 0;
};

using LineFactory = std::function<std::unique_ptr<SerialLine>()>;

std::unique_ptr<SerialLine> makeSystemSerialLine();

// Device names as the system gives them: /dev/ttyUSB0 on Unix, COM5 on Windows.
QStringList systemPortNames();
