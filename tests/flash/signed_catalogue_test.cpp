/*
 * Runs the list, fetch and download calls against a catalogue served from a thread of the test.
 * The tests publish signed images with a signed manifest, change some of what is served, and judge
 * the client by exit status, captured text, the image on disk and the server's request log. An old
 * image is planted before each test, so a refusal that still touched the file would show. The
 * accepted serials live in a data folder made new for each test, because they outlast a single
 * command.
 */
#include "firmware/accepted_serials.h"
#include "firmware/firmware_client.h"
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
#include <optional>

namespace {

const QByteArray kOldImage = "old image, must survive";
const ManifestImage kTypeOneOld{QStringLiteral("ccs_gbt_v2.1"), testImage(2001)};
const ManifestImage kTypeOneNew{QStringLiteral("ccs_gbt_v2.2"), testImage(2002)};
const ManifestImage kTypeTwo{QStringLiteral("gbt_chademo_v1.0"), testImage(2003)};

}  // namespace

// The keyed client against a served catalogue: quelvar-flash's list and fetch as the front end, the three
// ways a catalogue could hand out the wrong firmware, and an unkeyed client that never asks for a manifest.
class SignedCatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fetch_refusesMisfiledTypeTakesGoodOne_data();
    void fetch_refusesMisfiledTypeTakesGoodOne();
    void list_showsManifestOrder_leavesOutUnsignedExtras();
    void rollback_refusedAfterNewerSeen();
    void republishedName_refusedByHash();
    void unreadableSerialFile_failsNamingIt();
    void unkeyed_neverAsksForManifest();

private:
    QString imagePath() const { return folder_->filePath(QStringLiteral("upfile.bin")); }
    QByteArray imageOnDisk() const;
    QStringList requests() const;
    void publishTypeOne(quint64 serial, const QList<ManifestImage> &images);

    VendorKeys keys_;
    std::unique_ptr<ServedCatalogue> catalogue_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QTemporaryDir> dataHome_;
};

void SignedCatalogueTest::initTestCase()
{
    QVERIFY2(keys_.failure().isEmpty(), qPrintable(keys_.failure()));
}

void SignedCatalogueTest::init()
{
    // Serials are remembered under XDG_DATA_HOME. The rollback test accepts serial 5 and later
    // tests publish serial 1, which a shared folder would make the client refuse. init() runs
    // before each data row as well.
    dataHome_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", dataHome_->path().toLocal8Bit());
    catalogue_ = std::make_unique<ServedCatalogue>();
    folder_ = std::make_unique<QTemporaryDir>();
    QFile old(imagePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldImage);
}

void SignedCatalogueTest::cleanup()
{
    // QtTest calls this after a failed test as well, so the folders go away either way. The
    // variable still names the removed data folder until the next init() sets it.
    catalogue_.reset();
    folder_.reset();
    dataHome_.reset();
}

QByteArray SignedCatalogueTest::imageOnDisk() const
{
    QFile file(imagePath());
    // A file that cannot be opened reads as empty, which differs from kOldImage, so a deleted
    // image fails the comparison as well.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The server's log without the probe its thread sends to learn that it is up.
QStringList SignedCatalogueTest::requests() const
{
    QStringList lines = catalogue_->logLines();
    // The probe would otherwise add to the exact request counts that the tests check.
    lines.removeIf([](const QString &line) { return line.startsWith("GET /ready-probe "); });
    return lines;
}

void SignedCatalogueTest::publishTypeOne(quint64 serial, const QList<ManifestImage> &images)
{
    // The manifest's current firmware is left to manifestText here; the tests below expect it to
    // be the last image given.
    publishSigned(*catalogue_, keys_.vendor, QStringLiteral("1"), images, manifestText(1, serial, images));
}

void SignedCatalogueTest::fetch_refusesMisfiledTypeTakesGoodOne_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("taken");  // empty: refused

    QTest::newRow("type 1, its own folder") << 1 << kTypeOneNew.bytes;
    QTest::newRow("type 2, a copy of type 1's folder") << 2 << QByteArray();
    QTest::newRow("type 3, no manifest") << 3 << QByteArray();
}

