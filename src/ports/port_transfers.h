#pragma once

#include "device/clock.h"
#include "device/journal.h"
#include "device/serial_line.h"
#include "device/transfer_report.h"
#include "image/built_in_key.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

class QThread;
class TransferWorker;

enum class Operation { Upload, Verify };

QString operationName(Operation operation);

// Transfers on several ports at once: every port gets its own worker on its own thread, so a
// port that fails or falls silent never holds up the others. Signals arrive on the owner's thread.
class PortTransfers : public QObject {
    Q_OBJECT
public:
    // Every transfer records itself in `journal`.
    PortTransfers(const QString &imagePath, const JournalContext &journal, QObject *parent = nullptr);
    // Asks every running transfer to stop and waits for its thread.
    ~PortTransfers() override;

    void start(const QString &port, Operation operation);
    bool isRunning(const QString &port) const;
    int running() const { return int(runs_.size()); }
    void stopAll();
    // The key the uploads started from now on check the image's signature against.
    QString publicKey = builtInPublicKey();
    // The line and the clock of the transfers started from now on.
    void useLine(LineFactory makeLine, const Clock &clock)
    {
        makeLine_ = std::move(makeLine);
        clock_ = &clock;
    }

signals:
    void started(const QString &port, Operation operation, qint64 totalBytes);
    // At most ten times a second per port, and only when the port's count has moved.
    void progressed(const QString &port, qint64 bytesDone);
    void traced(const QString &port, const QString &line);
    // The worker's thread has ended: the port is closed and may be opened again.
    void finished(const QString &port, Operation operation, const TransferReport &report);
    // Emitted on a worker's thread; connected to traced() through the event queue.
    void tracedByWorker(const QString &port, const QString &line);

private:
    struct Run {
        TransferWorker *worker;
        QThread *thread;
        TransferReport report;
        qint64 total;
        // Written by the worker's thread on every accepted packet, read by the progress timer.
        std::shared_ptr<std::atomic_int> accepted;
        int acceptedShown;
    };
    void end(const QString &port, Operation operation);
    void showProgress();

    const QString imagePath_;
    const JournalContext journal_;
    LineFactory makeLine_ = makeSystemSerialLine;
    const Clock *clock_ = &systemClock();
    QMap<QString, Run> runs_;
    QTimer progressTimer_;
};
