/*
 * Publishes one adapter type's folder in a fixed sequence: check, build, stage, sign, move.
 * publishCatalogue first learns from the newest root which keys count, then reads the last signed
 * manifest, which supplies the serial, the listed firmware and the history of names. Image bytes
 * are read into memory, and that copy is compared with the history, hashed into the new manifest
 * and staged for signing. Helpers report a failure through an error string that is empty on
 * success, so a caller has to look at it before using a result.
 */
#include "firmware-publish/catalogue_publication.h"

#include "firmware-publish/root_publication.h"
#include "firmware-publish/signing_tool.h"
#include "firmware/adapter_types.h"
#include "firmware/catalogue_manifest.h"
#include "image/catalogue_layout.h"
#include "image/image_file.h"
#include "image/image_signature.h"
#include "image/minisign_format.h"
#include "image/sha256.h"
#include "image/utc_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

using namespace catalogue_layout;

// Inside the type folder, so that every rename stays on one file system; its files are not .bin images.
constexpr char kStagingFolder[] = ".publishing";

// `added` decides two later steps: stageAndSign signs an added image even when the folder holds a
// signature file of that name, and moveStagedIntoPlace moves the image itself only when it is set.
struct Image {
    QString name;
    QByteArray bytes;
    bool added = false;  // copied in by this publication
};

