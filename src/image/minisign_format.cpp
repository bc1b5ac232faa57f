/*
 * Takes minisign keys and signature files apart into fixed-size arrays. Base64 text is decoded to
 * an exact length first and only then copied out by offset, as copyBytes checks no bounds itself.
 * The parsers stop at the first problem and report it in error; the other fields mean nothing
 * unless error is empty.
 */
#include "image/minisign_format.h"

#include <sodium.h>

#include <QList>

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t kSignatureLineBytes =
    minisign::kAlgorithmBytes + minisign::kKeyIdBytes + minisign::kSignatureBytes;
constexpr std::size_t kKeyLineBytes = minisign::kAlgorithmBytes + minisign::kKeyIdBytes + minisign::kPublicKeyBytes;
constexpr int kSignatureFileLines = 4;

// Strict: standard alphabet, padding required, no white space, exactly `size` bytes.
std::optional<QByteArray> decodedBase64(const QByteArray &text, std::size_t size)
{
    // The spare byte leaves room for text that decodes one byte too long, which the size
    // comparison then refuses; anything longer does not fit and makes the decoder fail.
    QByteArray bytes(qsizetype(size + 1), Qt::Uninitialized);
    std::size_t decodedSize = 0;
    const char *end = nullptr;
    // No characters are given to ignore, so a space or line end stops the decoding. With an end
    // pointer supplied, libsodium does not treat leftover text as an error, hence the comparison
    // with the end of the input.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), std::size_t(bytes.size()),
                          text.constData(), std::size_t(text.size()), nullptr, &decodedSize, &end,
                          sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.constData() + text.size() || decodedSize != size)
        return std::nullopt;
    bytes.truncate(qsizetype(size));
    return bytes;
}

template <std::size_t N>
void copyBytes(const QByteArray &from, qsizetype at, std::array<unsigned char, N> &to)
{
    std::copy_n(from.constData() + at, N, to.begin());
}

std::optional<QList<QByteArray>> signatureFileLines(const QByteArray &file)
{
    // A file that ends in a line end splits into five parts, the last one empty. Carriage returns
    // are cut before blank lines are dropped, so that a trailing CRLF line counts as empty too.
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Blank lines after the four, as an editor or a transfer may add, are ignored as minisign ignores them;
    // any other text there is refused.
    while (lines.size() > kSignatureFileLines && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != kSignatureFileLines)
        return std::nullopt;
    return lines;
}

}  // namespace

ParsedKey parseMinisignKey(const QByteArray &base64Line)
{
    ParsedKey parsed;
    const auto bytes = decodedBase64(base64Line, kKeyLineBytes);
    if (!bytes) {
        parsed.error = QStringLiteral("the public key is not %1 bytes of base64").arg(kKeyLineBytes);
        return parsed;
    }
    if (!bytes->startsWith(minisign::kKeyAlgorithm)) {
        parsed.error = QStringLiteral("the public key is not an Ed25519 minisign key");
        return parsed;
    }
    copyBytes(*bytes, minisign::kAlgorithmBytes, parsed.key.keyId);
    copyBytes(*bytes, minisign::kAlgorithmBytes + minisign::kKeyIdBytes, parsed.key.publicKey);
    return parsed;
}

ParsedSignature parseMinisignSignature(const QByteArray &file)
{
    ParsedSignature parsed;
    const auto lines = signatureFileLines(file);
    if (!lines) {
        parsed.error = QStringLiteral("the signature file does not have four lines");
        return parsed;
    }
    // Only the prefix is looked at: the text after it is covered by neither signature and is not
    // kept.
    if (!(*lines)[0].startsWith(minisign::kUntrustedCommentPrefix)) {
        parsed.error = QStringLiteral("the signature file does not start with an untrusted comment");
        return parsed;
    }
    const auto signatureLine = decodedBase64((*lines)[1], kSignatureLineBytes);
    if (!signatureLine) {
        parsed.error = QStringLiteral("the signature line is not %1 bytes of base64").arg(kSignatureLineBytes);
        return parsed;
    }
    const QByteArray algorithm = signatureLine->left(minisign::kAlgorithmBytes);
    if (algorithm != minisign::kPlainAlgorithm && algorithm != minisign::kHashedAlgorithm) {
        parsed.error = QStringLiteral("unknown signature algorithm");
        return parsed;
    }
    if (!(*lines)[2].startsWith(minisign::kTrustedCommentPrefix)) {
        parsed.error = QStringLiteral("the third line of the signature file is not a trusted comment");
        return parsed;
    }
    const auto globalSignature = decodedBase64((*lines)[3], minisign::kSignatureBytes);
    if (!globalSignature) {
        parsed.error =
            QStringLiteral("the global signature is not %1 bytes of base64").arg(minisign::kSignatureBytes);
        return parsed;
    }
    MinisignSignature &signature = parsed.signature;
    signature.hashed = algorithm == minisign::kHashedAlgorithm;
    copyBytes(*signatureLine, minisign::kAlgorithmBytes, signature.keyId);
    copyBytes(*signatureLine, minisign::kAlgorithmBytes + minisign::kKeyIdBytes, signature.signature);
    // sizeof counts the terminating zero, so 18 - 1 = 17 characters are skipped. The rest must
    // stay byte for byte, as the global signature covers it.
    signature.trustedComment = (*lines)[2].mid(qsizetype(sizeof(minisign::kTrustedCommentPrefix) - 1));
    copyBytes(*globalSignature, 0, signature.globalSignature);
    return parsed;
}

QByteArray keyIdHex(const QString &publicKey)
{
    // A key that does not parse is not reported here, so its text must be checked beforehand, as
    // readSigningKeys does. The eight id bytes give 16 hex digits, in the order the key line
    // stores them.
    const KeyId id = parseMinisignKey(publicKey.toLatin1()).key.keyId;
    return QByteArray(reinterpret_cast<const char *>(id.data()), qsizetype(id.size())).toHex();
}
