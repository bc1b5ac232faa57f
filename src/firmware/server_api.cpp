/*
 * Builds the addresses and the form body that the client sends to the firmware server, from the
 * names in server_api. The functions are pure text building: requestUrl joins base and path, and
 * the others add a query to it. Text values go through percentEncoded, whereas numbers need no
 * encoding.
 */
#include "firmware/server_api.h"

QByteArray percentEncoded(const QString &value)
{
    return value.toUtf8().toPercentEncoding();
}

QString requestUrl(const QString &baseUrl, const char *path)
{
    QString base = baseUrl;
    // All trailing slashes go, because each path starts with its own: a base ending in "//" still
    // gives a single slash before "gets_root".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1String(path);
}

QByteArray catalogueRequestBody(int typeNumber)
{
    // The first operand has to be a QByteArray: adding a char to the bare array would move a
    // pointer instead of joining text.
    return QByteArray(server_api::kTypeFormField) + '=' + QByteArray::number(typeNumber);
}

QString typeQueryUrl(const QString &baseUrl, const char *path, int typeNumber)
{
    return requestUrl(baseUrl, path) + QLatin1Char('?') + QLatin1String(server_api::kTypeQueryField)
        + QLatin1Char('=') + QString::number(typeNumber);
}

QString versionQueryUrl(const QString &baseUrl, const char *path, int version)
{
    return requestUrl(baseUrl, path) + QLatin1Char('?') + QLatin1String(server_api::kVersionQueryField)
        + QLatin1Char('=') + QString::number(version);
}

namespace {

// Image and signature share this query, so both requests name the same firmware. A name "a&b" goes
// out as "a%26b" and stays inside its field.
QString queriedUrl(const QString &baseUrl, const char *path, int typeNumber, const QString &deviceField,
                   const QString &firmwareName)
{
    const QByteArray query = QByteArray(server_api::kTypeQueryField) + '=' + QByteArray::number(typeNumber)
        + '&' + server_api::kDeviceQueryField + '=' + percentEncoded(deviceField)
        + '&' + server_api::kNameQueryField + '=' + percentEncoded(firmwareName);
    // Latin-1 is enough here, as the encoded query holds nothing but ASCII.
    return requestUrl(baseUrl, path) + QLatin1Char('?') + QString::fromLatin1(query);
}

}  // namespace

QString imageRequestUrl(const QString &baseUrl, int typeNumber, const QString &deviceField,
                        const QString &firmwareName)
{
    return queriedUrl(baseUrl, server_api::kImagePath, typeNumber, deviceField, firmwareName);
}

QString signatureRequestUrl(const QString &baseUrl, int typeNumber, const QString &deviceField,
                            const QString &firmwareName)
{
    return queriedUrl(baseUrl, server_api::kSignaturePath, typeNumber, deviceField, firmwareName);
}
