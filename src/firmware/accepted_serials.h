#pragma once

#include "firmware/firmware_failure.h"
#include "image/minisign_format.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The highest catalogue-manifest serial this program has accepted, per build key and adapter type, with
// the SHA-256 of the manifest that carried it: what keeps a server from rolling the catalogue back, or
// from handing out two different manifests under one serial. The build key is the build's first root key, so
// serials keep rising across a change of signing key; in a build with one key that key is the signer itself.
//
// The file is JSON: {"<key id, hex>": {"<type>": {"serial": 17, "sha256": "<hex>"}}, "roots": {"<key id>": 3}}.
// A missing file means nothing was accepted yet; one that cannot be read or parsed is an error naming it, and is
// never replaced, since starting afresh would let any old manifest in.

// The store in this program's trust store folder.
QString acceptedSerialsPath();

// Takes the manifest when its serial is above the one stored for the key and type (and then stores it), or
// equal to it with the same SHA-256. Returns why it is refused (CatalogueRolledBack), or why the store cannot
// be read, locked or written (AcceptedStoreUnusable); none when accepted. Safe to call from several threads
// and several programs at once (a lock file beside the store is held meanwhile). A store or a lock file that
// is not a regular file (a FIFO) is an error, never opened.
FirmwareFailure acceptManifestSerial(const QString &storePath, const QByteArray &keyIdHex, int typeNumber,
                                     quint64 serial, const QByteArray &manifestSha256Hex);

// Records root version `version` for the build whose first root key has `rootIdHex` when it is above the one
// recorded, after `keep` (which keeps the root's files) succeeds, all under the store's lock: the trusted root
// never goes down. A version recorded already (another fetch took it meanwhile) changes nothing and is no
// error. Returns why the store cannot be read, locked or written, or why `keep` failed (AcceptedStoreUnusable);
// none on success.
FirmwareFailure acceptRootVersion(const QString &storePath, const QByteArray &rootIdHex, int version,
                                  const std::function<QString()> &keep);

struct RecordedRoot {
    int version = 0;  // 0: only the build's own keys
    FirmwareFailure failure;  // AcceptedStoreUnusable, or none
};

RecordedRoot recordedRootVersion(const QString &storePath, const QByteArray &rootIdHex);

// The manifest last accepted for the key and type, kept beside the store with its signature, so that an
// image already on disk can be checked against it later. Kept files are checked again when read back.
struct KeptManifest {
    QByteArray manifest;
    QByteArray signature;
    QString error;  // empty when both were read
};

QString keepAcceptedManifest(const QString &storePath, const QByteArray &keyIdHex, int typeNumber,
                             const QByteArray &manifest, const QByteArray &signature);
KeptManifest keptManifest(const QString &storePath, const QByteArray &keyIdHex, int typeNumber);
