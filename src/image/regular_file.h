#pragma once

#include <QByteArray>
#include <QString>

// A file that must be a regular one, read without waiting: a FIFO, a device or a directory in its place
// is refused at once, never opened for a read that waits for a writer or never ends.
struct RegularFileRead {
    enum class Failure { None, Missing, NotRegular, Unreadable };
    QByteArray bytes;  // at most the limit asked for
    Failure failure = Failure::None;
    QString reason;  // the system's words, for Missing and Unreadable
};

RegularFileRead readRegularFile(const QString &path, qint64 limit);

// Whether `path` names a regular file or nothing at all (symbolic links followed): for a file that
// another component opens itself, such as a lock file.
bool regularOrAbsent(const QString &path);
