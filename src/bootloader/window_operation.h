#pragma once

#include "device/clock.h"
#include "device/journal.h"
#include "device/prepare_exchange.h"
#include "device/serial_line.h"
#include "image/trusted_roots.h"
#include "ui/background_threads.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <optional>

class DeviceWorker;
class QThread;
class ThreadName;

enum class OperationKind { Update, Verify, Name };

// Why an update or a verification ended before its transfer.
enum class StartFailure { DownloadFailed, ImageMissing };

// The device field sent to the server once a prepare exchange went unanswered.
inline const QString kNoDevice = QStringLiteral("None");
// The finish of an operation whose worker never ran.
constexpr int kNotStarted = -1;

// Everything an operation uses, taken when it starts.
struct OperationInputs {
    OperationKind kind = OperationKind::Update;
    // The port watcher starts its update without the prepare exchange.
    bool prepareFirst = true;
    QString port;
    QString serverUrl;
    TrustedRoots trust;
    int typeNumber = 1;
    QString deviceField;
    QString firmwareName;
    bool downloadDue = true;
    JournalContext journal;
};

// A transfer worker and the thread it lives on.
struct TransferThread {
    DeviceWorker &worker;
    QThread *thread;
};

// Runs one operation at a time: the prepare exchange, the download and the name query on a
// thread of their own, then the transfer on its worker's thread. Its signals arrive on the
// owner's thread in the order of the steps; `finished` comes once the last thread has ended,
// so the port is closed by then.
class WindowOperation : public QObject {
    Q_OBJECT
public:
    WindowOperation(TransferThread upload, TransferThread verify, ThreadName &name, LineFactory makeLine,
                    const Clock &clock, QObject *parent = nullptr);
    // Stops and waits for whatever still runs.
    ~WindowOperation() override;

    // Refused while an operation runs or once stopping.
    bool start(const OperationInputs &inputs);
    bool running() const { return running_; }
    // What the running or last operation took at its start.
    const OperationInputs &inputs() const { return inputs_; }
    // Aborts a running request and every wait at once; no transfer starts afterwards. Does not wait.
    void stop();

signals:
    void prepareSent();
    void prepared(PrepareOutcome outcome);
    // The device step begins: the image is fetched next, or the name is read.
    void announced();
    void imageReady(qint64 bytes);
    void startFailed(StartFailure failure);
    // `code` is the worker's finish code, kNotStarted when none ran; `name` only for a name query.
    void finished(OperationKind kind, int code, const QString &name);

private:
    struct Preparation {
        std::optional<StartFailure> failure;
        qint64 imageBytes = 0;
        QString name;
    };
    // Runs on the preparation thread; reports its steps through queued calls.
    Preparation prepare(const OperationInputs &inputs);
    void afterPreparation(const Preparation &preparation);
    void startTransfer(TransferThread &transfer);
    void handOver(DeviceWorker &worker);
    void finish(int code, const QString &name = {});
    void postToOwner(std::function<void()> call);

    TransferThread upload_;
    TransferThread verify_;
    ThreadName &name_;
    LineFactory makeLine_;
    const Clock &clock_;
    std::atomic_bool stop_{false};
    bool running_ = false;
    OperationInputs inputs_;
    int code_ = kNotStarted;
    BackgroundThreads preparation_;
};
