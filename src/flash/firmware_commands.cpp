#include "flash/firmware_commands.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "firmware/shown_text.h"
#include "flash/exit_status.h"
#include "image/image_signature.h"
#include "image/minisign_format.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr char kCurrentMark[] = "* ";
constexpr char kOtherMark[] = "  ";

// The download has just checked the stored signature, so it parses.
QString storedTrustedComment(const QString &imagePath)
{
    QFile file(signatureFilePath(imagePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(parseMinisignSignature(file.read(kSignatureFileLimit)).signature.trustedComment);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "quelvar-flash: %s\n", shownText(message).toLocal8Bit().constData());
    return kExitFailure;
}

void printNames(const QStringList &names, const std::optional<QString> &current)
{
    for (const QString &name : names) {
        const char *mark = current == name ? kCurrentMark : kOtherMark;
        std::printf("%s%s\n", mark, shownText(name).toLocal8Bit().constData());
    }
    std::fflush(stdout);
}

}  // namespace

int listFirmware(int typeNumber, const QString &serverUrl, const TrustedRoots &trust)
{
    if (!trust.isEmpty()) {
        const Catalogue catalogue = fetchCatalogue(serverUrl, typeNumber, adapterTypeText(typeNumber), {}, trust);
        if (!catalogue.list.error.isEmpty())
            return fail(catalogue.list.error);
        printNames(catalogue.list.names, catalogue.current.name);
        return kExitSuccess;
    }
    const FirmwareList list = fetchFirmwareNames(serverUrl, typeNumber);
    if (!list.error.isEmpty())
        return fail(list.error);
    if (list.names.isEmpty()) {
        std::fprintf(stderr, "quelvar-flash: the server lists no firmware for %s\n",
                     adapterTypeText(typeNumber).toLocal8Bit().constData());
        return kExitSuccess;
    }
    const CurrentFirmware current = fetchCurrentFirmware(serverUrl, typeNumber, adapterTypeText(typeNumber));
    printNames(list.names, current.name);
    // The names stand even when the current one cannot be told, but the command still fails.
    if (!current.error.isEmpty())
        return fail(current.error);
    return kExitSuccess;
}

int fetchFirmware(int typeNumber, const std::optional<QString> &firmwareName, const QString &serverUrl,
                  const QString &targetPath, const TrustedRoots &trust)
{
    if (firmwareName && firmwareName->isEmpty()) {
        std::fprintf(stderr, "quelvar-flash: --firmware needs a name; leave it out to fetch the server's current one "
                             "(quelvar-flash --help shows the usage)\n");
        return kExitUsageError;
    }
    QString name = firmwareName.value_or(QString());
    if (!firmwareName) {
        CurrentFirmware current;
        if (trust.isEmpty()) {
            current = fetchCurrentFirmware(serverUrl, typeNumber, adapterTypeText(typeNumber));
        } else {
            // A keyed build takes the signed manifest's current firmware.
            const Catalogue catalogue = fetchCatalogue(serverUrl, typeNumber, adapterTypeText(typeNumber), {}, trust);
            current = catalogue.current;
            if (!catalogue.list.error.isEmpty())
                current.error = catalogue.list.error;
        }
        if (!current.error.isEmpty())
            return fail(current.error);
        if (!current.name || current.name->isEmpty())
            return fail(QStringLiteral("the server names no current firmware for %1").arg(adapterTypeText(typeNumber)));
        name = *current.name;
    }
    // A command-line fetch has made no prepare exchange, so the device field stays empty.
    const QString error = downloadImage({serverUrl, typeNumber, QString(), name, targetPath, {}, trust}).error;
    if (!error.isEmpty())
        return fail(error);
    std::printf("%s: %lld bytes in %s\n", shownText(name).toLocal8Bit().constData(), QFileInfo(targetPath).size(),
                targetPath.toLocal8Bit().constData());
    if (!trust.isEmpty())
        std::printf("trusted comment: %s\n", shownText(storedTrustedComment(targetPath)).toLocal8Bit().constData());
    std::fflush(stdout);
    return kExitSuccess;
}
