#pragma once

#include "firmware-server/catalogue_folder.h"
#include "firmware-server/catalogue_routes.h"
#include "firmware-server/guarded_server.h"
#include "support/server_thread.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <httplib.h>

#include <memory>
#include <sstream>

// The firmware server's request handling, running in this process over a catalogue in a temporary folder.
class ServedCatalogue {
public:
    explicit ServedCatalogue(const ServerLimits &limits = {})
        : server_(limits)
    {
        QDir(dir_.path()).mkpath(QStringLiteral("catalogue"));
        serveCatalogue(server_, CatalogueFolder(root().toStdString()), log_);
        thread_ = std::make_unique<ServerThread>(server_);
    }

    QString root() const { return dir_.filePath(QStringLiteral("catalogue")); }
    QString url() const { return thread_->url(); }

    // Relative to the catalogue's root.
    void putFile(const QString &path, const QByteArray &bytes) const
    {
        const QString fullPath = root() + '/' + path;
        QDir().mkpath(QFileInfo(fullPath).path());
        QFile file(fullPath);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // Ends the server, so that every request it has answered is in the log.
    QStringList logLines()
    {
        thread_->stop();
        return QString::fromStdString(log_.str()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    std::ostringstream log_;
    GuardedServer server_;
    std::unique_ptr<ServerThread> thread_;
};
