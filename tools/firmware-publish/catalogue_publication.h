#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

constexpr int kDefaultManifestDays = 90;

// An image the vendor names for publication: the file it is read from, and the firmware name it is
// published under.
struct AddedImage {
    QString file;
    QString name;
};

struct Publication {
    QString root;
    int type = 0;
    QString secretKey;  // the minisign secret key file
    QString publicKey;  // the base64 line of its minisign.pub: named by the newest root, if the folder has roots
    QString current;    // empty: the current firmware stays as it was
    int expiresInDays = kDefaultManifestDays;
    QList<AddedImage> added;
};

// Publishes the type folder: the firmware its last manifest listed that is still there, then the images
// `added`, copied in by this program. A new manifest.json (serial one above the last, expiring
// `expiresInDays` after `now`, every name ever published in its history) is signed with the vendor's key by
// the minisign tool together with the added images and any listed image that has no signature yet, and the
// unsigned "current" file is kept in step with it. The tool runs as a child on this program's terminal, so it
// can ask for the key's password (once for all files).
//
// Only what the vendor named is signed: refuses, changing nothing, when the folder holds a .bin or .minisig
// that neither the last manifest lists nor `added` names, when the last manifest's signature does not hold
// with `publicKey`, or in a folder with roots by a signing key the newest root names (its serial and names
// would then be an intruder's), when the newest root does not name `publicKey` or names it as expired, when
// its serial cannot be raised, and when a name once published comes with other bytes. Every new file is
// written in a staging folder inside the type folder and renamed into place, the manifest last, so that a
// server never hands out half a file. Progress goes to standard output; returns the reason for a refusal or a failure, empty on success.
QString publishCatalogue(const Publication &publication, const QDateTime &now);

// The firmware name a file is added under when none is given: its file name without ".bin".
QString defaultFirmwareName(const QString &file);
