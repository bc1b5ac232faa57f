/*
 * Maps a firmware failure to one operator text, looking first at whether it is a refusal and then
 * at its kind; only a status failure looks further, at its number.
 */
#include "station/server_failure_text.h"

#include "station/station_texts.h"

namespace {

constexpr long kNotFound = 404;

}  // namespace

QString serverFailureText(const FirmwareFailure &failure)
{
    // Tested before the switch, so a refusal gets this text whatever its kind.
    if (failure.refused())
        return station_text::kServerRefused;
    switch (failure.kind) {
    case FirmwareFailureKind::Status:
        // 404 has a text of its own; another status, such as 500, is put into the general one as a
        // number.
        return failure.status == kNotFound ? station_text::kServerNotFound
                                           : station_text::kServerStatus.arg(failure.status);
    case FirmwareFailureKind::Certificate:
        return station_text::kServerCertificate;
    case FirmwareFailureKind::InsecureRedirect:
        return station_text::kServerRedirected;
    case FirmwareFailureKind::UnknownHost:
        return station_text::kServerUnknownHost;
    case FirmwareFailureKind::Unreachable:
        return station_text::kServerUnreachable;
    case FirmwareFailureKind::TimedOut:
        return station_text::kServerSilent;
    case FirmwareFailureKind::TooLong:
        return station_text::kServerTooLong;
    case FirmwareFailureKind::EmptyImage:
        return station_text::kServerEmptyImage;
    case FirmwareFailureKind::CannotWrite:
        return station_text::kCannotWriteImage;
    case FirmwareFailureKind::Malformed:
        return station_text::kServerGarbled;
    // A kind not listed above still gets a text, so a new one shows the general failure until it
    // has a case.
    default:
        return station_text::kServerFailed;
    }
}
