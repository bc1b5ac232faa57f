#pragma once

#include "firmware/firmware_failure.h"
#include "image/trusted_roots.h"

#include <QString>

#include <chrono>
#include <optional>

// Exit status: 0 success, 1 failure, 64 a usage error (message on stderr). The caller has checked that the
// type is 1 to 6. Each command ends within `commandLimit` (the program gives kCommandDeadline) however slowly
// the server answers; `fetch` may take longer by the image's size (RequestLimits' allowance per byte).

// Prints the type's firmware names, one per line; the current one is marked "* ", the others "  ". In a
// keyed build (`trust` not empty) the names and the current one are the signed manifest's, and a refused
// manifest fails.
int listFirmware(int typeNumber, const QString &serverUrl, const TrustedRoots &trust,
                 std::chrono::milliseconds commandLimit);

// Downloads the named firmware, or the server's current one when no name is given, into `targetPath`; an
// empty name, given or named by the server, downloads nothing. In a keyed build the image must be signed
// under `trust` and listed by the type's signed manifest (whose current one is the default), and the signature's
// trusted comment is printed.
int fetchFirmware(int typeNumber, const std::optional<QString> &firmwareName, const QString &serverUrl,
                  const QString &targetPath, const TrustedRoots &trust, std::chrono::milliseconds commandLimit);

// Why an image on disk may not be written, in quelvar-flash's words: the detail, and the option that
// gives what was missing.
QString storedImageFailureText(const FirmwareFailure &failure);
