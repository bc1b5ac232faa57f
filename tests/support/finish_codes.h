#pragma once

#include "device/device_worker.h"

#include <QList>
#include <QObject>
#include <QTest>

// The finish codes a worker reports, collected on the test's thread. The signal comes from the
// worker's thread, so it is queued here: a QSignalSpy on it would race with the emitting thread.
class FinishCodes : public QObject {
public:
    explicit FinishCodes(DeviceWorker *worker)
    {
        connect(worker, &DeviceWorker::finishSignal, this, [this](int code) { codes << code; }, Qt::QueuedConnection);
    }

    bool waitFor(int count, int timeoutMs) const
    {
        return QTest::qWaitFor([&] { return codes.size() >= count; }, timeoutMs);
    }

    QList<int> codes;
};
