#pragma once

#include <QString>

// What went wrong in a catalogue fetch, a download or the check of an image on disk. Each program chooses
// its own words from the kind; the detail (English, naming the address or the file) is for standard error.
enum class FirmwareFailureKind {
    None,
    Stopped,           // the owner ended the request (the program is closing)
    UnknownHost,
    Unreachable,       // no connection could be made
    TimedOut,          // a stall, or the request's or the command's deadline
    Interrupted,       // the connection broke or closed before the reply was complete
    Certificate,       // no trusted TLS session: the certificate refused, or no TLS spoken
    InsecureRedirect,  // an HTTPS server redirected to a plain address
    TooLong,           // a reply over its size limit
    Status,            // a status outside 2xx, in `status`
    Malformed,         // a reply that is not the expected JSON, or in an unknown character set
    EmptyImage,
    NoFirmwareName,
    CannotWrite,       // a file here could not be written
    // Refusals: what came (or what is on disk) is not trusted. Kept together: refused() reads them as a range.
    NoCatalogue,         // the server has no signed manifest for the type, or no signature of it
    SignatureRefused,    // the manifest's or the image's signature does not hold
    CatalogueMalformed,  // a signed manifest that cannot be read
    CatalogueOtherType,
    CatalogueExpired,
    CatalogueRolledBack,  // an older serial than one accepted before, or other contents under it
    AcceptedStoreUnusable,  // the record of accepted catalogues cannot be read, locked or written
    RootRefused,          // a root the server offers does not follow the one trusted here, or cannot be kept
    RootExpired,          // the newest root there is has expired
    KeptRootsBroken,      // the roots kept here no longer hold, or fall short of the version recorded
    NotListed,            // the signed manifest does not list the firmware
    Withdrawn,            // bytes the signed manifest does not list: another type's, a withdrawn or a changed image
    // An image already on disk.
    TypeUnknown,       // no type given and none recorded beside the image
    NoKeptCatalogue,   // no signed manifest of the type has been accepted here
    CannotRead,        // a file that must be read is missing, unreadable or not a regular file
    Other,
};

struct FirmwareFailure {
    FirmwareFailureKind kind = FirmwareFailureKind::None;
    QString detail;
    long status = 0;  // the server's, for FirmwareFailureKind::Status

    bool failed() const { return kind != FirmwareFailureKind::None; }
    // What came, or is on disk, but is not trusted, rather than what could not be had.
    bool refused() const
    {
        return kind >= FirmwareFailureKind::NoCatalogue && kind <= FirmwareFailureKind::Withdrawn;
    }
};

// The same failure with `prefix` and ": " before its detail, e.g. the address it came from.
inline FirmwareFailure prefixed(const QString &prefix, FirmwareFailure failure)
{
    failure.detail = prefix + QStringLiteral(": ") + failure.detail;
    return failure;
}
