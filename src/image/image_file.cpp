/*
 * Reads a whole firmware image into memory, and replaces a file's contents. The two report failure
 * differently: reading throws ImageError with the message, while replaceFile() returns the
 * message, empty on success.
 */
#include "image/image_file.h"

#include "image/image_size.h"
#include "image/regular_file.h"

#include <QSaveFile>

namespace {

[[noreturn]] void refuse(const QString &text, const QString &path, const QString &detail = {})
{
    // A null detail, the default, selects the text with one placeholder. With a detail both are
    // filled in one pass, so a "%2" in the path stays as it is.
    throw ImageError((detail.isNull() ? text.arg(path) : text.arg(path, detail)).toStdString());
}

const QString kCannotRead = QStringLiteral("cannot read the image %1: %2");
const QString kNotRegular = QStringLiteral("the image %1 is not a regular file");

QByteArray readRegular(const QString &path, qint64 limit)
{
    RegularFileRead read = readRegularFile(path, limit);
    switch (read.failure) {
    case RegularFileRead::Failure::None:
        break;
    case RegularFileRead::Failure::NotRegular:
        // refuse() never returns, so this case does not run into the next.
        refuse(kNotRegular, path);
    case RegularFileRead::Failure::Missing:
    case RegularFileRead::Failure::Unreadable:
        refuse(kCannotRead, path, read.reason);
    }
    return std::move(read.bytes);
}

}  // namespace

QByteArray readImageFile(const QString &path)
{
    // One byte past the largest announceable size is enough to tell that the file is too large.
    const QByteArray image = readRegular(path, qint64(kImageLengthLimit));
    if (image.isEmpty())
        refuse(QStringLiteral("the image %1 is empty"), path);
    if (image.size() >= qsizetype(kImageLengthLimit))
        refuse(QStringLiteral("the image %1 is 16 MiB or more, too large to announce"), path);
    return image;
}

QString replaceFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so after a
    // failed or short write the old file is left as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}
