#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

inline const QString kImageFileName = QStringLiteral("upfile.bin");

// An image that cannot be sent: unreadable, not a regular file, empty or too large to announce.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole image of a regular file, read in one go and never past the size a transfer can
// announce; throws ImageError with one line that says what is wrong.
QByteArray readImageFile(const QString &path);

// Puts `bytes` at `path` in one step: written beside it and renamed over it, so that a reader never sees
// half a file. Returns an error text, empty on success; on an error the old file stays as it was.
QString replaceFile(const QString &path, const QByteArray &bytes);
