#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <chrono>

// One "bytes/total  percent  speed  time left" line per port on standard error, redrawn in place
// while it is a terminal; elsewhere it draws nothing. With a single unnamed row it is the plain
// one-line display of a one-port run.
// The text of one row, without the port: "bytes/total  percent  speed  time left", or the wait for
// switch-on while nothing has been sent and a switch-on limit applies.
QString progressText(qint64 done, qint64 total, std::chrono::milliseconds elapsed, std::chrono::seconds switchOnLimit);

class ProgressBoard {
public:
    explicit ProgressBoard(bool nameRows);
    ~ProgressBoard();

    // With a switch-on limit, a row with nothing sent yet counts down the time left to switch the
    // adapter on.
    void add(const QString &port, qint64 totalBytes, std::chrono::seconds switchOnLimit);
    void update(const QString &port, qint64 bytesDone);
    void remove(const QString &port);
    // Lifts the rows off the screen so that other lines can be printed; redraw() puts them back.
    void clear();
    void redraw();
    // Leaves the rows on the screen as they stand and moves below them.
    void finish();

private:
    struct Row {
        QString port;
        qint64 total;
        std::chrono::seconds switchOnLimit;
        qint64 done = 0;
        QElapsedTimer sinceStart;
    };
    QString text(const Row &row) const;
    Row *find(const QString &port);

    const bool enabled_;
    const bool nameRows_;
    QList<Row> rows_;
    int drawnRows_ = 0;
    QElapsedTimer sinceDrawn_;
};
