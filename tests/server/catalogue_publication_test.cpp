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

private:
    QString typeFile(const QString &name) const { return root_->filePath("1/" + name); }
    QByteArray bytes(const QString &name) const;
    void put(const QString &name, const QByteArray &content) const;
    QString publish(const QString &current = {});

    std::unique_ptr<MinisignKeys> vendor_;
    std::unique_ptr<QTemporaryDir> root_;
};

void CataloguePublicationTest::initTestCase()
{
    vendor_ = std::make_unique<MinisignKeys>();
    QVERIFY2(!vendor_->publicKey().isEmpty(), qPrintable(vendor_->error()));
}

void CataloguePublicationTest::init()
{
    root_ = std::make_unique<QTemporaryDir>();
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
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QString CataloguePublicationTest::publish(const QString &current)
{
    CapturedOutput output(stdout);
    const QString error = publishCatalogue({root_->path(), 1, vendor_->secretKeyPath(), current, 30}, kNow);
    output.text();
    return error;
}

void CataloguePublicationTest::publish_raisesSerial_keepsOrder_signsWhatTheClientChecks()
{
    put("z_first.bin", "first image");
    QCOMPARE(publish("z_first"), QString());
    put("a_second.bin", "second image");
    QCOMPARE(publish("a_second"), QString());

    const QByteArray manifestBytes = bytes("manifest.json");
    const ParsedManifest checked = checkManifest(manifestBytes, bytes("manifest.json.minisig"), vendor_->publicKey(), 1,
                                                 kNow);
    QCOMPARE(checked.error, QString());
    QCOMPARE(checked.manifest.serial, quint64(2));
    QCOMPARE(checked.manifest.names(), QStringList({"z_first", "a_second"}));
    QCOMPARE(checked.manifest.current, QStringLiteral("a_second"));
    QCOMPARE(checked.manifest.expires, kNow.addDays(30));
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
    put("fw.bin", "published image");
    QCOMPARE(publish("fw"), QString());
    const QByteArray manifest = bytes("manifest.json");
    const QByteArray signature = bytes("manifest.json.minisig");

    put("fw.bin", "another image");
    QFile::remove(typeFile("fw.bin.minisig"));
    put("new.bin", "a new image");
    const QString error = publish();

    QVERIFY2(error.contains("fw.bin has other bytes") && error.contains("publish it under a new name"),
             qPrintable(error));
    QCOMPARE(bytes("manifest.json"), manifest);
    QCOMPARE(bytes("manifest.json.minisig"), signature);
    QVERIFY(!QFile::exists(typeFile("new.bin.minisig")));
    QVERIFY(!QFile::exists(typeFile("fw.bin.minisig")));
}

QTEST_GUILESS_MAIN(CataloguePublicationTest)
#include "catalogue_publication_test.moc"
