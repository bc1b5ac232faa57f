/*
 * Fetches firmware catalogues and images from the server and stores a downloaded image on disk.
 * With no trusted roots, the unsigned replies decide what is offered and the image is stored as it
 * came. With trusted roots, fetchTrustedManifest has to succeed first, and its manifest and root
 * then decide the names, the current firmware and which image bytes are taken. Failures are
 * returned as values, mostly with the request's URL in front. What lasts between calls is on disk:
 * the store at acceptedSerialsPath() and the files beside the target path.
 */
#include "firmware/firmware_client.h"

#include "firmware/accepted_serials.h"
#include "firmware/http_client.h"
#include "firmware/reply_charset.h"
#include "firmware/root_chain.h"
#include "firmware/server_api.h"
#include "firmware/shown_text.h"
#include "firmware/stored_image.h"
#include "image/image_file.h"
#include "image/image_signature.h"
#include "image/sha256.h"

#include <QDateTime>

#include <cstdio>

namespace {

struct CatalogueText {
    QByteArray utf8;
    FirmwareFailure failure;
};

// The POST that the list and current requests share. The failure it returns already carries the
// URL, so callers pass it on as it is.
CatalogueText catalogueReply(const QString &url, int typeNumber, const RequestLimits &limits)
{
    const HttpReply reply = httpPostForm(url, catalogueRequestBody(typeNumber), kCatalogueReplyLimit, limits);
    const FirmwareFailure failure = replyFailure(reply);
    if (failure.failed())
        return {{}, prefixed(url, failure)};
    // The JSON readers expect UTF-8, so the body is converted first, guided by the reply's content
    // type.
    const Utf8Text text = bodyAsUtf8(reply.body, reply.contentType);
    if (!text.error.isEmpty())
        return {{}, prefixed(url, {FirmwareFailureKind::Malformed, text.error})};
    return {text.utf8, {}};
}

// Manifest and root are left as default values, so nothing from a refused reply travels along with
// the failure.
TrustedManifest failedManifest(const QString &url, FirmwareFailure failure)
{
    return {{}, {}, prefixed(url, std::move(failure))};
}

// The failure of a file write here, from its error text; none when it is empty.
FirmwareFailure written(const QString &writeError)
{
    if (writeError.isEmpty())
        return {};
    return {FirmwareFailureKind::CannotWrite, writeError};
}

// Why the image is not signed by a signing key that `root` names. The key may have expired since: the manifest,
// signed by a key that has not, lists the image's bytes, so an image published before a rotation stays good.
QString signedImageProblem(const QByteArray &image, const QByteArray &signature, const Root &root,
                           const QString &firmwareName)
{
    const Signer signer = namedSigner(root, signature, QDateTime::currentDateTimeUtc(), SignerExpiry::Ignored);
    if (!signer.error.isEmpty())
        return signer.error;
    return checkImageSignature(image, signature, signer.publicKey, firmwareName).error;
}

// Said on stderr, not shown: the unsigned replies decide nothing in a keyed build.
void note(const QString &text)
{
    std::fprintf(stderr, "%s\n", shownText(text).toLocal8Bit().constData());
}

// The unsigned list and current are still asked for, as an unkeyed build asks, and only compared.
void compareWithUnsigned(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                         const Manifest &manifest, const RequestLimits &limits)
{
    // A failure here is ignored: the list then holds no names, or those read before the failure,
    // and just these are compared.
    const FirmwareList list = fetchFirmwareNames(baseUrl, typeNumber, limits);
    QStringList unlisted;
    for (const QString &name : list.names) {
        if (!manifest.find(name))
            unlisted << name;
    }
    // Only extra names are noted; one that the manifest lists and the unsigned reply lacks goes
    // unmentioned.
    if (!unlisted.isEmpty())
        note(QStringLiteral("type %1: the server's unsigned list offers %2, which its signed catalogue manifest "
                            "does not list; left out")
                 .arg(typeNumber)
                 .arg(unlisted.join(QStringLiteral(", "))));
    const CurrentFirmware current = fetchCurrentFirmware(baseUrl, typeNumber, adapterTypeText, limits);
    // A failed request or a reply without a match leaves the name unset and nothing is said. The
    // arg call with two texts fills both places in one pass, so a server's name that contains "%3"
    // is not expanded itself.
    if (current.name && *current.name != manifest.current)
        note(QStringLiteral("type %1: the server's unsigned current firmware is %2, its signed catalogue "
                            "manifest's is %3; %3 is taken")
                 .arg(typeNumber)
                 .arg(*current.name, manifest.current));
}

}  // namespace

QString builtInServerUrl()
{
    // The macro must expand to a string literal, because QStringLiteral takes nothing else.
    return QStringLiteral(QUELVAR_FIRMWARE_SERVER_URL);
}

