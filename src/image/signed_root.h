#pragma once

#include "image/trusted_roots.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The vendor's root of trust, version by version: root/N.root.json in the catalogue folder names the root keys
// and threshold that version N+1 must satisfy (as N itself must) and the signing keys that may sign manifests
// and images. The build's own keys are version 0. Its signature file holds one minisign signature per root key
// that signed it, one after another, each for the file name N.root.json.
struct SigningKey {
    QString publicKey;  // a minisign.pub base64 line
    QDateTime expires;  // UTC; invalid when the key does not expire
};

struct Root {
    int version = 0;
    QDateTime expires;  // UTC; invalid for version 0, which never expires
    TrustedRoots rootKeys;
    QList<SigningKey> signingKeys;
};

// The members of N.root.json, read and written below; a signing key is {"id", "public_key", "expires"?}, its
// id the minisign key id in lower-case hex.
namespace root_member {
inline constexpr char kVersion[] = "version";
inline constexpr char kExpires[] = "expires";
inline constexpr char kRootKeys[] = "root_keys";
inline constexpr char kThreshold[] = "threshold";
inline constexpr char kSigningKeys[] = "signing_keys";
inline constexpr char kId[] = "id";
inline constexpr char kPublicKey[] = "public_key";
}  // namespace root_member

struct ParsedRoot {
    Root root;
    QString error;  // empty on success
};

// "N.root.json".
QString rootFileName(int version);

// Version 0: the build's keys. A root of one key with a threshold of one signs manifests and images itself;
// several root keys sign only roots, and the first published root names the signing keys.
Root builtInRoot(const TrustedRoots &trust);

// A version of 1 or more, an expiry, root keys with a threshold between 1 and their number, and signing keys
// whose ids are their own; unknown members are ignored.
ParsedRoot parseRoot(const QByteArray &json);
// The bytes the root keys sign; parseRoot reads them back to the same root.
QByteArray rootJson(const Root &root);

// The signatures of a signature file that holds several, one after another, blank lines between them allowed.
QList<QByteArray> separateSignatures(const QByteArray &signatureFile);

// How many of `keys` have a signature among `signatures` that holds for `json` as N.root.json.
int signingRootKeys(const QByteArray &json, const QList<QByteArray> &signatures, const QStringList &keys,
                    int version);

// The root `json` is when it may follow `previous`: exactly the next version, signed by at least the threshold
// of the previous version's root keys and by the threshold of its own. Its expiry is the caller's to judge.
ParsedRoot followingRoot(const Root &previous, const QByteArray &json, const QByteArray &signatureFile);

// Whether a signing key's own expiry counts: a new manifest or image must be signed by a key not yet expired;
// an image already stored only by one the root still names.
enum class SignerExpiry { Refuses, Ignored };

struct Signer {
    QString publicKey;
    QString error;  // empty when `root` names the key the signature is by
};

// The signing key of `root` that made `signatureFile`, or why there is none.
Signer namedSigner(const Root &root, const QByteArray &signatureFile, const QDateTime &now, SignerExpiry expiry);
