/*
 * Lists and downloads a type's firmware for the command line, and words the refusal of an image on
 * disk. Both server commands turn their time limit into request limits and then take one of two
 * ways: with trusted roots the names and the current firmware come from the signed manifest,
 * without them from the server's plain answers. Failures leave through one helper that writes to
 * standard error and gives the failure status, which keeps standard output for results. Names and
 * messages from outside go through shownText() before they are printed.
 */
#include "flash/firmware_commands.h"

#include "firmware/adapter_types.h"
#include "firmware/firmware_client.h"
#include "firmware/shown_text.h"
#include "image/image_signature.h"
#include "image/minisign_format.h"
#include "image/regular_file.h"
#include "ui/exit_status.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Both marks are two characters wide, so the names line up and a script can cut the same two
// characters from every line.
constexpr char kCurrentMark[] = "* ";
constexpr char kOtherMark[] = "  ";

// The download has just checked the stored signature, so it parses.
QString storedTrustedComment(const QString &imagePath)
{
    const RegularFileRead signature = readRegularFile(signatureFilePath(imagePath), kSignatureFileLimit);
    return QString::fromUtf8(parseMinisignSignature(signature.bytes).signature.trustedComment);
}

// Returns the status so that a caller can report and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "quelvar-flash: %s\n", shownText(message).toLocal8Bit().constData());
    return kExitFailure;
}

void printNames(const QStringList &names, const std::optional<QString> &current)
{
    for (const QString &name : names) {
        // An empty optional equals no name, so nothing is marked when the current firmware is
        // unknown, nor when it is not in the list. For names A and B with B current the lines are
        // "  A" and "* B".
        const char *mark = current == name ? kCurrentMark : kOtherMark;
        std::printf("%s%s\n", mark, shownText(name).toLocal8Bit().constData());
    }
    // listFirmware() may still report a failure after the names; flushing here keeps them ahead of
    // that message.
    std::fflush(stdout);
}

}  // namespace

int listFirmware(int typeNumber, const QString &serverUrl, const TrustedRoots &trust,
                 std::chrono::milliseconds commandLimit)
{
    // Made once and handed to each request, because the limit is for the command as a whole.
    const RequestLimits limits = commandLimits(commandLimit);
    if (!trust.isEmpty()) {
        // One signed manifest gives both the names and the current one, so the two cannot come
        // from different states of the server.
        const Catalogue catalogue = fetchCatalogue(serverUrl, typeNumber, adapterTypeText(typeNumber), limits, trust);
        if (catalogue.list.failure.failed())
            return fail(catalogue.list.failure.detail);
        printNames(catalogue.list.names, catalogue.current.name);
        return kExitSuccess;
    }
    const FirmwareList list = fetchFirmwareNames(serverUrl, typeNumber, limits);
    if (list.failure.failed())
        return fail(list.failure.detail);
    // An empty list is an answer, not a failure: the notice goes to standard error, the status is
    // 0, and the current firmware is not asked for.
    if (list.names.isEmpty()) {
        std::fprintf(stderr, "quelvar-flash: the server lists no firmware for %s\n",
                     adapterTypeText(typeNumber).toLocal8Bit().constData());
        return kExitSuccess;
    }
    const CurrentFirmware current = fetchCurrentFirmware(serverUrl, typeNumber, adapterTypeText(typeNumber), limits);
    printNames(list.names, current.name);
    // The names stand even when the current one cannot be told, but the command still fails.
    if (current.failure.failed())
        return fail(current.failure.detail);
    return kExitSuccess;
}

int fetchFirmware(int typeNumber, const std::optional<QString> &firmwareName, const QString &serverUrl,
                  const QString &targetPath, const TrustedRoots &trust, std::chrono::milliseconds commandLimit)
{
    // A name that is present but empty differs from none at all: the first is a usage error before
    // any request, the second asks for the current firmware.
    if (firmwareName && firmwareName->isEmpty()) {
        std::fprintf(stderr, "quelvar-flash: --firmware needs a name; leave it out to fetch the server's current one "
                             "(quelvar-flash --help shows the usage)\n");
        return kExitUsageError;
    }
    const RequestLimits limits = commandLimits(commandLimit);
    QString name = firmwareName.value_or(QString());
    if (!firmwareName) {
        CurrentFirmware current;
        if (trust.isEmpty()) {
            current = fetchCurrentFirmware(serverUrl, typeNumber, adapterTypeText(typeNumber), limits);
        } else {
            // A keyed build takes the signed manifest's current firmware.
            const Catalogue catalogue =
                fetchCatalogue(serverUrl, typeNumber, adapterTypeText(typeNumber), limits, trust);
            current = catalogue.current;
            // A refused manifest replaces whatever `current` holds, so the one check below serves
            // both ways of asking.
            if (catalogue.list.failure.failed())
                current.failure = catalogue.list.failure;
        }
        if (current.failure.failed())
            return fail(current.failure.detail);
        // The server can answer without naming anything; this keeps a missing or empty name from
        // reaching the download, and makes the dereference below valid.
        if (!current.name || current.name->isEmpty())
            return fail(QStringLiteral("the server names no current firmware for %1").arg(adapterTypeText(typeNumber)));
        name = *current.name;
    }
    // A command-line fetch has made no prepare exchange, so the device field stays empty.
    const FirmwareFailure failure =
        downloadImage({serverUrl, typeNumber, QString(), name, targetPath, limits, trust}).failure;
    if (failure.failed())
        return fail(failure.detail);
    // The size is read from the file now on disk, not taken from the server. qint64 is a long
    // long, as %lld requires.
    std::printf("%s: %lld bytes in %s\n", shownText(name).toLocal8Bit().constData(), QFileInfo(targetPath).size(),
                targetPath.toLocal8Bit().constData());
    if (!trust.isEmpty())
        std::printf("trusted comment: %s\n", shownText(storedTrustedComment(targetPath)).toLocal8Bit().constData());
    std::fflush(stdout);
    return kExitSuccess;
}

// Adds an option where the failure is that something was not given: a detail "no type known"
// becomes "no type known: give it with --type". Other kinds keep their detail unchanged.
QString storedImageFailureText(const FirmwareFailure &failure)
{
    switch (failure.kind) {
    case FirmwareFailureKind::TypeUnknown:
        return failure.detail + QStringLiteral(": give it with --type");
    case FirmwareFailureKind::NoKeptCatalogue:
        return failure.detail + QStringLiteral(", or give a signed manifest with --manifest");
    default:
        return failure.detail;
    }
}
