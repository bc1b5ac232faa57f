#pragma once

#include "ports/adapter_runs.h"
#include "ports/presence_watcher.h"

#include <QObject>
#include <QStringList>
#include <functional>

// A production line: every port that appears after the start gets an upload (and a verification
// when asked); ports present at the start are left alone, and a port is served again only after
// it has disappeared and come back. Two names of one device count as one port.
class WatchMode : public QObject {
    Q_OBJECT
public:
    WatchMode(std::function<QStringList()> listPorts, const QString &imagePath, bool verify, const JournalContext &journal,
              QObject *parent = nullptr);

    PortTransfers &transfers() { return runs_.transfers(); }
    // Takes the ports present now as the ones to leave alone, then looks every port tick.
    void start();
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
    void onFinished(const QString &port, Operation operation, const TransferReport &report);

    PresenceWatcher presence_;
    AdapterRuns runs_;
    int good_ = 0;
    int failed_ = 0;
};
