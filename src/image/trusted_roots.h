#pragma once

#include <QString>
#include <QStringList>

// What a build trusts from the start: its root public keys (minisign.pub base64 lines) and how many of them
// must sign the first root the vendor publishes. Empty in an unkeyed build, which takes images as they come.
// A build with one key and a threshold of one lets that key sign manifests and images itself until a
// published root names other signing keys: a build with only FIRMWARE_PUBLIC_KEY works as it always did.
struct TrustedRoots {
    QStringList keys;
    int threshold = 0;

    bool isEmpty() const { return keys.isEmpty(); }
};

// The build's FIRMWARE_ROOT_KEYS with FIRMWARE_ROOT_THRESHOLD, or its FIRMWARE_PUBLIC_KEY as a root of one.
TrustedRoots builtInRoots();

// `publicKey` as a root of one with a threshold of one; empty for an empty key.
TrustedRoots singleKeyRoots(const QString &publicKey);

// Where this program keeps what it has come to trust: the accepted catalogues and the roots walked to
// (QStandardPaths::AppDataLocation).
QString trustStoreFolder();
