#pragma once

#include "trust_settings.h"

#include <QString>

// Exit status: 0 success, 1 failure (message on stderr). The caller has checked that the type is 1 to 6.

// Prints the type's firmware names, one per line; the current one is marked "* ", the others "  ".
int listFirmware(int typeNumber, const QString &serverUrl);

// Downloads the named firmware, or the server's current one when the name is empty, into `targetPath`.
// With a public key the image must be signed by it, and the signature's trusted comment is printed.
int fetchFirmware(int typeNumber, const QString &firmwareName, const QString &serverUrl, const QString &targetPath,
                  const QString &publicKey = builtInPublicKey());
