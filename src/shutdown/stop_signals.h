#pragma once

#include <QObject>
#include <QTimer>

class DeviceWorker;
class QSocketNotifier;

// SIGINT and SIGTERM as an ordinary event: the handler only writes a byte into a pipe (elsewhere
// than Unix, raises a flag the loop looks at), and the event loop emits received(). An operation
// that blocks the loop's thread is given here instead, and the handler stops it directly.
// One object at a time per process; the default handling returns when it is gone.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(DeviceWorker *blockingOperation = nullptr, QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void received();

private:
    QSocketNotifier *notifier_ = nullptr;
    QTimer look_;
};
