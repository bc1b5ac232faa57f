/*
 * Chooses the CA file path, reading the environment again at each call and not checking that the
 * file exists.
 */
#include "firmware/trust_settings.h"

namespace {

constexpr char kCaFileVariable[] = "QUELVAR_CA_FILE";

}  // namespace

QString trustedCaFile()
{
    const QString fromEnvironment = qEnvironmentVariable(kCaFileVariable);
    return fromEnvironment.isEmpty() ? QStringLiteral(QUELVAR_FIRMWARE_SERVER_CA) : fromEnvironment;
}
