#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>

// The minisign file formats: a public key line, and a signature file of four lines (untrusted comment,
// signature, trusted comment, global signature). Parsing only checks the form; nothing here verifies.
namespace minisign {
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
constexpr char kKeyAlgorithm[] = "Ed";
// "Ed" signs the file itself, "ED" its BLAKE2b-512 hash (minisign's default since 0.10).
constexpr char kPlainAlgorithm[] = "Ed";
constexpr char kHashedAlgorithm[] = "ED";
constexpr char kUntrustedCommentPrefix[] = "untrusted comment: ";
constexpr char kTrustedCommentPrefix[] = "trusted comment: ";
}  // namespace minisign

using KeyId = std::array<unsigned char, minisign::kKeyIdBytes>;

struct MinisignKey {
    KeyId keyId{};
    std::array<unsigned char, minisign::kPublicKeyBytes> publicKey{};
};

struct MinisignSignature {
    bool hashed = false;
    KeyId keyId{};
    std::array<unsigned char, minisign::kSignatureBytes> signature{};
    QByteArray trustedComment;  // the text after the prefix, as signed
    std::array<unsigned char, minisign::kSignatureBytes> globalSignature{};
};

struct ParsedKey {
    MinisignKey key;
    QString error;  // empty on success
};

struct ParsedSignature {
    MinisignSignature signature;
    QString error;  // empty on success
};

// The base64 line of a minisign.pub file, without line end.
ParsedKey parseMinisignKey(const QByteArray &base64Line);

// A whole .minisig file. Lines end in LF or CRLF; the last line end is optional, and only empty lines may
// follow it.
ParsedSignature parseMinisignSignature(const QByteArray &file);

// The lower-case hex key id of a minisign.pub base64 line, as the trust records name the key.
QByteArray keyIdHex(const QString &publicKey);
