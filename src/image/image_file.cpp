#include "image/image_file.h"

#include "image/image_size.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void refuse(const QString &text, const QString &path, const QString &detail = {})
{
    throw ImageError((detail.isNull() ? text.arg(path) : text.arg(path, detail)).toStdString());
}

const QString kCannotRead = QStringLiteral("cannot read the image %1: %2");
const QString kNotRegular = QStringLiteral("the image %1 is not a regular file");

QByteArray readOpened(QFile &file, const QString &path, qint64 limit)
{
    const QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError)
        refuse(kCannotRead, path, file.errorString());
    return bytes;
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

// Opens without waiting and checks the opened file itself, so a FIFO or a device cannot block the
// open or feed an endless read, and the path cannot be swapped between the check and the read.
QByteArray readRegularFile(const QString &path, qint64 limit)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        refuse(kCannotRead, path, QStringLiteral("No such file or directory"));
    if (!info.isFile())
        refuse(kNotRegular, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(kCannotRead, path, file.errorString());
    return readOpened(file, path, limit);
#else
    const Descriptor descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.value() < 0)
        refuse(kCannotRead, path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::fstat(descriptor.value(), &status) != 0 || !S_ISREG(status.st_mode))
        refuse(kNotRegular, path);
    QFile file;
    if (!file.open(descriptor.value(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        refuse(kCannotRead, path, file.errorString());
    return readOpened(file, path, limit);
#endif
}

}  // namespace

QByteArray readImageFile(const QString &path)
{
    // One byte past the largest announceable size is enough to tell that the file is too large.
    const QByteArray image = readRegularFile(path, qint64(kImageLengthLimit));
    if (image.isEmpty())
        refuse(QStringLiteral("the image %1 is empty"), path);
    if (image.size() >= qsizetype(kImageLengthLimit))
        refuse(QStringLiteral("the image %1 is 16 MiB or more, too large to announce"), path);
    return image;
}

QString replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}
