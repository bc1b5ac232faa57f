#include "firmware-publish/catalogue_publication.h"
#include "ui/exit_status.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// A minisign.pub file is two short lines.
constexpr qint64 kPublicKeyFileLimit = 4096;

constexpr char kDescription[] =
    "Publishes one type folder of a firmware-server catalogue: copies the images given with --add into\n"
    "DIR/<type>/, writes its manifest.json (serial one above the last, the firmware it listed and the added\n"
    "images) and signs it, the added images and any listed image still without a signature, with the minisign\n"
    "tool, which asks for the key's password. The last manifest must hold with the public key; a file the\n"
    "folder holds that no manifest lists and no --add names is refused; a name once published keeps its image.\n"
    "Exit status: 0 published, 1 refused or failed, 64 for a usage error.";

int usageError(const QString &message)
{
    std::fprintf(stderr, "firmware-publish: %s (firmware-publish --help shows the usage)\n", qPrintable(message));
    return kExitUsageError;
}

// The base64 line of a minisign.pub file: its last line that is not empty.
QString publicKeyLine(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    const QList<QByteArray> lines = file.read(kPublicKeyFileLimit).trimmed().split('\n');
    return QString::fromLatin1(lines.last().trimmed());
}

int positiveNumber(const QString &text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    return isNumber && !text.startsWith('+') ? number : 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("firmware-publish"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    const QCommandLineOption root({QStringLiteral("root")},
                                  QStringLiteral("The catalogue folder firmware-server serves."), QStringLiteral("DIR"));
    const QCommandLineOption type({QStringLiteral("type")}, QStringLiteral("The adapter type's number, 1 to 6."),
                                  QStringLiteral("N"));
    const QCommandLineOption secretKey({QStringLiteral("secret-key")},
                                       QStringLiteral("The vendor's minisign secret key."), QStringLiteral("FILE"));
    const QCommandLineOption publicKey({QStringLiteral("public-key")},
                                       QStringLiteral("The minisign.pub of the key, to check the last manifest."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption add({QStringLiteral("add")},
                                 QStringLiteral("An image to publish, under NAME (default: its file name without "
                                                ".bin); repeat for more."),
                                 QStringLiteral("FILE[=NAME]"));
    const QCommandLineOption current({QStringLiteral("current")},
                                     QStringLiteral("The current firmware (default: as published before)."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption expiresIn({QStringLiteral("expires-in")},
                                       QStringLiteral("Days until clients stop believing this manifest."),
                                       QStringLiteral("DAYS"), QString::number(kDefaultManifestDays));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({root, type, secretKey, publicKey, add, current, expiresIn});
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    for (const QCommandLineOption *required : {&root, &type, &secretKey, &publicKey}) {
        if (parser.value(*required).isEmpty())
            return usageError(QStringLiteral("--%1 is required").arg(required->names().first()));
    }

    Publication publication;
    publication.root = parser.value(root);
    publication.type = positiveNumber(parser.value(type));
    publication.secretKey = parser.value(secretKey);
    publication.current = parser.value(current);
    for (const QString &value : parser.values(add)) {
        // The name follows the last '=', as a file name may hold one and a firmware name rarely does.
        const qsizetype split = value.lastIndexOf('=');
        const QString file = split < 0 ? value : value.left(split);
        publication.added << AddedImage{file, split < 0 ? defaultFirmwareName(file) : value.mid(split + 1)};
    }
    QString keyError;
    publication.publicKey = publicKeyLine(parser.value(publicKey), keyError);
    if (!keyError.isEmpty()) {
        std::fprintf(stderr, "firmware-publish: %s\n", qPrintable(keyError));
        return EXIT_FAILURE;
    }
    publication.expiresInDays = positiveNumber(parser.value(expiresIn));
    if (publication.expiresInDays <= 0)
        return usageError(
            QStringLiteral("--expires-in takes a number of days above 0, not '%1'").arg(parser.value(expiresIn)));

    const QString error = publishCatalogue(publication, QDateTime::currentDateTimeUtc());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "firmware-publish: %s\n", qPrintable(error));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
