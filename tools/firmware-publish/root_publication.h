#pragma once

#include "image/signed_root.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

constexpr int kDefaultRootDays = 365;

// The newest root of a catalogue folder, DIR/root/1.root.json upward, each version checked against the one
// before it and the first against its own keys and threshold; none when the folder has no roots (a build with
// one key then signs everything itself).
struct FolderRoot {
    std::optional<Root> root;
    QString error;  // empty when the chain holds
};

FolderRoot newestFolderRoot(const QString &catalogueRoot);

// The next root version to write into a catalogue folder.
struct RootPublication {
    QString root;                // the catalogue folder
    QStringList rootSecretKeys;  // minisign secret key files, each signing the new root
    QList<SigningKey> signingKeys;
    QStringList newRootKeys;  // minisign.pub base64 lines; empty: the previous root's
    int threshold = 0;        // 0: the previous root's
    int expiresInDays = kDefaultRootDays;
};

// Writes DIR/root/N.root.json for the version after the newest, expiring `expiresInDays` after `now`, with one
// signature of each secret key in its .minisig (written first, so that a client never finds the root without
// them). The first root must name its root keys and threshold: the build's. Refuses, writing nothing, a root
// that the previous version's threshold of root keys or its own threshold does not sign, one without signing
// keys, and a folder whose chain does not hold. Returns why, empty on success.
QString publishRoot(const RootPublication &publication, const QDateTime &now);
