/*
 * Turns the command line into one of two publications, and its outcome into an exit status. main
 * hands over to publishRootCommand when the first argument is the word root, and otherwise fills
 * in a Publication itself. Both paths run through the same stages: define the options, let
 * `parsed` deal with help, version and stray arguments, check the required options, convert the
 * values, and call the publishing function with the current UTC time. Bad usage leaves through
 * usageError and a failed publication through failed, which gives scripts two statuses to tell
 * apart.
 */
#include "firmware-publish/catalogue_publication.h"
#include "firmware-publish/root_publication.h"
#include "image/utc_time.h"
#include "ui/exit_status.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// A minisign.pub file is two short lines.
constexpr qint64 kPublicKeyFileLimit = 4096;

// This help text repeats in words what the code does, exit statuses included, so a change to
// usageError, failed or publishCatalogue has to be carried over here by hand.
constexpr char kDescription[] =
    "Publishes one type folder of a firmware-server catalogue: copies the images given with --add into\n"
    "DIR/<type>/, writes its manifest.json (serial one above the last, the firmware it listed and the added\n"
    "images) and signs it, the added images and any listed image still without a signature, with the minisign\n"
    "tool, which asks for the key's password. The last manifest must hold with the public key; a file the\n"
    "folder holds that no manifest lists and no --add names is refused; a name once published keeps its image.\n"
    "In a folder with roots (see firmware-publish root --help) the key must be a signing key the newest root\n"
    "names.\n"
    "Exit status: 0 published, 1 refused or failed, 64 for a usage error.";

// Used twice: main compares the first argument with it, and publishRootCommand then allows it as
// its one positional argument.
constexpr char kRootWord[] = "root";
constexpr char kRootDescription[] =
    "Writes the next version of the catalogue's root, DIR/root/N.root.json, and its signatures: the signing keys\n"
    "that may sign manifests and images (--signing-key, FILE@2027-03-15T00:00:00Z for one that expires), the\n"
    "root keys and threshold that must sign the version after it (--new-root-key and --threshold; default the\n"
    "previous root's), each --root-key signing it with the minisign tool. The first root names the build's\n"
    "root keys. A root that the previous root's threshold or its own does not sign is refused.\n"
    "Exit status: 0 published, 1 refused or failed, 64 for a usage error.";

// Prints and returns the status without ending the program, so a caller has to return it in turn.
int usageError(const QString &message)
{
    std::fprintf(stderr, "firmware-publish: %s (firmware-publish --help shows the usage)\n", qPrintable(message));
    return kExitUsageError;
}

// The base64 line of a minisign.pub file: its last line that is not empty.
QString publicKeyLine(const QString &path, QString &error)
{
    // `error` stays untouched when the file opens, so one string can serve several calls and be
    // tested once after the last.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    // Trimming the whole text first drops trailing newlines, so that the last piece is the key
    // line and not an empty one. split gives at least one piece even for an empty file, so last()
    // is valid there too.
    const QList<QByteArray> lines = file.read(kPublicKeyFileLimit).trimmed().split('\n');
    return QString::fromLatin1(lines.last().trimmed());
}

// "12" gives 12, while "abc", "+5" and "3000000000", which does not fit an int, give 0. A minus
// sign is let through, so "-3" gives -3: callers must test for values of 0 or below and not just
// for 0.
int positiveNumber(const QString &text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    return isNumber && !text.startsWith('+') ? number : 0;
}

QCommandLineOption catalogueFolderOption()
{
    return {{QStringLiteral("root")}, QStringLiteral("The catalogue folder firmware-server serves."),
            QStringLiteral("DIR")};
}

int failed(const QString &error)
{
    std::fprintf(stderr, "firmware-publish: %s\n", qPrintable(error));
    return EXIT_FAILURE;
}

// Parses, answers --help and --version, and refuses positional arguments but `allowed`; a usage error's
// exit status, or none to go on.
std::optional<int> parsed(QCommandLineParser &parser, const QStringList &arguments, const QStringList &allowed)
{
    parser.addHelpOption();
    parser.addVersionOption();
    // parse only reports an error, where process would end the program with a status of its own;
    // this way a bad option gets the usage status.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // showHelp and showVersion end the process, so nothing after them runs. They come before the
    // check of positional arguments, and callers test required options only after this function,
    // so --help works on its own.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // The whole list has to match. For the root command, "root extra" is compared with "root", and
    // the message names the element just past the allowed ones, here "extra". value() gives an
    // empty string when there is no such element.
    if (parser.positionalArguments() != allowed)
        return usageError(QStringLiteral("unexpected argument '%1'")
                              .arg(parser.positionalArguments().value(allowed.size())));
    return std::nullopt;
}

