/*
 * Reads, writes and chains the root documents that say which keys may sign. parseRoot checks only
 * the form of one document; followingRoot adds the trust, accepting it as the next version when
 * enough root keys of both the previous root and the document itself signed its exact bytes.
 * namedSigner then uses a root to find the key a signature claims to be by, and the caller must
 * still verify with that key. rootJson is the writing counterpart of parseRoot and signs nothing.
 */
#include "image/signed_root.h"

#include "image/catalogue_layout.h"
#include "image/image_signature.h"
#include "image/minisign_format.h"
#include "image/utc_time.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <limits>

namespace {

using Json = nlohmann::ordered_json;
using namespace root_member;

constexpr int kIndent = 2;
constexpr int kSignatureLines = 4;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString expiresText(const Json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? fromUtf8(found->get<std::string>()) : QString();
}

// The key when `text` is a usable minisign public key, else the error.
QString keyProblem(const QString &text, const QString &where)
{
    const ParsedKey key = parseMinisignKey(text.toLatin1());
    return key.error.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(where, key.error);
}

bool readRootKeys(const Json &root, Root &parsed, QString &error)
{
    const auto keys = root.find(kRootKeys);
    const auto threshold = root.find(kThreshold);
    if (keys == root.end() || !keys->is_array() || keys->empty()) {
        error = QStringLiteral("the root's \"%1\" is not a list of keys").arg(QLatin1String(kRootKeys));
        return false;
    }
    QSet<QString> seen;
    for (const Json &key : *keys) {
        const QString text = key.is_string() ? fromUtf8(key.get<std::string>()) : QString();
        error = keyProblem(text, QStringLiteral("a root key"));
        if (!error.isEmpty())
            return false;
        // signingRootKeys counts by list entry, so a key listed twice would count twice: K, K with
        // threshold 2 would be met by one signer.
        if (seen.contains(text)) {
            error = QStringLiteral("the root names the root key %1 twice").arg(text);
            return false;
        }
        seen.insert(text);
        parsed.rootKeys.keys << text;
    }
    // is_number_unsigned rules out negatives, fractions and text before the value is read. With 2
    // keys only 1 and 2 pass: 0 would ask for no signature, and 3 could not be reached.
    if (threshold == root.end() || !threshold->is_number_unsigned() || threshold->get<std::uint64_t>() < 1
        || threshold->get<std::uint64_t>() > std::uint64_t(parsed.rootKeys.keys.size())) {
        error = QStringLiteral("the root's \"%1\" is not a number from 1 to its %2 root keys")
                    .arg(QLatin1String(kThreshold))
                    .arg(parsed.rootKeys.keys.size());
        return false;
    }
    parsed.rootKeys.threshold = int(threshold->get<std::uint64_t>());
    return true;
}

bool readSigningKeys(const Json &root, Root &parsed, QString &error)
{
    const auto keys = root.find(kSigningKeys);
    // Unlike the root keys, this list may be empty: such a root is valid but lets no key sign.
    if (keys == root.end() || !keys->is_array()) {
        error = QStringLiteral("the root's \"%1\" is not a list").arg(QLatin1String(kSigningKeys));
        return false;
    }
    for (const Json &entry : *keys) {
        // The default iterators are placeholders for an entry that is no object; the is_object
        // test must come first in the condition below so that they are neither compared nor read.
        const auto id = entry.is_object() ? entry.find(kId) : Json::const_iterator();
        const auto key = entry.is_object() ? entry.find(kPublicKey) : Json::const_iterator();
        if (!entry.is_object() || id == entry.end() || !id->is_string() || key == entry.end() || !key->is_string()) {
            error = QStringLiteral("a signing key of the root is not {\"%1\", \"%2\"}")
                        .arg(QLatin1String(kId), QLatin1String(kPublicKey));
            return false;
        }
        SigningKey signing{fromUtf8(key->get<std::string>()), {}};
        error = keyProblem(signing.publicKey, QStringLiteral("a signing key"));
        if (!error.isEmpty())
            return false;
        // The written id must be the lower-case hex of the id inside the key; upper-case digits
        // are refused. signingKeyWithId searches by the inner id, and this check keeps the written
        // one from saying something else.
        if (keyIdHex(signing.publicKey) != QByteArray::fromStdString(id->get<std::string>())) {
            error = QStringLiteral("the signing key %1 has the id %2, not its own")
                        .arg(signing.publicKey, fromUtf8(id->get<std::string>()));
            return false;
        }
        // Without this member the key has no expiry. A member that is present but unusable is an
        // error, so a mistyped date cannot turn into a key that does not expire.
        if (entry.contains(kExpires)) {
            signing.expires = utcTimeFromText(expiresText(entry, kExpires));
            if (!signing.expires.isValid()) {
                error = QStringLiteral("the signing key %1's expiry is not a UTC time of the form "
                                       "2027-03-15T00:00:00Z")
                            .arg(signing.publicKey);
                return false;
            }
        }
        parsed.signingKeys << signing;
    }
    return true;
}

// The pointer leads into root.signingKeys and holds only while that list lives unchanged. If two
// entries share an id, the first is used.
const SigningKey *signingKeyWithId(const Root &root, const KeyId &id)
{
    for (const SigningKey &key : root.signingKeys) {
        if (parseMinisignKey(key.publicKey.toLatin1()).key.keyId == id)
            return &key;
    }
    return nullptr;
}

}  // namespace

