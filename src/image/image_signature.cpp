/*
 * Decides whether bytes, above all a firmware image, are accepted on the strength of a minisign
 * signature. Both checks run through verifiedSignature, which parses the key and the signature
 * file, verifies the signature over the bytes and then the one over the trusted comment. Only
 * after that is the comment's file: field read, since before it the comment is unproven text.
 * imageSignatureProblem handles an image on disk: it reads the signature beside it and leaves the
 * choice of key to storedImageSignerProblem, which calls back into checkImageSignature.
 */
#include "image/image_signature.h"

#include "image/catalogue_layout.h"
#include "image/kept_roots.h"
#include "image/minisign_format.h"
#include "image/regular_file.h"

#include <sodium.h>

#include <QList>

#include <array>

namespace {

// libsodium reads these arrays through raw pointers without a length, so a size mismatch would
// mean reading past an array; it stops the build instead.
static_assert(minisign::kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(minisign::kSignatureBytes == crypto_sign_BYTES);

constexpr char kFileField[] = "file:";
constexpr char kTrustedCommentFieldSeparator = '\t';

bool sodiumReady()
{
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both
    // 0 and 1 count as ready. The static keeps the first answer, a failure included, for the rest
    // of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool verifies(const std::array<unsigned char, minisign::kSignatureBytes> &signature, const QByteArray &message,
              const MinisignKey &key)
{
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()), key.publicKey.data())
        == 0;
}

QByteArray blake2b512(const QByteArray &bytes)
{
    QByteArray hash(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    // The null key of length 0 makes this plain unkeyed BLAKE2b; its 64 bytes are the digest that
    // a hashed ("ED") signature signs.
    crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), std::size_t(hash.size()),
                       reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return hash;
}

// The one file: field of the trusted comment; empty when there is none or more than one, as such a signature
// binds its bytes to no file, or lets a reader pick either.
QByteArray signedFileName(const QByteArray &trustedComment)
{
    QList<QByteArray> named;
    for (const QByteArray &field : trustedComment.split(kTrustedCommentFieldSeparator)) {
        // For example, "timestamp:1", "file:a.bin" and "hashed" joined by tabs give a.bin. The
        // subtraction leaves the terminating zero out of the five-character prefix.
        if (field.startsWith(kFileField))
            named << field.mid(qsizetype(sizeof(kFileField) - 1));
    }
    return named.size() == 1 ? named.first() : QByteArray();
}

QString unnamedProblem(const QString &what, const QString &field)
{
    return QStringLiteral("the signature does not name %1 (its trusted comment needs exactly one file:%2 field, "
                          "tab-separated)")
        .arg(what, field);
}

// Why the signature is not bound to exactly `expected`.
QString fileFieldProblem(const QByteArray &trustedComment, const QByteArray &expected, const QString &what)
{
    const QByteArray named = signedFileName(trustedComment);
    if (named.isEmpty())
        return unnamedProblem(what, QString::fromUtf8(expected));
    if (named != expected)
        return QStringLiteral("the signature is for %1, not %2")
            .arg(QString::fromUtf8(named), QString::fromUtf8(expected));
    return {};
}

// Why the signature is not bound to some image: a manifest's signature, made for manifest.json, must never
// let the manifest be written into an adapter.
QString imageFileFieldProblem(const QByteArray &trustedComment)
{
    const QByteArray suffix = catalogue_layout::kImageSuffix;
    const QByteArray named = signedFileName(trustedComment);
    if (named.isEmpty())
        return unnamedProblem(QStringLiteral("an image"), QStringLiteral("NAME") + QLatin1String(suffix));
    // The size test refuses a bare ".bin", which ends in the suffix but has no name before it.
    if (!named.endsWith(suffix) || named.size() == suffix.size())
        return QStringLiteral("the signature is for %1, not for an image (a %2 file)")
            .arg(QString::fromUtf8(named), QLatin1String(suffix));
    return {};
}

