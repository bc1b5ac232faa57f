/*
 * Reads and writes the catalogue manifest's JSON and decides whether a manifest, and later an
 * image, may be accepted. checkManifest tests the signature over the bytes as received, and hands
 * them to parseManifest only when it holds; type and expiry are compared after that. parseManifest
 * stops at the first problem, so a manifest returned with an error text may be only partly filled
 * and must not be used. imageManifestProblem then measures image bytes against the entry found by
 * name.
 */
#include "firmware/catalogue_manifest.h"

#include "image/catalogue_layout.h"
#include "image/image_signature.h"
#include "image/sha256.h"
#include "image/utc_time.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QSet>

#include <limits>

namespace {

// The firmware list's order is the box's order, so arrays and objects keep theirs.
using Json = nlohmann::ordered_json;

using namespace manifest_member;

constexpr int kIndent = 2;
const QRegularExpression kSha256Pattern(QStringLiteral("^[0-9a-f]{64}$"));

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The member's value when it is there and of the kind `is` accepts; otherwise the error is set.
const Json *member(const Json &object, const char *name, bool (Json::*is)() const noexcept, const char *kind,
                   const QString &where, QString &error)
{
    // find is used because operator[] on a const object must not be given a missing key.
    const auto found = object.find(name);
    if (found == object.end()) {
        error = QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(name));
        return nullptr;
    }
    // Runs the Json test that the caller passed as a member pointer, which lets one helper serve
    // strings, integers and arrays.
    if (!((*found).*is)()) {
        error = QStringLiteral("%1's \"%2\" is not %3").arg(where, QLatin1String(name), QLatin1String(kind));
        return nullptr;
    }
    // The pointer reaches into the parsed tree and is valid only while the caller's Json lives
    // unchanged.
    return &*found;
}

// Gives either a complete entry or nothing with `error` set. The kinds of the members are tested
// before their values are read, because get_ref throws on a value of another kind.
std::optional<ManifestFirmware> firmwareEntry(const Json &entry, const QString &where, QString &error)
{
    if (!entry.is_object()) {
        error = QStringLiteral("%1 is not an object").arg(where);
        return std::nullopt;
    }
    const Json *name = member(entry, kName, &Json::is_string, "a string", where, error);
    if (!name)
        return std::nullopt;
    // The parser marks 5 as unsigned, but not -5 or 5.0, so both of those are refused here.
    const Json *size = member(entry, kSize, &Json::is_number_unsigned, "a non-negative integer", where, error);
    if (!size)
        return std::nullopt;
    const Json *sha256 = member(entry, kSha256, &Json::is_string, "a string", where, error);
    if (!sha256)
        return std::nullopt;
    ManifestFirmware firmware;
    firmware.name = fromUtf8(name->get_ref<const std::string &>());
    if (firmware.name.isEmpty()) {
        error = QStringLiteral("%1 has an empty name").arg(where);
        return std::nullopt;
    }
    const auto bytes = size->get<std::uint64_t>();
    // An unsigned 64-bit value can exceed what qint64 holds: 9223372036854775808 is one too many
    // and would turn negative in the cast below.
    if (bytes > std::uint64_t(std::numeric_limits<qint64>::max())) {
        error = QStringLiteral("%1's size is out of range").arg(where);
        return std::nullopt;
    }
    firmware.size = qint64(bytes);
    firmware.sha256 = QByteArray::fromStdString(sha256->get_ref<const std::string &>());
    // Digests are later compared byte for byte, so upper-case hex is refused here even though it
    // would spell the same value.
    if (!kSha256Pattern.match(QString::fromLatin1(firmware.sha256)).hasMatch()) {
        error = QStringLiteral("%1's sha256 is not 64 lower-case hex digits").arg(where);
        return std::nullopt;
    }
    return firmware;
}

