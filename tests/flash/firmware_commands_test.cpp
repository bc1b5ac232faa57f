/*
 * Calls the list and fetch commands as functions and checks their exit status, their text on
 * stdout or stderr, and the image on disk. Most tests talk to a catalogue server whose files init
 * lays out, with each type number standing for a different situation. Where the server has to be
 * absent or very slow, a loopback socket or a scripted server takes its place. Output is captured
 * by an object that must be created before the command runs and read after it.
 */
#include "firmware/firmware_client.h"
#include "flash/firmware_commands.h"
#include "support/captured_output.h"
#include "firmware/server_api.h"
#include "firmware/stored_image.h"
#include "support/loopback_sockets.h"
#include "support/recording_server.h"
#include "support/served_catalogue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

const QByteArray kOldImage = "old image";

}  // namespace

class FirmwareCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listFirmware_marksCurrentName();
    void listFirmware_unreachableServer_fails();
    void listFirmware_emptyCatalogue_saysSoAndSucceeds();
    void listFirmware_controlCharactersShownEscaped();
    void fetchFirmware_writesNamedOrCurrentImage_data();
    void fetchFirmware_writesNamedOrCurrentImage();
    void fetchFirmware_noCurrentName_failsAndKeepsOldImage();
    void emptyFirmwareName_neverRequested_data();
    void emptyFirmwareName_neverRequested();
    void storedImageOfUnknownType_onlyTheProgramNamesItsOption();
    void drippingServer_commandEndsWithinItsLimit_data();
    void drippingServer_commandEndsWithinItsLimit();

private:
    QByteArray imageOnDisk() const;

    std::unique_ptr<ServedCatalogue> catalogue_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString imagePath_;
};

void FirmwareCommandsTest::init()
{
    catalogue_ = std::make_unique<ServedCatalogue>();
    // A path is the type number followed by the firmware name with .bin, and the file called
    // current holds the name of the current firmware. Type 1 has two images and a current one,
    // type 2 has no current file, and type 3 has one with nothing but a line break in it.
    catalogue_->putFile(QStringLiteral("1/fw 1.bin"), "image one");
    catalogue_->putFile(QStringLiteral("1/fw 2.bin"), "image two");
    // The line break is not part of the name: the listing has to mark "fw 2", and a fetch without
    // a name has to get "image two".
    catalogue_->putFile(QStringLiteral("1/current"), "fw 2\n");
    catalogue_->putFile(QStringLiteral("2/gbt_chademo.bin"), "no current here");
    catalogue_->putFile(QStringLiteral("3/gbt_ccs.bin"), "image three");
    catalogue_->putFile(QStringLiteral("3/current"), "\n");
    folder_ = std::make_unique<QTemporaryDir>();
    imagePath_ = folder_->filePath(QStringLiteral("upfile.bin"));
    QFile old(imagePath_);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Reaches the disk when old goes out of scope here, before the test function starts.
    old.write(kOldImage);
}

void FirmwareCommandsTest::cleanup()
{
    catalogue_.reset();
    folder_.reset();
}

