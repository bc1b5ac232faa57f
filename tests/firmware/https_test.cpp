#include "captured_output.h"
#include "firmware_commands.h"
#include "test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray kOldImage = "old image, must survive";
const QByteArray kServedImage = "image served over HTTPS";
constexpr int kProgramWaitMs = 30000;
constexpr char kCaFileVariable[] = "QUELVAR_CA_FILE";

}  // namespace

class HttpsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void certificate_verifiedBeforeAnythingIsWritten_data();
    void certificate_verifiedBeforeAnythingIsWritten();

private:
    QString imagePath() const { return folder_->filePath(QStringLiteral("upfile.bin")); }

    std::unique_ptr<TestCertificates> certificates_;
    std::unique_ptr<QTemporaryDir> folder_;
    QProcess server_;
};

void HttpsTest::initTestCase()
{
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->isValid(), qPrintable(certificates_->error()));
    QDir(certificates_->path("catalogue")).mkpath("1");
    QFile image(certificates_->path("catalogue/1/fw 1.bin"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(kServedImage);
}

void HttpsTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QFile old(imagePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldImage);
}

void HttpsTest::cleanup()
{
    server_.kill();
    server_.waitForFinished(kProgramWaitMs);
    qunsetenv(kCaFileVariable);
    folder_.reset();
}

void HttpsTest::certificate_verifiedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("trustedCa");  // empty: the system's store
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the right CA") << certificates_->loopbackCertificate() << certificates_->caFile() << true;
    QTest::newRow("another CA") << certificates_->loopbackCertificate() << certificates_->otherCaFile() << false;
    QTest::newRow("only the system's store") << certificates_->loopbackCertificate() << QString() << false;
    QTest::newRow("host name does not match") << certificates_->otherHostCertificate() << certificates_->caFile()
                                              << false;
    QTest::newRow("expired") << certificates_->expiredCertificate() << certificates_->caFile() << false;
}

void HttpsTest::certificate_verifiedBeforeAnythingIsWritten()
{
    QFETCH(QString, certificate);
    QFETCH(QString, trustedCa);
    QFETCH(bool, accepted);
    server_.start(FIRMWARE_SERVER_PROGRAM, {"--root", certificates_->path("catalogue"), "--port", "0", "--tls-cert",
                                           certificate, "--tls-key", certificates_->serverKey()});
    QVERIFY(server_.waitForReadyRead(kProgramWaitMs));
    const QString firstLine = QString::fromUtf8(server_.readLine());
    const QRegularExpressionMatch address = QRegularExpression("https://127\\.0\\.0\\.1:\\d+").match(firstLine);
    QVERIFY2(address.hasMatch(), qPrintable(firstLine));
    if (!trustedCa.isEmpty())
        qputenv(kCaFileVariable, QFile::encodeName(trustedCa));

    CapturedOutput errors(stderr);
    const int status = fetchFirmware(1, QStringLiteral("fw 1"), address.captured(), imagePath(), QString());
    const QStringList errorLines = errors.text().split('\n', Qt::SkipEmptyParts);

    QFile image(imagePath());
    QVERIFY(image.open(QIODevice::ReadOnly));
    if (accepted) {
        QCOMPARE(status, 0);
        QCOMPARE(errorLines, QStringList());
        QCOMPARE(image.readAll(), kServedImage);
        return;
    }
    QCOMPARE(status, 1);
    QCOMPARE(errorLines.size(), 1);
    QVERIFY2(errorLines[0].contains("certificate was refused"), qPrintable(errorLines[0]));
    QCOMPARE(image.readAll(), kOldImage);
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"upfile.bin"});
}

QTEST_GUILESS_MAIN(HttpsTest)
#include "https_test.moc"
