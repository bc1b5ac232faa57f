/*
 * Keeps a JSON record of the highest manifest serial and root version accepted so far, and refuses
 * a manifest that falls below it. Reads and changes of the record go through updateStore, which
 * takes a mutex and then a lock file, parses the store, runs the caller's function on the JSON and
 * writes the result back only when that function reports a change and no failure. The accepted
 * manifests themselves lie in a folder beside the store, each with its signature, and are reached
 * without updateStore.
 */
#include "firmware/accepted_serials.h"

#include "image/image_file.h"
#include "image/image_signature.h"
#include "image/minisign_format.h"
#include "image/regular_file.h"
#include "image/trusted_roots.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <mutex>
#include <tuple>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

constexpr char kFileName[] = "accepted-catalogues.json";
// Beside the store, held from reading it to writing it back, so that two programs (the window, the
// station, quelvar-flash) never write over each other's update.
constexpr char kLockSuffix[] = ".lock";
constexpr std::chrono::seconds kLockWait{10};
// Beside the store: <key id>-<type>.json and its .minisig, the manifest last accepted.
constexpr char kKeptManifestFolder[] = "accepted-manifests";
constexpr char kKeptManifestSuffix[] = ".json";
// Both member names are part of the file format: if one changed, entries already on disk would
// count as malformed and later manifests for those types would be refused.
constexpr char kSerialMember[] = "serial";
constexpr char kSha256Member[] = "sha256";
// {"roots": {"<id of the build's first root key>": 3}}: the highest root version trusted, beside the key ids.
constexpr char kRootsMember[] = "roots";
// Far beyond any real store; a bigger file is not one of ours.
constexpr qint64 kStoreSizeLimit = 1 << 20;

// Two catalogue fetches of one program can run at once (the window's refresh and its download).
std::mutex storeLock;

// A missing file gives the defaults, an empty object and no error. When `error` is set, `json` may
// be a discarded value or not an object, so look at `error` first.
struct Store {
    Json json = Json::object();
    QString error;
};

// Takes the path as %1 and the cause as %2. Pass both in one arg() call: with two calls in a row,
// a path that itself contains %2 would swallow the cause.
QString unreadableText()
{
    return QStringLiteral("the record of accepted catalogues, %1, cannot be read (%2); it is left as it is: "
                          "repair or remove it by hand");
}

Store readStore(const QString &path)
{
    Store store;
    QFile file(path);
    if (!file.exists())
        return store;
    const QString unreadable = unreadableText();
    // Opening a FIFO or a device would wait for a writer that may never come.
    if (!QFileInfo(path).isFile()) {
        store.error = unreadable.arg(QDir::toNativeSeparators(path), QStringLiteral("it is not a regular file"));
        return store;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        store.error = unreadable.arg(QDir::toNativeSeparators(path), file.errorString());
        return store;
    }
    // One byte more than the limit is requested, so an oversized file shows itself without being
    // read whole: 1048576 bytes still pass, 1048577 do not.
    const QByteArray bytes = file.read(kStoreSizeLimit + 1);
    // With exceptions switched off, a syntax error yields a discarded value instead of a throw. An
    // empty file ends there too, so a truncated store is reported and not mistaken for a fresh
    // one.
    store.json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (bytes.size() > kStoreSizeLimit || store.json.is_discarded() || !store.json.is_object())
        store.error = unreadable.arg(QDir::toNativeSeparators(path), QStringLiteral("it is not a JSON object"));
    return store;
}

