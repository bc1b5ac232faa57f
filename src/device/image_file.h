#pragma once

#include <QByteArray>
#include <QString>

inline const QString kImageFileName = QStringLiteral("upfile.bin");

// The whole image; throws std::runtime_error when the file cannot be read.
QByteArray readImageFile(const QString &path);
