/*
 * The key is fixed at build time by a macro that must expand to a string literal.
 */
#include "image/built_in_key.h"

QString builtInPublicKey()
{
    return QStringLiteral(QUELVAR_FIRMWARE_PUBLIC_KEY);
}