QString rootFileName(int version)
{
    return QString::number(version) + QLatin1String(catalogue_layout::kRootSuffix);
}

Root builtInRoot(const TrustedRoots &trust)
{
    Root root;
    root.rootKeys = trust;
    // A lone key with threshold 1 also signs images directly. With any other set there is no
    // signing key until a first root is kept, and namedSigner refuses the signature.
    if (trust.keys.size() == 1 && trust.threshold == 1)
        root.signingKeys << SigningKey{trust.keys.first(), {}};
    return root;
}

ParsedRoot parseRoot(const QByteArray &json)
{
    ParsedRoot parsed;
    const Json root = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        parsed.error = QStringLiteral("the root is not a JSON object");
        return parsed;
    }
    const auto version = root.find(kVersion);
    // The value is compared as 64 bits before the cast, so 2147483648 is refused and does not wrap
    // to a negative int.
    if (version == root.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() < 1
        || version->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())) {
        parsed.error = QStringLiteral("the root's \"%1\" is not a number of 1 or more").arg(QLatin1String(kVersion));
        return parsed;
    }
    parsed.root.version = int(version->get<std::uint64_t>());
    parsed.root.expires = utcTimeFromText(expiresText(root, kExpires));
    if (!parsed.root.expires.isValid()) {
        parsed.error = QStringLiteral("the root's \"%1\" is not a UTC time of the form 2027-03-15T00:00:00Z")
                           .arg(QLatin1String(kExpires));
        return parsed;
    }
    if (readRootKeys(root, parsed.root, parsed.error))
        readSigningKeys(root, parsed.root, parsed.error);
    return parsed;
}

QByteArray rootJson(const Root &root)
{
    Json keys = Json::array();
    for (const QString &key : root.rootKeys.keys)
        keys.push_back(key.toStdString());
    Json signing = Json::array();
    for (const SigningKey &key : root.signingKeys) {
        Json entry = {{kId, keyIdHex(key.publicKey).toStdString()}, {kPublicKey, key.publicKey.toStdString()}};
        if (key.expires.isValid())
            entry[kExpires] = utcText(key.expires).toStdString();
        signing.push_back(entry);
    }
    // Ordered JSON keeps this member order. Signatures cover the exact bytes, so a change of
    // order, indent or the final line end makes existing signatures fail on newly written text.
    const Json json = {{kVersion, root.version},
                       {kExpires, utcText(root.expires).toStdString()},
                       {kRootKeys, keys},
                       {kThreshold, root.rootKeys.threshold},
                       {kSigningKeys, signing}};
    return QByteArray::fromStdString(json.dump(kIndent) + '\n');
}