// `rawComment` receives the trusted comment's bytes as signed, which need not be valid UTF-8.
SignatureCheck verifiedSignature(const QByteArray &signedBytes, const QByteArray &signatureFile,
                                 const QString &publicKey, const QString &signedWhat, QByteArray &rawComment)
{
    SignatureCheck check;
    if (!sodiumReady()) {
        check.error = QStringLiteral("cannot start the signature check");
        return check;
    }
    const ParsedKey key = parseMinisignKey(publicKey.toLatin1());
    if (!key.error.isEmpty()) {
        check.error = QStringLiteral("the trusted key is unusable: %1").arg(key.error);
        return check;
    }
    const ParsedSignature parsed = parseMinisignSignature(signatureFile);
    if (!parsed.error.isEmpty()) {
        check.error = QStringLiteral("the signature is unreadable: %1").arg(parsed.error);
        return check;
    }
    const MinisignSignature &signature = parsed.signature;
    // The key id is only a label in the file and proves nothing; comparing it first gives a
    // clearer error than a failed verification would.
    if (signature.keyId != key.key.keyId) {
        check.error = QStringLiteral("the signature is by another key than the trusted one");
        return check;
    }
    // A hashed signature covers the 64-byte digest and a plain one the bytes themselves, so
    // passing the wrong one would refuse a genuine signature.
    if (!verifies(signature.signature, signature.hashed ? blake2b512(signedBytes) : signedBytes, key.key)) {
        check.error = QStringLiteral("the signature does not match %1").arg(signedWhat);
        return check;
    }
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix. This ties the comment to this signature, so one taken from another file signed by
    // the same key does not verify here.
    const QByteArray signedComment =
        QByteArray(reinterpret_cast<const char *>(signature.signature.data()), qsizetype(signature.signature.size()))
        + signature.trustedComment;
    if (!verifies(signature.globalSignature, signedComment, key.key)) {
        check.error = QStringLiteral("the signature's trusted comment has been altered");
        return check;
    }
    // Set only once both signatures hold. Callers compare these bytes and not the QString, in
    // which invalid UTF-8 is replaced and different names could look alike.
    rawComment = signature.trustedComment;
    check.trustedComment = QString::fromUtf8(signature.trustedComment);
    return check;
}

}  // namespace

SignatureCheck checkSignature(const QByteArray &signedBytes, const QByteArray &signatureFile,
                              const QString &publicKey, const QString &signedWhat, const QString &signedFile)
{
    QByteArray rawComment;
    SignatureCheck check = verifiedSignature(signedBytes, signatureFile, publicKey, signedWhat, rawComment);
    if (check.error.isEmpty())
        check.error = fileFieldProblem(rawComment, signedFile.toUtf8(), signedFile);
    if (!check.error.isEmpty())
        check.trustedComment.clear();
    return check;
}

SignatureCheck checkImageSignature(const QByteArray &image, const QByteArray &signatureFile,
                                   const QString &publicKey, const QString &firmwareName)
{
    QByteArray rawComment;
    SignatureCheck check = verifiedSignature(image, signatureFile, publicKey, QStringLiteral("the image"), rawComment);
    // With the name "probe" the field must read exactly probe.bin; without a name, other.bin would
    // pass as well.
    if (check.error.isEmpty())
        check.error = firmwareName.isEmpty()
            ? imageFileFieldProblem(rawComment)
            : fileFieldProblem(rawComment, firmwareName.toUtf8() + catalogue_layout::kImageSuffix,
                               QStringLiteral("the requested firmware"));
    if (!check.error.isEmpty())
        check.trustedComment.clear();
    return check;
}

QString signatureFilePath(const QString &imagePath)
{
    return imagePath + QLatin1String(catalogue_layout::kSignatureSuffix);
}

QString imageSignatureProblem(const QByteArray &image, const QString &imagePath, const TrustedRoots &trust)
{
    if (trust.isEmpty())
        return {};
    const QString path = signatureFilePath(imagePath);
    // One byte beyond the limit is requested so that too long can be told from just fitting: 65536
    // bytes pass the size test below, while a longer file yields 65537 and is refused.
    const RegularFileRead read = readRegularFile(path, kSignatureFileLimit + 1);
    if (read.failure == RegularFileRead::Failure::NotRegular)
        return QStringLiteral("%1 has no signature (%2 is not a regular file)").arg(imagePath, path);
    if (read.failure != RegularFileRead::Failure::None)
        return QStringLiteral("%1 has no signature (%2: %3)").arg(imagePath, path, read.reason);
    const QByteArray &signatureFile = read.bytes;
    if (signatureFile.size() > kSignatureFileLimit)
        return QStringLiteral("%1 is too long for a signature").arg(path);
    const QString error = storedImageSignerProblem(image, signatureFile, trust);
    if (!error.isEmpty())
        return QStringLiteral("%1 fails its signature check: %2").arg(imagePath, error);
    return {};
}
