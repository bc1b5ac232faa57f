// A signature file as the server sends it, and its first line taken as a public key; the same bytes as a
// root and as a root's bundle of signatures.
#include "image/minisign_format.h"
#include "image/signed_root.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    parseMinisignSignature(file);
    const qsizetype lineEnd = file.indexOf('\n');
    parseMinisignKey(lineEnd < 0 ? file : file.left(lineEnd));
    parseRoot(file);
    for (const QByteArray &signature : separateSignatures(file))
        parseMinisignSignature(signature);
    return 0;
}
