#pragma once

#include <QByteArray>
#include <QString>

// The firmware server's vocabulary, shared by the client and the stand-in server.
namespace server_api {
constexpr char kListPath[] = "/check_sk";
constexpr char kCurrentPath[] = "/check_actual";
constexpr char kImagePath[] = "/gets_sk";
// The image's minisign signature; asked with the same query as the image.
constexpr char kSignaturePath[] = "/gets_sig";
// A keyed build's signed catalogue of one type: its manifest.json and that file's minisign signature.
constexpr char kManifestPath[] = "/gets_manifest";
constexpr char kManifestSignaturePath[] = "/gets_manifest_sig";
// The vendor's signed roots: root/N.root.json, and its signature file holding one signature per root key that
// signed it, one after another; asked with "?version=N", answered 404 past the last version.
constexpr char kRootPath[] = "/gets_root";
constexpr char kRootSignaturePath[] = "/gets_root_sig";
constexpr char kVersionQueryField[] = "version";
constexpr char kFormContentType[] = "application/x-www-form-urlencoded";
// The catalogue requests carry the type number in a form field called "name".
constexpr char kTypeFormField[] = "name";
constexpr char kTypeQueryField[] = "type";
constexpr char kDeviceQueryField[] = "device";
constexpr char kNameQueryField[] = "name";
}  // namespace server_api

// Everything but the unreserved characters A-Z a-z 0-9 - . _ ~ is encoded from its UTF-8 bytes,
// so no value can end a query field or start another.
QByteArray percentEncoded(const QString &value);

// The base address with `path` appended; a trailing slash of the base is dropped.
QString requestUrl(const QString &baseUrl, const char *path);

// The body of both catalogue requests, e.g. "name=3".
QByteArray catalogueRequestBody(int typeNumber);

// `path` with the query "type=N", e.g. "/gets_manifest?type=3".
QString typeQueryUrl(const QString &baseUrl, const char *path, int typeNumber);

// `path` with the query "version=N", e.g. "/gets_root?version=2".
QString versionQueryUrl(const QString &baseUrl, const char *path, int version);

// The fields go in the order type, device, name.
QString imageRequestUrl(const QString &baseUrl, int typeNumber, const QString &deviceField,
                        const QString &firmwareName);
QString signatureRequestUrl(const QString &baseUrl, int typeNumber, const QString &deviceField,
                            const QString &firmwareName);
