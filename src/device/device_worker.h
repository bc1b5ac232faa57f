#pragma once

#include "device/clock.h"
#include "device/journal.h"
#include "device/serial_line.h"
#include "device/trace.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

// Common ground of the device operations: the port to use, the seams, and the stop request.
class DeviceWorker : public QObject {
    Q_OBJECT
public:
    explicit DeviceWorker(QObject *parent = nullptr);

    // Handed over before each start, while no operation runs.
    QString com_port;
    JournalContext journal;
    // Trace lines go to standard output unless a caller wants them elsewhere or marked by port.
    TraceLine traceLine;

    void useLine(LineFactory makeLine, const Clock &clock);
    // Ends a running or later operation at its next wait; used when the window closes.
    void requestStop();

signals:
    void startSignal();
    void finishSignal(int code);

protected:
    std::unique_ptr<SerialLine> makeLine() const { return makeLine_(); }
    const Clock &clock() const { return *clock_; }
    const std::atomic_bool *stopFlag() const { return &stop_; }

private:
    LineFactory makeLine_;
    const Clock *clock_;
    std::atomic_bool stop_{false};
};
