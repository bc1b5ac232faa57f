#include "image/regular_file.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Failure = RegularFileRead::Failure;

RegularFileRead failed(Failure failure, const QString &reason = {})
{
    return {{}, failure, reason};
}

RegularFileRead readOpened(QFile &file, qint64 limit)
{
    RegularFileRead read;
    read.bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError)
        return failed(Failure::Unreadable, file.errorString());
    return read;
}

#ifndef Q_OS_WIN
// Closes the descriptor where it was opened, in this file's own code, so the open and the close pair up
// for whoever watches descriptors (the thread sanitizer does not see closes made inside QtCore).
class Descriptor
{
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor()
    {
        if (value_ >= 0)
            ::close(value_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int value() const { return value_; }

private:
    int value_;
};
#endif

}  // namespace

// Opens without waiting and checks the opened file itself, so a FIFO or a device cannot block the open or
// feed an endless read, and the path cannot be swapped between the check and the read.
RegularFileRead readRegularFile(const QString &path, qint64 limit)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        return failed(Failure::Missing, QStringLiteral("No such file or directory"));
    if (!info.isFile())
        return failed(Failure::NotRegular);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(Failure::Unreadable, file.errorString());
    return readOpened(file, limit);
#else
    const Descriptor descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.value() < 0) {
        const int error = errno;
        return failed(error == ENOENT ? Failure::Missing : Failure::Unreadable,
                      QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat status {};
    if (::fstat(descriptor.value(), &status) != 0 || !S_ISREG(status.st_mode))
        return failed(Failure::NotRegular);
    QFile file;
    if (!file.open(descriptor.value(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return failed(Failure::Unreadable, file.errorString());
    return readOpened(file, limit);
#endif
}

bool regularOrAbsent(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}
