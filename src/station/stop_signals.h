#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as an ordinary event: the handler only writes a byte into a pipe, and the
// event loop reads it and emits received(). One object per process.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void received();

private:
    QSocketNotifier *notifier_ = nullptr;
};
