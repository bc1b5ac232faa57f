#pragma once

#include "ports/port_transfers.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// A production line: every port that appears after the start gets an upload (and a verification
// when asked); ports present at the start are left alone, and a port is served again only after
// it has disappeared and come back. Two names of one device count as one port.
class WatchMode : public QObject {
    Q_OBJECT
public:
    WatchMode(std::function<QStringList()> listPorts, const QString &imagePath, bool verify, const JournalContext &journal,
              QObject *parent = nullptr);

    PortTransfers &transfers() { return transfers_; }
    // Takes the ports present now as the ones to leave alone, then looks every port tick.
    void start();
    // Leaves `leaveAlone` alone and serves every other port listed at the first look.
    void start(const QStringList &leaveAlone);
    // Serves a listed port again that is not running; false when it is not listed or runs.
    bool serveAgain(const QString &port);
    // Stops looking, asks the running transfers to stop, and emits stopped() once none runs.
    void stop();

    int good() const { return good_; }
    int failed() const { return failed_; }

signals:
    // A fresh upload is about to start on a port that appeared (or came back).
    void adapterStarted(const QString &port);
    // The adapter's run ended, with its last operation and that operation's report; adapterDone
    // follows at once. With verification on, only a verified adapter ends with finish code 0.
    void adapterFinished(const QString &port, Operation operation, const TransferReport &report);
    void adapterDone(const QString &port, bool ok);
    // A port listed at the previous look is listed no more.
    void portGone(const QString &port);
    void stopped();

private:
    void tick();
    void serve(const QString &port);
    void onFinished(const QString &port, Operation operation, const TransferReport &report);

    std::function<QStringList()> listPorts_;
    const bool verify_;
    PortTransfers transfers_;
    QTimer timer_;
    QStringList present_;
    // Ports that went away while their own transfer ran: listed again when it ends after a
    // failure, they are a re-plugged adapter, not the one just served.
    QStringList leftDuringTransfer_;
    bool stopping_ = false;
    int good_ = 0;
    int failed_ = 0;
};
