/*
 * Hashes bytes to hex text through QCryptographicHash, in one call or piece by piece.
 */
#include "image/sha256.h"

QByteArray sha256Hex(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void Sha256::add(QByteArrayView piece)
{
    hash_.addData(piece);
}

QByteArray Sha256::hex() const
{
    return hash_.result().toHex();
}
