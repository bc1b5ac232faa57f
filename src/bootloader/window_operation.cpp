#include "bootloader/window_operation.h"

#include "device/protocol.h"
#include "device/thread_name.h"
#include "firmware/firmware_client.h"
#include "firmware/shown_text.h"
#include "firmware/stored_image.h"
#include "image/image_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>

WindowOperation::WindowOperation(TransferThread upload, TransferThread verify, ThreadName &name,
                                 LineFactory makeLine, const Clock &clock, QObject *parent)
    : QObject(parent), upload_(upload), verify_(verify), name_(name), makeLine_(std::move(makeLine)), clock_(clock)
{
    // The finish codes are queued from the workers' threads, and so arrive before the ends of those threads.
    for (DeviceWorker *worker : {&upload_.worker, &verify_.worker, static_cast<DeviceWorker *>(&name_)})
        connect(worker, &DeviceWorker::finishSignal, this, [this](int code) { code_ = code; });
    for (QThread *thread : {upload_.thread, verify_.thread}) {
        connect(thread, &QThread::finished, this, [this] {
            if (running_)
                finish(code_);
        });
    }
}

WindowOperation::~WindowOperation()
{
    // The stop comes first, or the waits below could last as long as a request or a transfer.
    // quit() and wait() return at once for a thread that was never started.
    stop();
    preparation_.waitForAll();
    for (QThread *thread : {upload_.thread, verify_.thread}) {
        thread->quit();
        thread->wait();
    }
}

bool WindowOperation::start(const OperationInputs &inputs)
{
    if (running_ || stop_)
        return false;
    running_ = true;
    inputs_ = inputs;
    // Cleared so that a worker that sends no code cannot pass on the result of the previous
    // operation.
    code_ = kNotStarted;
    if (inputs.kind == OperationKind::Name)
        handOver(name_);
    // Without the prepare step prepare() does not post this signal, so it is emitted here, before
    // start() returns.
    if (!inputs.prepareFirst)
        emit announced();
    preparation_.run([this, inputs] { return prepare(inputs); },
                     [this](const Preparation &preparation) { afterPreparation(preparation); });
    return true;
}

void WindowOperation::stop()
{
    stop_ = true;
    for (DeviceWorker *worker : {&upload_.worker, &verify_.worker, static_cast<DeviceWorker *>(&name_)})
        worker->requestStop();
}

void WindowOperation::postToOwner(std::function<void()> call)
{
    // Queued calls to one object run in the order they were posted, so the owner sees prepareSent
    // before prepared.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

WindowOperation::Preparation WindowOperation::prepare(const OperationInputs &inputs)
{
    Preparation result;
    QString device = inputs.deviceField;
    if (inputs.prepareFirst) {
        const std::unique_ptr<SerialLine> line = makeLine_();
        const PrepareOutcome outcome = prepareExchange(
            *line, clock_, inputs.port, [this] { postToOwner([this] { emit prepareSent(); }); }, &stop_);
        if (stop_)
            return result;
        postToOwner([this, outcome] {
            emit prepared(outcome);
            emit announced();
        });
        if (outcome == PrepareOutcome::NoAnswer)
            device = kNoDevice;
    }
    if (inputs.kind == OperationKind::Name) {
        if (!stop_)
            result.name = name_.name();
        return result;
    }
    if (inputs.downloadDue) {
        RequestLimits limits;
        limits.stop = &stop_;
        const FirmwareFailure failure = downloadImage({inputs.serverUrl, inputs.typeNumber, device,
                                                       inputs.firmwareName, kImageFileName, limits, inputs.trust})
                                            .failure;
        if (failure.failed()) {
            // The window shows its usual failure; the reason goes to the terminal.
            std::fprintf(stderr, "%s\n", shownText(failure.detail).toLocal8Bit().constData());
            result.failure = StartFailure::DownloadFailed;
            return result;
        }
    }
    // An empty file kept from an earlier download is no image either.
    const QFileInfo image(kImageFileName);
    if (!image.isFile() || image.size() == 0) {
        result.failure = StartFailure::ImageMissing;
        return result;
    }
    if (!inputs.downloadDue && !inputs.trust.isEmpty()) {
        // A kept file is written only as the type box's type, when its signed catalogue lists it.
        QFile kept(kImageFileName);
        const QByteArray bytes = kept.open(QIODevice::ReadOnly) ? kept.read(protocol::kImageLengthLimit) : QByteArray();
        const FirmwareFailure problem = storedImageTypeProblem(bytes, kImageFileName, {inputs.typeNumber, {}},
                                                               inputs.trust, QDateTime::currentDateTimeUtc());
        if (problem.failed()) {
            std::fprintf(stderr, "%s\n", shownText(problem.detail).toLocal8Bit().constData());
            result.failure = StartFailure::ImageMissing;
            return result;
        }
    }
    result.imageBytes = std::min<qint64>(image.size(), protocol::kImageLengthLimit);
    return result;
}

void WindowOperation::afterPreparation(const Preparation &preparation)
{
    if (stop_) {
        // An operation stopped this early ends without the finished signal.
        running_ = false;
        return;
    }
    if (inputs_.kind == OperationKind::Name)
        return finish(code_, preparation.name);
    if (preparation.failure) {
        // running_ is still true during this signal, so a start() called from its handler is
        // refused.
        emit startFailed(*preparation.failure);
        return finish(kNotStarted);
    }
    emit imageReady(preparation.imageBytes);
    startTransfer(inputs_.kind == OperationKind::Update ? upload_ : verify_);
}

void WindowOperation::startTransfer(TransferThread &transfer)
{
    handOver(transfer.worker);
    transfer.thread->start();
}

void WindowOperation::handOver(DeviceWorker &worker)
{
    // Read by the worker once its thread runs; none runs now, as one operation runs at a time.
    worker.com_port = inputs_.port;
    worker.journal = inputs_.journal;
}

void WindowOperation::finish(int code, const QString &name)
{
    // Cleared before the signal, so a handler of finished may start the next operation.
    running_ = false;
    emit finished(inputs_.kind, code, name);
}
