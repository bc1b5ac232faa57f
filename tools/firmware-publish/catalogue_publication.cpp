#include "firmware-publish/catalogue_publication.h"

#include "firmware/adapter_types.h"
#include "firmware/catalogue_manifest.h"
#include "image/catalogue_layout.h"
#include "image/image_file.h"
#include "image/sha256.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

using namespace catalogue_layout;

// Inside the type folder, so that every rename stays on one file system; its files are not .bin images.
constexpr char kStagingFolder[] = ".publishing";
constexpr char kSigningTool[] = "minisign";

struct Image {
    QString name;
    QByteArray bytes;
};

void say(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

QByteArray fileBytes(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

QString moveIntoPlace(const QString &from, const QString &to)
{
    std::error_code error;
    // Replaces `to` in one step, where QFile::rename would refuse an existing file.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error)
        return QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromStdString(error.message()));
    return {};
}

// The firmware listed before, in its order, then the images new to this publication, by name.
QList<Image> publishedOrder(const QDir &folder, const Manifest &previous, QString &error)
{
    QList<Image> images;
    const QStringList files = folder.entryList({QStringLiteral("*") + kImageSuffix}, QDir::Files, QDir::Name);
    QStringList names;
    for (const QString &file : files)
        names << file.chopped(int(sizeof(kImageSuffix) - 1));
    QStringList ordered;
    for (const ManifestFirmware &entry : previous.firmware) {
        if (names.contains(entry.name))
            ordered << entry.name;
        else
            say(QStringLiteral("%1 is no longer in the folder: withdrawn").arg(entry.name));
    }
    for (const QString &name : names) {
        if (!ordered.contains(name))
            ordered << name;
    }
    for (const QString &name : ordered) {
        const QByteArray bytes = fileBytes(folder.filePath(name + kImageSuffix), error);
        if (!error.isEmpty())
            return {};
        const ManifestFirmware *before = previous.find(name);
        if (before && (before->size != bytes.size() || before->sha256 != sha256Hex(bytes))) {
            error = QStringLiteral("%1%2 has other bytes than when it was published; a published name stays with "
                                   "its image: publish it under a new name")
                        .arg(name, QLatin1String(kImageSuffix));
            return {};
        }
        images << Image{name, bytes};
    }
    return images;
}

QString chosenCurrent(const Publication &publication, const QDir &folder, const Manifest &previous,
                      const QList<Image> &images)
{
    const auto listed = [&images](const QString &name) {
        return std::any_of(images.begin(), images.end(), [&name](const Image &image) { return image.name == name; });
    };
    if (!publication.current.isEmpty())
        return listed(publication.current) ? publication.current : QString();
    if (listed(previous.current))
        return previous.current;
    QString ignored;
    const QByteArray currentFile = fileBytes(folder.filePath(kCurrentFileName), ignored);
    const QString named = QString::fromUtf8(currentFile).section('\n', 0, 0).trimmed();
    return listed(named) ? named : QString();
}

Manifest publishedManifest(int type, quint64 serial, const QDateTime &expires, const QString &current,
                           const QList<Image> &images)
{
    Manifest manifest;
    manifest.type = type;
    manifest.serial = serial;
    manifest.expires = expires.toUTC();
    manifest.current = current;
    for (const Image &image : images)
        manifest.firmware << ManifestFirmware{image.name, image.bytes.size(), sha256Hex(image.bytes)};
    return manifest;
}

QString sign(const QString &secretKey, const QStringList &files)
{
    QProcess tool;
    // The tool asks for the key's password on this program's terminal.
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.setInputChannelMode(QProcess::ForwardedInputChannel);
    tool.start(QLatin1String(kSigningTool), QStringList{"-S", "-s", secretKey, "-m"} + files);
    if (!tool.waitForStarted())
        return QStringLiteral("cannot run %1: %2").arg(QLatin1String(kSigningTool), tool.errorString());
    tool.waitForFinished(-1);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("%1 could not sign (exit status %2)")
            .arg(QLatin1String(kSigningTool))
            .arg(tool.exitCode());
    return {};
}

QString stageAndSign(const Publication &publication, const QDir &folder, const QDir &staging,
                     const QList<Image> &images, const QByteArray &manifest, const QString &current)
{
    QStringList toSign;
    for (const Image &image : images) {
        const QString signature = image.name + kImageSuffix + kSignatureSuffix;
        if (QFile::exists(folder.filePath(signature)))
            continue;
        // Signed under its own file name, so that the signature's file: field names it.
        const QString staged = staging.filePath(image.name + kImageSuffix);
        if (const QString error = replaceFile(staged, image.bytes); !error.isEmpty())
            return error;
        toSign << staged;
    }
    const QString stagedManifest = staging.filePath(kManifestFileName);
    if (const QString error = replaceFile(stagedManifest, manifest); !error.isEmpty())
        return error;
    const QByteArray currentFile = current.toUtf8() + '\n';
    if (const QString error = replaceFile(staging.filePath(kCurrentFileName), currentFile); !error.isEmpty())
        return error;
    toSign << stagedManifest;
    return sign(publication.secretKey, toSign);
}

QString moveStagedIntoPlace(const QDir &folder, const QDir &staging)
{
    const QString manifestSignature = QLatin1String(kManifestFileName) + kSignatureSuffix;
    QStringList order = staging.entryList({QStringLiteral("*") + kImageSuffix + kSignatureSuffix},
                                          QDir::Files, QDir::Name);
    order << QLatin1String(kCurrentFileName) << manifestSignature << QLatin1String(kManifestFileName);
    for (const QString &file : order) {
        if (const QString error = moveIntoPlace(staging.filePath(file), folder.filePath(file)); !error.isEmpty())
            return error;
    }
    return {};
}

}  // namespace

