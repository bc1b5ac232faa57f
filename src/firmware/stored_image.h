#pragma once

#include "firmware/catalogue_manifest.h"
#include "firmware/firmware_failure.h"
#include "image/trusted_roots.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What a keyed build's download records beside the image it stored (<image>.catalogue): the adapter type
// it was fetched for and the manifest's entry for it, so that the file stays bound to that type. JSON:
// {"type": 1, "name": "…", "size": 65536, "sha256": "<hex>"}.
inline constexpr char kStoredImageRecordSuffix[] = ".catalogue";

QString storedImageRecordPath(const QString &imagePath);
// Returns an error text, empty on success.
QString writeStoredImageRecord(const QString &imagePath, int typeNumber, const ManifestFirmware &entry);

// How an image on disk is to be bound to a type before it is written: the type it is written as (none:
// the one its record names), and a manifest file to check it against (empty: the one last accepted for
// that type; its signature is beside it, ".minisig" appended).
struct StoredImageBinding {
    std::optional<int> typeNumber;
    QString manifestPath;
};

// Why `image`, read from `imagePath`, must not be written into an adapter in a keyed build: no type known
// (TypeUnknown), no signed manifest of that type accepted here (NoKeptCatalogue) or a manifest file that
// cannot be read (CannotRead), or one that does not list these bytes (Withdrawn: another type's image, a
// withdrawn one, or no image at all), or the roots kept here that no longer hold (KeptRootsBroken). The
// manifest is checked as a download checks it: signature, type, expiry against `now`, the newest root kept
// here and the accepted serials. None when the image may go, and always none when `trust` is empty. The
// words name no program's option: the caller adds how to give a type or a manifest.
FirmwareFailure storedImageTypeProblem(const QByteArray &image, const QString &imagePath,
                                       const StoredImageBinding &binding, const TrustedRoots &trust,
                                       const QDateTime &now);
