#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

// One "bytes/total  percent  speed  time left" line per port on standard error, redrawn in place
// while it is a terminal; elsewhere it draws nothing. With a single unnamed row it is the plain
// one-line display of a one-port run.
class ProgressBoard {
public:
    explicit ProgressBoard(bool nameRows);
    ~ProgressBoard();

    void add(const QString &port, qint64 totalBytes);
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
