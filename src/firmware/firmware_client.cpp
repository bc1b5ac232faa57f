#include "firmware/firmware_client.h"

#include "firmware/http_client.h"
#include "firmware/reply_charset.h"
#include "firmware/server_api.h"
#include "image/image_signature.h"

#include <QSaveFile>

namespace {

QString failureOf(const HttpReply &reply)
{
    if (!reply.error.isEmpty())
        return reply.error;
    if (reply.status < 200 || reply.status > 299)
        return QStringLiteral("the server answered with status %1").arg(reply.status);
    return {};
}

QString located(const QString &url, const QString &error)
{
    return QStringLiteral("%1: %2").arg(url, error);
}

Utf8Text catalogueReply(const QString &url, int typeNumber, const RequestLimits &limits)
{
    const HttpReply reply = httpPostForm(url, catalogueRequestBody(typeNumber), kCatalogueReplyLimit, limits);
    const QString failure = failureOf(reply);
    if (!failure.isEmpty())
        return {{}, located(url, failure)};
    Utf8Text text = bodyAsUtf8(reply.body, reply.contentType);
    if (!text.error.isEmpty())
        text.error = located(url, text.error);
    return text;
}

// QSaveFile writes beside the target and renames over it on commit, so a reader never sees half an image.
QString replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace

QString builtInServerUrl()
{
    return QStringLiteral(QUELVAR_FIRMWARE_SERVER_URL);
}

FirmwareList fetchFirmwareNames(const QString &baseUrl, int typeNumber, const RequestLimits &limits)
{
    const QString url = requestUrl(baseUrl, server_api::kListPath);
    const Utf8Text reply = catalogueReply(url, typeNumber, limits);
    if (!reply.error.isEmpty())
        return {{}, reply.error};
    FirmwareList list = firmwareListFromJson(reply.utf8);
    if (!list.error.isEmpty())
        list.error = located(url, list.error);
    return list;
}

CurrentFirmware fetchCurrentFirmware(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                                     const RequestLimits &limits)
{
    const QString url = requestUrl(baseUrl, server_api::kCurrentPath);
    const Utf8Text reply = catalogueReply(url, typeNumber, limits);
    if (!reply.error.isEmpty())
        return {std::nullopt, reply.error};
    CurrentFirmware current = currentFirmwareFromJson(reply.utf8, adapterTypeText);
    if (!current.error.isEmpty())
        current.error = located(url, current.error);
    return current;
}

Catalogue fetchCatalogue(const QString &baseUrl, int typeNumber, const QString &adapterTypeText,
                         const RequestLimits &limits)
{
    Catalogue catalogue;
    catalogue.list = fetchFirmwareNames(baseUrl, typeNumber, limits);
    if (catalogue.list.error.isEmpty())
        catalogue.current = fetchCurrentFirmware(baseUrl, typeNumber, adapterTypeText, limits);
    return catalogue;
}

QString downloadImage(const QString &baseUrl, int typeNumber, const QString &deviceField,
                      const QString &firmwareName, const QString &targetPath, const RequestLimits &limits,
                      const QString &publicKey)
{
    // The server answers an empty name with some image of its own choosing, and no file: field can name it.
    if (firmwareName.isEmpty())
        return QStringLiteral("no firmware name given: nothing to download");
    const QString listUrl = requestUrl(baseUrl, server_api::kListPath);
    const HttpReply list = httpPostForm(listUrl, catalogueRequestBody(typeNumber), kCatalogueReplyLimit, limits);
    // The list's content and status do not matter here, but a server that cannot be reached ends the download.
    if (!list.error.isEmpty())
        return located(listUrl, list.error);

    const QString imageUrl = imageRequestUrl(baseUrl, typeNumber, deviceField, firmwareName);
    const HttpReply image = httpGet(imageUrl, kImageSizeLimit, limits);
    QString failure = failureOf(image);
    if (!failure.isEmpty())
        return located(imageUrl, failure);
    if (image.body.isEmpty())
        return located(imageUrl, QStringLiteral("the image is empty"));
    if (publicKey.isEmpty())
        return replaceFile(targetPath, image.body);

    const QString signatureUrl = signatureRequestUrl(baseUrl, typeNumber, deviceField, firmwareName);
    const HttpReply signature = httpGet(signatureUrl, kSignatureFileLimit, limits);
    failure = failureOf(signature);
    if (!failure.isEmpty())
        return located(signatureUrl, QStringLiteral("cannot fetch the image's signature: %1").arg(failure));
    const QString rejection = checkImageSignature(image.body, signature.body, publicKey, firmwareName).error;
    if (!rejection.isEmpty())
        return located(imageUrl, rejection);
    // The signature goes first: if the image then cannot be written, the old image no longer matches
    // and an upload refuses it, rather than an old signature vouching for a new image.
    failure = replaceFile(signatureFilePath(targetPath), signature.body);
    if (!failure.isEmpty())
        return failure;
    return replaceFile(targetPath, image.body);
}
