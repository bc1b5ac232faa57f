#pragma once

#include "trust_settings.h"

#include <QByteArray>
#include <QString>

// A signature file is four short lines; anything much longer is not one.
constexpr qint64 kSignatureFileLimit = 4096;

struct SignatureCheck {
    QString trustedComment;  // of an accepted signature
    QString error;           // empty when the image is accepted
};

// Accepts `image` only when `signatureFile` is a minisign signature by `publicKey` (a minisign.pub base64
// line) of exactly these bytes, with its trusted comment signed as well. When `firmwareName` is given and
// the trusted comment has a file: field, that field must read the firmware name plus ".bin", so that a
// genuine image of one firmware cannot stand in for another.
SignatureCheck checkImageSignature(const QByteArray &image, const QByteArray &signatureFile,
                                   const QString &publicKey, const QString &firmwareName = {});

// Where the signature of the image at `imagePath` is kept: beside it, ".minisig" appended.
QString signatureFilePath(const QString &imagePath);

// Why `image`, read from `imagePath`, must not be sent: no signature file beside it, or one that does not
// sign these bytes. Empty when the image may go, and always empty when `publicKey` is empty.
QString imageSignatureProblem(const QByteArray &image, const QString &imagePath,
                              const QString &publicKey = builtInPublicKey());
