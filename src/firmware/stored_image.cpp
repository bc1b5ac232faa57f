/*
 * Decides whether an image on disk is one that the signed manifest of its type lists, without
 * asking a server. The type comes from the caller or from the small JSON record that
 * writeStoredImageRecord leaves beside an image; the manifest comes from the caller's file or from
 * the store of accepted ones. storedImageTypeProblem then checks the manifest against the trusted
 * root, checks its serial against the record, and at last looks for the image's size and SHA-256.
 * The first step that fails decides the answer.
 */
#include "firmware/stored_image.h"

#include "firmware/accepted_serials.h"
#include "firmware/root_chain.h"
#include "image/image_file.h"
#include "image/image_signature.h"
#include "image/regular_file.h"
#include "image/sha256.h"

#include <nlohmann/json.hpp>

#include <QDir>

namespace {

using Json = nlohmann::ordered_json;

// A record is four short members; anything bigger is not one.
constexpr qint64 kRecordSizeLimit = 64 * 1024;
// Applies to a manifest file named by the caller.
constexpr qint64 kManifestSizeLimit = 1 << 20;

// The type the record beside the image names, or why there is none.
std::optional<int> recordedType(const QString &imagePath, FirmwareFailure &failure)
{
    const QString path = storedImageRecordPath(imagePath);
    const RegularFileRead read = readRegularFile(path, kRecordSizeLimit);
    if (read.failure != RegularFileRead::Failure::None) {
        failure = {FirmwareFailureKind::TypeUnknown,
                   QStringLiteral("the adapter type of %1 is not known (no %2 from a download beside it)")
                       .arg(QDir::toNativeSeparators(imagePath), QDir::toNativeSeparators(path))};
        return std::nullopt;
    }
    // With exceptions switched off, text that is not JSON gives a discarded value, which fails the
    // is_object() test below.
    const Json record = Json::parse(read.bytes.constBegin(), read.bytes.constEnd(), nullptr, false);
    // The order matters: operator[] on a const object requires the member to exist, so contains()
    // has to come first.
    if (!record.is_object() || !record.contains(manifest_member::kType) || !record[manifest_member::kType].is_number_integer()) {
        failure = {FirmwareFailureKind::TypeUnknown,
                   QStringLiteral("%1 does not name an adapter type").arg(QDir::toNativeSeparators(path))};
        return std::nullopt;
    }
    return record[manifest_member::kType].get<int>();
}

// An empty result can also be an empty file, so the caller must look at `failure`, which is
// written just when reading fails.
QByteArray fileBytes(const QString &path, qint64 limit, FirmwareFailure &failure)
{
    RegularFileRead read = readRegularFile(path, limit);
    switch (read.failure) {
    case RegularFileRead::Failure::None:
        return std::move(read.bytes);
    case RegularFileRead::Failure::Missing:
        failure = {FirmwareFailureKind::CannotRead,
                   QStringLiteral("cannot read %1: no such file").arg(QDir::toNativeSeparators(path))};
        break;
    case RegularFileRead::Failure::NotRegular:
        failure = {FirmwareFailureKind::CannotRead,
                   QStringLiteral("cannot read %1: it is not a regular file").arg(QDir::toNativeSeparators(path))};
        break;
    case RegularFileRead::Failure::Unreadable:
        failure = {FirmwareFailureKind::CannotRead,
                   QStringLiteral("cannot read %1: %2").arg(QDir::toNativeSeparators(path), read.reason)};
        break;
    }
    return {};
}

}  // namespace

QString storedImageRecordPath(const QString &imagePath)
{
    return imagePath + QLatin1String(kStoredImageRecordSuffix);
}

QString writeStoredImageRecord(const QString &imagePath, int typeNumber, const ManifestFirmware &entry)
{
    // Of these members recordedType reads back the type alone. Size and hash are compared with the
    // signed manifest instead, so editing them here does not make an image acceptable.
    const Json record = {{manifest_member::kType, typeNumber},
                         {manifest_member::kName, entry.name.toStdString()},
                         {manifest_member::kSize, entry.size},
                         {manifest_member::kSha256, entry.sha256.toStdString()}};
    return replaceFile(storedImageRecordPath(imagePath), QByteArray::fromStdString(record.dump(2) + '\n'));
}

FirmwareFailure storedImageTypeProblem(const QByteArray &image, const QString &imagePath,
                                       const StoredImageBinding &binding, const TrustedRoots &trust,
                                       const QDateTime &now)
{
    // Without keys there is nothing to check against, so every image passes. The return also keeps
    // keys.first() below from being called on an empty list.
    if (trust.isEmpty())
        return {};
    FirmwareFailure failure;
    // A type given by the caller wins, and the record is then not read at all. `failure` is set
    // just when no type results, so it is still clear for the file reads below.
    const std::optional<int> type = binding.typeNumber ? binding.typeNumber : recordedType(imagePath, failure);
    if (!type)
        return failure;
    const QByteArray keyId = keyIdHex(trust.keys.first());
    QByteArray manifest;
    QByteArray signature;
    if (binding.manifestPath.isEmpty()) {
        const KeptManifest kept = keptManifest(acceptedSerialsPath(), keyId, *type);
        if (!kept.error.isEmpty())
            return {FirmwareFailureKind::NoKeptCatalogue,
                    QStringLiteral("%1: fetch the catalogue of type %2 first").arg(kept.error).arg(*type)};
        manifest = kept.manifest;
        signature = kept.signature;
    } else {
        manifest = fileBytes(binding.manifestPath, kManifestSizeLimit, failure);
        // The signature is read after the manifest has been, so that the first failure is not
        // overwritten.
        if (!failure.failed())
            signature = fileBytes(signatureFilePath(binding.manifestPath), kSignatureFileLimit, failure);
        if (failure.failed())
            return failure;
    }
    const WalkedRoot root = trustedRoot(trust);
    if (root.failure.failed())
        return root.failure;
    // Signer expiry is ignored for a manifest from the store, which was accepted earlier, but
    // refuses one that the caller names. The signature and the type are checked in both cases.
    const ParsedManifest checked = checkManifest(manifest, signature, root.root,
                                                 binding.manifestPath.isEmpty() ? SignerExpiry::Ignored
                                                                                : SignerExpiry::Refuses,
                                                 *type, now);
    if (!checked.error.isEmpty())
        return {checked.refusal, checked.error};
    // Comes after the signature check, so a manifest that does not hold cannot affect the recorded
    // serial. The hash of the manifest's bytes lets other contents under the same serial be told
    // apart.
    failure = acceptManifestSerial(acceptedSerialsPath(), keyId, *type, checked.manifest.serial, sha256Hex(manifest));
    if (failure.failed())
        return failure;
    const QByteArray sha256 = sha256Hex(image);
    for (const ManifestFirmware &entry : checked.manifest.firmware) {
        // The entry's name is not compared, so a renamed image still passes, while a single
        // changed byte gives another hash and ends in Withdrawn.
        if (entry.size == image.size() && entry.sha256 == sha256)
            return {};
    }
    return {FirmwareFailureKind::Withdrawn,
            QStringLiteral("%1 is not an image the signed catalogue manifest of type %2 (serial %3) lists with its "
                           "size and SHA-256: another type's image, a withdrawn one, or no image at all")
                .arg(QDir::toNativeSeparators(imagePath))
                .arg(*type)
                .arg(checked.manifest.serial)};
}
