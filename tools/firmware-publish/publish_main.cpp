#include "firmware-publish/catalogue_publication.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kUsageError = 64;

constexpr char kDescription[] =
    "Publishes the images of one type folder of a firmware-server catalogue: writes DIR/<type>/manifest.json\n"
    "(serial one above the last) and signs it, and every image still without a signature, with the minisign\n"
    "tool, which asks for the key's password. A name published before must keep its image.\n"
    "Exit status: 0 published, 1 refused or failed, 64 for a usage error.";

int usageError(const QString &message)
{
    std::fprintf(stderr, "firmware-publish: %s (firmware-publish --help shows the usage)\n", qPrintable(message));
    return kUsageError;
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
    parser.addOptions({root, type, secretKey, current, expiresIn});
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    for (const QCommandLineOption *required : {&root, &type, &secretKey}) {
        if (parser.value(*required).isEmpty())
            return usageError(QStringLiteral("--%1 is required").arg(required->names().first()));
    }

    Publication publication;
    publication.root = parser.value(root);
    publication.type = positiveNumber(parser.value(type));
    publication.secretKey = parser.value(secretKey);
    publication.current = parser.value(current);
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
