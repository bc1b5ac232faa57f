#pragma once

#include "device/device_worker.h"
#include "device/finish_reason.h"

// Reads the name of the adapter's firmware; called directly on the caller's thread.
class ThreadName final : public DeviceWorker {
    Q_OBJECT
public:
    using DeviceWorker::DeviceWorker;

    // The name, empty when none was read; the finish code arrives through finishSignal first.
    QString name();
    // Why the last query ended; read after name() has returned.
    FinishReason reason() const { return reason_; }

private:
    FinishReason reason_ = FinishReason::NoAnswer;
};
