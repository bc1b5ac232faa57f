#pragma once

#include "clock.h"
#include "serial_line.h"

#include <QObject>
#include <QString>
#include <atomic>

// Common ground of the device operations: the port to use, the seams, and the stop request.
class DeviceWorker : public QObject {
    Q_OBJECT
public:
    explicit DeviceWorker(QObject *parent = nullptr);

    QString com_port;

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
