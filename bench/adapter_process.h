#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

// adapter-sim from this program's folder as a process of its own, so that its records do not
// count towards this one's memory. It answers at once on the pseudo-terminal it names first.
class AdapterProcess {
public:
    explicit AdapterProcess(const QStringList &arguments = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/adapter-sim"), arguments);
        if (!process_.waitForReadyRead(int(kStartLimit.count())))
            qFatal("adapter-sim did not start");
        port_ = QString::fromUtf8(process_.readLine().trimmed());
    }
    ~AdapterProcess()
    {
        process_.terminate();
        process_.waitForFinished(int(kEndLimit.count()));
    }

    QString port() const { return port_; }
    // Its trace would fill the pipe over many transfers.
    void dropOutput() { process_.readAll(); }

private:
    static constexpr std::chrono::milliseconds kStartLimit{5000};
    static constexpr std::chrono::milliseconds kEndLimit{3000};

    QProcess process_;
    QString port_;
};
