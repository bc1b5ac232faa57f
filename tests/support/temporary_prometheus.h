/*
 * Starts the installed program with a configuration written for one target, and stops it when the
 * object is destroyed. Configuration, data and log share one temporary folder; start() has to run
 * before port() and log() give anything useful.
 */
#pragma once

#include "support/free_loopback_port.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// Prometheus from a temporary folder on a free loopback port, scraping `target` every second.
class TemporaryPrometheus {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("prometheus")).isEmpty(); }

    bool start(const QString &target)
    {
        port_ = freeLoopbackPort();
        const QString config = folder_.filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: quelvar\n"
                                  "    static_configs:\n      - targets: ['%1']\n")
                       .arg(target)
                       .toUtf8());
        // Closing flushes the buffered text, so the configuration is complete before the program
        // reads it.
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(folder_.filePath(QStringLiteral("log")));
        process_.start(QStandardPaths::findExecutable(QStringLiteral("prometheus")),
                       {"--config.file=" + config, "--storage.tsdb.path=" + folder_.filePath(QStringLiteral("data")),
                        QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_)});
        // True means the process was launched, not that it answers on its port yet.
        return process_.waitForStarted();
    }

    ~TemporaryPrometheus()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }

    int port() const { return port_; }
    QString log() const
    {
        QFile file(folder_.filePath(QStringLiteral("log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    // Declared before the process, so destroyed after it: the folder is still there while the
    // process is being stopped.
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
};
