#pragma once

#include "firmware/firmware_failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct FirmwareList {
    QStringList names;        // in the order received; on a failure, those read before it
    FirmwareFailure failure;  // none on success
};

struct CurrentFirmware {
    // None when no member's key names the adapter type; the value need not be among the names.
    std::optional<QString> name;
    FirmwareFailure failure;  // none on success
};

// A reply of the wrong shape fails as FirmwareFailureKind::Malformed.

// The elements of a top-level array, or the keys of a top-level object, in the order they stand.
FirmwareList firmwareListFromJson(const QByteArray &utf8);

// The value of the first member whose key contains the adapter type's text, both in lower case.
CurrentFirmware currentFirmwareFromJson(const QByteArray &utf8, const QString &adapterTypeText);