// The entries of a "firmware" or "history" array, each name once; `where` takes the entry's number.
bool firmwareEntries(const Json &array, const QString &where, QList<ManifestFirmware> &entries, QString &error)
{
    // The set belongs to one call, so a name may stand once in the firmware and once more in the
    // history.
    QSet<QString> seen;
    for (int index = 0; index < int(array.size()); ++index) {
        // `where` still holds a %1, filled with a place counted from one: index 0 gives "firmware
        // entry 1".
        const auto entry = firmwareEntry(array[std::size_t(index)], where.arg(index + 1), error);
        if (!entry)
            return false;
        if (seen.contains(entry->name)) {
            error = QStringLiteral("the manifest lists %1 twice").arg(entry->name);
            return false;
        }
        seen.insert(entry->name);
        // Entries read before a bad one stay in the list, so callers must go by the return value.
        entries << *entry;
    }
    return true;
}

Json entriesJson(const QList<ManifestFirmware> &entries)
{
    // Made an array explicitly, so that no entries are written as [] and not as null, which
    // parseManifest would refuse.
    Json array = Json::array();
    for (const ManifestFirmware &entry : entries)
        array.push_back(
            {{kName, entry.name.toStdString()}, {kSize, entry.size}, {kSha256, entry.sha256.toStdString()}});
    return array;
}

}  // namespace

QStringList Manifest::names() const
{
    QStringList list;
    for (const ManifestFirmware &entry : firmware)
        list << entry.name;
    return list;
}