void SignedCatalogueTest::fetch_refusesMisfiledTypeTakesGoodOne()
{
    QFETCH(int, type);
    QFETCH(QByteArray, taken);
    const QList<ManifestImage> images{kTypeOneOld, kTypeOneNew};
    publishTypeOne(1, images);
    // A misfiled copy: every file genuine, signed by the vendor, but type 1's.
    publishSigned(*catalogue_, keys_.vendor, QStringLiteral("2"), images, manifestText(1, 1, images));
    // Folder 2 names a current image as well, so its refusal has to come from the type inside the
    // signed manifest. Folder 3 has a genuine image but no manifest.
    catalogue_->putFile(QStringLiteral("2/current"), "ccs_gbt_v2.2\n");
    catalogue_->putFile(QStringLiteral("3/ccs_gbt_v2.2.bin"), kTypeOneNew.bytes);

    CapturedOutput errors(stderr);
    const int status = fetchFirmware(type, std::nullopt, catalogue_->url(), imagePath(),
                                     singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline);
    const QString said = errors.text();

    if (!taken.isEmpty()) {
        QCOMPARE(status, 0);
        QCOMPARE(imageOnDisk(), taken);
        return;
    }
    QCOMPARE(status, 1);
    QVERIFY2(said.contains(type == 2 ? "is for adapter type 1, not type 2" : "no signed catalogue manifest for type 3"),
             qPrintable(said));
    QCOMPARE(imageOnDisk(), kOldImage);
    // Hidden files are listed too, so a leftover partial download or a stray signature would fail
    // this.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"upfile.bin"});
    // No image request at all: the refusal has to come before the download starts.
    QCOMPARE(requests().filter("/gets_sk?").size(), 0);
}

void SignedCatalogueTest::list_showsManifestOrder_leavesOutUnsignedExtras()
{
    // The manifest's order, not the server's sorted one; an image dropped in without publishing is left out.
    publishTypeOne(1, {kTypeOneNew, kTypeOneOld});
    catalogue_->putFile(QStringLiteral("1/current"), "ccs_gbt_v2.1\n");
    catalogue_->putFile(QStringLiteral("1/ccs_gbt_v9.bin"), "not published");

    CapturedOutput output(stdout);
    CapturedOutput errors(stderr);
    const int status = listFirmware(1, catalogue_->url(), singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline);
    const QString said = errors.text();
    const QString shown = output.text();

    QCOMPARE(status, 0);
    QCOMPARE(shown, QStringLiteral("  ccs_gbt_v2.2\n* ccs_gbt_v2.1\n"));
    // The extra is named once on stderr and is absent from stdout, so a script reading the list
    // sees only what the manifest names.
    QCOMPARE(said.count("ccs_gbt_v9"), 1);
    QVERIFY2(said.contains("does not list; left out"), qPrintable(said));
    const QStringList log = requests();
    // The exact count fails on any further request, and it guards the indexes below.
    QVERIFY2(log.size() == 5, qPrintable(log.join('\n')));
    // A folder without roots: the build's own key signs everything, as before roots existed.
    QVERIFY(log[0].startsWith("GET /gets_root?version=1 -> 404"));
    QVERIFY(log[1].startsWith("GET /gets_manifest?type=1 -> 200"));
    QVERIFY(log[2].startsWith("GET /gets_manifest_sig?type=1 -> 200"));
    QVERIFY(log[3].startsWith("POST /check_sk name=1 -> 200"));
    QVERIFY(log[4].startsWith("POST /check_actual name=1 -> 200"));
}

void SignedCatalogueTest::rollback_refusedAfterNewerSeen()
{
    // Signed with the vendor's key, so the signature holds when this is served later; only the
    // remembered serial can turn it down.
    const QByteArray older = manifestText(1, 4, {kTypeOneOld}, kTypeOneOld.name);
    const QByteArray olderSignature = keys_.vendor.sign(older, "manifest.json");
    publishTypeOne(5, {kTypeOneOld, kTypeOneNew});
    CapturedOutput listed(stdout);
    // Listing alone has to record serial 5, as no fetch comes before the older manifest is put
    // back.
    QCOMPARE(listFirmware(1, catalogue_->url(), singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline), 0);
    QCOMPARE(listed.text(), QStringLiteral("  ccs_gbt_v2.1\n* ccs_gbt_v2.2\n"));

    // The genuine older publication, served again as if current.
    catalogue_->putFile(QStringLiteral("1/manifest.json"), older);
    catalogue_->putFile(QStringLiteral("1/manifest.json.minisig"), olderSignature);
    CapturedOutput errors(stderr);
    const int status = fetchFirmware(1, std::nullopt, catalogue_->url(), imagePath(),
                                     singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline);
    const QString said = errors.text();

    QCOMPARE(status, 1);
    QVERIFY2(said.contains("serial 4, but serial 5 was accepted before"), qPrintable(said));
    QCOMPARE(imageOnDisk(), kOldImage);
}

