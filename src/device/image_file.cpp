/*
 * Loads a whole image into memory, or throws with the path and the system's error text.
 */
#include "image_file.h"

#include <QFile>
#include <stdexcept>

QByteArray readImageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray image = file.readAll();
    // readAll has no failure result of its own; a read that broke off shows only here.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return image;
}
