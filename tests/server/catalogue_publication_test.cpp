#include "firmware-publish/catalogue_publication.h"
#include "firmware/catalogue_manifest.h"
#include "image/image_signature.h"
#include "support/captured_output.h"
#include "support/minisign_keys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

}  // namespace

class CataloguePublicationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void publish_raisesSerial_keepsOrder_signsWhatTheClientChecks();
    void publish_refusesChangedImageUnderOldName();
    void publish_refusesWhatItWasNotTold_data();
    void publish_refusesWhatItWasNotTold();

private:
    QString typeFile(const QString &name) const { return root_->filePath("1/" + name); }
    QByteArray bytes(const QString &name) const;
    void put(const QString &name, const QByteArray &content) const;
    // An image outside the catalogue, as the vendor's release folder holds it, to be added as `name`.
    AddedImage release(const QString &name, const QByteArray &content) const;
    QString publish(const QList<AddedImage> &added, const QString &current = {});

    std::unique_ptr<MinisignKeys> vendor_;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QTemporaryDir> releases_;
};

void CataloguePublicationTest::initTestCase()
{
    vendor_ = std::make_unique<MinisignKeys>();
    QVERIFY2(!vendor_->publicKey().isEmpty(), qPrintable(vendor_->error()));
}

void CataloguePublicationTest::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    releases_ = std::make_unique<QTemporaryDir>();
    QDir(root_->path()).mkdir("1");
}

QByteArray CataloguePublicationTest::bytes(const QString &name) const
{
    QFile file(typeFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CataloguePublicationTest::put(const QString &name, const QByteArray &content) const
{
    QFile file(typeFile(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

AddedImage CataloguePublicationTest::release(const QString &name, const QByteArray &content) const
{
    const QString path = releases_->filePath(name + " release.bin");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return {path, name};
}

QString CataloguePublicationTest::publish(const QList<AddedImage> &added, const QString &current)
{
    CapturedOutput output(stdout);
    const QString error =
        publishCatalogue({root_->path(), 1, vendor_->secretKeyPath(), vendor_->publicKey(), current, 30, added}, kNow);
    output.text();
    return error;
}

void CataloguePublicationTest::publish_raisesSerial_keepsOrder_signsWhatTheClientChecks()
{
    QCOMPARE(publish({release("z_first", "first image")}, "z_first"), QString());
    QCOMPARE(publish({release("a_second", "second image")}, "a_second"), QString());

    const QByteArray manifestBytes = bytes("manifest.json");
    const ParsedManifest checked = checkManifest(manifestBytes, bytes("manifest.json.minisig"),
                                                 builtInRoot(singleKeyRoots(vendor_->publicKey())),
                                                 SignerExpiry::Refuses, 1, kNow);
    QCOMPARE(checked.error, QString());
    QCOMPARE(checked.manifest.serial, quint64(2));
    QCOMPARE(checked.manifest.names(), QStringList({"z_first", "a_second"}));
    QCOMPARE(checked.manifest.current, QStringLiteral("a_second"));
    QCOMPARE(checked.manifest.expires, kNow.addDays(30));
    QCOMPARE(checked.manifest.history.size(), 2);
    QCOMPARE(bytes("current"), QByteArray("a_second\n"));
    for (const QString &name : checked.manifest.names()) {
        const QByteArray image = bytes(name + ".bin");
        QCOMPARE(imageManifestProblem(checked.manifest, name, image), QString());
        QCOMPARE(checkImageSignature(image, bytes(name + ".bin.minisig"), vendor_->publicKey(), name).error, QString());
    }
    QVERIFY(!QFile::exists(typeFile(".publishing")));
}

void CataloguePublicationTest::publish_refusesChangedImageUnderOldName()
{
    QCOMPARE(publish({release("fw", "published image")}, "fw"), QString());
    const QByteArray manifest = bytes("manifest.json");
    const QByteArray signature = bytes("manifest.json.minisig");

    put("fw.bin", "another image");
    QFile::remove(typeFile("fw.bin.minisig"));
    const QString error = publish({release("new", "a new image")});

    QVERIFY2(error.contains("fw.bin has other bytes") && error.contains("publish it under a new name"),
             qPrintable(error));
    QCOMPARE(bytes("manifest.json"), manifest);
    QCOMPARE(bytes("manifest.json.minisig"), signature);
    QVERIFY(!QFile::exists(typeFile("new.bin")));
    QVERIFY(!QFile::exists(typeFile("fw.bin.minisig")));
}

void CataloguePublicationTest::publish_refusesWhatItWasNotTold_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("a planted image") << "planted" << "not published: zz_evil.bin; remove it or add it";
    QTest::newRow("another type's image with its signature")
        << "foreign" << "not published: gbt_x.bin, gbt_x.bin.minisig; remove them or add them";
    QTest::newRow("the serial edited to wrap") << "wrapped" << "fails its signature check";
    QTest::newRow("the manifest's signature removed") << "unsigned" << "fails its signature check";
    QTest::newRow("a signed serial at the top of its range") << "top" << "the top of its range";
    QTest::newRow("a withdrawn name reused with other bytes") << "reused" << "fw.bin has other bytes";
}

// Each row starts from "fw" published; the attack comes before the vendor's next publication of "new".
void CataloguePublicationTest::publish_refusesWhatItWasNotTold()
{
    QFETCH(QString, attack);
    QFETCH(QString, refusal);
    QCOMPARE(publish({release("fw", "published image")}, "fw"), QString());
    QList<AddedImage> added{release("new", "a new image")};
    QString current = QStringLiteral("new");
    if (attack == "planted") {
        put("zz_evil.bin", "unsigned image");
    } else if (attack == "foreign") {
        put("gbt_x.bin", "type 2 image");
        put("gbt_x.bin.minisig", vendor_->sign("type 2 image", "gbt_x.bin"));
    } else if (attack == "wrapped") {
        put("manifest.json", bytes("manifest.json").replace("\"serial\": 1", "\"serial\": 18446744073709551615"));
    } else if (attack == "unsigned") {
        QFile::remove(typeFile("manifest.json.minisig"));
    } else if (attack == "top") {
        const QByteArray top = bytes("manifest.json").replace("\"serial\": 1", "\"serial\": 18446744073709551615");
        put("manifest.json", top);
        put("manifest.json.minisig", vendor_->sign(top, "manifest.json"));
    } else if (attack == "reused") {
        // Withdrawn in one publication, back with other bytes in the next.
        QFile::remove(typeFile("fw.bin"));
        QFile::remove(typeFile("fw.bin.minisig"));
        QCOMPARE(publish({release("other", "other image")}, "other"), QString());
        added = {release("fw", "not the published image")};
        current = QStringLiteral("fw");
    }
    const QByteArray manifest = bytes("manifest.json");
    const QByteArray signature = bytes("manifest.json.minisig");

    const QString error = publish(added, current);

    QVERIFY2(error.contains(refusal), qPrintable(error));
    QCOMPARE(bytes("manifest.json"), manifest);
    QCOMPARE(bytes("manifest.json.minisig"), signature);
    QVERIFY(!QFile::exists(typeFile("new.bin")));
    QVERIFY(!QFile::exists(typeFile("zz_evil.bin.minisig")));
    if (attack == "reused")
        QVERIFY(!QFile::exists(typeFile("fw.bin")));
}

QTEST_GUILESS_MAIN(CataloguePublicationTest)
#include "catalogue_publication_test.moc"
