#pragma once

#include <QObject>
#include <QTimer>

class DeviceWorker;

// SIGINT and SIGTERM only raise a flag, since a signal handler may do little else; the event
// loop looks at the flag a few times a second and passes the request on as a signal. An operation
// that blocks this thread is given here instead, and the handler stops it directly.
class StopRequest : public QObject {
    Q_OBJECT
public:
    explicit StopRequest(DeviceWorker *blockingOperation = nullptr, QObject *parent = nullptr);
    ~StopRequest() override;

signals:
    void requested();

private:
    QTimer look_;
};