// `arguments` is the full list, with the program name, which the parser skips, and the word root,
// which `parsed` expects to find.
int publishRootCommand(const QStringList &arguments)
{
    const QCommandLineOption root = catalogueFolderOption();
    const QCommandLineOption rootKey({QStringLiteral("root-key")},
                                     QStringLiteral("A root key's minisign secret key, to sign the new root; repeat "
                                                    "for each."),
                                     QStringLiteral("SECRET"));
    const QCommandLineOption signingKey({QStringLiteral("signing-key")},
                                        QStringLiteral("The minisign.pub of a key that may sign manifests and images, "
                                                       "with @EXPIRY (UTC) when it expires; repeat for more."),
                                        QStringLiteral("PUB[@EXPIRY]"));
    const QCommandLineOption newRootKey({QStringLiteral("new-root-key")},
                                        QStringLiteral("The minisign.pub of a root key of the new root; repeat for "
                                                       "each (default: the previous root's)."),
                                        QStringLiteral("PUB"));
    const QCommandLineOption threshold({QStringLiteral("threshold")},
                                       QStringLiteral("How many root keys must sign the next root (default: the "
                                                      "previous root's)."),
                                       QStringLiteral("K"));
    const QCommandLineOption expiresIn({QStringLiteral("expires-in")},
                                       QStringLiteral("Days until clients stop believing this root."),
                                       QStringLiteral("DAYS"), QString::number(kDefaultRootDays));
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kRootDescription));
    parser.addPositionalArgument(QLatin1String(kRootWord), QString());
    parser.addOptions({root, rootKey, signingKey, newRootKey, threshold, expiresIn});
    if (const auto answer = parsed(parser, arguments, {QLatin1String(kRootWord)}))
        return *answer;
    // value() gives the last one of a repeated option, which is enough to see that it was given.
    for (const QCommandLineOption *required : {&root, &rootKey, &signingKey}) {
        if (parser.value(*required).isEmpty())
            return usageError(QStringLiteral("--%1 is required").arg(required->names().first()));
    }

    RootPublication publication;
    publication.root = parser.value(root);
    publication.rootSecretKeys = parser.values(rootKey);
    QString keyError;
    for (const QString &value : parser.values(signingKey)) {
        const qsizetype split = value.lastIndexOf('@');
        const QDateTime expires = split < 0 ? QDateTime() : utcTimeFromText(value.mid(split + 1));
        const QString file = expires.isValid() ? value.left(split) : value;
        publication.signingKeys << SigningKey{publicKeyLine(file, keyError), expires};
    }
    for (const QString &file : parser.values(newRootKey))
        publication.newRootKeys << publicKeyLine(file, keyError);
    // One test covers the signing keys and the new root keys: a later file that opens does not
    // clear an earlier error, and if several fail, the last one is reported.
    if (!keyError.isEmpty())
        return failed(keyError);
    // Without the option the field keeps its initial value. The number is tested only when one was
    // given, so leaving the option out is no usage error.
    if (parser.isSet(threshold)) {
        publication.threshold = positiveNumber(parser.value(threshold));
        if (publication.threshold <= 0)
            return usageError(
                QStringLiteral("--threshold takes a number above 0, not '%1'").arg(parser.value(threshold)));
    }
    // The option has a default, so this passes the same test whether or not the user gave a
    // number.
    publication.expiresInDays = positiveNumber(parser.value(expiresIn));
    if (publication.expiresInDays <= 0)
        return usageError(
            QStringLiteral("--expires-in takes a number of days above 0, not '%1'").arg(parser.value(expiresIn)));
    const QString error = publishRoot(publication, QDateTime::currentDateTimeUtc());
    return error.isEmpty() ? EXIT_SUCCESS : failed(error);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("firmware-publish"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    // Only the first argument selects the root command: in "firmware-publish --root DIR root" the
    // word comes too late and is refused below as unexpected. value(1) gives an empty string when
    // the program is run without arguments.
    if (app.arguments().value(1) == QLatin1String(kRootWord))
        return publishRootCommand(app.arguments());
    const QCommandLineOption root = catalogueFolderOption();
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
    parser.addOptions({root, type, secretKey, publicKey, add, current, expiresIn});
    if (const auto answer = parsed(parser, app.arguments(), {}))
        return *answer;
    for (const QCommandLineOption *required : {&root, &type, &secretKey, &publicKey}) {
        if (parser.value(*required).isEmpty())
            return usageError(QStringLiteral("--%1 is required").arg(required->names().first()));
    }

    Publication publication;
    publication.root = parser.value(root);
    // The range is not checked here: publishCatalogue asks isTypeNumber, so a number that is no
    // adapter type is reported through failed and not as a usage error.
    publication.type = positiveNumber(parser.value(type));
    publication.secretKey = parser.value(secretKey);
    publication.current = parser.value(current);
    for (const QString &value : parser.values(add)) {
        // The name follows the last '=', as a file name may hold one and a firmware name rarely does.
        const qsizetype split = value.lastIndexOf('=');
        // "fw.bin=2.0" publishes fw.bin as 2.0, and "a=b.bin=2.0" reads the file a=b.bin. A file
        // name that holds '=' needs an explicit name, since "a=b.bin" alone means file a under the
        // name b.bin. "fw.bin=" gives an empty name, which publishCatalogue refuses.
        const QString file = split < 0 ? value : value.left(split);
        publication.added << AddedImage{file, split < 0 ? defaultFirmwareName(file) : value.mid(split + 1)};
    }
    QString keyError;
    publication.publicKey = publicKeyLine(parser.value(publicKey), keyError);
    if (!keyError.isEmpty())
        return failed(keyError);
    // 0 is refused along with negative numbers, as the manifest would have expired the moment it
    // was published.
    publication.expiresInDays = positiveNumber(parser.value(expiresIn));
    if (publication.expiresInDays <= 0)
        return usageError(
            QStringLiteral("--expires-in takes a number of days above 0, not '%1'").arg(parser.value(expiresIn)));

    // The clock is read once and passed in, so the key's expiry is tested against the same instant
    // from which the manifest's own expiry is counted.
    const QString error = publishCatalogue(publication, QDateTime::currentDateTimeUtc());
    return error.isEmpty() ? EXIT_SUCCESS : failed(error);
}