QString writeStore(const QString &path, const Json &json)
{
    const std::string text = json.dump(2) + '\n';
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure at any
    // of these steps leaves the previous store intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit())
        return QStringLiteral("cannot write the record of accepted catalogues, %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

FirmwareFailure unusable(const QString &detail)
{
    return {FirmwareFailureKind::AcceptedStoreUnusable, detail};
}

FirmwareFailure rolledBack(const QString &detail)
{
    return {FirmwareFailureKind::CatalogueRolledBack, detail};
}

}  // namespace

QString acceptedSerialsPath()
{
    return QDir(trustStoreFolder()).filePath(kFileName);
}

namespace {

// Runs `update` on the store's JSON while both locks are held and writes the store back when it returns no
// failure and sets `changed`.
FirmwareFailure updateStore(const QString &storePath,
                            const std::function<FirmwareFailure(Json &, bool &changed)> &update)
{
    // Threads of this program queue here before they compete for the lock file, and both locks are
    // held until the function returns, after the write. The mutex is not recursive: an `update`
    // that calls back into updateStore would deadlock.
    const std::lock_guard<std::mutex> hold(storeLock);
    QDir().mkpath(QFileInfo(storePath).path());
    const QString lockPath = storePath + QLatin1String(kLockSuffix);
    // QLockFile reads a lock file that is there, and a FIFO would hold that read for as long as it lives.
    if (!regularOrAbsent(lockPath))
        return unusable(QStringLiteral("the lock file of the record of accepted catalogues, %1, is not a regular file")
                            .arg(QDir::toNativeSeparators(lockPath)));
    QLockFile otherPrograms(lockPath);
    // tryLock counts in milliseconds, so the 10 s wait is passed as 10000. LockFailedError means
    // that another holder kept the lock all that time; the other errors mean the lock file could
    // not be created.
    if (!otherPrograms.tryLock(int(std::chrono::milliseconds(kLockWait).count())))
        return unusable(QStringLiteral("the record of accepted catalogues, %1, stays locked by another program (%2)")
            .arg(QDir::toNativeSeparators(storePath), otherPrograms.error() == QLockFile::LockFailedError
                                                          ? QStringLiteral("waited %1 s").arg(kLockWait.count())
                                                          : QStringLiteral("the lock file cannot be made")));
    Store store = readStore(storePath);
    if (!store.error.isEmpty())
        return unusable(store.error);
    bool changed = false;
    FirmwareFailure failure = update(store.json, changed);
    // Edits made before a failure, or without setting `changed`, vanish with the copy in memory,
    // so the file on disk stays as it was.
    if (failure.failed() || !changed)
        return failure;
    const QString written = writeStore(storePath, store.json);
    return written.isEmpty() ? FirmwareFailure{} : unusable(written);
}

}  // namespace

// With serial 17 on record, 16 is refused, 17 passes without a write if the hash matches and is
// refused if it differs, and 18 replaces the entry. A type with no entry yet takes any serial as
// its first.
FirmwareFailure acceptManifestSerial(const QString &storePath, const QByteArray &keyIdHex, int typeNumber,
                                     quint64 serial, const QByteArray &manifestSha256Hex)
{
    return updateStore(storePath, [&](Json &json, bool &changed) -> FirmwareFailure {
        // operator[] inserts a null for an unknown key; making it an object lets a first manifest
        // go on to the store step below.
        Json &types = json[keyIdHex.toStdString()];
        if (types.is_null())
            types = Json::object();
        const std::string typeKey = std::to_string(typeNumber);
        if (types.is_object() && types.contains(typeKey)) {
            const Json &seen = types[typeKey];
            // The parser marks only non-negative integers as unsigned, so -1, 1.5 or "17" count as
            // malformed. Such an entry is refused and not overwritten, since overwriting would
            // lose the highest serial.
            if (!seen.is_object() || !seen.contains(kSerialMember) || !seen[kSerialMember].is_number_unsigned()
                || !seen.contains(kSha256Member) || !seen[kSha256Member].is_string())
                return unusable(unreadableText().arg(QDir::toNativeSeparators(storePath),
                                                     QStringLiteral("its entry for type %1 is malformed")
                                                         .arg(typeNumber)));
            const auto highest = seen[kSerialMember].get<std::uint64_t>();
            const bool sameBytes = seen[kSha256Member].get<std::string>() == manifestSha256Hex.toStdString();
            if (serial < highest)
                return rolledBack(QStringLiteral("the catalogue manifest has serial %1, but serial %2 was accepted "
                                                 "before: the server offers an older catalogue (a rollback)")
                                      .arg(serial)
                                      .arg(highest));
            if (serial == highest && sameBytes)
                return {};
            if (serial == highest)
                return rolledBack(QStringLiteral("the catalogue manifest has serial %1, as one accepted before, but "
                                                 "other contents: a publication must raise the serial")
                                      .arg(serial));
        } else if (!types.is_object()) {
            return unusable(unreadableText().arg(QDir::toNativeSeparators(storePath),
                                                 QStringLiteral("its entry for the key is not an object")));
        }
        // Each inner pair starts with a string, which makes the library build an object and not an
        // array. Serial and hash are replaced together, so they belong to the same manifest.
        types[typeKey] = Json{{kSerialMember, serial}, {kSha256Member, manifestSha256Hex.toStdString()}};
        changed = true;
        return {};
    });
}

namespace {

FirmwareFailure malformedRoots(const QString &storePath)
{
    return unusable(unreadableText().arg(QDir::toNativeSeparators(storePath),
                                         QStringLiteral("its \"%1\" entry is malformed").arg(QLatin1String(kRootsMember))));
}

// The highest root version recorded for the build's keys, 0 when none is; null when the entry is malformed.
std::optional<int> recordedRoot(const Json &json, const QByteArray &rootIdHex)
{
    const auto roots = json.find(kRootsMember);
    if (roots == json.end())
        return 0;
    if (!roots->is_object())
        return std::nullopt;
    const auto version = roots->find(rootIdHex.toStdString());
    if (version == roots->end())
        return 0;
    // The version must fit an int, up to 2147483647. A larger number is malformed; cast anyway, it
    // could come out lower than the recorded one and let an older root pass.
    if (!version->is_number_unsigned()
        || version->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(version->get<std::uint64_t>());
}

}  // namespace

// With version 3 recorded, an offer of 3 or less returns without running `keep`; an offer of 4
// runs it and then records 4.
FirmwareFailure acceptRootVersion(const QString &storePath, const QByteArray &rootIdHex, int version,
                                  const std::function<QString()> &keep)
{
    return updateStore(storePath, [&](Json &json, bool &changed) -> FirmwareFailure {
        const std::optional<int> recorded = recordedRoot(json, rootIdHex);
        if (!recorded)
            return malformedRoots(storePath);
        // Another program, or another fetch of this one, took it meanwhile; the record never goes down.
        if (version <= *recorded)
            return {};
        // The files are kept before the version is recorded, so a failed `keep` leaves the record
        // at the old version and it does not name a root whose files are absent. `keep` runs with
        // both locks held and must not call a function that goes through updateStore.
        if (const QString error = keep(); !error.isEmpty())
            return unusable(error);
        if (!json.contains(kRootsMember))
            json[kRootsMember] = Json::object();
        json[kRootsMember][rootIdHex.toStdString()] = version;
        changed = true;
        return {};
    });
}

// Never sets `changed`, so the store is not written, yet the call still takes both locks and can
// wait for another program. On failure `version` stays 0, which also means that nothing is
// recorded: check `failure` first.
RecordedRoot recordedRootVersion(const QString &storePath, const QByteArray &rootIdHex)
{
    RecordedRoot recorded;
    recorded.failure = updateStore(storePath, [&](Json &json, bool &) -> FirmwareFailure {
        const std::optional<int> version = recordedRoot(json, rootIdHex);
        if (!version)
            return malformedRoots(storePath);
        recorded.version = *version;
        return {};
    });
    return recorded;
}

namespace {

// Key id 0a1b and type 2 give accepted-manifests/0a1b-2.json. There is one name per key and type,
// so a newer manifest takes the place of the one before.
QString keptManifestPath(const QString &storePath, const QByteArray &keyIdHex, int typeNumber)
{
    return QDir(QFileInfo(storePath).dir().filePath(kKeptManifestFolder))
        .filePath(QString::fromLatin1(keyIdHex) + '-' + QString::number(typeNumber) + kKeptManifestSuffix);
}

}  // namespace

QString keepAcceptedManifest(const QString &storePath, const QByteArray &keyIdHex, int typeNumber,
                             const QByteArray &manifest, const QByteArray &signature)
{
    const QString path = keptManifestPath(storePath, keyIdHex, typeNumber);
    QDir().mkpath(QFileInfo(path).path());
    // The signature first: a manifest that then fails to be written leaves a pair that no longer holds.
    QString error = replaceFile(signatureFilePath(path), signature);
    if (error.isEmpty())
        error = replaceFile(path, manifest);
    return error;
}

KeptManifest keptManifest(const QString &storePath, const QByteArray &keyIdHex, int typeNumber)
{
    KeptManifest kept;
    const QString path = keptManifestPath(storePath, keyIdHex, typeNumber);
    // Both tuples must have the same element types for the list to be deduced, hence the qint64 on
    // the manifest's limit of 1048576 bytes. `bytes` points into `kept`, so when the signature
    // cannot be read the manifest is already filled in: callers must test `error` before using
    // either.
    for (const auto &[file, bytes, limit] : {std::tuple{path, &kept.manifest, qint64(1) << 20},
                                             std::tuple{signatureFilePath(path), &kept.signature, kSignatureFileLimit}}) {
        RegularFileRead stored = readRegularFile(file, limit);
        if (stored.failure != RegularFileRead::Failure::None) {
            kept.error = QStringLiteral("no signed catalogue manifest of type %1 has been accepted here (%2%3)")
                             .arg(typeNumber)
                             .arg(QDir::toNativeSeparators(file),
                                  stored.failure == RegularFileRead::Failure::NotRegular
                                      ? QStringLiteral(" is not a regular file")
                                      : QString());
            return kept;
        }
        *bytes = std::move(stored.bytes);
    }
    return kept;
}
