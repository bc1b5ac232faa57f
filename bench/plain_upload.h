#pragma once

#include "device/thread_upload.h"

#include <QElapsedTimer>
#include <QString>

struct PlainUpload {
    int packets = 0;
    double seconds = 0;
    int finishCode = -1;
};

// One upload by the worker on this thread, with no event loop, no other thread and no trace: the
// transfer alone.
inline PlainUpload plainUpload(const QString &port, const QString &imagePath)
{
    ThreadUpload worker;
    worker.com_port = port;
    worker.imagePath = imagePath;
    worker.traceLine = [](const QString &) {};
    PlainUpload upload;
    QObject::connect(&worker, &ThreadUpload::progressSignal, [&](int accepted) { upload.packets = accepted; });
    QObject::connect(&worker, &ThreadUpload::finishSignal, [&](int code) { upload.finishCode = code; });
    QElapsedTimer clock;
    clock.start();
    worker.run();
    upload.seconds = clock.nsecsElapsed() / 1e9;
    return upload;
}
