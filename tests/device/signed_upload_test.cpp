/*
 * Runs the upload and verify workers against a simulated adapter to check that an upload needs a
 * signature matching the image, while a verify does not. init() writes a fresh image and signature
 * before each test function and each data row, so a test may change or remove either. run() and
 * verif() are called directly, so the work is done, and the finish signal recorded, when the call
 * returns.
 */
#include "adapter-sim/simulated_adapter.h"
#include "device/thread_upload.h"
#include "device/thread_verif.h"
#include "image/image_signature.h"
#include "support/test_image.h"
#include "support/vendor_keys.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray kImage = testImage(1001);

int lastFinishCode(const QSignalSpy &spy)
{
    // The -1 for a missing signal matches neither 0 nor 1, so a worker that never reports fails
    // the comparison; last() must not be called on an empty list.
    return spy.isEmpty() ? -1 : spy.last().first().toInt();
}

}  // namespace

class SignedUploadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void upload_sendsOnlyTheSignedImage_data();
    void upload_sendsOnlyTheSignedImage();
    void verify_needsNoSignature();

private:
    void writeFile(const QString &path, const QByteArray &bytes);

    VendorKeys keys_;
    QTemporaryDir folder_;
    QString imagePath_;
};

void SignedUploadTest::initTestCase()
{
    QVERIFY2(keys_.failure().isEmpty(), qPrintable(keys_.failure()));
    imagePath_ = folder_.filePath(QStringLiteral("upfile.bin"));
}

void SignedUploadTest::init()
{
    writeFile(imagePath_, kImage);
    // The signature carries the name "fw 1.bin" while the image lies in upfile.bin, so the "signed
    // image" row also shows that the two names need not agree.
    writeFile(signatureFilePath(imagePath_), keys_.vendor.sign(kImage, QStringLiteral("fw 1.bin")));
}

void SignedUploadTest::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void SignedUploadTest::upload_sendsOnlyTheSignedImage_data()
{
    QTest::addColumn<QByteArray>("imageNow");
    QTest::addColumn<bool>("signatureKept");
    QTest::addColumn<QString>("refusal");  // part of the trace line; empty: the upload goes ahead

    QByteArray changed = kImage;
    // One flipped bit keeps the size the same, so only a check of the contents can notice it.
    changed[500] = char(changed[500] ^ 0x01);
    QTest::newRow("signed image") << kImage << true << QString();
    QTest::newRow("image changed since it was signed") << changed << true << "does not match the image";
    QTest::newRow("signature missing") << kImage << false << "has no signature";
}

void SignedUploadTest::upload_sendsOnlyTheSignedImage()
{
    QFETCH(QByteArray, imageNow);
    QFETCH(bool, signatureKept);
    QFETCH(QString, refusal);
    writeFile(imagePath_, imageNow);
    if (!signatureKept)
        QVERIFY(QFile::remove(signatureFilePath(imagePath_)));
    SimulatedAdapter adapter;
    ThreadUpload worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath_;
    worker.trust = singleKeyRoots(keys_.vendor.publicKey());
    QStringList traced;
    worker.traceLine = [&traced](const QString &line) { traced << line; };
    QSignalSpy finished(&worker, &ThreadUpload::finishSignal);

    worker.run();

    if (refusal.isEmpty()) {
        QCOMPARE(lastFinishCode(finished), 0);
        // left() cuts what the adapter received to the image's size, so bytes after the image do
        // not count.
        QCOMPARE(adapter.receivedImage().left(kImage.size()), kImage);
        return;
    }
    QCOMPARE(lastFinishCode(finished), 1);
    QCOMPARE(traced.size(), 1);
    QVERIFY2(traced[0].startsWith("Error in ThreadUpload: ") && traced[0].contains(refusal), qPrintable(traced[0]));
    // No start command and no frames: the refusal must come before anything is sent to the
    // adapter.
    QCOMPARE(adapter.startCommandCount(), 0);
    QCOMPARE(adapter.framesReceived(), QList<QByteArray>());
}

void SignedUploadTest::verify_needsNoSignature()
{
    QVERIFY(QFile::remove(signatureFilePath(imagePath_)));
    AdapterOptions options;
    // The adapter already holds the very bytes of the image file, so the comparison has to
    // succeed.
    options.firmware = kImage;
    SimulatedAdapter adapter(options);
    ThreadVerif worker;
    worker.com_port = adapter.portPath();
    worker.imagePath = imagePath_;
    worker.trust = singleKeyRoots(keys_.vendor.publicKey());
    QSignalSpy finished(&worker, &ThreadVerif::finishSignal);

    worker.verif();

    QCOMPARE(lastFinishCode(finished), 0);
}

QTEST_GUILESS_MAIN(SignedUploadTest)
#include "signed_upload_test.moc"
