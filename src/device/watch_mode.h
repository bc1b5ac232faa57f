#pragma once

#include "port_transfers.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// A production line: every port that appears after the start gets an upload (and a verification
// when asked); ports present at the start are left alone, and a port is served again only after
// it has disappeared and come back.
class WatchMode : public QObject {
    Q_OBJECT
public:
    WatchMode(std::function<QStringList()> listPorts, const QString &imagePath, bool verify, QObject *parent = nullptr);

    PortTransfers &transfers() { return transfers_; }
    // Takes the ports present now as the ones to leave alone, then looks every 300 ms.
    void start();
    // Stops looking, asks the running transfers to stop, and emits stopped() once none runs.
    void stop();

    int good() const { return good_; }
    int failed() const { return failed_; }

signals:
    void adapterDone(const QString &port, bool ok);
    void stopped();

private:
    void tick();
    void onFinished(const QString &port, Operation operation, const TransferReport &report);

    std::function<QStringList()> listPorts_;
    const bool verify_;
    PortTransfers transfers_;
    QTimer timer_;
    QStringList present_;
    bool stopping_ = false;
    int good_ = 0;
    int failed_ = 0;
};
