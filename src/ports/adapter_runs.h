#pragma once

#include "ports/port_transfers.h"

#include <QObject>

// One run per adapter on its port: the upload and, when asked, its verification, with the run's
// end reported once. The policies on top decide which ports to serve.
class AdapterRuns : public QObject {
    Q_OBJECT
public:
    AdapterRuns(const QString &imagePath, bool verify, const JournalContext &journal, QObject *parent = nullptr);

    PortTransfers &transfers() { return transfers_; }
    // Starts nothing (false) while the port runs, under this name or another one of its device,
    // or once stopping.
    bool serve(const QString &port);
    // Asks the running transfers to stop, and emits stopped() once none runs.
    void stop();

signals:
    // A fresh upload is about to start.
    void adapterStarted(const QString &port);
    // The run ended, with its last operation and that operation's report. With verification on,
    // only a verified adapter ends with finish code 0.
    void adapterFinished(const QString &port, Operation operation, const TransferReport &report);
    void stopped();

private:
    void onFinished(const QString &port, Operation operation, const TransferReport &report);

    const bool verify_;
    PortTransfers transfers_;
    bool stopping_ = false;
};
