/*
 * Checks which images may reach the disk or an adapter: with a key, the signature must be by that
 * key and name the right file, and an upload also needs a manifest of the adapter's type that
 * lists the image. The data functions sign their variants with the keys from initTestCase(), which
 * QtTest runs before them. The tests serve these from a catalogue or put them beside an image,
 * then run the download, fetch, check or upload. Refusals are matched by part of their message, so
 * a row fails if the wrong check refuses it. A simulated adapter counts start commands.
 */
#include "adapter-sim/simulated_adapter.h"
#include "firmware/firmware_client.h"
#include "firmware/stored_image.h"
#include "flash/device_commands.h"
#include "flash/firmware_commands.h"
#include "image/image_signature.h"
#include "support/captured_output.h"
#include "support/served_catalogue.h"
#include "support/signed_manifest.h"
#include "support/test_image.h"
#include "support/vendor_keys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kFirmware = QStringLiteral("fw 1");
// What the client has to send for type 1, device None and kFirmware; the space in the name goes
// out as %20.
const QString kImageQuery = QStringLiteral("?type=1&device=None&name=fw%201");
const QByteArray kOldImage = "old image, must survive";
const QByteArray kImage = testImage(3001);
const QByteArray kTypeTwoImage = testImage(2500);

QByteArray flippedByte(QByteArray bytes)
{
    // Works on a copy, so the shared image stays whole. Flipping the lowest bit keeps the length,
    // which leaves only a signature or hash to notice. The input has to be longer than 1000 bytes.
    bytes[1000] = char(bytes[1000] ^ 0x01);
    return bytes;
}

}  // namespace

class SignedDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void download_takesOnlyGenuineImage_data();
    void download_takesOnlyGenuineImage();
    void fetch_printsTrustedComment();
    void fetchAndUpload_takeOnlyImagesSignedByTheirKey_data();
    void fetchAndUpload_takeOnlyImagesSignedByTheirKey();
    void storedImage_recheckedAgainstItsSignature_data();
    void storedImage_recheckedAgainstItsSignature();
    void storedImage_writtenOnlyWhenItsTypeListsIt_data();
    void storedImage_writtenOnlyWhenItsTypeListsIt();

private:
    QString imagePath() const { return folder_->filePath(QStringLiteral("upfile.bin")); }
    QByteArray fileBytes(const QString &path) const;

    VendorKeys keys_;
    std::unique_ptr<ServedCatalogue> catalogue_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QTemporaryDir> dataHome_;
};

void SignedDownloadTest::initTestCase()
{
    QVERIFY2(keys_.failure().isEmpty(), qPrintable(keys_.failure()));
}

void SignedDownloadTest::init()
{
    // Each row starts with no catalogue accepted before, as its manifest lists the image it serves; set
    // before the server's thread starts.
    dataHome_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", dataHome_->path().toLocal8Bit());
    catalogue_ = std::make_unique<ServedCatalogue>();
    folder_ = std::make_unique<QTemporaryDir>();
    // Planted where downloads land, so the tests can tell a refusal that leaves the old image from
    // one that removes or replaces it.
    QFile old(imagePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldImage);
}

void SignedDownloadTest::cleanup()
{
    catalogue_.reset();
    folder_.reset();
    dataHome_.reset();
}