void SignedCatalogueTest::republishedName_refusedByHash()
{
    publishTypeOne(1, {kTypeOneOld, kTypeOneNew});
    // The vendor replaced the image and its signature under the old name, but the manifest still lists the first.
    QByteArray replaced = kTypeOneNew.bytes;
    // One bit changes and the length stays, and the new signature fits the new bytes, so the
    // manifest's SHA-256 is what has to refuse it.
    replaced[100] = char(replaced[100] ^ 0x01);
    catalogue_->putFile(QStringLiteral("1/ccs_gbt_v2.2.bin"), replaced);
    catalogue_->putFile(QStringLiteral("1/ccs_gbt_v2.2.bin.minisig"), keys_.vendor.sign(replaced, "ccs_gbt_v2.2.bin"));

    const DownloadResult result = downloadImage({catalogue_->url(), 1, QString(), kTypeOneNew.name, imagePath(), {},
                                                 singleKeyRoots(keys_.vendor.publicKey())});

    QVERIFY2(result.failure.refused() && result.failure.detail.contains("SHA-256 differs"),
             qPrintable(result.failure.detail));
    QCOMPARE(imageOnDisk(), kOldImage);
    // Even a signature that matches the download must not be left beside the old image, which it
    // does not belong to.
    QVERIFY(!QFile::exists(signatureFilePath(imagePath())));
}

void SignedCatalogueTest::unreadableSerialFile_failsNamingIt()
{
    publishTypeOne(1, {kTypeOneNew});
    const QString store = acceptedSerialsPath();
    // Checked before writing, so that the garbage cannot land in the user's own store: a failed
    // QVERIFY returns from the test.
    QVERIFY(store.startsWith(dataHome_->path()));
    QDir().mkpath(QFileInfo(store).path());
    QFile file(store);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();

    CapturedOutput errors(stderr);
    const int status = fetchFirmware(1, kTypeOneNew.name, catalogue_->url(), imagePath(),
                                     singleKeyRoots(keys_.vendor.publicKey()), kCommandDeadline);
    const QString said = errors.text();

    QCOMPARE(status, 1);
    QVERIFY2(said.contains(store), qPrintable(said));
    QCOMPARE(imageOnDisk(), kOldImage);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must stay as it was. Starting it afresh would forget the serials accepted before
    // and let an older manifest through.
    QCOMPARE(file.readAll(), QByteArray("garbage"));
}

void SignedCatalogueTest::unkeyed_neverAsksForManifest()
{
    publishTypeOne(1, {kTypeOneOld, kTypeOneNew});
    catalogue_->putFile(QStringLiteral("1/current"), "ccs_gbt_v2.1\n");

    CapturedOutput output(stdout);
    QCOMPARE(listFirmware(1, catalogue_->url(), TrustedRoots(), kCommandDeadline), 0);
    // Without a name, the unkeyed fetch has to take what 1/current says, v2.1, while a keyed one
    // would take the manifest's v2.2.
    QCOMPARE(fetchFirmware(1, std::nullopt, catalogue_->url(), imagePath(), TrustedRoots(), kCommandDeadline), 0);
    output.text();

    QCOMPARE(imageOnDisk(), kTypeOneOld.bytes);
    const QStringList log = requests();
    // This filter also covers /gets_manifest_sig, as it matches any line containing the text.
    QCOMPARE(log.filter("/gets_manifest"), QStringList());
    QCOMPARE(log.filter("/gets_root"), QStringList());
    QVERIFY2(log.size() == 5, qPrintable(log.join('\n')));
}

QTEST_GUILESS_MAIN(SignedCatalogueTest)
#include "signed_catalogue_test.moc"
