#include "trust_settings.h"

namespace {

constexpr char kCaFileVariable[] = "QUELVAR_CA_FILE";

}  // namespace

QString builtInPublicKey()
{
    return QStringLiteral(QUELVAR_FIRMWARE_PUBLIC_KEY);
}

QString trustedCaFile()
{
    const QString fromEnvironment = qEnvironmentVariable(kCaFileVariable);
    return fromEnvironment.isEmpty() ? QStringLiteral(QUELVAR_FIRMWARE_SERVER_CA) : fromEnvironment;
}