QByteArray SignedDownloadTest::fileBytes(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SignedDownloadTest::download_takesOnlyGenuineImage_data()
{
    QTest::addColumn<QByteArray>("servedImage");
    QTest::addColumn<QByteArray>("signature");  // empty: the server has none
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("refusal");  // part of the error; empty: accepted

    // sign() takes the bytes and the file name, then optionally the legacy format and a trusted
    // comment of the caller's own. Without the last, the trusted comment carries file: and the
    // name.
    const QByteArray hashed = keys_.vendor.sign(kImage, kFirmware + ".bin");
    const QByteArray commented = keys_.vendor.sign(kImage, kFirmware + ".bin", false, "release 2.1");
    // The first 12 bits of "ED", 010001 010100, are 17 and 20, which base64 writes as R and U;
    // "Ed" would start with RW. So the row for the default is sure to test the hashed kind and not
    // the legacy one.
    QVERIFY(hashed.contains("\nRU"));  // "ED" in base64
    QTest::newRow("ED, the tool's default") << kImage << hashed << true << QString();
    QTest::newRow("Ed, legacy") << kImage << keys_.vendor.sign(kImage, kFirmware + ".bin", true) << true << QString();
    // The comment has 4000 + 14 = 4014 characters, and the file's other lines take the whole past
    // 4096, as the check below confirms. The file: field sits at the very end of the comment, so a
    // reader that stopped after 4096 bytes would miss it.
    const QByteArray longComment =
        keys_.vendor.sign(kImage, kFirmware + ".bin", false, QString(4000, 'x') + "\tfile:fw 1.bin");
    QVERIFY(longComment.size() > 4096);
    QTest::newRow("trusted comment over 4 KiB") << kImage << longComment << true << QString();
    QTest::newRow("blank lines after the fourth") << kImage << hashed + "\n\r\n" << true << QString();
    // Extra blank lines pass in the row above, so 65536 of them on top of the signature test the
    // size limit alone.
    QTest::newRow("signature over 64 KiB") << kImage << hashed + QByteArray(64 * 1024, '\n') << true
                                           << "longer than 65536 bytes";
    // Fields in a trusted comment are parted by tabs, and exactly one has to be file:. Two are
    // refused even when the first one matches, since the name is then ambiguous.
    const QString unnamed = "does not name the requested firmware";
    QTest::newRow("trusted comment without file:") << kImage << commented << true << unnamed;
    QTest::newRow("file: after a space, not a tab")
        << kImage << keys_.vendor.sign(kImage, kFirmware + ".bin", false, "timestamp:1 file:fw 1.bin") << true << unnamed;
    QTest::newRow("two file: fields")
        << kImage << keys_.vendor.sign(kImage, kFirmware + ".bin", false, "file:fw 1.bin\tfile:fw 2.bin") << true
        << unnamed;
    QTest::newRow("another key") << kImage << keys_.stranger.sign(kImage, kFirmware + ".bin") << true << "another key";
    QTest::newRow("one image byte flipped") << flippedByte(kImage) << hashed << true << "does not match the image";
    // The comment also lacks file:, yet the message must be about the alteration, so the comment's
    // own signature has to be checked before its text is used.
    QTest::newRow("trusted comment changed") << kImage << QByteArray(commented).replace("release 2.1", "release 2.2")
                                             << true << "trusted comment has been altered";
    QTest::newRow("file: names another firmware") << kImage << keys_.vendor.sign(kImage, "fw 2.bin") << true
                                                  << "for fw 2.bin, not fw 1.bin";
    // "xfw 1.bin" ends in "fw 1.bin", so a comparison by suffix would let it through; the whole
    // name has to match.
    QTest::newRow("file: names a longer name ending in this one")
        << kImage << keys_.vendor.sign(kImage, "x" + kFirmware + ".bin") << true << "for xfw 1.bin, not fw 1.bin";
    QTest::newRow("truncated signature") << kImage << hashed.left(hashed.size() / 2) << true << "unreadable";
    // The * is not in the base64 alphabet, so decoding has to fail on it instead of skipping it.
    QTest::newRow("garbled signature") << kImage << QByteArray(hashed).replace("\nRU", "\nR*") << true
                                       << "unreadable";
    QTest::newRow("no signature (404)") << kImage << QByteArray() << true << "cannot fetch the image's signature";
    // The same missing signature as in the row above, but accepted: without a key there is nothing
    // to check it against.
    QTest::newRow("no key: unsigned image taken") << kImage << QByteArray() << false << QString();
}

void SignedDownloadTest::download_takesOnlyGenuineImage()
{
    QFETCH(QByteArray, servedImage);
    QFETCH(QByteArray, signature);
    QFETCH(bool, withKey);
    QFETCH(QString, refusal);
    const bool accepted = refusal.isEmpty();
    catalogue_->putFile(QStringLiteral("1/fw 1.bin"), servedImage);
    // Lists the image the row serves, so that the image's own signature is what the row tries.
    const QByteArray manifest = manifestText(1, 1, {{kFirmware, servedImage}});
    catalogue_->putFile(QStringLiteral("1/manifest.json"), manifest);
    catalogue_->putFile(QStringLiteral("1/manifest.json.minisig"), keys_.vendor.sign(manifest, "manifest.json"));
    if (!signature.isEmpty())
        catalogue_->putFile(QStringLiteral("1/fw 1.bin.minisig"), signature);

    const QString error = downloadImage({catalogue_->url(), 1, "None", kFirmware, imagePath(), {},
                                         withKey ? singleKeyRoots(keys_.vendor.publicKey()) : TrustedRoots()})
                              .failure.detail;

    if (accepted)
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(refusal), qPrintable(error));
    // The listing includes hidden files and is sorted by name, so .catalogue comes before
    // .minisig, and a partial download left behind fails the row. Only an accepted keyed download
    // adds the two extra files.
    QStringList expectedFiles{"upfile.bin"};
    if (accepted && withKey)
        expectedFiles << "upfile.bin.catalogue" << "upfile.bin.minisig";
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
    QCOMPARE(fileBytes(imagePath()), accepted ? servedImage : kOldImage);
    // Kept byte for byte, added blank lines included.
    if (accepted && withKey)
        QCOMPARE(fileBytes(signatureFilePath(imagePath())), signature);
    const QStringList log = catalogue_->logLines();
    // The manifest's signature has its own route, /gets_manifest_sig, which does not contain this
    // text, so only requests for the image's signature are counted.
    const QStringList signatureRequests = log.filter("/gets_sig");
    if (withKey) {
        QCOMPARE(signatureRequests.size(), 1);
        QVERIFY2(signatureRequests[0].startsWith("GET /gets_sig" + kImageQuery + " -> "),
                 qPrintable(signatureRequests[0]));
        // One full image download in each keyed row, refused ones included: a refusal must not
        // lead to a second try.
        QCOMPARE(log.filter("GET /gets_sk" + kImageQuery + " -> 200").size(), 1);
    } else {
        QCOMPARE(signatureRequests, QStringList());
    }
}

