#pragma once

#include "port_transfers.h"
#include "progress_board.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>

// What a person or a script sees of the transfers. Human form: trace lines on standard output
// (marked "PORT: " when several ports run) and progress rows on standard error. JSON form: only
// JSON Lines on standard output, one object per event, and the trace lines on standard error.
class TransferOutput : public QObject {
    Q_OBJECT
public:
    enum class Form { Human, Json };
    TransferOutput(Form form, bool severalPorts, QObject *parent = nullptr);

    void follow(PortTransfers &transfers);
    // A line of this program's own, kept apart from the JSON Lines.
    void note(const QString &line);
    // Port, result, seconds, packets and rejected packets of every transfer followed so far.
    void printSummary();

private:
    void onStarted(const QString &port, Operation operation, qint64 totalBytes);
    void onProgress(const QString &port, qint64 bytesDone);
    void onTrace(const QString &port, const QString &line);
    void onFinished(const QString &port, Operation operation, const TransferReport &report);
    void printAside(std::FILE *stream, const QString &line);

    struct Running {
        Operation operation;
        qint64 total;
        QElapsedTimer sinceEvent;
    };

    const Form form_;
    const bool severalPorts_;
    ProgressBoard board_;
    QHash<QString, Running> running_;
    QList<TransferReport> finished_;
};