// Gives an empty array when the file cannot be opened, which matches none of the images compared
// with it.
QByteArray FirmwareCommandsTest::imageOnDisk() const
{
    QFile file(imagePath_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FirmwareCommandsTest::listFirmware_marksCurrentName()
{
    CapturedOutput output(stdout);
    const int status = listFirmware(1, catalogue_->url(), TrustedRoots(), kCommandDeadline);
    const QString text = output.text();

    QCOMPARE(status, 0);
    // Both prefixes are two characters wide, a star and a space or two spaces, so the names line
    // up.
    QCOMPARE(text, QStringLiteral("  fw 1\n* fw 2\n"));
}

void FirmwareCommandsTest::listFirmware_unreachableServer_fails()
{
    const LoopbackSocket nothing(LoopbackSocket::Kind::NotListening);
    QCOMPARE(listFirmware(1, nothing.url(), TrustedRoots(), kCommandDeadline), 1);
}

void FirmwareCommandsTest::listFirmware_emptyCatalogue_saysSoAndSucceeds()
{
    // Gives type 4 a folder without a single image. An empty list is an answer and not an error,
    // hence status 0, and the remark goes to stderr so that stdout holds nothing but names.
    catalogue_->putFile(QStringLiteral("4/current"), "");
    CapturedOutput errors(stderr);
    QCOMPARE(listFirmware(4, catalogue_->url(), TrustedRoots(), kCommandDeadline), 0);
    QCOMPARE(errors.text(), QStringLiteral("quelvar-flash: the server lists no firmware for ccs->chademo\n"));
}

void FirmwareCommandsTest::listFirmware_controlCharactersShownEscaped()
{
    // Names that would recolour the terminal and fake a line of their own.
    catalogue_->putFile(QStringLiteral("5/\x1b[32mok\x1b[0m.bin"), "image");
    // A raw line break in this name would print "ok 2" as if it were an entry of its own.
    catalogue_->putFile(QStringLiteral("5/fw\nok 2.bin"), "image");
    // The current name carries the same control characters as the first file. The star in the
    // expected text shows that escaping does not get in the way of matching the two.
    catalogue_->putFile(QStringLiteral("5/current"), "\x1b[32mok\x1b[0m\n");
    CapturedOutput output(stdout);
    const int status = listFirmware(5, catalogue_->url(), TrustedRoots(), kCommandDeadline);
    const QString text = output.text();

    QCOMPARE(status, 0);
    // The doubled backslashes stand for one printed backslash, so the escape byte comes out as the
    // four characters \x1b and the line break as \x0a. Each name stays on one line.
    QCOMPARE(text, QStringLiteral("* \\x1b[32mok\\x1b[0m\n  fw\\x0aok 2\n"));
}

void FirmwareCommandsTest::fetchFirmware_writesNamedOrCurrentImage_data()
{
    QTest::addColumn<QString>("name");  // null: none given
    QTest::addColumn<QByteArray>("image");

    // Type 1 has "fw 2" as its current firmware, so this row also shows that a given name wins
    // over the current one.
    QTest::newRow("named") << "fw 1" << QByteArray("image one");
    QTest::newRow("none given: the current one") << QString() << QByteArray("image two");
}

void FirmwareCommandsTest::fetchFirmware_writesNamedOrCurrentImage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, image);

    // Only a null string turns into "no name given". An empty but non-null one would be passed on
    // as a name, which is a different case with its own test below.
    QCOMPARE(fetchFirmware(1, name.isNull() ? std::nullopt : std::optional(name), catalogue_->url(), imagePath_,
                           TrustedRoots(), kCommandDeadline), 0);
    QCOMPARE(imageOnDisk(), image);
}

void FirmwareCommandsTest::fetchFirmware_noCurrentName_failsAndKeepsOldImage()
{
    // Type 2 has an image but no current name. The command must fail and not fall back on the one
    // image there is.
    QCOMPARE(fetchFirmware(2, std::nullopt, catalogue_->url(), imagePath_, TrustedRoots(), kCommandDeadline), 1);
    QCOMPARE(imageOnDisk(), kOldImage);
}

// An empty name would fetch whatever image the server hands out for it, under a signature naming no firmware.
void FirmwareCommandsTest::emptyFirmwareName_neverRequested_data()
{
    QTest::addColumn<bool>("throughCommand");
    QTest::addColumn<int>("type");
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // An optional holding an empty string means the option was given with nothing in it. It is
    // answered with status 64, apart from the 1 used when the server is at fault.
    QTest::newRow("--firmware \"\"") << true << 1 << std::optional(QString()) << 64 << "--firmware needs a name";
    // Here no name is given, so the command has to ask the server, and for type 3 the answer is
    // blank.
    QTest::newRow("the server's current name is empty")
        << true << 3 << std::optional<QString>() << 1 << "names no current firmware for gbt->ccs";
    // This route returns no exit status, so the 0 in the row is not compared with anything.
    QTest::newRow("downloadImage itself") << false << 1 << std::optional(QString()) << 0 << "no firmware name";
}

