/*
 * Walks a catalogue folder's chain of root versions and appends the next one. The walk carries the
 * newest root that held into the check of the next version, and publishing starts from its result.
 * A new root is built and parsed back in memory, signed in a staging folder, checked with the
 * walk's own followingRoot call, and only then renamed into the served folder, signatures first.
 * Errors travel as text, where an empty string means success.
 */
#include "firmware-publish/root_publication.h"

#include "firmware-publish/signing_tool.h"
#include "image/catalogue_layout.h"
#include "image/image_file.h"
#include "image/image_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace catalogue_layout;

// Inside the root folder, so that every rename stays on one file system; it holds no N.root.json the server
// would serve.
constexpr char kStagingFolder[] = ".publishing";
constexpr qint64 kRootFileLimit = 1 << 20;

std::optional<QByteArray> fileBytes(const QString &path)
{
    // None means missing, not a regular file or unreadable; an empty file gives empty bytes
    // instead. At most 1 << 20 = 1048576 bytes are read.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(kRootFileLimit);
}

// What the first root is checked against: its own keys, as the build that carries them checks it.
Root selfAnchor(const QByteArray &json)
{
    Root anchor;
    anchor.rootKeys = parseRoot(json).root.rootKeys;
    return anchor;
}

}  // namespace

FolderRoot newestFolderRoot(const QString &catalogueRoot)
{
    const QDir folder(QDir(catalogueRoot).filePath(kRootFolderName));
    FolderRoot newest;
    // Versions must be consecutive: the first number without a readable file ends the walk, so
    // with 1, 2 and 4 present the newest is 2.
    for (int version = 1;; ++version) {
        const QString path = folder.filePath(rootFileName(version));
        const std::optional<QByteArray> json = fileBytes(path);
        if (!json)
            return newest;
        const Root previous = newest.root ? *newest.root : selfAnchor(*json);
        // A missing signature file is passed on as empty bytes, which leaves the verdict to
        // followingRoot.
        ParsedRoot next = followingRoot(previous, *json, fileBytes(signatureFilePath(path)).value_or(QByteArray()));
        if (!next.error.isEmpty()) {
            // `newest.root` keeps the last version that held, so a caller must look at `error`
            // before building on it.
            newest.error =
                QStringLiteral("the published %1 does not hold (%2): clients stop there").arg(path, next.error);
            return newest;
        }
        newest.root = std::move(next.root);
    }
}

QString publishRoot(const RootPublication &publication, const QDateTime &now)
{
    const FolderRoot newest = newestFolderRoot(publication.root);
    if (!newest.error.isEmpty())
        return newest.error;
    if (!newest.root && publication.newRootKeys.isEmpty())
        return QStringLiteral("the first root names the build's root keys: give each with --new-root-key");
    if (publication.signingKeys.isEmpty())
        return QStringLiteral("a root names the keys that sign manifests and images: give one with --signing-key");

    Root next;
    next.version = newest.root ? newest.root->version + 1 : 1;
    next.expires = now.addDays(publication.expiresInDays).toUTC();
    // Dereferencing `newest.root` relies on the check above, which has returned when there is
    // neither a previous root nor new keys.
    next.rootKeys.keys = publication.newRootKeys.isEmpty() ? newest.root->rootKeys.keys : publication.newRootKeys;
    next.rootKeys.threshold = publication.threshold > 0 ? publication.threshold
        : newest.root                                       ? newest.root->rootKeys.threshold
                                                            : 0;
    // Also catches a first root without a threshold, which arrives here as 0, and an inherited
    // threshold that no longer fits: 2 from the previous root with one new key is refused.
    if (next.rootKeys.threshold < 1 || next.rootKeys.threshold > next.rootKeys.keys.size())
        return QStringLiteral("the threshold must be from 1 to the %1 root keys: give it with --threshold")
            .arg(next.rootKeys.keys.size());
    next.signingKeys = publication.signingKeys;
    const QByteArray json = rootJson(next);
    // Reading the text back applies the parser's rules before the signing tool is started for any
    // key.
    const ParsedRoot readBack = parseRoot(json);
    if (!readBack.error.isEmpty())
        return QStringLiteral("cannot write root version %1: %2").arg(next.version).arg(readBack.error);

    const QDir folder(QDir(publication.root).filePath(kRootFolderName));
    QDir staging(folder.filePath(kStagingFolder));
    // Clears what an interrupted run left behind, so that no old signature is taken for a new one.
    staging.removeRecursively();
    if (!staging.mkpath(QStringLiteral(".")))
        return QStringLiteral("cannot make %1").arg(staging.path());
    // Signed under its own file name, so that each signature's file: field names the version.
    const QString staged = staging.filePath(rootFileName(next.version));
    QString error = replaceFile(staged, json);
    QByteArray signatures;
    for (const QString &secretKey : publication.rootSecretKeys) {
        if (error.isEmpty())
            error = signWithTool(secretKey, {staged});
        if (!error.isEmpty())
            break;
        signatures += fileBytes(signatureFilePath(staged)).value_or(QByteArray());
        // Each key's run writes the same signature file, so its bytes are collected and the file
        // removed before the next key signs.
        QFile::remove(signatureFilePath(staged));
    }
    if (error.isEmpty()) {
        // The same check newestFolderRoot makes, so the next run can walk past this version.
        const ParsedRoot checked = followingRoot(newest.root ? *newest.root : selfAnchor(json), json, signatures);
        if (!checked.error.isEmpty())
            error = QStringLiteral("root version %1 is not written: %2").arg(next.version).arg(checked.error);
    }
    const QString signaturesPath = signatureFilePath(folder.filePath(rootFileName(next.version)));
    if (error.isEmpty())
        error = replaceFile(signatureFilePath(staged), signatures);
    if (error.isEmpty())
        error = moveIntoPlace(signatureFilePath(staged), signaturesPath);
    if (error.isEmpty())
        error = moveIntoPlace(staged, folder.filePath(rootFileName(next.version)));
    // Reached on failure as well: after the staging folder is made, errors are carried in `error`
    // instead of returned early.
    staging.removeRecursively();
    if (!error.isEmpty())
        return error;
    say(QStringLiteral("published root version %1: %2 signing keys, %3 of %4 root keys to sign the next")
            .arg(next.version)
            .arg(next.signingKeys.size())
            .arg(next.rootKeys.threshold)
            .arg(next.rootKeys.keys.size()));
    return {};
}
