#pragma once

#include "catalogue_folder.h"
#include "catalogue_routes.h"
#include "../firmware/server_thread.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <httplib.h>
#include <sstream>
#include <memory>

// The firmware server on 127.0.0.1 in this process, over a catalogue in a temporary folder.
// Remembers every request's path and query as it arrived.
class CatalogueServer {
public:
    // Port 0 takes any free port.
    explicit CatalogueServer(int port = 0)
        : folder_(std::filesystem::path(root_.path().toStdString()))
    {
        serveCatalogue(server_, folder_, log_);
        server_.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
            QMutexLocker lock(&mutex_);
            requests_ << QString::fromStdString(request.method + ' ' + request.target);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        thread_ = std::make_unique<ServerThread>(server_, port);
        forgetRequests();
    }

    int port() const { return thread_->port(); }
    QString url() const { return thread_->url(); }

    void addImage(int type, const QString &name, const QByteArray &bytes)
    {
        QDir(root_.path()).mkpath(QString::number(type));
        QFile file(root_.filePath(QStringLiteral("%1/%2.bin").arg(type).arg(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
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
    QTemporaryDir root_;
    CatalogueFolder folder_;
    std::ostringstream log_;
    httplib::Server server_;
    mutable QMutex mutex_;
    QStringList requests_;
    // Last, so the server stops before anything it uses goes away.
    std::unique_ptr<ServerThread> thread_;
};