void SignedDownloadTest::fetch_printsTrustedComment()
{
    const QByteArray manifest = manifestText(1, 1, {{kFirmware, kImage}});
    catalogue_->putFile(QStringLiteral("1/manifest.json"), manifest);
    catalogue_->putFile(QStringLiteral("1/manifest.json.minisig"), keys_.vendor.sign(manifest, "manifest.json"));
    catalogue_->putFile(QStringLiteral("1/fw 1.bin"), kImage);
    // The comment is the signer's own text, but it must still carry the file: field, or the fetch
    // would refuse the image.
    catalogue_->putFile(QStringLiteral("1/fw 1.bin.minisig"),
                        keys_.vendor.sign(kImage, kFirmware + ".bin", false, "release 2.1\tfile:fw 1.bin"));

    CapturedOutput output(stdout);
    const int status = fetchFirmware(1, kFirmware, catalogue_->url(), imagePath(),
                                     singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline);
    const QString text = output.text();

    QCOMPARE(status, 0);
    // The leading newline in the expected end proves that the comment starts a line of its own,
    // and the tab must come through unchanged.
    QVERIFY2(text.endsWith("\ntrusted comment: release 2.1\tfile:fw 1.bin\n"), qPrintable(text));
}

void SignedDownloadTest::fetchAndUpload_takeOnlyImagesSignedByTheirKey_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("signed with the key") << keys_.vendor.sign(kImage, kFirmware + ".bin") << true;
    QTest::newRow("signed with another key") << keys_.stranger.sign(kImage, kFirmware + ".bin") << false;
}

// The commands as quelvar-flash runs them, given the key the way the program gives its built-in one.
void SignedDownloadTest::fetchAndUpload_takeOnlyImagesSignedByTheirKey()
{
    QFETCH(QByteArray, signature);
    QFETCH(bool, accepted);
    const QByteArray manifest = manifestText(1, 1, {{kFirmware, kImage}});
    catalogue_->putFile(QStringLiteral("1/manifest.json"), manifest);
    catalogue_->putFile(QStringLiteral("1/manifest.json.minisig"), keys_.vendor.sign(manifest, "manifest.json"));
    catalogue_->putFile(QStringLiteral("1/fw 1.bin"), kImage);
    catalogue_->putFile(QStringLiteral("1/fw 1.bin.minisig"), signature);

    CapturedOutput fetchErrors(stderr);
    const int fetchStatus = fetchFirmware(1, kFirmware, catalogue_->url(), imagePath(),
                                          singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline);
    const QString fetchError = fetchErrors.text();
    QCOMPARE(fetchStatus, accepted ? 0 : 1);
    QCOMPARE(fileBytes(imagePath()), accepted ? kImage : kOldImage);
    if (!accepted)
        QVERIFY2(fetchError.contains("another key"), qPrintable(fetchError));

    // The upload checks the image on disk itself, so it is handed the refused image as well, as type 1.
    QFile image(imagePath());
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(kImage);
    image.close();
    QFile signatureFile(signatureFilePath(imagePath()));
    QVERIFY(signatureFile.open(QIODevice::WriteOnly));
    signatureFile.write(signature);
    signatureFile.close();
    SimulatedAdapter adapter;
    CapturedOutput uploadOutput(stdout);
    // The binding {1, {}} gives the type as 1 and no manifest path, which leaves the manifest
    // accepted during the fetch to check against.
    const int uploadStatus = transferPorts({adapter.portPath()}, imagePath(), Operation::Upload,
                                           TransferOutput::Form::Human, singleKeyRoots(keys_.vendor.publicKey()),
                                           UnitOptions{false, {}, {1, {}}});
    const QString uploadText = uploadOutput.text();
    QCOMPARE(uploadStatus, accepted ? 0 : 1);
    if (accepted) {
        // Only the image's own length is compared, so bytes the adapter received after it do not
        // count.
        QCOMPARE(adapter.receivedImage().left(kImage.size()), kImage);
    } else {
        QCOMPARE(adapter.startCommandCount(), 0);
        // This refusal is read from stdout, among the transfer's results; in the last test, a
        // refusal over the type or manifest is read from stderr.
        QVERIFY2(uploadText.contains("the signature is by another key"), qPrintable(uploadText));
    }
}

