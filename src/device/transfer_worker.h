#pragma once

#include "device/device_worker.h"
#include "device/transfer.h"
#include "device/transfer_report.h"
#include "image/trusted_roots.h"

class TransferWorker : public DeviceWorker {
    Q_OBJECT
public:
    explicit TransferWorker(QObject *parent = nullptr);

    QString imagePath;
    // An upload sends only an image signed under these roots (see imageSignatureProblem), set by the owner
    // from what the program's entry point trusts; empty: images are not checked.
    TrustedRoots trust;

signals:
    void progressSignal(int accepted);
    // Emitted just before finishSignal, with what the transfer did.
    void reportSignal(const TransferReport &report);

protected:
    // One whole transfer: the finish code always arrives, errors included, and the port is closed.
    // A transfer that writes firmware sends only a signed image and traces its summary.
    void transfer(const TransferRules &rules, const QString &operation, const QString &errorPrefix,
                  bool writesFirmware);
};
