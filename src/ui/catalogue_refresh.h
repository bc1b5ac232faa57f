#pragma once

#include "firmware/firmware_client.h"
#include "ui/background_threads.h"

#include <QObject>
#include <QString>
#include <atomic>

// Loads a type's catalogue off the window's thread. The latest request wins: the reply to an earlier
// one is dropped, so a type picked and then changed never shows the first type's list.
class CatalogueRefresh : public QObject {
    Q_OBJECT
public:
    // `trust` is what a keyed build's catalogue must be signed under. `stop`, set by the owner, ends
    // a running request at once; it outlives this object.
    CatalogueRefresh(QString serverUrl, TrustedRoots trust, const std::atomic_bool *stop, QObject *parent = nullptr);

    void request(int typeNumber);
    // An operation's result owns the status line from now on: a refresh asked for before this
    // still fills the lists, but its reply says it may not report a failure.
    void operationStarted() { requestsBeforeOperation_ = requests_; }
    // Waits for the requests still running; their replies are dropped.
    void waitForAll() { threads_.waitForAll(); }

signals:
    void loaded(int typeNumber, const Catalogue &catalogue, bool mayReportFailure);

private:
    const QString serverUrl_;
    const TrustedRoots trust_;
    const std::atomic_bool *stop_;
    int requests_ = 0;
    int requestsBeforeOperation_ = 0;
    BackgroundThreads threads_;
};