void SignedDownloadTest::storedImage_recheckedAgainstItsSignature_data()
{
    QTest::addColumn<QByteArray>("imageNow");
    QTest::addColumn<QString>("signedAs");  // empty: no signature beside the image
    QTest::addColumn<QByteArray>("signedBytes");
    QTest::addColumn<QString>("comment");  // empty: the tool's own trusted comment
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("problem");

    const QString image = QStringLiteral("any name.bin");
    QTest::newRow("unchanged") << kImage << image << kImage << QString() << true << QString();
    QTest::newRow("byte flipped since") << flippedByte(kImage) << image << kImage << QString() << true
                                        << "does not match the image";
    QTest::newRow("signature removed") << kImage << QString() << kImage << QString() << true << "has no signature";
    // Flipped and unsigned at once, and still no problem is reported: without a key neither is
    // looked for.
    QTest::newRow("no key: nothing checked") << flippedByte(kImage) << QString() << kImage << QString() << false
                                             << QString();
    const QByteArray manifest = manifestText(1, 1, {{kFirmware, kImage}});
    // Key, bytes and signature all agree here; only the signed file name shows that this is a
    // manifest and not firmware.
    QTest::newRow("a signed manifest stored as an image") << manifest << QStringLiteral("manifest.json") << manifest
                                                          << QString() << true << "for manifest.json, not for an image";
    QTest::newRow("signed without a file: field")
        << kImage << image << kImage << QStringLiteral("release 2.1") << true << "does not name an image";
}