QList<QByteArray> separateSignatures(const QByteArray &signatureFile)
{
    QList<QByteArray> lines;
    for (QByteArray line : signatureFile.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    QList<QByteArray> signatures;
    // Blank lines are already gone, so signatures may be joined with gaps between them. 9 lines
    // give 2 signatures, and the ninth line is ignored.
    for (qsizetype at = 0; at + kSignatureLines <= lines.size(); at += kSignatureLines)
        signatures << lines.mid(at, kSignatureLines).join('\n') + '\n';
    return signatures;
}

int signingRootKeys(const QByteArray &json, const QList<QByteArray> &signatures, const QStringList &keys, int version)
{
    int signing = 0;
    // Counts keys and not signatures: the break stops at a key's first match, so two signatures by
    // one key count once. A signature that is malformed or by another key just does not match.
    for (const QString &key : keys) {
        for (const QByteArray &signature : signatures) {
            const SignatureCheck check =
                checkSignature(json, signature, key, QStringLiteral("the root"), rootFileName(version));
            if (check.error.isEmpty()) {
                ++signing;
                break;
            }
        }
    }
    return signing;
}

ParsedRoot followingRoot(const Root &previous, const QByteArray &json, const QByteArray &signatureFile)
{
    ParsedRoot next = parseRoot(json);
    // The chain moves in steps of exactly one: after version 4 only 5 is accepted, so an older
    // root cannot come back and none can be skipped.
    const int expected = previous.version + 1;
    if (next.error.isEmpty() && next.root.version != expected)
        next.error = QStringLiteral("the root has version %1 where version %2 was asked for")
                         .arg(next.root.version)
                         .arg(expected);
    if (!next.error.isEmpty())
        return next;
    const QList<QByteArray> signatures = separateSignatures(signatureFile);
    // The previous keys approve the change, and the new ones show that they can sign, which the
    // next step will need. A key in both lists counts in both: going from A, B to B, C with
    // threshold 2 each takes signatures by A, B and C.
    const int byPrevious = signingRootKeys(json, signatures, previous.rootKeys.keys, expected);
    const int byItsOwn = signingRootKeys(json, signatures, next.root.rootKeys.keys, expected);
    if (byPrevious < previous.rootKeys.threshold)
        next.error = QStringLiteral("root version %1 is signed by %2 of the %3 root keys of version %4, and needs %5")
                         .arg(expected)
                         .arg(byPrevious)
                         .arg(previous.rootKeys.keys.size())
                         .arg(previous.version)
                         .arg(previous.rootKeys.threshold);
    else if (byItsOwn < next.root.rootKeys.threshold)
        next.error = QStringLiteral("root version %1 is signed by %2 of its own %3 root keys, and needs %4")
                         .arg(expected)
                         .arg(byItsOwn)
                         .arg(next.root.rootKeys.keys.size())
                         .arg(next.root.rootKeys.threshold);
    // The parsed root is returned even beside an error, so callers must test error before using
    // it.
    return next;
}

Signer namedSigner(const Root &root, const QByteArray &signatureFile, const QDateTime &now, SignerExpiry expiry)
{
    const ParsedSignature parsed = parseMinisignSignature(signatureFile);
    if (!parsed.error.isEmpty())
        return {{}, QStringLiteral("the signature is unreadable: %1").arg(parsed.error)};
    // The key id is read from the signature file and proves nothing yet; storedImageSignerProblem,
    // for one, verifies with the key returned here.
    const SigningKey *key = signingKeyWithId(root, parsed.signature.keyId);
    if (!key && root.version == 0)
        return {{}, QStringLiteral("the signature is by another key than the trusted one")};
    if (!key)
        return {{}, QStringLiteral("the signature is by another key than the signing keys root version %1 names "
                                   "(revoked, or never named)")
                        .arg(root.version)};
    // The expiry moment itself already counts as expired: a key ending at 2027-03-15T00:00:00Z is
    // refused from that second on, unless the caller passes SignerExpiry::Ignored.
    if (expiry == SignerExpiry::Refuses && key->expires.isValid() && now >= key->expires)
        return {{}, QStringLiteral("the signature is by a signing key that expired at %1 (root version %2), and this "
                                   "computer's clock reads %3")
                        .arg(utcText(key->expires))
                        .arg(root.version)
                        .arg(utcText(now))};
    return {key->publicKey, {}};
}
