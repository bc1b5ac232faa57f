#include "support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <csignal>
#include <memory>

namespace {

constexpr int kProgramWaitMs = 30000;
constexpr int kRequestsWithOneInstanceDown = 12;
const QString kCurrentName = QStringLiteral("gbt_ccs 1.0");
const QString kOldName = QStringLiteral("gbt_ccs 0.9");
const QString kImageQuery = QStringLiteral("/gets_sk?type=3&device=None&name=gbt_ccs%201.0");

QByteArray patternedImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + i / 251) & 0xFF);
    return image;
}

const QByteArray kCurrentImage = patternedImage(64 * 1024);

QString nginxProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"),
                                                                    QStringLiteral("/usr/bin")});
}

struct FlashRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray image;  // upfile.bin afterwards
};

}  // namespace

// The real nginx from deploy/try-nginx in front of two firmware-server instances, over HTTPS with a test CA.
class NginxFrontTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void flashCommands_throughNginx_getTheSameAsDirect_data();
    void flashCommands_throughNginx_getTheSameAsDirect();
    void imageRepeatedWithItsEntityTag_answeredNotModified();
    void oneInstanceKilled_everyRequestStillSucceeds();

private:
    FlashRun runFlash(const QStringList &arguments, const QString &server);
    std::unique_ptr<httplib::Client> directClient() const;
    std::unique_ptr<httplib::SSLClient> nginxClient() const;

    std::unique_ptr<TestCertificates> certificates_;
    QTemporaryDir catalogue_;
    QTemporaryDir workFolder_;
    QProcess tryNginx_;
    QString httpsUrl_;
    int httpsPort_ = 0;
    QList<int> instancePorts_;
    QList<qint64> instancePids_;
};

void NginxFrontTest::initTestCase()
{
    if (nginxProgram().isEmpty()) {
        // ./test installs nginx and says so; only a developer's own build may go without it.
        if (qEnvironmentVariableIntValue("QUELVAR_REQUIRE_NGINX") == 1)
            QFAIL("nginx is not installed (Debian package nginx), and QUELVAR_REQUIRE_NGINX=1 requires it");
        QSKIP("nginx is not installed (Debian package nginx)");
    }
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->isValid(), qPrintable(certificates_->error()));
    QDir(catalogue_.path()).mkpath(QStringLiteral("3"));
    const auto put = [this](const QString &path, const QByteArray &bytes) {
        QFile file(catalogue_.filePath(path));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(put(QStringLiteral("3/%1.bin").arg(kCurrentName), kCurrentImage));
    QVERIFY(put(QStringLiteral("3/%1.bin.minisig").arg(kCurrentName), "untrusted comment: stands in\n"));
    QVERIFY(put(QStringLiteral("3/%1.bin").arg(kOldName), patternedImage(3000)));
    QVERIFY(put(QStringLiteral("3/current"), kCurrentName.toUtf8() + '\n'));

    // The instances must be the firmware-server just built, not one installed on the system.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QFileInfo(FIRMWARE_SERVER_PROGRAM).path() + ':'
                                                   + environment.value(QStringLiteral("PATH")));
    tryNginx_.setProcessEnvironment(environment);
    tryNginx_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tryNginx_.start(TRY_NGINX_PROGRAM, {"--root", catalogue_.path(), "--port", "0", "--cert",
                                        certificates_->loopbackCertificate(), "--key", certificates_->serverKey()});
    const QRegularExpression address(QStringLiteral("^https://127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpression instance(QStringLiteral("^instance \\d+: port (\\d+), pid (\\d+)$"));
    for (QString line; !line.startsWith(QStringLiteral("nginx:"));) {
        if (!tryNginx_.canReadLine())
            QVERIFY2(tryNginx_.waitForReadyRead(kProgramWaitMs), "try-nginx did not start");
        line = QString::fromUtf8(tryNginx_.readLine()).trimmed();
        if (const auto match = address.match(line); match.hasMatch()) {
            httpsUrl_ = line;
            httpsPort_ = match.captured(1).toInt();
        } else if (const auto match = instance.match(line); match.hasMatch()) {
            instancePorts_.append(match.captured(1).toInt());
            instancePids_.append(match.captured(2).toLongLong());
        }
    }
    QVERIFY(!httpsUrl_.isEmpty());
    QCOMPARE(instancePorts_.size(), 2);
}

void NginxFrontTest::cleanupTestCase()
{
    if (tryNginx_.state() == QProcess::NotRunning)
        return;
    tryNginx_.terminate();
    QVERIFY(tryNginx_.waitForFinished(kProgramWaitMs));
    QCOMPARE(tryNginx_.exitCode(), 0);
    for (const qint64 pid : std::as_const(instancePids_))
        QCOMPARE(kill(pid_t(pid), 0), -1);
}

FlashRun NginxFrontTest::runFlash(const QStringList &arguments, const QString &server)
{
    QFile::remove(workFolder_.filePath(QStringLiteral("upfile.bin")));
    QProcess flash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUELVAR_CA_FILE"), certificates_->caFile());
    flash.setProcessEnvironment(environment);
    flash.setWorkingDirectory(workFolder_.path());
    flash.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flash.start(QUELVAR_FLASH_PROGRAM, arguments + QStringList{"--server", server});
    FlashRun run;
    if (!flash.waitForFinished(kProgramWaitMs))
        return run;
    run.exitCode = flash.exitCode();
    run.output = flash.readAllStandardOutput();
    QFile image(workFolder_.filePath(QStringLiteral("upfile.bin")));
    if (image.open(QIODevice::ReadOnly))
        run.image = image.readAll();
    return run;
}

std::unique_ptr<httplib::Client> NginxFrontTest::directClient() const
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", instancePorts_.last());
    client->set_url_encode(false);
    return client;
}

