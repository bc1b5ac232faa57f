#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// "bytes/total  percent  speed  time left" on standard error, redrawn in place while it is a terminal.
class ProgressLine {
public:
    explicit ProgressLine(qint64 totalBytes);
    void show(qint64 bytesDone);
    void finish();

private:
    const qint64 total_;
    const bool enabled_;
    QElapsedTimer sinceStart_;
    qint64 lastDrawnMs_ = -1;
};
