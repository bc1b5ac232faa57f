#pragma once

#include "support/minisign_keys.h"

#include "firmware/catalogue_manifest.h"
#include "image/sha256.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

struct ManifestImage {
    QString name;
    QByteArray bytes;
};

inline const QString kFarExpiry = QStringLiteral("2099-01-01T00:00:00Z");

// A manifest.json as the publishing command writes it, listing `images` in their order; `current` empty
// takes the last one.
inline QByteArray manifestText(int type, quint64 serial, const QList<ManifestImage> &images,
                               const QString &current = {}, const QString &expires = kFarExpiry)
{
    nlohmann::ordered_json firmware = nlohmann::ordered_json::array();
    for (const ManifestImage &image : images)
        firmware.push_back({{"name", image.name.toStdString()},
                            {"size", image.bytes.size()},
                            {"sha256", sha256Hex(image.bytes).toStdString()}});
    const QString named = current.isEmpty() && !images.isEmpty() ? images.last().name : current;
    const nlohmann::ordered_json manifest = {{"type", type},
                                             {"serial", serial},
                                             {"expires", expires.toStdString()},
                                             {"current", named.toStdString()},
                                             {"firmware", firmware}};
    return QByteArray::fromStdString(manifest.dump(2) + '\n');
}

// Puts the images with their signatures into `folder` of the catalogue (anything with putFile(path, bytes)),
// and `manifest` signed by `signer` beside them.
template <class Catalogue>
void publishSigned(const Catalogue &catalogue, MinisignKeys &signer, const QString &folder,
                          const QList<ManifestImage> &images, const QByteArray &manifest)
{
    for (const ManifestImage &image : images) {
        catalogue.putFile(folder + '/' + image.name + ".bin", image.bytes);
        catalogue.putFile(folder + '/' + image.name + ".bin.minisig", signer.sign(image.bytes, image.name + ".bin"));
    }
    catalogue.putFile(folder + "/manifest.json", manifest);
    catalogue.putFile(folder + "/manifest.json.minisig", signer.sign(manifest, "manifest.json"));
}