void FirmwareCommandsTest::emptyFirmwareName_neverRequested()
{
    QFETCH(bool, throughCommand);
    QFETCH(int, type);
    QFETCH(std::optional<QString>, name);
    QFETCH(int, status);
    QFETCH(QString, message);

    QString error;
    if (throughCommand) {
        CapturedOutput errors(stderr);
        QCOMPARE(fetchFirmware(type, name, catalogue_->url(), imagePath_, TrustedRoots(), kCommandDeadline), status);
        error = errors.text();
    } else {
        // Dereferencing name is fine here because the one row that takes this branch holds a
        // value.
        error = downloadImage({catalogue_->url(), type, QString(), *name, imagePath_, {}, TrustedRoots()}).failure.detail;
    }

    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(imageOnDisk(), kOldImage);
    // The filter keeps log lines containing "/gets_", the start of the image path. An empty result
    // proves that no image was requested, which the error message alone would not.
    QCOMPARE(catalogue_->logLines().filter("/gets_"), QStringList());
}

void FirmwareCommandsTest::storedImageOfUnknownType_onlyTheProgramNamesItsOption()
{
    // No record of a download beside the image, and no type given. The key is never read that far.
    const FirmwareFailure failure = storedImageTypeProblem(kOldImage, imagePath_, {},
                                                           singleKeyRoots(QStringLiteral("some key")),
                                                           QDateTime::currentDateTimeUtc());

    QCOMPARE(failure.kind, FirmwareFailureKind::TypeUnknown);
    // The function that finds the problem must not mention a command-line option, as its text is
    // also meant to stand without one. The advice to use --type is added by
    // storedImageFailureText, after a colon.
    QVERIFY2(!failure.detail.contains("--"), qPrintable(failure.detail));
    QCOMPARE(storedImageFailureText(failure), failure.detail + ": give it with --type");
}

void FirmwareCommandsTest::drippingServer_commandEndsWithinItsLimit_data()
{
    QTest::addColumn<bool>("fetch");  // else list
    QTest::newRow("list") << false;
    QTest::newRow("fetch") << true;
}

void FirmwareCommandsTest::drippingServer_commandEndsWithinItsLimit()
{
    QFETCH(bool, fetch);
    // The list comes whole within a second; the current firmware's reply drips for a minute, one byte at a
    // time, far from the stall limit, and each request stays within its own deadline.
    RecordingServer server({server_api::kListPath, server_api::kCurrentPath});
    // Even dripped, this body has only seven bytes, so it costs a small part of the limit and the
    // command goes on to its second request.
    server.script(server_api::kListPath, 200, R"(["fw1"])", "application/json", RecordingServer::Delivery::Drip);
    // The 600 bytes of padding set the length of the drip. The assertion below holds the product
    // of pause and bytes above 55 seconds, so a command that ignored its limit would clearly
    // overrun.
    const QByteArray dripping = R"({"ccs->gbt": "fw1", "padding": ")" + QByteArray(600, 'x') + "\"}";
    static_assert(RecordingServer::kDripPause * 600 > std::chrono::seconds(55));
    server.script(server_api::kCurrentPath, 200, dripping, "application/json", RecordingServer::Delivery::Drip);
    // Covers the whole command, both requests together. The check at the end allows 3,000 + 15,000
    // = 18,000 ms, about a third of the shortest time the drip can take.
    constexpr std::chrono::seconds kLimit{3};
    CapturedOutput errors(stderr);
    QElapsedTimer clock;
    clock.start();

    const int status = fetch ? fetchFirmware(1, std::nullopt, server.url(), imagePath_, TrustedRoots(), kLimit)
                             : listFirmware(1, server.url(), TrustedRoots(), kLimit);

    // Read before anything else, so that collecting the captured text is not counted.
    const qint64 elapsed = clock.elapsed();
    const QString error = errors.text();
    QCOMPARE(status, 1);
    QVERIFY2(error.contains("timed out"), qPrintable(error));
    // Generous, and still far below the minute the drip takes.
    QVERIFY2(elapsed < std::chrono::milliseconds(kLimit).count() + 15'000, qPrintable(QString::number(elapsed)));
    QCOMPARE(imageOnDisk(), kOldImage);
}

QTEST_GUILESS_MAIN(FirmwareCommandsTest)
#include "firmware_commands_test.moc"
