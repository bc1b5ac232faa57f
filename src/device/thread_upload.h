#pragma once

#include "device/transfer_worker.h"

// Writes the image into the adapter; lives on its own thread, one transfer per start.
class ThreadUpload final : public TransferWorker {
    Q_OBJECT
public:
    using TransferWorker::TransferWorker;

public slots:
    void run();
};
