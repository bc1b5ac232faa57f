#pragma once

#include "firmware/catalogue_json.h"
#include "firmware/catalogue_manifest.h"
#include "firmware/request_limits.h"
#include "image/image_size.h"
#include "image/signed_root.h"
#include "image/trusted_roots.h"

#include <QString>

constexpr qint64 kCatalogueReplyLimit = 1 << 20;

// The server address the program was built with: scheme, host and optional port.
QString builtInServerUrl();

// Each of these blocks the calling thread until the server has answered or the request has failed; no
// event loop runs meanwhile. A status outside 2xx, a broken connection or an oversized reply is a failure,
// and so is the end of the command's time (RequestLimits::commandEnd), however the server drips.

FirmwareList fetchFirmwareNames(const QString &baseUrl, int typeNumber, const RequestLimits &limits = {});

CurrentFirmware fetchCurrentFirmware(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                                     const RequestLimits &limits = {});

// A keyed build's catalogue of one type: the chain of roots walked forward (see walkRootChain), then the
// manifest and its signature fetched (GET, "?type=N") and checked (signed by a signing key the newest root
// names, for this type, not expired), and its serial accepted by this program's accepted-serial store.
// A refusal kind tells a catalogue that came but is not trusted from one that did not come.
struct TrustedManifest {
    Manifest manifest;
    Root root;  // the newest trusted root, which the type's images must be signed under
    FirmwareFailure failure;  // none on success
};

TrustedManifest fetchTrustedManifest(const QString &baseUrl, int typeNumber, const RequestLimits &limits,
                                     const TrustedRoots &trust);

// What a catalogue refresh shows: the list, then the current firmware, asked for only once the list came.
// In a keyed build (`trust` not empty) the signed manifest is fetched first and decides both, in its order;
// the unsigned list and current are still asked for and only compared, a difference said on stderr. A
// refused manifest is the list's failure.
struct Catalogue {
    FirmwareList list;
    CurrentFirmware current;
};

Catalogue fetchCatalogue(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                         const RequestLimits &limits, const TrustedRoots &trust);

// Whether the download sends the firmware-list request itself, or its caller has just sent it.
enum class ListRequest { Send, Sent };

// What to download and where to put it. `deviceField` is the image request's device value, empty for none.
struct DownloadRequest {
    QString baseUrl;
    int typeNumber = 0;
    QString deviceField;
    QString firmwareName;
    QString targetPath;
    RequestLimits limits{};
    TrustedRoots trust;
    ListRequest listRequest = ListRequest::Send;
};

// The download's failure, none on success: a refusal of what the server sent, a server that could not be
// reached, or a file that could not be written.
struct DownloadResult {
    FirmwareFailure failure;
};

// Sends the firmware-list request unless the caller has just sent it (its reply is not used), fetches the
// image and puts it at `targetPath`, replacing the old file in one step. In a keyed build the image's signature
// is fetched too, with the image's query, and the image is taken only when the signature holds and is by a
// signing key the newest root names; the
// signature is then stored at signatureFilePath(targetPath), written before the image. On an error, an
// empty image or a refused signature included, the old image stays as it was (only a failed write of the
// image itself can leave the new signature beside it). An empty firmware name is a failure, and nothing is
// requested.
//
// In a keyed build the type's signed manifest comes first (see fetchTrustedManifest), the name must be one
// it lists, and the image must have the size and SHA-256 it lists for that name.
DownloadResult downloadImage(const DownloadRequest &request);