// Sets `error` when the file cannot be opened and does not clear it otherwise, so a caller that
// tests `error` afterwards must pass it in empty. An empty result alone does not mean failure, as
// an empty file gives one too.
QByteArray fileBytes(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

QString imageFile(const QString &name)
{
    return name + QLatin1String(kImageSuffix);
}

QString signatureFile(const QString &name)
{
    return signatureFilePath(imageFile(name));
}

// The last manifest, once its signature holds: an intruder on the server's disk must not choose the next
// serial (one at the top of the range would wrap) nor the names it carries on.
// With roots published, the last manifest may be by an earlier signing key that the newest root still names.
std::optional<Manifest> previousManifest(const QDir &folder, const Publication &publication,
                                         const std::optional<Root> &root, const QDateTime &now, QString &error)
{
    const QString path = folder.filePath(kManifestFileName);
    // A folder without a manifest is a first publication and no failure: the empty Manifest lists
    // no firmware, and there is no signature to check.
    if (!QFile::exists(path))
        return Manifest{};
    const QByteArray bytes = fileBytes(path, error);
    if (!error.isEmpty())
        return std::nullopt;
    QFile signature(signatureFilePath(path));
    const QByteArray signatureBytes = signature.open(QIODevice::ReadOnly) ? signature.read(kSignatureFileLimit) : "";
    // Expiry is ignored for the old manifest: a key that has expired since still vouches for what
    // it signed, so the serial can go on from there. The key for the new manifest is held to the
    // stricter rule in unnamedKeyProblem. Without roots, the key given for this publication is the
    // one that must have signed the last manifest too.
    const Signer signer = root ? namedSigner(*root, signatureBytes, now, SignerExpiry::Ignored)
                               : Signer{publication.publicKey, {}};
    const QString rejection = !signer.error.isEmpty()
        ? signer.error
        : checkSignature(bytes, signatureBytes, signer.publicKey, QStringLiteral("the manifest"),
                         QLatin1String(kManifestFileName))
              .error;
    if (!rejection.isEmpty()) {
        error = QStringLiteral("the published %1 fails its signature check (%2); it is what the next serial "
                               "counts from: put back the manifest last published, with its signature")
                    .arg(path, rejection);
        return std::nullopt;
    }
    // Parsing waits until the signature holds, so the parser and the checks below see only bytes
    // that an accepted key signed.
    const ParsedManifest parsed = parseManifest(bytes);
    if (!parsed.error.isEmpty()) {
        error = QStringLiteral("the published %1 cannot be read (%2); it is what the next serial counts from")
                    .arg(path, parsed.error);
        return std::nullopt;
    }
    // The signature does not tie a manifest to its folder: one properly signed for type 2 but
    // copied into folder 3 gets this far, and its type number is what gives it away.
    if (parsed.manifest.type != publication.type) {
        error = QStringLiteral("the published %1 is for adapter type %2").arg(path).arg(parsed.manifest.type);
        return std::nullopt;
    }
    // publishCatalogue adds 1 to this serial. At 18446744073709551615 the unsigned sum would wrap
    // to 0.
    if (parsed.manifest.serial == std::numeric_limits<quint64>::max()) {
        error = QStringLiteral("the published %1 has serial %2, the top of its range: a higher one cannot be "
                               "written, and clients refuse a lower one")
                    .arg(path)
                    .arg(parsed.manifest.serial);
        return std::nullopt;
    }
    return parsed.manifest;
}

// Why the newest root does not let `publicKey` sign: it names it not, or as expired.
QString unnamedKeyProblem(const Root &root, const QString &publicKey, const QDateTime &now)
{
    // Keys are matched by key id, and the first entry with the same id settles the answer. An
    // entry without a valid expiry does not expire; one that expires at 12:00:00 is already
    // refused at exactly 12:00:00.
    for (const SigningKey &key : root.signingKeys) {
        if (keyIdHex(key.publicKey) != keyIdHex(publicKey))
            continue;
        if (key.expires.isValid() && now >= key.expires)
            return QStringLiteral("the signing key expired at %1 (root version %2): sign with a key the newest root "
                                  "names")
                .arg(utcText(key.expires))
                .arg(root.version);
        return {};
    }
    return QStringLiteral("the newest root, version %1, does not name this key as a signing key: sign with one it "
                          "names, or publish a root that names it")
        .arg(root.version);
}

// Every name published before, with its bytes' size and SHA-256: the history, or for a manifest written
// before it was kept, its firmware.
QList<ManifestFirmware> everPublished(const Manifest &previous)
{
    // The history keeps its order, and listed firmware is appended only where its name is missing:
    // history 1.0 with firmware 1.0 and 1.1 gives 1.0, 1.1.
    QList<ManifestFirmware> history = previous.history;
    for (const ManifestFirmware &entry : previous.firmware) {
        if (!findFirmware(history, entry.name))
            history << entry;
    }
    return history;
}

// Empty when the name is new or comes with the bytes it had before, so publishing the same image
// again is allowed. A differing size settles the matter before the hash is computed.
QString reusedNameProblem(const QList<ManifestFirmware> &history, const QString &name, const QByteArray &bytes)
{
    const ManifestFirmware *before = findFirmware(history, name);
    if (before && (before->size != bytes.size() || before->sha256 != sha256Hex(bytes)))
        return QStringLiteral("%1 has other bytes than when it was published; a published name stays with its "
                              "image, even once withdrawn: publish it under a new name")
            .arg(imageFile(name));
    return {};
}

// The .bin and .minisig files of the folder that neither the last manifest lists nor this publication adds.
QString unpublishedFilesProblem(const QDir &folder, const Manifest &previous, const QList<AddedImage> &added)
{
    // The manifest's signature matches the second pattern below, so it must be known from the
    // start, or a folder published once could not be published again.
    QSet<QString> known{QLatin1String(kManifestFileName) + QLatin1String(kSignatureSuffix)};
    for (const QString &name : previous.names())
        known << imageFile(name) << signatureFile(name);
    for (const AddedImage &image : added)
        known << imageFile(image.name) << signatureFile(image.name);
    QStringList unknown;
    const QStringList patterns{QStringLiteral("*") + kImageSuffix, QStringLiteral("*") + kSignatureSuffix};
    // The filters reach beyond plain files: a directory, a hidden file or a dangling link with
    // such a name is reported as well. The patterns ignore case while the set does not, so X.BIN
    // is listed and counts as unknown. Subfolders are not searched.
    for (const QString &file : folder.entryList(patterns, QDir::AllEntries | QDir::Hidden | QDir::System,
                                                QDir::Name)) {
        if (!known.contains(file))
            unknown << file;
    }
    if (unknown.isEmpty())
        return {};
    return QStringLiteral("not published: %1; %2")
        .arg(unknown.join(QStringLiteral(", ")),
             unknown.size() == 1 ? QStringLiteral("remove it or add it") : QStringLiteral("remove them or add them"));
}

// The firmware listed before that is still in the folder, in its order, then the added images.
QList<Image> publishedImages(const QDir &folder, const Manifest &previous, const QList<AddedImage> &added,
                             const QList<ManifestFirmware> &history, QString &error)
{
    // Suppose the last manifest lists 1.0 and 1.1, the file of 1.0 has been deleted, and 1.1 and
    // 1.2 are added. The result is 1.1 with `added` false, as the folder already holds it, then
    // 1.2 with `added` true. A failure also returns an empty list, so the caller must test `error`
    // before it takes an empty list to mean that there is nothing to publish.
    QList<Image> images;
    for (const ManifestFirmware &entry : previous.firmware) {
        // Deleting the image file is how a firmware is withdrawn. Its name stays in the history,
        // so it can come back later, but only with the same bytes.
        if (!QFileInfo(folder.filePath(imageFile(entry.name))).isFile()) {
            say(QStringLiteral("%1 is no longer in the folder: withdrawn").arg(entry.name));
            continue;
        }
        const QByteArray bytes = fileBytes(folder.filePath(imageFile(entry.name)), error);
        if (!error.isEmpty())
            return {};
        // The file may have changed on disk since it was published; without this comparison its
        // new hash would simply go into the next manifest.
        if (error = reusedNameProblem(history, entry.name, bytes); !error.isEmpty())
            return {};
        images << Image{entry.name, bytes, false};
    }
    QSet<QString> addedNames;
    for (const AddedImage &image : added) {
        // The history knows only earlier publications, so two new images under one name would both
        // pass reusedNameProblem. The second would then be taken for an image already listed and
        // be dropped without a word.
        if (addedNames.contains(image.name)) {
            error = QStringLiteral("%1 is added twice").arg(image.name);
            return {};
        }
        addedNames << image.name;
        QByteArray bytes;
        // readImageFile reports a bad image by throwing; the message is moved into `error` so that
        // it leaves by the same way as the other refusals.
        try {
            bytes = readImageFile(image.file);
        } catch (const ImageError &problem) {
            error = QString::fromLocal8Bit(problem.what());
            return {};
        }
        if (error = reusedNameProblem(history, image.name, bytes); !error.isEmpty())
            return {};
        const auto same = std::find_if(images.begin(), images.end(),
                                       [&image](const Image &listed) { return listed.name == image.name; });
        // One listed already has these very bytes: the history holds every listed name.
        if (same == images.end())
            images << Image{image.name, bytes, true};
    }
    return images;
}

// Tries three sources in turn and accepts a name only if it is among the images about to be
// published. A name asked for explicitly has no fallback: if it is not listed, the result is empty
// and publishCatalogue refuses instead of picking another. Otherwise the last manifest's choice
// stands, unless that firmware has been withdrawn.
QString chosenCurrent(const Publication &publication, const QDir &folder, const Manifest &previous,
                      const QList<Image> &images)
{
    const auto listed = [&images](const QString &name) {
        return std::any_of(images.begin(), images.end(), [&name](const Image &image) { return image.name == name; });
    };
    if (!publication.current.isEmpty())
        return listed(publication.current) ? publication.current : QString();
    if (listed(previous.current))
        return previous.current;
    // The last resort is the first line of the unsigned `current` file. A file that cannot be read
    // is no failure here, hence the separate string, and what it names can only pick among the
    // listed images.
    QString ignored;
    const QByteArray currentFile = fileBytes(folder.filePath(kCurrentFileName), ignored);
    const QString named = QString::fromUtf8(currentFile).section('\n', 0, 0).trimmed();
    return listed(named) ? named : QString();
}

// `history` is a copy that grows by the names new to it. With history 1.0, 1.1 and images 1.1,
// 1.2, the firmware becomes 1.1, 1.2 and the history 1.0, 1.1, 1.2: a withdrawn name leaves the
// first list but not the second.
Manifest publishedManifest(int type, quint64 serial, const QDateTime &expires, const QString &current,
                           const QList<Image> &images, QList<ManifestFirmware> history)
{
    Manifest manifest;
    manifest.type = type;
    manifest.serial = serial;
    manifest.expires = expires.toUTC();
    manifest.current = current;
    for (const Image &image : images) {
        const ManifestFirmware entry{image.name, image.bytes.size(), sha256Hex(image.bytes)};
        manifest.firmware << entry;
        if (!findFirmware(history, image.name))
            history << entry;
    }
    manifest.history = history;
    return manifest;
}

// Collects the paths first and hands them to the tool in a single call, so a file that cannot be
// written ends the publication before anything is signed.
QString stageAndSign(const Publication &publication, const QDir &folder, const QDir &staging,
                     const QList<Image> &images, const QByteArray &manifest, const QString &current)
{
    QStringList toSign;
    for (const Image &image : images) {
        // A listed image that has a signature file needs nothing more. A listed one without is
        // staged merely to be signed: its copy is thrown away with the staging folder, and just
        // the signature moves.
        if (!image.added && QFile::exists(folder.filePath(signatureFile(image.name))))
            continue;
        // Signed under its own file name, so that the signature's file: field names it.
        const QString staged = staging.filePath(imageFile(image.name));
        if (const QString error = replaceFile(staged, image.bytes); !error.isEmpty())
            return error;
        toSign << staged;
    }
    const QString stagedManifest = staging.filePath(kManifestFileName);
    if (const QString error = replaceFile(stagedManifest, manifest); !error.isEmpty())
        return error;
    const QByteArray currentFile = current.toUtf8() + '\n';
    if (const QString error = replaceFile(staging.filePath(kCurrentFileName), currentFile); !error.isEmpty())
        return error;
    toSign << stagedManifest;
    return signWithTool(publication.secretKey, toSign);
}

// The added images, their signatures, `current`, the manifest's signature and the manifest last: a client
// that reads the new manifest finds everything it lists.
QString moveStagedIntoPlace(const QDir &folder, const QDir &staging, const QList<Image> &images)
{
    QStringList order;
    for (const Image &image : images) {
        if (image.added)
            order << imageFile(image.name);
    }
    // This pattern takes in the signatures of listed images that had none, and leaves out the
    // manifest's own, whose place in the order is fixed below.
    order << staging.entryList({QStringLiteral("*") + kImageSuffix + kSignatureSuffix}, QDir::Files, QDir::Name);
    order << QLatin1String(kCurrentFileName) << QLatin1String(kManifestFileName) + kSignatureSuffix
          << QLatin1String(kManifestFileName);
    // Stopping at the first failure keeps the old manifest in place unless all the files before it
    // have been moved.
    for (const QString &file : order) {
        if (const QString error = moveIntoPlace(staging.filePath(file), folder.filePath(file)); !error.isEmpty())
            return error;
    }
    return {};
}

}  // namespace

