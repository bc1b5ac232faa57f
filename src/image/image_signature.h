#pragma once

#include "image/trusted_roots.h"

#include <QByteArray>
#include <QString>

// A signature file is four lines, the trusted comment as long as its signer made it; anything much longer
// is not one.
constexpr qint64 kSignatureFileLimit = 64 * 1024;

struct SignatureCheck {
    QString trustedComment;  // of an accepted signature
    QString error;           // empty when the image is accepted
};

// Accepts `signedBytes` only when `signatureFile` is a minisign signature by `publicKey` (a minisign.pub
// base64 line) of exactly these bytes, with its trusted comment signed as well and holding exactly one file:
// field (fields are tab-separated, as minisign writes them), reading `signedFile`: the bytes were signed as
// that file, not as another one that happens to be signed by the same key. `signedWhat` names the bytes in
// the error, e.g. "the manifest".
SignatureCheck checkSignature(const QByteArray &signedBytes, const QByteArray &signatureFile,
                              const QString &publicKey, const QString &signedWhat, const QString &signedFile);

// The same for an image: the one file: field must read the firmware name plus ".bin" when `firmwareName` is
// given, so that a genuine image of one firmware cannot stand in for another. Without it (an image already
// stored, whose firmware is not known) it must still name some ".bin" file, so that no other signed file (a
// catalogue's manifest.json) passes for an image.
SignatureCheck checkImageSignature(const QByteArray &image, const QByteArray &signatureFile,
                                   const QString &publicKey, const QString &firmwareName = {});

// Where the signature of the image at `imagePath` is kept: beside it, ".minisig" appended.
QString signatureFilePath(const QString &imagePath);

// Why `image`, read from `imagePath`, must not be sent: no signature file beside it, one that does not sign
// these bytes, or one by a key that the newest root this program trusts no longer names. Empty when the image
// may go, and always empty when `trust` is empty.
QString imageSignatureProblem(const QByteArray &image, const QString &imagePath, const TrustedRoots &trust);
