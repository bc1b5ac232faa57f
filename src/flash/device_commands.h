#pragma once

#include "flash/line_reporting.h"
#include "firmware/stored_image.h"
#include "flash/transfer_output.h"
#include "image/trusted_roots.h"
#include "ports/port_transfers.h"

#include <QString>
#include <QStringList>

// The commands that speak to adapters. Each returns the exit status: the highest finish code (0
// success, 1 no answer or error, 2 the device stopped answering); an image that cannot be sent is 1
// before any port is opened or watched.

// What the adapter commands do besides their transfers.
struct UnitOptions {
    // Read every passed adapter's firmware name and show it.
    bool readName = false;
    LineOptions line;
    // The type and manifest an image on disk must be listed by, in a keyed build.
    StoredImageBinding binding;
};

// Uploads to or verifies every port at once, until all have ended or a stop is requested. In a keyed
// build (`trust` not empty) an upload sends only an image signed under it, and neither runs unless a signed manifest of the
// type `unit.binding` names (or the image's download recorded) lists the image.
int transferPorts(const QStringList &ports, const QString &imagePath, Operation operation,
                  TransferOutput::Form form, const TrustedRoots &trust, const UnitOptions &unit = {});

// Prints the firmware name alone on standard output, control characters escaped; every other line goes
// to standard error.
int printFirmwareName(const QString &port);
// The outcome of a name query in words, e.g. "read the firmware name from COM5".
QString nameResultLine(const QString &port, FinishReason reason);

// Uploads (and verifies when asked) to every port that appears from now on, until stopped.
int watchPorts(const QStringList &extraPorts, const QString &imagePath, bool verify, TransferOutput::Form form,
               const TrustedRoots &trust, const UnitOptions &unit = {});
