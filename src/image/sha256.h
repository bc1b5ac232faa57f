#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

// Lower-case hex of the bytes' SHA-256: how the manifest lists an image, the journal records one and the
// server tags it.
QByteArray sha256Hex(QByteArrayView bytes);

// The same, for bytes that arrive in pieces, so a large file need not be held whole.
class Sha256 {
public:
    void add(QByteArrayView piece);
    QByteArray hex() const;

private:
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};
