#pragma once

#include "firmware-server/catalogue_folder.h"
#include "firmware-server/catalogue_routes.h"
#include "support/server_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <httplib.h>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <memory>

// The firmware server on 127.0.0.1 in this process, over a catalogue in a temporary folder.
// Remembers every request's path and query as it arrived. Can hold requests before answering them.
class CatalogueServer {
public:
    // Port 0 takes any free port.
    explicit CatalogueServer(int port = 0)
        : folder_(std::filesystem::path(root_.path().toStdString()))
    {
        serveCatalogue(server_, folder_, log_);
        server_.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
            {
                QMutexLocker lock(&mutex_);
                requests_ << QString::fromStdString(request.method + ' ' + request.target);
            }
            holdIfAsked(request);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        thread_ = std::make_unique<ServerThread>(server_, port);
        forgetRequests();
    }

    ~CatalogueServer() { release(); }

    int port() const { return thread_->port(); }

    // Requests for which `which` holds, asked once as each arrives, wait until released; all of them
    // when no `which` is given.
    void hold(std::function<bool(const httplib::Request &)> which = [](const httplib::Request &) { return true; })
    {
        const std::lock_guard lock(holdMutex_);
        holds_ = std::move(which);
        holding_ = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(holdMutex_);
            holding_ = false;
            ++releases_;
        }
        released_.notify_all();
    }
    // How many requests wait at the hold now.
    int waiting() const
    {
        const std::lock_guard lock(holdMutex_);
        return waiting_;
    }
    QString url() const { return thread_->url(); }

    void addImage(int type, const QString &name, const QByteArray &bytes)
    {
        QDir(root_.path()).mkpath(QString::number(type));
        QFile file(root_.filePath(QStringLiteral("%1/%2.bin").arg(type).arg(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    // Relative to the catalogue's root.
    void putFile(const QString &path, const QByteArray &bytes) const
    {
        QDir(root_.path()).mkpath(QFileInfo(root_.filePath(path)).path());
        QFile file(root_.filePath(path));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    void addSignature(int type, const QString &name, const QByteArray &signature)
    {
        QFile file(root_.filePath(QStringLiteral("%1/%2.bin.minisig").arg(type).arg(name)));
        file.open(QIODevice::WriteOnly);
        file.write(signature);
    }
    void setCurrent(int type, const QString &name)
    {
        QFile file(root_.filePath(QStringLiteral("%1/current").arg(type)));
        file.open(QIODevice::WriteOnly);
        file.write(name.toUtf8() + '\n');
    }

    QStringList requests() const
    {
        QMutexLocker lock(&mutex_);
        return requests_;
    }
    void forgetRequests()
    {
        QMutexLocker lock(&mutex_);
        requests_.clear();
    }

private:
    // Bounded, so a test that forgets to release cannot hang.
    static constexpr std::chrono::seconds kHoldLimit{20};

    void holdIfAsked(const httplib::Request &request)
    {
        if (!holding_)
            return;
        std::unique_lock lock(holdMutex_);
        if (!holding_ || !holds_(request))
            return;
        ++waiting_;
        const int heldIn = releases_.load();
        released_.wait_for(lock, kHoldLimit, [&] { return releases_ != heldIn; });
        --waiting_;
    }

    QTemporaryDir root_;
    CatalogueFolder folder_;
    std::ostringstream log_;
    httplib::Server server_;
    mutable QMutex mutex_;
    QStringList requests_;
    // QWaitCondition would release a QMutex inside Qt, out of ThreadSanitizer's sight.
    mutable std::mutex holdMutex_;
    std::condition_variable released_;
    std::function<bool(const httplib::Request &)> holds_;
    // Atomic besides being changed under holdMutex_: the wait's own unlocking of it inside the C library
    // is not always seen by ThreadSanitizer, which then takes the test's reads for races.
    std::atomic_bool holding_{false};
    std::atomic_int waiting_{0};
    std::atomic_int releases_{0};
    // Last, so the server stops before anything it uses goes away.
    std::unique_ptr<ServerThread> thread_;
};
