#pragma once

#include "device/clock.h"
#include "device/journal.h"
#include "device/serial_line.h"
#include "device/transfer_report.h"
#include "image/trusted_roots.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

class QThread;
class ThreadName;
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

    // Starts nothing while the port, under this name or another one of the same device, runs.
    // `endsUnit` false: another operation follows on the unit, so its name is not read yet.
    void start(const QString &port, Operation operation, bool endsUnit = true);
    bool isRunning(const QString &port) const;
    int running() const { return int(runs_.size()); }
    void stopAll();
    // The key an upload's image must be signed with; empty: images are not checked.
    void setTrustedKey(const TrustedRoots &trust) { trust_ = trust; }
    // After an operation that ends a unit passes, its firmware name is read on the same thread and
    // goes into the report; a unit that does not name its firmware stays passed with an empty name.
    void setReadName(bool readName) { readName_ = readName; }
    // The label journalled with the port's transfers from now on; empty: none.
    void setLabel(const QString &port, const QString &label);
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
    // Written on the worker's thread before it ends, read on this one after its end.
    struct NameReadBack {
        // Stored last on the worker's thread and loaded here before the results are read or the worker
        // deleted, so the hand-over does not rest on QThread's own (futex) ordering alone.
        std::atomic_bool ended{false};
        bool asked = false;
        QString name;
        FinishReason reason = FinishReason::NoAnswer;
    };
    struct Run {
        TransferWorker *worker;
        // Null unless the name is read after the transfer.
        ThreadName *nameQuery;
        std::shared_ptr<NameReadBack> readBack;
        QThread *thread;
        TransferReport report;
        qint64 total;
        // Written by the worker's thread on every accepted packet, read by the progress timer.
        std::shared_ptr<std::atomic_int> accepted;
        int acceptedShown;
        QString identity;
    };
    void end(const QString &port, Operation operation);
    void showProgress();

    const QString imagePath_;
    const JournalContext journal_;
    TrustedRoots trust_;
    bool readName_ = false;
    LineFactory makeLine_ = makeSystemSerialLine;
    const Clock *clock_ = &systemClock();
    QMap<QString, Run> runs_;
    QMap<QString, QString> labels_;
    QTimer progressTimer_;
};
