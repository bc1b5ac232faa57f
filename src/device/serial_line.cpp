/*
 * Implements the serial line on QSerialPort with blocking calls, so it works in a thread that has
 * no event loop. Opening fixes the port at 115200 baud, 8 data bits, no parity, one stop bit and
 * no flow control. Later failures to read, write or wait become a LineError naming the step, the
 * port and the cause. The system's ports are listed in a form that opening accepts.
 */
#include "device/serial_line.h"

#include "device/low_latency.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace {

constexpr qint32 kBaudRate = 115200;

class QtSerialLine final : public SerialLine {
public:
    void open(const QString &portName) override
    {
        if (portName.isEmpty())
            throw LineError("no port selected");
        port_.setPortName(portName);
        port_.setBaudRate(kBaudRate);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!port_.open(QIODevice::ReadWrite))
            throw LineError(QStringLiteral("cannot open %1: %2").arg(portName, port_.errorString()).toStdString());
        // A pseudo-terminal refuses the modem-control ioctls; the line works without them.
        port_.setDataTerminalReady(true);
        port_.setRequestToSend(true);
        // Drops an error left by the two calls above, which a later wait could otherwise take for
        // a failure of the port.
        port_.clearError();
        lowLatency_.request(port_.handle());
    }

    void close() override
    {
        lowLatency_.restore();
        port_.close();
    }

    qint64 bytesWaiting() override { return port_.bytesAvailable(); }

    char readByte() override
    {
        char byte = 0;
        // Expects a byte to be waiting: with an empty buffer getChar fails and this throws instead
        // of blocking.
        if (!port_.getChar(&byte))
            fail("read");
        return byte;
    }

    void write(const QByteArray &frame) override
    {
        // A frame that is not queued whole counts as a failure; the rest is not retried.
        if (port_.write(frame) != frame.size())
            fail("write");
        // Without an event loop in this thread, only waiting hands the queued bytes to the port.
        while (port_.bytesToWrite() > 0) {
            if (!port_.waitForBytesWritten(kWriteStallLimitMs))
                fail("write");
        }
    }

    void waitForBytes(std::chrono::milliseconds limit) override
    {
        // waitForReadyRead waits for new data, so it would sleep even though bytes are already
        // buffered.
        if (port_.bytesAvailable() > 0)
            return;
        // Running out of time is a normal end of a wait and raises nothing; other port errors do.
        if (!port_.waitForReadyRead(int(limit.count())) && port_.error() != QSerialPort::TimeoutError
            && port_.error() != QSerialPort::NoError)
            fail("wait");
        // QSerialPort keeps its last error, so the expected timeout is cleared before a later
        // check can see it.
        if (port_.error() == QSerialPort::TimeoutError)
            port_.clearError();
    }

private:
    // A frame takes 1.3 ms at 115200 baud; a port that holds it this long is gone.
    static constexpr int kWriteStallLimitMs = 5000;

    [[noreturn]] void fail(const char *what)
    {
        throw LineError(QStringLiteral("%1 on %2 failed: %3")
                            .arg(QLatin1String(what), port_.portName(), port_.errorString())
                            .toStdString());
    }

    QSerialPort port_;
    LowLatency lowLatency_;
};

}  // namespace

std::unique_ptr<SerialLine> makeSystemSerialLine()
{
    return std::make_unique<QtSerialLine>();
}

QStringList systemPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        names << info.portName();
#else
        names << info.systemLocation();
#endif
    }
    return names;
}