FirmwareList fetchFirmwareNames(const QString &baseUrl, int typeNumber, const RequestLimits &limits)
{
    const QString url = requestUrl(baseUrl, server_api::kListPath);
    const CatalogueText reply = catalogueReply(url, typeNumber, limits);
    if (reply.failure.failed())
        return {{}, reply.failure};
    FirmwareList list = firmwareListFromJson(reply.utf8);
    // Only a failure from the JSON reader still lacks the URL at this point. Names read before it
    // stay in the list.
    if (list.failure.failed())
        list.failure = prefixed(url, list.failure);
    return list;
}

CurrentFirmware fetchCurrentFirmware(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                                     const RequestLimits &limits)
{
    const QString url = requestUrl(baseUrl, server_api::kCurrentPath);
    const CatalogueText reply = catalogueReply(url, typeNumber, limits);
    if (reply.failure.failed())
        return {std::nullopt, reply.failure};
    CurrentFirmware current = currentFirmwareFromJson(reply.utf8, adapterTypeText);
    if (current.failure.failed())
        current.failure = prefixed(url, current.failure);
    return current;
}

// `trust` must hold at least one key, since keys.first() is used below; callers here ask only when
// it is not empty. The order matters: the root names the key that may sign the manifest, and the
// manifest must pass its checks before its serial is offered to the store.
TrustedManifest fetchTrustedManifest(const QString &baseUrl, int typeNumber, const RequestLimits &limits,
                                     const TrustedRoots &trust)
{
    // Read once, so that the roots and the manifest are judged against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    WalkedRoot walked = walkRootChain(baseUrl, trust, limits, now);
    if (walked.failure.failed())
        return {{}, {}, walked.failure};
    const QString manifestUrl = typeQueryUrl(baseUrl, server_api::kManifestPath, typeNumber);
    const HttpReply manifest = httpGet(manifestUrl, kCatalogueReplyLimit, limits);
    // Asked before replyFailure, so that a type without a manifest is reported as NoCatalogue and
    // not under the general kind for a failed reply.
    if (notFound(manifest))
        return failedManifest(manifestUrl, {FirmwareFailureKind::NoCatalogue,
                                            QStringLiteral("the server has no signed catalogue manifest for type %1")
                                                .arg(typeNumber)});
    FirmwareFailure failure = replyFailure(manifest);
    if (failure.failed())
        return failedManifest(manifestUrl, failure);
    const QString signatureUrl = typeQueryUrl(baseUrl, server_api::kManifestSignaturePath, typeNumber);
    const HttpReply signature = httpGet(signatureUrl, kSignatureFileLimit, limits);
    failure = replyFailure(signature);
    if (failure.failed()) {
        // A manifest without its signature counts as no catalogue either; only the kind changes,
        // and the failure's text is kept.
        if (notFound(signature))
            failure.kind = FirmwareFailureKind::NoCatalogue;
        return failedManifest(signatureUrl,
                              prefixed(QStringLiteral("cannot fetch the catalogue manifest's signature"), failure));
    }
    ParsedManifest checked =
        checkManifest(manifest.body, signature.body, walked.root, SignerExpiry::Refuses, typeNumber, now);
    if (!checked.error.isEmpty())
        return failedManifest(manifestUrl, {checked.refusal, checked.error});
    // Reached only by a manifest whose signature, type and expiry held, so a refused one cannot
    // touch the stored serial. The digest of the manifest's bytes goes along with the serial.
    failure = acceptManifestSerial(acceptedSerialsPath(), keyIdHex(trust.keys.first()), typeNumber,
                                   checked.manifest.serial, sha256Hex(manifest.body));
    if (failure.failed())
        return failedManifest(manifestUrl, failure);
    // What an image already on disk is checked against later; failing to keep it fails no fetch.
    if (const QString error = keepAcceptedManifest(acceptedSerialsPath(), keyIdHex(trust.keys.first()), typeNumber,
                                                   manifest.body, signature.body);
        !error.isEmpty())
        note(error);
    return {std::move(checked.manifest), std::move(walked.root), {}};
}

Catalogue fetchCatalogue(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                         const RequestLimits &limits, const TrustedRoots &trust)
{
    Catalogue catalogue;
    if (!trust.isEmpty()) {
        const TrustedManifest trusted = fetchTrustedManifest(baseUrl, typeNumber, limits, trust);
        if (trusted.failure.failed()) {
            catalogue.list.failure = trusted.failure;
            return catalogue;
        }
        // Blocks for two more requests, but its findings go to stderr only and cannot change the
        // catalogue returned below.
        compareWithUnsigned(baseUrl, typeNumber, adapterTypeText, trusted.manifest, limits);
        catalogue.list.names = trusted.manifest.names();
        catalogue.current.name = trusted.manifest.current;
        return catalogue;
    }
    catalogue.list = fetchFirmwareNames(baseUrl, typeNumber, limits);
    // If this second request fails, the list stays usable and the failure is found in `current`.
    if (!catalogue.list.failure.failed())
        catalogue.current = fetchCurrentFirmware(baseUrl, typeNumber, adapterTypeText, limits);
    return catalogue;
}

