#pragma once

#include "device/transfer_worker.h"

// Lets the adapter compare its firmware with the image, packet by packet.
class ThreadVerif final : public TransferWorker {
    Q_OBJECT
public:
    using TransferWorker::TransferWorker;

public slots:
    void verif();
};
