#pragma once

#include <QDateTime>
#include <QString>

constexpr int kDefaultManifestDays = 90;

struct Publication {
    QString root;
    int type = 0;
    QString secretKey;  // the minisign secret key file
    QString current;    // empty: the current firmware stays as it was
    int expiresInDays = kDefaultManifestDays;
};

// Publishes the type folder's images as they are now: a new manifest.json (serial one above the last,
// expiring `expiresInDays` after `now`), signed with the vendor's key by the minisign tool together with any
// image that has no signature yet, and the unsigned "current" file kept in step with it. The tool runs as a
// child on this program's terminal, so it can ask for the key's password (once for all files).
//
// Every new file is written in a staging folder inside the type folder and renamed into place, the manifest
// last, so that a server never hands out half a file. Refuses, changing nothing, when an image listed by the
// previous manifest now has other bytes: a published name is never reused. Progress goes to standard output;
// returns the reason for a refusal or a failure, empty on success.
QString publishCatalogue(const Publication &publication, const QDateTime &now);
