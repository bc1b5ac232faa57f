#pragma once

#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// What one call writes to standard output or standard error, taken from the file descriptor so that any
// way of printing is caught.
class CapturedOutput {
public:
    explicit CapturedOutput(FILE *stream) : stream_(stream), fd_(fileno(stream))
    {
        file_.open();
        std::fflush(stream_);
        saved_ = dup(fd_);
        dup2(file_.handle(), fd_);
    }
    QString text()
    {
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    QTemporaryFile file_;
    FILE *stream_;
    int fd_;
    int saved_ = -1;
};