void SignedDownloadTest::storedImage_recheckedAgainstItsSignature()
{
    QFETCH(QByteArray, imageNow);
    QFETCH(QString, signedAs);
    QFETCH(QByteArray, signedBytes);
    QFETCH(QString, comment);
    QFETCH(bool, withKey);
    QFETCH(QString, problem);
    // The check runs on what the worker read, whatever file name it came from.
    const QString path = folder_->filePath(QStringLiteral("any name.bin"));
    // The image itself is not written to disk: its bytes go in as an argument, and the path serves
    // to find the signature. The QFile closes at the end of this block, before the check reads
    // what it wrote.
    if (!signedAs.isEmpty()) {
        QFile signature(signatureFilePath(path));
        QVERIFY(signature.open(QIODevice::WriteOnly));
        signature.write(keys_.vendor.sign(signedBytes, signedAs, false, comment));
    }

    const QString found = imageSignatureProblem(imageNow, path, withKey ? singleKeyRoots(keys_.vendor.publicKey()) : TrustedRoots());

    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void SignedDownloadTest::storedImage_writtenOnlyWhenItsTypeListsIt_data()
{
    QTest::addColumn<QByteArray>("planted");   // empty: the fetched upfile.bin; else other.bin with these bytes
    QTest::addColumn<QString>("signedAs");     // the file name other.bin's signature was made for
    QTest::addColumn<int>("type");             // the --type given; 0: none
    QTest::addColumn<bool>("newerManifest");   // --manifest: serial 2 of type 1, fw 1 withdrawn
    QTest::addColumn<QString>("refusal");      // empty: written

    const QByteArray typeOneManifest = manifestText(1, 1, {{kFirmware, kImage}});
    const QString unlisted = "is not an image the signed catalogue manifest of type 1";
    QTest::newRow("fetched, as the type it recorded") << QByteArray() << QString() << 0 << false << QString();
    // Correctly signed, and listed by type 2's manifest, but the adapter is said to be type 1.
    QTest::newRow("another type's genuine image, with --type")
        << kTypeTwoImage << "gbt 1.bin" << 1 << false << unlisted;
    // A keyed fetch leaves its .catalogue record beside the file it saved, and other.bin has none,
    // so with no type given there is nothing to go by.
    QTest::newRow("another type's genuine image, no type known")
        << kTypeTwoImage << "gbt 1.bin" << 0 << false << "the adapter type of";
    QTest::newRow("the signed manifest as an image") << typeOneManifest << "manifest.json" << 1 << false << unlisted;
    // Signed as the listed firmware and of its listed size: only the SHA-256 tells it apart.
    QTest::newRow("the listed size, other bytes") << flippedByte(kImage) << "fw 1.bin" << 1 << false << unlisted;
    // The type still comes from the record of the fetch. The given manifest, serial 2, lists fw 2
    // alone, so fw 1 is no longer allowed.
    QTest::newRow("withdrawn in the given manifest") << QByteArray() << QString() << 0 << true << "(serial 2)";
    // The type given has to win over the 1 recorded at the fetch, and the test has taken manifests
    // of types 1 and 2 only.
    QTest::newRow("no manifest of the type accepted here")
        << QByteArray() << QString() << 3 << false << "no signed catalogue manifest of type 3";
}

// The image as quelvar-flash upload --file finds it, after a fetch of type 1 and a refresh of type 2.
void SignedDownloadTest::storedImage_writtenOnlyWhenItsTypeListsIt()
{
    QFETCH(QByteArray, planted);
    QFETCH(QString, signedAs);
    QFETCH(int, type);
    QFETCH(bool, newerManifest);
    QFETCH(QString, refusal);
    publishSigned(*catalogue_, keys_.vendor, "1", {{kFirmware, kImage}}, manifestText(1, 1, {{kFirmware, kImage}}));
    publishSigned(*catalogue_, keys_.vendor, "2", {{"gbt 1", kTypeTwoImage}},
                  manifestText(2, 1, {{"gbt 1", kTypeTwoImage}}));
    {
        // The block ends this capture of stdout before the next one starts below.
        CapturedOutput quiet(stdout);
        QCOMPARE(fetchFirmware(1, kFirmware, catalogue_->url(), imagePath(),
                               singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline), 0);
    }
    // Makes type 2's manifest known here too, so the planted type 2 image must be refused for type
    // 1 although another accepted manifest lists it.
    QCOMPARE(fetchTrustedManifest(catalogue_->url(), 2, {}, singleKeyRoots(keys_.vendor.publicKey())).failure.detail, QString());
    QString path = imagePath();
    if (!planted.isEmpty()) {
        path = folder_->filePath(QStringLiteral("other.bin"));
        QFile image(path);
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(planted);
        QFile signature(signatureFilePath(path));
        QVERIFY(signature.open(QIODevice::WriteOnly));
        signature.write(keys_.vendor.sign(planted, signedAs));
    }
    StoredImageBinding binding;
    // 0 leaves the type unset, so that it has to come from the record beside the image.
    if (type != 0)
        binding.typeNumber = type;
    if (newerManifest) {
        binding.manifestPath = folder_->filePath(QStringLiteral("newer manifest.json"));
        const QByteArray newer = manifestText(1, 2, {{"fw 2", testImage(900)}});
        QFile manifest(binding.manifestPath);
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write(newer);
        QFile signature(signatureFilePath(binding.manifestPath));
        QVERIFY(signature.open(QIODevice::WriteOnly));
        // The signed name is manifest.json, whatever the file is called on disk.
        signature.write(keys_.vendor.sign(newer, "manifest.json"));
    }

    SimulatedAdapter adapter;
    CapturedOutput errors(stderr);
    CapturedOutput output(stdout);
    const int status = transferPorts({adapter.portPath()}, path, Operation::Upload, TransferOutput::Form::Human,
                                     singleKeyRoots(keys_.vendor.publicKey()), UnitOptions{false, {}, binding});
    const QString error = errors.text();
    output.text();

    if (refusal.isEmpty()) {
        QCOMPARE(status, 0);
        QCOMPARE(adapter.receivedImage().left(kImage.size()), kImage);
    } else {
        QCOMPARE(status, 1);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // The refusal must come before the adapter is told to start, not midway through a write.
        QCOMPARE(adapter.startCommandCount(), 0);
    }
}

// A QCoreApplication is enough here, so the test runs without a display. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_GUILESS_MAIN(SignedDownloadTest)
#include "signed_download_test.moc"
