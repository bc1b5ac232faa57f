#pragma once

#include "image/signed_root.h"
#include "image/trusted_roots.h"

#include <QByteArray>
#include <QString>

// The roots this program has walked to, each kept with its signatures in its trust store
// (trusted-roots/<id of the build's first root key>/N.root.json and .minisig), so that an image about to be
// sent is judged by the newest root even when no server is at hand. The kept files are checked again, the
// whole chain from the build's keys, whenever they are read.
struct CurrentRoot {
    Root root;
    QString error;  // empty when the kept chain holds
};

// The highest root the kept files lead to from the build's keys; version 0 when none is kept.
CurrentRoot keptRoot(const TrustedRoots &trust);

// Keeps a root that followed the highest kept one. Returns an error text, empty on success.
QString keepRoot(const TrustedRoots &trust, int version, const QByteArray &json, const QByteArray &signatureFile);

// Why `image`'s signature file `signatureFile` must not let it be sent: the kept root does not name its key
// (revoked after a leak), or the signature does not hold. Empty when it may go.
QString storedImageSignerProblem(const QByteArray &image, const QByteArray &signatureFile, const TrustedRoots &trust);
