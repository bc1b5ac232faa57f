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

// Opens without waiting and checks the opened file itself, so a FIFO or a device cannot block the
// open or feed an endless read, and the path cannot be swapped between the check and the read.
void openRegularFile(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        refuse(kCannotRead, path, QStringLiteral("No such file or directory"));
    if (!info.isFile())
        refuse(kNotRegular, path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(kCannotRead, path, file.errorString());
#else
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        refuse(kCannotRead, path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        refuse(kNotRegular, path);
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        refuse(kCannotRead, path, file.errorString());
    }
#endif
}

}  // namespace

QByteArray readImageFile(const QString &path)
{
    QFile file;
    openRegularFile(file, path);
    // One byte past the largest announceable size is enough to tell that the file is too large.
    const QByteArray image = file.read(qint64(kImageLengthLimit));
    if (file.error() != QFileDevice::NoError)
        refuse(kCannotRead, path, file.errorString());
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
