#pragma once

#include "support/test_image.h"

#include <QFile>
#include <QString>

// Writes the tests' deterministic image of `size` bytes to `path` and returns it.
inline QByteArray writeBenchImage(const QString &path, qint64 size)
{
    const QByteArray image = testImage(size);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        qFatal("cannot write the benchmark image %s", qPrintable(path));
    return image;
}
