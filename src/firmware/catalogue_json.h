#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct FirmwareList {
    QStringList names;  // in the order received; on an error, those read before it
    QString error;      // empty on success
};

struct CurrentFirmware {
    // None when no member's key names the adapter type; the value need not be among the names.
    std::optional<QString> name;
    QString error;  // empty on success
};

// The elements of a top-level array, or the keys of a top-level object, in the order they stand.
FirmwareList firmwareListFromJson(const QByteArray &utf8);

// The value of the first member whose key contains the adapter type's text, both in lower case.
CurrentFirmware currentFirmwareFromJson(const QByteArray &utf8, const QString &adapterTypeText);