std::unique_ptr<httplib::SSLClient> NginxFrontTest::nginxClient() const
{
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", httpsPort_);
    client->set_ca_cert_path(certificates_->caFile().toStdString().c_str());
    client->enable_server_certificate_verification(true);
    client->set_url_encode(false);
    return client;
}

void NginxFrontTest::flashCommands_throughNginx_getTheSameAsDirect_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("list") << QStringList{"list", "--type", "3"};
    QTest::newRow("fetch the current firmware") << QStringList{"fetch", "--type", "3"};
    QTest::newRow("fetch the current firmware again, cached") << QStringList{"fetch", "--type", "3"};
    QTest::newRow("fetch by name") << QStringList{"fetch", "--type", "3", "--firmware", kOldName};
}

void NginxFrontTest::flashCommands_throughNginx_getTheSameAsDirect()
{
    QFETCH(QStringList, arguments);

    const FlashRun direct = runFlash(arguments, QStringLiteral("http://127.0.0.1:%1").arg(instancePorts_.first()));
    const FlashRun throughNginx = runFlash(arguments, httpsUrl_);

    QCOMPARE(direct.exitCode, 0);
    QCOMPARE(throughNginx.exitCode, 0);
    QCOMPARE(throughNginx.output, direct.output);
    QCOMPARE(throughNginx.image, direct.image);
    if (arguments.first() == QStringLiteral("list"))
        QCOMPARE(throughNginx.output, QByteArray("  gbt_ccs 0.9\n* gbt_ccs 1.0\n"));
    else if (arguments.size() == 3)
        QCOMPARE(throughNginx.image, kCurrentImage);
}

void NginxFrontTest::imageRepeatedWithItsEntityTag_answeredNotModified()
{
    const auto direct = directClient();
    const auto throughNginx = nginxClient();
    const auto first = direct->Get(kImageQuery.toStdString());
    QVERIFY(first);
    QCOMPARE(first->status, 200);
    const std::string tag = first->get_header_value("ETag");
    QVERIFY(!tag.empty());
    const httplib::Headers conditional{{"If-None-Match", tag}};

    const auto fromServer = direct->Get(kImageQuery.toStdString(), conditional);
    QVERIFY(fromServer);
    QCOMPARE(fromServer->status, 304);
    QVERIFY(fromServer->body.empty());

    const auto viaNginx = throughNginx->Get(kImageQuery.toStdString());
    QVERIFY(viaNginx);
    QCOMPARE(viaNginx->status, 200);
    QCOMPARE(viaNginx->get_header_value("ETag"), tag);
    const auto notModified = throughNginx->Get(kImageQuery.toStdString(), conditional);
    QVERIFY(notModified);
    QCOMPARE(notModified->status, 304);
    QVERIFY(notModified->body.empty());
}

void NginxFrontTest::oneInstanceKilled_everyRequestStillSucceeds()
{
    QCOMPARE(kill(pid_t(instancePids_.first()), SIGKILL), 0);
    for (QString line; !line.startsWith(QStringLiteral("instance 1 "));) {
        if (!tryNginx_.canReadLine())
            QVERIFY2(tryNginx_.waitForReadyRead(kProgramWaitMs), "try-nginx did not see the instance end");
        line = QString::fromUtf8(tryNginx_.readLine());
    }

    const auto client = nginxClient();
    for (int i = 0; i < kRequestsWithOneInstanceDown; ++i) {
        const auto list = client->Post("/check_sk", "name=3", "application/x-www-form-urlencoded");
        QVERIFY(list);
        QCOMPARE(list->status, 200);
        // A query nginx has not cached reaches an instance.
        const auto image = client->Get((kImageQuery + QStringLiteral("&attempt=%1").arg(i)).toStdString());
        QVERIFY(image);
        QCOMPARE(image->status, 200);
        QCOMPARE(QByteArray::fromStdString(image->body), kCurrentImage);
    }
    const FlashRun fetched = runFlash({"fetch", "--type", "3"}, httpsUrl_);
    QCOMPARE(fetched.exitCode, 0);
    QCOMPARE(fetched.image, kCurrentImage);
}

QTEST_GUILESS_MAIN(NginxFrontTest)
#include "nginx_front_test.moc"
