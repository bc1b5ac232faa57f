/*
 * Runs the firmware server program as a child process over TLS and checks what fetchFirmware
 * returns, prints and leaves on disk when it meets various certificates and redirects. The
 * certificates and the served catalogue are made once for the whole run, while the old image is
 * written anew before each test. A test starts the program with the certificate it needs, names
 * the trusted CA in an environment variable, and only then fetches. That variable and the child
 * process outlive a single test function, so cleanup has to clear both.
 */
#include "firmware/request_limits.h"
#include "flash/firmware_commands.h"
#include "support/captured_output.h"
#include "support/served_catalogue.h"
#include "support/server_thread.h"
#include "support/test_certificates.h"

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
constexpr int kTemporaryRedirect = 307;  // keeps the POST a POST

}  // namespace

class HttpsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void certificate_verifiedBeforeAnythingIsWritten_data();
    void certificate_verifiedBeforeAnythingIsWritten();
    void redirect_onlyToHttps_data();
    void redirect_onlyToHttps();

private:
    QString imagePath() const { return folder_->filePath(QStringLiteral("upfile.bin")); }
    QString startProgram(const QString &certificate);

    // Made once in initTestCase, which QTest runs ahead of the data functions, so the rows can
    // already take their paths from it.
    std::unique_ptr<TestCertificates> certificates_;
    std::unique_ptr<QTemporaryDir> folder_;
    // One process object serves all tests, one run at a time. It must have finished before
    // startProgram uses it again.
    QProcess server_;
};

void HttpsTest::initTestCase()
{
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->isValid(), qPrintable(certificates_->error()));
    // The folder is the type number and the file name without .bin is the firmware name, so this
    // is the image that fetchFirmware asks for with type 1 and "fw 1". The call to mkpath makes
    // the catalogue folder as well if it is not there yet.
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
    // The file is closed, and its bytes written out, when old goes out of scope at the end of this
    // function.
    old.write(kOldImage);
}

void HttpsTest::cleanup()
{
    // A kill does not wait for the process to end, and QProcess will not start again while it is
    // still running, so the wait belongs to it. If the test never started the program, neither
    // call has anything to do.
    server_.kill();
    server_.waitForFinished(kProgramWaitMs);
    // Without this the row for the system's store would inherit the CA file set by the row before
    // it.
    qunsetenv(kCaFileVariable);
    folder_.reset();
}

// The address the program serves on, empty when it did not start.
QString HttpsTest::startProgram(const QString &certificate)
{
    // Port 0 lets the system pick a free port, so the real one is known only from what the program
    // prints.
    server_.start(FIRMWARE_SERVER_PROGRAM, {"--root", certificates_->path("catalogue"), "--port", "0", "--tls-cert",
                                           certificate, "--tls-key", certificates_->serverKey()});
    if (!server_.waitForReadyRead(kProgramWaitMs))
        return {};
    const QString firstLine = QString::fromUtf8(server_.readLine());
    // Takes the scheme, host and port digits out of the line and leaves any text around them. No
    // match gives an empty string, so callers need just one check for both ways of failing.
    return QRegularExpression("https://127\\.0\\.0\\.1:\\d+").match(firstLine).captured();
}

void HttpsTest::certificate_verifiedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("trustedCa");  // empty: the system's store
    QTest::addColumn<bool>("accepted");

    // Only this row joins a matching host, a certificate in date and the right CA. Each later row
    // changes either the certificate or the CA, never both, so a wrong acceptance points at one
    // cause.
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
    const QString address = startProgram(certificate);
    QVERIFY(!address.isEmpty());
    if (!trustedCa.isEmpty())
        qputenv(kCaFileVariable, QFile::encodeName(trustedCa));

    // Must exist before the fetch, or the error line would go to the real stderr and escape the
    // checks.
    CapturedOutput errors(stderr);
    const int status = fetchFirmware(1, QStringLiteral("fw 1"), address, imagePath(), TrustedRoots(), kCommandDeadline);
    const QStringList errorLines = errors.text().split('\n', Qt::SkipEmptyParts);

    // Opened only after the fetch, so it reads whatever file now stands at that path.
    QFile image(imagePath());
    QVERIFY(image.open(QIODevice::ReadOnly));
    if (accepted) {
        QCOMPARE(status, 0);
        QCOMPARE(errorLines, QStringList());
        QCOMPARE(image.readAll(), kServedImage);
        return;
    }
    QCOMPARE(status, 1);
    // A refusal is one line for the user. Empty parts were skipped in the split, so the closing
    // line break does not count as a second line.
    QCOMPARE(errorLines.size(), 1);
    QVERIFY2(errorLines[0].contains("certificate was refused"), qPrintable(errorLines[0]));
    QCOMPARE(image.readAll(), kOldImage);
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"upfile.bin"});
}

void HttpsTest::redirect_onlyToHttps_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("toHttps");
    QTest::newRow("to another HTTPS server: followed") << "https" << true;
    QTest::newRow("to a plain HTTP server: refused") << "https" << false;
    // Schemes are case-insensitive, so an address typed as HTTPS must get the same protection as
    // the lower-case one.
    QTest::newRow("upper-case HTTPS address, to a plain HTTP server: refused") << "HTTPS" << false;
}

void HttpsTest::redirect_onlyToHttps()
{
    QFETCH(QString, scheme);
    QFETCH(bool, toHttps);
    ServedCatalogue plain;
    // Same type and name as in the HTTPS catalogue but other bytes, so the image on disk would
    // show which server it came from.
    plain.putFile(QStringLiteral("1/fw 1.bin"), "image served in the clear");
    const QString secureTarget = startProgram(certificates_->loopbackCertificate());
    QVERIFY(!secureTarget.isEmpty());
    const std::string target = (toHttps ? secureTarget : plain.url()).toStdString();
    httplib::SSLServer redirecting(QFile::encodeName(certificates_->loopbackCertificate()).constData(),
                                   QFile::encodeName(certificates_->serverKey()).constData());
    // The lambda holds a reference to target. That is sound because target is declared before the
    // server and its thread, and so is destroyed after them.
    const auto moved = [&target](const httplib::Request &request, httplib::Response &response) {
        // Path and query are kept, so a POST to /check_sk on this server is sent on to /check_sk
        // at the target. This is the address the refusal message must name.
        response.set_redirect(target + request.target, kTemporaryRedirect);
    };
    redirecting.Get(".*", moved);
    redirecting.Post(".*", moved);
    ServerThread redirector(redirecting);
    // One CA covers both hops, because the redirecting server and the program present the same
    // certificate.
    qputenv(kCaFileVariable, QFile::encodeName(certificates_->caFile()));

    CapturedOutput errors(stderr);
    const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(redirector.port());
    const int status = fetchFirmware(1, QStringLiteral("fw 1"), address, imagePath(), TrustedRoots(), kCommandDeadline);
    const QString errorText = errors.text();

    QFile image(imagePath());
    QVERIFY(image.open(QIODevice::ReadOnly));
    if (toHttps) {
        QCOMPARE(status, 0);
        QCOMPARE(image.readAll(), kServedImage);
        return;
    }
    QCOMPARE(status, 1);
    QVERIFY2(errorText.contains("redirected to " + plain.url() + "/check_sk, which is not an HTTPS address"),
             qPrintable(errorText));
    QCOMPARE(image.readAll(), kOldImage);
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"upfile.bin"});
    QCOMPARE(plain.logLines().size(), 1);  // only its own start-up probe
}

QTEST_GUILESS_MAIN(HttpsTest)
#include "https_test.moc"