QString publishCatalogue(const Publication &publication, const QDateTime &now)
{
    if (!isTypeNumber(publication.type))
        return QStringLiteral("there is no adapter type %1").arg(publication.type);
    const QDir folder(QDir(publication.root).filePath(QString::number(publication.type)));
    if (!folder.exists())
        return QStringLiteral("%1 does not exist").arg(folder.path());

    Manifest previous;
    quint64 serial = 1;
    if (QFile::exists(folder.filePath(kManifestFileName))) {
        QString error;
        const ParsedManifest parsed = parseManifest(fileBytes(folder.filePath(kManifestFileName), error));
        if (!error.isEmpty())
            return error;
        if (!parsed.error.isEmpty())
            return QStringLiteral("the published %1 cannot be read (%2); it is what the next serial counts from")
                .arg(folder.filePath(kManifestFileName), parsed.error);
        previous = parsed.manifest;
        serial = previous.serial + 1;
    }

    QString error;
    const QList<Image> images = publishedOrder(folder, previous, error);
    if (!error.isEmpty())
        return error;
    if (images.isEmpty())
        return QStringLiteral("%1 holds no .bin image to publish").arg(folder.path());
    const QString current = chosenCurrent(publication, folder, previous, images);
    if (current.isEmpty())
        return publication.current.isEmpty()
            ? QStringLiteral("name the current firmware with --current")
            : QStringLiteral("%1 has no image %2%3")
                  .arg(folder.path(), publication.current, QLatin1String(kImageSuffix));

    const QByteArray manifest = manifestJson(
        publishedManifest(publication.type, serial, now.addDays(publication.expiresInDays), current, images));
    QDir staging(folder.filePath(kStagingFolder));
    staging.removeRecursively();
    if (!folder.mkdir(kStagingFolder))
        return QStringLiteral("cannot make %1").arg(staging.path());
    error = stageAndSign(publication, folder, staging, images, manifest, current);
    if (error.isEmpty())
        error = moveStagedIntoPlace(folder, staging);
    staging.removeRecursively();
    if (!error.isEmpty())
        return error;
    say(QStringLiteral("published type %1, serial %2: %3 firmware, current %4")
            .arg(publication.type)
            .arg(serial)
            .arg(images.size())
            .arg(current));
    return {};
}
