/*
 * Walks the chain of trusted roots kept on disk and judges stored images by its last link.
 * keptRoot starts from the build's keys and adds versions one by one, checking each against the
 * one before; keepRoot writes a further one. storedImageSignerProblem joins the two halves of the
 * check: the newest root picks the key, and checkImageSignature verifies with it.
 */
#include "image/kept_roots.h"

#include "image/image_file.h"
#include "image/image_signature.h"
#include "image/minisign_format.h"
#include "image/regular_file.h"

#include <QDateTime>
#include <QDir>

#include <optional>

namespace {

constexpr char kFolder[] = "trusted-roots";
// Far beyond a real root of a few keys.
constexpr qint64 kRootSizeLimit = 1 << 20;

QString keptFolder(const TrustedRoots &trust)
{
    // first() needs at least one key, so an empty trust must be ruled out beforehand, as keptRoot
    // does.
    const QString id = QString::fromLatin1(keyIdHex(trust.keys.first()));
    return QDir(trustStoreFolder()).filePath(QLatin1String(kFolder) + '/' + id);
}

// The bytes of a regular file, or nothing when it is missing, not one or unreadable.
std::optional<QByteArray> keptBytes(const QString &path, qint64 limit)
{
    RegularFileRead read = readRegularFile(path, limit);
    if (read.failure != RegularFileRead::Failure::None)
        return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace

CurrentRoot keptRoot(const TrustedRoots &trust)
{
    CurrentRoot current{builtInRoot(trust), {}};
    if (trust.isEmpty())
        return current;
    const QDir folder(keptFolder(trust));
    for (;;) {
        const QString path = folder.filePath(rootFileName(current.root.version + 1));
        const std::optional<QByteArray> json = keptBytes(path, kRootSizeLimit);
        // The first version without a readable file ends the walk: with 1 and 2 kept and 3 absent,
        // the result is version 2, even if a 4 lies there.
        if (!json)
            return current;
        // Missing signatures are passed on as none, which cannot meet a threshold of 1 or more, so
        // a root without them is an error and not the end of the chain.
        const std::optional<QByteArray> signatures = keptBytes(signatureFilePath(path), kRootSizeLimit);
        ParsedRoot next = followingRoot(current.root, *json, signatures.value_or(QByteArray()));
        if (!next.error.isEmpty()) {
            current.error = QStringLiteral("the kept root %1 no longer holds (%2): remove the folder %3 by hand to "
                                           "walk the chain from the server again")
                                .arg(QDir::toNativeSeparators(path), next.error,
                                     QDir::toNativeSeparators(folder.path()));
            return current;
        }
        current.root = std::move(next.root);
    }
}

QString keepRoot(const TrustedRoots &trust, int version, const QByteArray &json, const QByteArray &signatureFile)
{
    const QDir folder(keptFolder(trust));
    folder.mkpath(QStringLiteral("."));
    const QString path = folder.filePath(rootFileName(version));
    // The signatures first: a root whose file then cannot be written is simply not kept.
    QString error = replaceFile(signatureFilePath(path), signatureFile);
    if (error.isEmpty())
        error = replaceFile(path, json);
    return error;
}

QString storedImageSignerProblem(const QByteArray &image, const QByteArray &signatureFile, const TrustedRoots &trust)
{
    const CurrentRoot current = keptRoot(trust);
    if (!current.error.isEmpty())
        return current.error;
    // Expiry is ignored here, so a stored image can still be sent after its signing key has
    // expired; a key that the root no longer names is refused.
    const Signer signer =
        namedSigner(current.root, signatureFile, QDateTime::currentDateTimeUtc(), SignerExpiry::Ignored);
    if (!signer.error.isEmpty())
        return signer.error;
    return checkImageSignature(image, signatureFile, signer.publicKey).error;
}