DownloadResult downloadImage(const DownloadRequest &request)
{
    // The names bind by position to DownloadRequest's fields, so a field added or moved there must
    // be matched here. Three neighbouring fields are QStrings, and swapping two of them would
    // still compile.
    const auto &[baseUrl, typeNumber, deviceField, firmwareName, targetPath, limits, trust, listRequest] = request;
    // The server answers an empty name with some image of its own choosing, and no file: field can name it.
    if (firmwareName.isEmpty())
        return {{FirmwareFailureKind::NoFirmwareName, QStringLiteral("no firmware name given: nothing to download")}};
    // Stays empty when there are no trusted roots; the manifest then lists nothing.
    TrustedManifest trusted;
    if (!trust.isEmpty()) {
        trusted = fetchTrustedManifest(baseUrl, typeNumber, limits, trust);
        if (trusted.failure.failed())
            return {trusted.failure};
    }
    const Manifest &manifest = trusted.manifest;
    // Also sent in a keyed build, after the manifest has been accepted.
    if (listRequest == ListRequest::Send) {
        const QString listUrl = requestUrl(baseUrl, server_api::kListPath);
        const HttpReply list = httpPostForm(listUrl, catalogueRequestBody(typeNumber), kCatalogueReplyLimit, limits);
        // The list's content and status do not matter here, but a server that cannot be reached ends the download.
        if (list.failure.failed())
            return {prefixed(listUrl, list.failure)};
    }
    // Null for every name without trusted roots, which is why the refusal below asks about `trust`
    // too. Past that refusal, a keyed download has an entry, and the code further down relies on
    // it.
    const ManifestFirmware *listed = manifest.find(firmwareName);
    if (!trust.isEmpty() && !listed)
        return {{FirmwareFailureKind::NotListed,
                 QStringLiteral("the signed catalogue manifest of type %1 does not list %2: refused")
                     .arg(typeNumber)
                     .arg(firmwareName)}};

    const QString imageUrl = imageRequestUrl(baseUrl, typeNumber, deviceField, firmwareName);
    // The request's limits are worked out from the listed size, or from kImageSizeLimit when there
    // is no entry. The reply itself is capped at kImageSizeLimit either way, so a wrong length
    // shows up in the manifest comparison.
    const HttpReply image =
        httpGet(imageUrl, kImageSizeLimit, imageRequestLimits(limits, listed ? listed->size : kImageSizeLimit));
    FirmwareFailure failure = replyFailure(image);
    if (failure.failed())
        return {prefixed(imageUrl, failure)};
    if (image.body.isEmpty())
        return {prefixed(imageUrl, {FirmwareFailureKind::EmptyImage, QStringLiteral("the image is empty")})};
    // Without trusted roots the work ends here: the image is written alone, with no signature or
    // record.
    if (trust.isEmpty())
        return {written(replaceFile(targetPath, image.body))};
    // Done before the signature is requested, so an image with other bytes than those listed costs
    // no further request.
    const QString unlike = imageManifestProblem(manifest, firmwareName, image.body);
    if (!unlike.isEmpty())
        return {prefixed(imageUrl, {FirmwareFailureKind::Withdrawn, unlike})};

    const QString signatureUrl = signatureRequestUrl(baseUrl, typeNumber, deviceField, firmwareName);
    const HttpReply signature = httpGet(signatureUrl, kSignatureFileLimit, limits);
    failure = replyFailure(signature);
    if (failure.failed())
        return {prefixed(signatureUrl, prefixed(QStringLiteral("cannot fetch the image's signature"), failure))};
    // Uses the root that came with the manifest, so that image and manifest are judged under the
    // same set of signing keys.
    const QString rejection = signedImageProblem(image.body, signature.body, trusted.root, firmwareName);
    if (!rejection.isEmpty())
        return {prefixed(imageUrl, {FirmwareFailureKind::SignatureRefused, rejection})};
    // The signature and the record go first: if the image then cannot be written, the old image no longer
    // matches and an upload refuses it, rather than an old signature vouching for a new image.
    QString writeError = replaceFile(signatureFilePath(targetPath), signature.body);
    // Tried only once the signature is stored, so the first error is the one reported, and either
    // error returns before the image is touched.
    if (writeError.isEmpty())
        writeError = writeStoredImageRecord(targetPath, typeNumber, *listed);
    if (!writeError.isEmpty())
        return {written(writeError)};
    return {written(replaceFile(targetPath, image.body))};
}
