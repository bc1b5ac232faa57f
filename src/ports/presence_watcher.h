#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>

// The one follower of the list of ports (the system's and the extra ones it carries): it looks
// every port tick and says which ports arrived and which left; the programs' policies decide what
// an arrival means. Two names of one device count as one port. It also keeps what happened to a
// port during its run, so that every policy judges a port that went away alike.
class PresenceWatcher : public QObject {
    Q_OBJECT
public:
    // How a run ended, as far as its port's presence tells.
    struct RunEnd {
        bool leftDuringRun = false;
        // Went away during a run that failed and is listed again: another adapter, or the same
        // one to be tried afresh.
        bool pluggedBack = false;
    };

    explicit PresenceWatcher(std::function<QStringList()> listPorts, QObject *parent = nullptr);

    // Takes the ports listed now as present, without their arriving, and looks every port tick.
    void start();
    void stop();
    // Compares the list with the previous look; the timer calls it, tests may too.
    void look();
    const QStringList &present() const { return present_; }

    // A run on `port` began, or ended with or without success.
    void runStarted(const QString &port);
    RunEnd runEnded(const QString &port, bool passed);
    bool leftDuringRun(const QString &port) const { return leftDuringRun_.contains(port); }

signals:
    // Listed now and not at the previous look, and not in a run of its own.
    void arrived(const QString &port);
    // Listed again while the run it left is still going: that run's end decides what it holds.
    void returned(const QString &port);
    // Listed at the previous look and no more.
    void left(const QString &port);

private:
    std::function<QStringList()> listPorts_;
    QStringList listed_;
    QStringList present_;
    QSet<QString> inRun_;
    QSet<QString> leftDuringRun_;
    QTimer timer_;
};