// "build/fw-1.2.bin" becomes "fw-1.2"; sizeof counts the suffix's terminating zero, hence the 1
// taken off. The comparison respects case, so "FW.BIN" keeps its ending. A file called just ".bin"
// yields an empty name, which publishCatalogue refuses.
QString defaultFirmwareName(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    return name.endsWith(QLatin1String(kImageSuffix)) ? name.chopped(int(sizeof(kImageSuffix) - 1)) : name;
}

// Each check rests on the one before: the root says whose signature counts, the signature says
// whether the last manifest may be used, and the manifest says which files and names are known.
// The staging folder is made only after them, so a refusal up to that point leaves the type folder
// as it was.
QString publishCatalogue(const Publication &publication, const QDateTime &now)
{
    if (!isTypeNumber(publication.type))
        return QStringLiteral("there is no adapter type %1").arg(publication.type);
    const QDir folder(QDir(publication.root).filePath(QString::number(publication.type)));
    if (!folder.exists())
        return QStringLiteral("%1 does not exist").arg(folder.path());
    for (const AddedImage &image : publication.added) {
        // A name becomes a file name in the folder, and must stay one.
        if (image.name.isEmpty() || image.name.startsWith('.') || image.name.contains('/')
            || image.name.contains('\\'))
            return QStringLiteral("cannot publish %1 as \"%2\": a firmware name is not empty, does not start with "
                                  "a dot and holds no slash")
                .arg(image.file, image.name);
    }

    const FolderRoot roots = newestFolderRoot(publication.root);
    if (!roots.error.isEmpty())
        return roots.error;
    // Comes before any signing, so a key the root does not accept is refused before the tool asks
    // for its password.
    if (roots.root) {
        if (const QString unnamed = unnamedKeyProblem(*roots.root, publication.publicKey, now); !unnamed.isEmpty())
            return unnamed;
    }
    QString error;
    const std::optional<Manifest> previous = previousManifest(folder, publication, roots.root, now, error);
    if (!previous)
        return error;
    if (error = unpublishedFilesProblem(folder, *previous, publication.added); !error.isEmpty())
        return error;
    const QList<ManifestFirmware> history = everPublished(*previous);
    const QList<Image> images = publishedImages(folder, *previous, publication.added, history, error);
    if (!error.isEmpty())
        return error;
    if (images.isEmpty())
        return QStringLiteral("nothing to publish in %1: add an image with --add").arg(folder.path());
    const QString current = chosenCurrent(publication, folder, *previous, images);
    if (current.isEmpty())
        return publication.current.isEmpty()
            ? QStringLiteral("name the current firmware with --current")
            : QStringLiteral("%1 is neither published in %2 nor added").arg(publication.current, folder.path());

    // Cannot wrap, because previousManifest has refused the highest serial.
    const quint64 serial = previous->serial + 1;
    const QByteArray manifest = manifestJson(publishedManifest(
        publication.type, serial, now.addDays(publication.expiresInDays), current, images, history));
    QDir staging(folder.filePath(kStagingFolder));
    // A run that was cut short may have left this folder behind. mkdir would fail on it, and
    // moveStagedIntoPlace, which finds signatures by pattern, would pick up old ones.
    staging.removeRecursively();
    if (!folder.mkdir(kStagingFolder))
        return QStringLiteral("cannot make %1").arg(staging.path());
    error = stageAndSign(publication, folder, staging, images, manifest, current);
    if (error.isEmpty())
        error = moveStagedIntoPlace(folder, staging, images);
    // Runs after success and failure alike; `error` still holds the outcome of the two steps
    // above.
    staging.removeRecursively();
    if (!error.isEmpty())
        return error;
    say(QStringLiteral("published type %1, serial %2: %3 firmware, current %4")
            .arg(publication.type)
            .arg(serial)
            .arg(images.size())
            .arg(current));
    return {};
}
