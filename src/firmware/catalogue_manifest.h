#pragma once

#include "firmware/firmware_failure.h"
#include "image/signed_root.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The vendor's signed statement of one adapter type's catalogue: which firmware exists, in the order the
// firmware box shows it, each with its exact size and SHA-256, which one is current, how many times the
// type has been published (serial) and until when the statement may be believed (expires).
struct ManifestFirmware {
    QString name;
    qint64 size = 0;
    QByteArray sha256;  // 64 lower-case hex digits
};

struct Manifest {
    int type = 0;
    quint64 serial = 0;
    QDateTime expires;  // UTC
    QString current;
    QList<ManifestFirmware> firmware;
    // Every firmware ever published for the type, withdrawn ones included, so that a name never comes
    // back with other bytes; empty in manifests written before it was kept.
    QList<ManifestFirmware> history;

    QStringList names() const;
    const ManifestFirmware *find(const QString &name) const;
};

// The entry of that name in a list of firmware (the list's own, or its history), or null.
const ManifestFirmware *findFirmware(const QList<ManifestFirmware> &entries, const QString &name);

struct ParsedManifest {
    Manifest manifest;
    QString error;  // empty on success
    // Why checkManifest refused it: a refusal kind of FirmwareFailureKind.
    FirmwareFailureKind refusal = FirmwareFailureKind::None;
};

// The members of manifest.json, read and written below.
namespace manifest_member {
inline constexpr char kType[] = "type";
inline constexpr char kSerial[] = "serial";
inline constexpr char kExpires[] = "expires";
inline constexpr char kCurrent[] = "current";
inline constexpr char kFirmware[] = "firmware";
inline constexpr char kHistory[] = "history";
inline constexpr char kName[] = "name";
inline constexpr char kSize[] = "size";
inline constexpr char kSha256[] = "sha256";
}  // namespace manifest_member

// The manifest.json bytes. Unknown members are ignored; a missing or ill-typed member, a firmware name
// listed twice, or a current firmware that is not listed is an error. "history" may be missing (an older
// manifest); when there, it is a list of entries like "firmware"'s, each name once.
ParsedManifest parseManifest(const QByteArray &json);

// The manifest.json bytes the vendor signs: the members in a fixed order, the firmware in the box's order,
// indented for a person reading the folder, "history" after the firmware when there is any. parseManifest
// reads them back to the same manifest.
QByteArray manifestJson(const Manifest &manifest);

// Checks `manifestBytes` against its .minisig by a signing key that `root` names (and, unless `signerExpiry`
// is Ignored, that has not expired: a manifest kept from before a rotation still vouches for what it listed),
// then its type and its expiry against `now`. Rollback is the accepted-serial store's part.
ParsedManifest checkManifest(const QByteArray &manifestBytes, const QByteArray &signatureFile, const Root &root,
                             SignerExpiry signerExpiry, int typeNumber, const QDateTime &now);

// Why `image`, downloaded as `name`, is not what the manifest lists; empty when it is.
QString imageManifestProblem(const Manifest &manifest, const QString &name, const QByteArray &image);
