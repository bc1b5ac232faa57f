#pragma once

#include "flash/progress_board.h"
#include "ports/port_transfers.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json_fwd.hpp>

// What a person or a script sees of the transfers. Human form: trace lines on standard output
// (marked "PORT: " when several ports run) and progress rows on standard error. JSON form: only
// JSON Lines on standard output, one object per event, and the trace lines on standard error.
class TransferOutput : public QObject {
    Q_OBJECT
public:
    enum class Form { Human, Json };
    TransferOutput(Form form, bool severalPorts, QObject *parent = nullptr);

    void follow(PortTransfers &transfers);
    // Every finish then shows the firmware name read back (JSON member "name").
    void showNames() { showsNames_ = true; }
    // A line of this program's own, kept apart from the JSON Lines.
    void note(const QString &line);
    // Records wait on this computer because the database does not take them: a line on standard
    // error, and in JSON form an event too.
    void recordsWaiting(int pending, const QString &problem);
    // Port, result, seconds, packets and rejected packets of every transfer followed so far.
    void printSummary();
    // One line in words per transfer followed so far, on standard error.
    void printResults();

signals:
    // Standard output has been closed by its reader; emitted once.
    void outputClosed();

private:
    void onStarted(const QString &port, Operation operation, qint64 totalBytes);
    void onProgress(const QString &port, qint64 bytesDone);
    void onTrace(const QString &port, const QString &line);
    void onFinished(const QString &port, Operation operation, const TransferReport &report);
    void printAside(std::FILE *stream, const QString &line);
    void printEvent(const nlohmann::ordered_json &event);
    void noticeClosedOutput(std::FILE *stream);

    struct Running {
        Operation operation;
        qint64 total;
    };
    struct Finished {
        Operation operation;
        TransferReport report;
    };

    const Form form_;
    const bool severalPorts_;
    ProgressBoard board_;
    QTimer redraw_;
    QHash<QString, Running> running_;
    QList<Finished> finished_;
    bool outputClosed_ = false;
    bool showsNames_ = false;
};

// `line` as it reaches a terminal or a log: what came from outside in it (a name, a port, a server's or
// the database's words) with its control characters escaped, in UTF-8, with its line end.
QByteArray terminalLine(const QString &line);

// The outcome of one transfer in words, e.g. "wrote 2,104 bytes (263 packets, 0 resent) to COM5 in 3.1 s".
QString resultLine(Operation operation, const TransferReport &report);
