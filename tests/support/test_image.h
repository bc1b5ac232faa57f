#pragma once

#include <QByteArray>

// Deterministic image bytes; different seeds give different images of the same size.
inline QByteArray testImage(qint64 size, int seed = 0)
{
    QByteArray image(size, Qt::Uninitialized);
    char *bytes = image.data();
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i * 131 + 7 + seed * 13);
    return image;
}
