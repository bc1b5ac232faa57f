/*
 * Turns the key settings compiled into the build into its starting roots, the root key list taking
 * precedence over the single key.
 */
#include "image/trusted_roots.h"

#include <QStandardPaths>

namespace {

// CMake joins the keys with commas, which base64 never holds.
constexpr char kKeySeparator = ',';

}  // namespace

TrustedRoots builtInRoots()
{
    const QString rootKeys = QStringLiteral(QUELVAR_FIRMWARE_ROOT_KEYS);
    if (rootKeys.isEmpty())
        return singleKeyRoots(QStringLiteral(QUELVAR_FIRMWARE_PUBLIC_KEY));
    return {rootKeys.split(QLatin1Char(kKeySeparator)), QUELVAR_FIRMWARE_ROOT_THRESHOLD};
}

TrustedRoots singleKeyRoots(const QString &publicKey)
{
    // A list holding one empty string would make isEmpty() false, so no key must give no list.
    if (publicKey.isEmpty())
        return {};
    return {{publicKey}, 1};
}

QString trustStoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