// The result points into the caller's list and is good only until that list changes or goes away.
// Names are compared exactly, case included.
const ManifestFirmware *findFirmware(const QList<ManifestFirmware> &entries, const QString &name)
{
    for (const ManifestFirmware &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const ManifestFirmware *Manifest::find(const QString &name) const
{
    return findFirmware(firmware, name);
}

ParsedManifest parseManifest(const QByteArray &json)
{
    ParsedManifest parsed;
    // Bound to the result's own error text: once a helper has set it, returning `parsed` is enough
    // to report the failure.
    QString &error = parsed.error;
    const Json root = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = QStringLiteral("the manifest is not a JSON object");
        return parsed;
    }
    const QString where = QStringLiteral("the manifest");
    // Any integer passes at this point, negative ones too; the range is dealt with when the number
    // is converted.
    const Json *type = member(root, kType, &Json::is_number_integer, "an integer", where, error);
    if (!type)
        return parsed;
    const Json *serial =
        member(root, kSerial, &Json::is_number_unsigned, "a non-negative integer", where, error);
    if (!serial)
        return parsed;
    const Json *expires = member(root, kExpires, &Json::is_string, "a string", where, error);
    if (!expires)
        return parsed;
    const Json *current = member(root, kCurrent, &Json::is_string, "a string", where, error);
    if (!current)
        return parsed;
    const Json *firmware = member(root, kFirmware, &Json::is_array, "an array", where, error);
    if (!firmware)
        return parsed;

    Manifest &manifest = parsed.manifest;
    const auto typeNumber = type->get<std::int64_t>();
    // A number outside 0 to the largest int becomes -1, which equals no non-negative type number.
    // A plain cast could make 4294967297 into 1 and let the manifest pass for type 1.
    manifest.type = typeNumber >= 0 && typeNumber <= std::numeric_limits<int>::max() ? int(typeNumber) : -1;
    manifest.serial = serial->get<std::uint64_t>();
    const QString expiresText = fromUtf8(expires->get_ref<const std::string &>());
    manifest.expires = utcTimeFromText(expiresText);
    if (!manifest.expires.isValid()) {
        error = QStringLiteral("the manifest's expiry \"%1\" is not a UTC time of the form 2027-03-15T00:00:00Z")
                    .arg(expiresText);
        return parsed;
    }
    manifest.current = fromUtf8(current->get_ref<const std::string &>());
    if (!firmwareEntries(*firmware, QStringLiteral("firmware entry %1"), manifest.firmware, error))
        return parsed;
    // Looked up directly and not through member, since a missing history is no error. One that is
    // there but is not an array, null included, still is.
    const auto history = root.find(kHistory);
    if (history != root.end()) {
        if (!history->is_array()) {
            error = QStringLiteral("the manifest's \"%1\" is not an array").arg(QLatin1String(kHistory));
            return parsed;
        }
        if (!firmwareEntries(*history, QStringLiteral("history entry %1"), manifest.history, error))
            return parsed;
    }
    // Needs the firmware list filled, so it comes last. The history is not searched: a current
    // firmware that stands only there is an error.
    if (!manifest.find(manifest.current))
        error = QStringLiteral("the manifest's current firmware %1 is not among its firmware").arg(manifest.current);
    return parsed;
}

// The signature is checked over exact bytes, so a change to the member order, the indent or the
// final newline gives a file that an earlier signature no longer fits.
QByteArray manifestJson(const Manifest &manifest)
{
    Json root = {{kType, manifest.type},
                 {kSerial, manifest.serial},
                 {kExpires, utcText(manifest.expires).toStdString()},
                 {kCurrent, manifest.current.toStdString()},
                 {kFirmware, entriesJson(manifest.firmware)}};
    // Left out when empty, which parseManifest reads back as an empty history.
    if (!manifest.history.isEmpty())
        root[kHistory] = entriesJson(manifest.history);
    return QByteArray::fromStdString(root.dump(kIndent) + '\n');
}

ParsedManifest checkManifest(const QByteArray &manifestBytes, const QByteArray &signatureFile, const Root &root,
                             SignerExpiry signerExpiry, int typeNumber, const QDateTime &now)
{
    ParsedManifest checked;
    const Signer signer = namedSigner(root, signatureFile, now, signerExpiry);
    // A signer error is taken as the rejection and checkSignature is then not called, so the
    // public key is used only when namedSigner reported no error.
    const QString rejection = !signer.error.isEmpty()
        ? signer.error
        : checkSignature(manifestBytes, signatureFile, signer.publicKey, QStringLiteral("the manifest"),
                         QLatin1String(catalogue_layout::kManifestFileName))
              .error;
    if (!rejection.isEmpty()) {
        checked.error = QStringLiteral("the catalogue manifest is refused: %1").arg(rejection);
        checked.refusal = FirmwareFailureKind::SignatureRefused;
        return checked;
    }
    // Replaces the whole result. From here on the manifest is filled in even when a refusal
    // follows, so callers must look at the error first.
    checked = parseManifest(manifestBytes);
    if (!checked.error.isEmpty()) {
        checked.refusal = FirmwareFailureKind::CatalogueMalformed;
        return checked;
    }
    const Manifest &manifest = checked.manifest;
    // The type is tested before the expiry, so an expired manifest of another type counts as
    // CatalogueOtherType. The moment of expiry is already too late: with an expiry of
    // 2027-03-15T00:00:00Z, a clock reading exactly that is refused.
    checked.refusal = manifest.type != typeNumber ? FirmwareFailureKind::CatalogueOtherType
        : now >= manifest.expires                 ? FirmwareFailureKind::CatalogueExpired
                                                  : FirmwareFailureKind::None;
    // Tests the same conditions in the same order as the refusal above; the two must stay in step,
    // or the text would not fit the kind.
    if (manifest.type != typeNumber)
        checked.error = QStringLiteral("the catalogue manifest is for adapter type %1, not type %2: the server's "
                                       "folder for type %2 holds another type's firmware")
                            .arg(manifest.type)
                            .arg(typeNumber);
    else if (now >= manifest.expires)
        checked.error = QStringLiteral("the catalogue manifest expired at %1, and this computer's clock reads %2; "
                                       "if the clock is wrong, set it right, otherwise the server's catalogue is "
                                       "stale")
                            .arg(utcText(manifest.expires), utcText(now));
    return checked;
}

QString imageManifestProblem(const Manifest &manifest, const QString &name, const QByteArray &image)
{
    const ManifestFirmware *entry = manifest.find(name);
    if (!entry)
        return QStringLiteral("the signed catalogue manifest does not list %1").arg(name);
    // Compared before the digest, so SHA-256 is computed only for an image of the listed length,
    // and a cut-off image is reported with both sizes.
    if (image.size() != entry->size)
        return QStringLiteral("the image is %1 bytes, but the signed catalogue manifest lists %2 bytes for %3")
            .arg(image.size())
            .arg(entry->size)
            .arg(name);
    if (sha256Hex(image) != entry->sha256)
        return QStringLiteral("the image's SHA-256 differs from the one the signed catalogue manifest lists for %1")
            .arg(name);
    return {};
}
