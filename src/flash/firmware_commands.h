#pragma once

#include "image/trusted_roots.h"

#include <QString>

#include <optional>

// Exit status: 0 success, 1 failure, 64 a usage error (message on stderr). The caller has checked that the
// type is 1 to 6.

// Prints the type's firmware names, one per line; the current one is marked "* ", the others "  ". In a
// keyed build (`trust` not empty) the names and the current one are the signed manifest's, and a refused
// manifest fails.
int listFirmware(int typeNumber, const QString &serverUrl, const TrustedRoots &trust);

// Downloads the named firmware, or the server's current one when no name is given, into `targetPath`; an
// empty name, given or named by the server, downloads nothing. In a keyed build the image must be signed
// under `trust` and listed by the type's signed manifest (whose current one is the default), and the signature's
// trusted comment is printed.
int fetchFirmware(int typeNumber, const std::optional<QString> &firmwareName, const QString &serverUrl,
                  const QString &targetPath, const TrustedRoots &trust);
