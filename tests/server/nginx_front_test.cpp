/*
 * Runs the firmware server behind a real nginx and compares what clients get over HTTPS with known
 * bytes or an instance's direct answer. initTestCase fills a temporary catalogue, makes
 * certificates, starts try-nginx and reads ports and pids from its output into members the tests
 * share. Tests reach the front through the flash program, an httplib client or openssl, and the
 * cache tests also read nginx's access log. Qt Test runs the slots in declared order, which
 * matters here: the cache and log grow as the suite goes on, and the last test kills an instance.
 */
#include "support/command_tool.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include <csignal>
#include <memory>

namespace {

// Bounds each single wait on a child process, not a whole test; startFront may wait this long
// again for every piece of output.
constexpr int kProgramWaitMs = 30000;
// Rounds, not requests: each round sends a POST and a GET, so 24 requests pass through nginx and
// the result does not hang on one choice of instance.
constexpr int kRequestsWithOneInstanceDown = 12;
constexpr int kRequestsWithinTheBurst = 100000;
// A minute per request lets none through on the limit's own front while the test runs, however slow the machine.
const QString kLimitedRate = QStringLiteral("1r/m");
// The expected statuses in requestsPastTheBurst_answered429 are written out for a burst of 3, so a
// change here needs a change there.
constexpr int kLimitedBurst = 3;
const QString kCurrentName = QStringLiteral("gbt_ccs 1.0");
const QString kOldName = QStringLiteral("gbt_ccs 0.9");
// Names kCurrentName with its space already escaped. The clients send it exactly as written, since
// their own URL encoding is switched off; keep the two names in step by hand.
const QString kImageQuery = QStringLiteral("/gets_sk?type=3&device=None&name=gbt_ccs%201.0");
// Never fetched but by the cache test, so its first request misses.
const QString kUncachedName = QStringLiteral("gbt_ccs 0.8");
const QByteArray kUncachedImage = QByteArray(5000, '\x08');
// Stand-ins: nginx and the instances pass a root's bytes on unread.
const QByteArray kRootFile = "root version 1";
const QByteArray kRootSignatures = "signatures of root version 1";
// Compared whole, newline included, to tell a refusal by nginx itself from an answer an instance
// gave.
const QByteArray kNginxRootRefusal = "query not in the form version=N\n";
// Types 1 and 2 hold a file per poisoning attempt, each never fetched before it, so a poisoned entry would be new.
constexpr int kPoisonedType = 1;
// The type an instance would read from a mixed spelling while nginx reads kPoisonedType, so a
// wrongly stored entry would show type 2's bytes under type 1's key.
constexpr int kPoisoningType = 2;

// The i / 251 term keeps the bytes from simply repeating every 256: byte 0 is 0, while byte 256 is
// (1792 + 1) & 0xFF = 1. A block that is lost, doubled or moved on the way therefore shows up in a
// comparison, which a constant fill would hide.
QByteArray patternedImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 7 + i / 251) & 0xFF);
    return image;
}

const QByteArray kCurrentImage = patternedImage(64 * 1024);

// Looks in these two folders only, not in PATH, because an explicit list replaces it. Returns an
// empty string when nginx is in neither.
QString nginxProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"),
                                                                    QStringLiteral("/usr/bin")});
}

// What startFront could read before it returned. Port 0 and an empty URL mean the address line
// never came; entry i of instancePorts and entry i of instancePids belong to the same instance.
struct FrontAddresses {
    QString httpsUrl;
    int httpsPort = 0;
    QString folder;  // its configuration and logs
    QList<int> instancePorts;
    QList<qint64> instancePids;
};

// An exit code of -1 means the program did not start or did not finish in time; output and image
// are then left empty. The image is also empty when the run left no file behind.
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
    void tls12_onlyForwardSecretAeadCiphers_data();
    void tls12_onlyForwardSecretAeadCiphers();
    void queryVariantsOfOneImage_servedFromOneCacheEntry();
    void anotherSpellingOfTheQuery_refusedBeforeTheCache_data();
    void anotherSpellingOfTheQuery_refusedBeforeTheCache();
    void rootRequests_passedOnlyInTheOneSpelling_data();
    void rootRequests_passedOnlyInTheOneSpelling();
    void requestsPastTheBurst_answered429();
    // Has to stay the last test: it ends the first instance for good, and
    // flashCommands_throughNginx_getTheSameAsDirect talks to that instance directly.
    void oneInstanceKilled_everyRequestStillSucceeds();

private:
    // Starts try-nginx on the test catalogue and reads the addresses it prints.
    FrontAddresses startFront(QProcess &front, const QStringList &options);
    FlashRun runFlash(const QStringList &arguments, const QString &server);
    std::unique_ptr<httplib::Client> directClient() const;
    std::unique_ptr<httplib::SSLClient> nginxClient() const;
    // The cache status nginx logged for each answered request whose line holds `text`, in order.
    QStringList cacheStatuses(const QString &text) const;

    std::unique_ptr<TestCertificates> certificates_;
    QTemporaryDir catalogue_;
    QTemporaryDir workFolder_;
    // Declared after the certificates and temporary folders, so it is destroyed before them and
    // the process is ended while its files still exist.
    QProcess tryNginx_;
    QString httpsUrl_;
    int httpsPort_ = 0;
    QString nginxFolder_;
    QList<int> instancePorts_;
    QList<qint64> instancePids_;
};

// A skip or failure here keeps every test from running, since they all need the front started at
// the end. The catalogue must be complete before that start, so that the instances find the same
// files throughout the suite.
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
    // The folder has to exist first, because QFile creates files but no folders; the same goes for
    // root and the numbered types below.
    QDir(catalogue_.path()).mkpath(QStringLiteral("3"));
    // Reports a short write as failure too, so a full disk stops the suite here rather than as a
    // puzzling mismatch later. The file is closed, and so flushed, when the lambda returns.
    const auto put = [this](const QString &path, const QByteArray &bytes) {
        QFile file(catalogue_.filePath(path));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(put(QStringLiteral("3/%1.bin").arg(kCurrentName), kCurrentImage));
    QVERIFY(put(QStringLiteral("3/%1.bin.minisig").arg(kCurrentName), "untrusted comment: stands in\n"));
    QVERIFY(put(QStringLiteral("3/%1.bin").arg(kOldName), patternedImage(3000)));
    // Marks 1.0 as the current firmware: the list test expects the star beside it, and a fetch
    // without a name must bring its image.
    QVERIFY(put(QStringLiteral("3/current"), kCurrentName.toUtf8() + '\n'));
    QVERIFY(put(QStringLiteral("3/%1.bin").arg(kUncachedName), kUncachedImage));
    QDir(catalogue_.path()).mkpath(QStringLiteral("root"));
    QVERIFY(put(QStringLiteral("root/1.root.json"), kRootFile));
    QVERIFY(put(QStringLiteral("root/1.root.json.minisig"), kRootSignatures));
    // Makes an image and a signature for each type and attempt, with contents that name the file:
    // 1/fw-1 a.bin holds "image of 1/fw-1 a.bin". The signature's text also ends in .bin, not
    // .bin.minisig, and the test's expected body relies on that.
    for (const int type : {kPoisonedType, kPoisoningType}) {
        QDir(catalogue_.path()).mkpath(QString::number(type));
        for (const char *attempt : {"a", "b", "c", "d"}) {
            const QString file = QStringLiteral("%1/fw-%1 %2.bin").arg(type).arg(attempt);
            QVERIFY(put(file, "image of " + file.toUtf8()));
            QVERIFY(put(file + ".minisig", "signature of " + file.toUtf8()));
        }
    }
    // An RSA certificate, so that nginx could offer key exchange by RSA alone if its cipher list allowed it.
    QString error;
    // Both commands run in the certificates' folder, so the bare file names refer to the test CA's
    // files. The second signs the request the first wrote, hence the &&; error then holds the
    // message of whichever failed.
    QVERIFY2(runTool(QStringLiteral("openssl"),
                     {"req", "-config", "test.cnf", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa.key",
                      "-out", "rsa.csr", "-subj", "/CN=127.0.0.1"},
                     certificates_->path("."), error)
                 && runTool(QStringLiteral("openssl"),
                            {"x509", "-req", "-in", "rsa.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-days", "2",
                             "-extfile", "test.cnf", "-extensions", "loopback", "-set_serial", "9", "-out", "rsa.pem"},
                            certificates_->path("."), error),
             qPrintable(error));

    // The instances must be the firmware-server just built, not one installed on the system.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Put in front of the old PATH so that it wins the lookup, while the other tools remain
    // reachable. requestsPastTheBurst_answered429 copies this environment for its own front.
    environment.insert(QStringLiteral("PATH"), QFileInfo(FIRMWARE_SERVER_PROGRAM).path() + ':'
                                                   + environment.value(QStringLiteral("PATH")));
    tryNginx_.setProcessEnvironment(environment);
    // Every request of this suite falls within the burst, so no answer depends on how fast the machine sends
    // them; the limit itself is tried on a front of its own below.
    const FrontAddresses front =
        startFront(tryNginx_, {"--request-burst", QString::number(kRequestsWithinTheBurst)});
    httpsUrl_ = front.httpsUrl;
    httpsPort_ = front.httpsPort;
    instancePorts_ = front.instancePorts;
    instancePids_ = front.instancePids;
    nginxFolder_ = front.folder;
    // startFront reports a timeout only by what it leaves empty, so its result has to be checked
    // here before a test uses it.
    QVERIFY(!httpsUrl_.isEmpty());
    QCOMPARE(instancePorts_.size(), 2);
}

// Starts try-nginx and reads its standard output line by line up to the one beginning "nginx:",
// which ends the loop and so must come after the address and instance lines. If output stops
// sooner, it returns what it has so far. Later lines stay unread in the process for the caller.
FrontAddresses NginxFrontTest::startFront(QProcess &front, const QStringList &options)
{
    // Errors go straight to the test's own error output, so they can be seen on a failed start and
    // never mix with the lines parsed below.
    front.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    front.start(TRY_NGINX_PROGRAM, QStringList{"--root", catalogue_.path(), "--port", "0", "--cert",
                                               certificates_->path("rsa.pem"), "--key", certificates_->path("rsa.key")}
                                       + options);
    const QRegularExpression address(QStringLiteral("^https://127\\.0\\.0\\.1:(\\d+)$"));
    // For example, "instance 1: port 40001, pid 1234" gives port 40001 and pid 1234. The colon
    // after the number sets these lines apart from the one
    // oneInstanceKilled_everyRequestStillSucceeds waits for.
    const QRegularExpression instance(QStringLiteral("^instance \\d+: port (\\d+), pid (\\d+)$"));
    const QRegularExpression nginxLine(QStringLiteral("^nginx: pid \\d+, configuration and logs in (.+)$"));
    FrontAddresses addresses;
    for (QString line; !line.startsWith(QStringLiteral("nginx:"));) {
        // Lines already buffered are taken first: waitForReadyRead waits for new data and would
        // sit out its timeout although a whole line was at hand.
        if (!front.canReadLine() && !front.waitForReadyRead(kProgramWaitMs))
            return addresses;
        line = QString::fromUtf8(front.readLine()).trimmed();
        if (const auto match = address.match(line); match.hasMatch()) {
            addresses.httpsUrl = line;
            addresses.httpsPort = match.captured(1).toInt();
        } else if (const auto match = instance.match(line); match.hasMatch()) {
            addresses.instancePorts.append(match.captured(1).toInt());
            addresses.instancePids.append(match.captured(2).toLongLong());
        } else if (const auto match = nginxLine.match(line); match.hasMatch()) {
            addresses.folder = match.captured(1);
        }
    }
    return addresses;
}

void NginxFrontTest::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase skipped or failed, and then the process may never
    // have been started.
    if (tryNginx_.state() == QProcess::NotRunning)
        return;
    // Asks try-nginx to end rather than killing it, so that it can stop nginx and the instances
    // itself; exit code 0 shows it did so in order.
    tryNginx_.terminate();
    QVERIFY(tryNginx_.waitForFinished(kProgramWaitMs));
    QCOMPARE(tryNginx_.exitCode(), 0);
    // Signal 0 is not delivered and only asks whether the process exists, so -1 means that the
    // instance is gone. This covers the one killed by the last test as well.
    for (const qint64 pid : std::as_const(instancePids_))
        QCOMPARE(kill(pid_t(pid), 0), -1);
}

// Runs the flash program in the work folder and gathers its exit code, standard output and the
// image it left. Every run writes to the same folder, so the image is read back before returning.
FlashRun NginxFrontTest::runFlash(const QStringList &arguments, const QString &server)
{
    // Without this, a run that writes no image would seem to have fetched the one from the run
    // before.
    QFile::remove(workFolder_.filePath(QStringLiteral("upfile.bin")));
    QProcess flash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the flash program accept the certificate signed by the test CA.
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

// Talks plain HTTP to the last instance, which is not the one killed at the end of the suite.
std::unique_ptr<httplib::Client> NginxFrontTest::directClient() const
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", instancePorts_.last());
    // Sends paths exactly as the test spells them.
    client->set_url_encode(false);
    return client;
}

// Checks nginx's certificate against the test CA, so a reply also proves that the front presented
// the right one. A connection or certificate failure gives an empty result, which callers test
// before reading the status.
std::unique_ptr<httplib::SSLClient> NginxFrontTest::nginxClient() const
{
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", httpsPort_);
    client->set_ca_cert_path(certificates_->caFile().toStdString().c_str());
    client->enable_server_certificate_verification(true);
    // Needed by the spelling tests: if the client escaped paths anew, %5F or %74 might not reach
    // nginx as written.
    client->set_url_encode(false);
    return client;
}

// The log covers the whole suite, so text must occur in one test's requests only, or older lines
// would be counted too.
QStringList NginxFrontTest::cacheStatuses(const QString &text) const
{
    // nginx writes a request's log line once it has answered it.
    QFile accessLog(nginxFolder_ + QStringLiteral("/access.log"));
    if (!accessLog.open(QIODevice::ReadOnly))
        return {QStringLiteral("no access log")};
    // The log holds requests as they were sent, so "fw-1 a" has to be sought as "fw-1%20a"; "0.8"
    // stays as it is.
    const QByteArray escaped = QUrl::toPercentEncoding(text);
    QStringList statuses;
    for (const QByteArray &line : accessLog.readAll().split('\n')) {
        // Takes everything after "cache=", whose length is the 6, so the status must be the last
        // field of the line. lastIndexOf passes over an earlier "cache=" in the request itself.
        if (line.contains(escaped))
            statuses.append(QString::fromLatin1(line.mid(line.lastIndexOf("cache=") + 6)));
    }
    return statuses;
}

// The third row repeats the second on purpose, to compare the answer again once nginx has had the
// image before; keep them in this order.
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
    // Equal answers could still be equally wrong, so the list and the current image are also held
    // against known values. Three arguments mean a fetch without --firmware; the fetch by name has
    // five.
    if (arguments.first() == QStringLiteral("list"))
        QCOMPARE(throughNginx.output, QByteArray("  gbt_ccs 0.8\n  gbt_ccs 0.9\n* gbt_ccs 1.0\n"));
    else if (arguments.size() == 3)
        QCOMPARE(throughNginx.image, kCurrentImage);
}

// A client may keep a tag from one route and use it on the other, so nginx must hand on the
// instance's ETag unchanged and answer 304 without a body for it, just as the instance does.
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

// Each refused row fails on one count only: AES128-GCM-SHA256 is an AEAD cipher without forward
// secrecy, ECDHE-RSA-AES128-SHA256 has forward secrecy but uses CBC.
void NginxFrontTest::tls12_onlyForwardSecretAeadCiphers_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("ECDHE, AES-GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE, ChaCha20-Poly1305") << "ECDHE-RSA-CHACHA20-POLY1305" << true;
    QTest::newRow("static RSA key exchange") << "AES128-GCM-SHA256" << false;
    QTest::newRow("ECDHE, CBC") << "ECDHE-RSA-AES128-SHA256" << false;
}

void NginxFrontTest::tls12_onlyForwardSecretAeadCiphers()
{
    QFETCH(QString, cipher);
    QFETCH(bool, accepted);
    QProcess client;
    // Held to TLS 1.2 because -cipher does not govern TLS 1.3 suites; with 1.3 allowed, a
    // handshake could succeed whatever cipher the row names.
    client.start(QStringLiteral("openssl"), {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(httpsPort_),
                                             "-tls1_2", "-cipher", cipher, "-CAfile", certificates_->caFile()});
    // End of input makes s_client leave once the handshake is over; otherwise it would wait for
    // something to send until the timeout.
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(kProgramWaitMs));

    const QByteArray output = client.readAllStandardOutput();
    QCOMPARE(client.exitCode() == 0, accepted);
    if (accepted)
        QVERIFY2(output.contains("Cipher is " + cipher.toLatin1()), output.constData());
}

// The first request fills the entry; another device, or none, must then find it, which shows that
// device plays no part in the cache key. All four must bring the same bytes.
void NginxFrontTest::queryVariantsOfOneImage_servedFromOneCacheEntry()
{
    const auto client = nginxClient();
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(kUncachedName));
    // toPercentEncoding leaves the underscore alone, so the name is gbt_ccs%200.8 in the first
    // three and gbt%5Fccs%200.8 in the last. The replacement works on a copy because replace()
    // changes its string.
    const QStringList queries{"/gets_sk?type=3&device=None&name=" + name, "/gets_sk?type=3&device=Other&name=" + name,
                              "/gets_sk?type=3&name=" + name,
                              "/gets_sk?type=3&device=None&name=" + QString(name).replace('_', "%5F")};

    for (const QString &query : queries) {
        const auto reply = client->Get(query.toStdString());
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(QByteArray::fromStdString(reply->body), kUncachedImage);
    }

    // The last spells the name with a needless escape: answered, but kept out of the cache.
    QCOMPARE(cacheStatuses(QStringLiteral("0.8")), (QStringList{"MISS", "HIT", "HIT", "BYPASS"}));
}

// In row a nginx would read type 1 and ONE as the key, while an instance would read type 2 and
// TWO; in row c the instance decodes %74ype and meets type=2 first. Each row has its own attempt
// letter, so neither cache entries nor log lines of one row touch another.
void NginxFrontTest::anotherSpellingOfTheQuery_refusedBeforeTheCache_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("attempt");  // whose files: fw-1 ATTEMPT of type 1, fw-2 ATTEMPT of type 2
    QTest::addColumn<QString>("query");    // ONE and TWO stand for those names

    // An instance reads the lower-case fields, nginx's $arg_... the first of any case.
    QTest::newRow("image, names in upper case first") << "/gets_sk" << "a" << "TYPE=1&type=2&NAME=ONE&name=TWO";
    QTest::newRow("signature, names in upper case first") << "/gets_sig" << "b" << "TYPE=1&type=2&NAME=ONE&name=TWO";
    // An instance decodes a field's name, nginx does not.
    QTest::newRow("image, escaped names first") << "/gets_sk" << "c" << "%74ype=2&type=1&%6Eame=TWO&name=ONE";
    QTest::newRow("signature, escaped names first") << "/gets_sig" << "d" << "%74ype=2&type=1&%6Eame=TWO&name=ONE";
}

void NginxFrontTest::anotherSpellingOfTheQuery_refusedBeforeTheCache()
{
    QFETCH(QString, path);
    QFETCH(QString, attempt);
    QFETCH(QString, query);
    const auto client = nginxClient();
    const QString one = QStringLiteral("fw-%1 %2").arg(kPoisonedType).arg(attempt);
    const QString two = QStringLiteral("fw-%1 %2").arg(kPoisoningType).arg(attempt);
    query.replace(QStringLiteral("ONE"), QString::fromLatin1(QUrl::toPercentEncoding(one)))
        .replace(QStringLiteral("TWO"), QString::fromLatin1(QUrl::toPercentEncoding(two)));

    // The odd spelling must go first: had its answer been stored under type 1's key, the normal
    // request after it would receive type 2's file.
    const auto poisoning = client->Get((path + '?' + query).toStdString());
    const auto normal = client->Get(
        (path + QStringLiteral("?type=%1&device=None&name=").arg(kPoisonedType) + QUrl::toPercentEncoding(one))
            .toStdString());

    QVERIFY(poisoning);
    QCOMPARE(poisoning->status, 400);
    QVERIFY(normal);
    QCOMPARE(normal->status, 200);
    const QByteArray file = QStringLiteral("%1/%2.bin").arg(kPoisonedType).arg(one).toUtf8();
    // With attempt b the expected body is "signature of 1/fw-1 b.bin".
    QCOMPARE(QByteArray::fromStdString(normal->body),
             (path == QLatin1String("/gets_sig") ? "signature of " : "image of ") + file);
    // The refusal never reached the cache; the normal request found nothing there.
    QCOMPARE(cacheStatuses(one), (QStringList{"-", "MISS"}));
}

// The body tells who answered: the 400 rows carry nginx's own text, while the 404 for version 2,
// which the catalogue lacks, comes from an instance.
void NginxFrontTest::rootRequests_passedOnlyInTheOneSpelling_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("root") << "/gets_root?version=1" << 200 << kRootFile;
    QTest::newRow("its signatures") << "/gets_root_sig?version=1" << 200 << kRootSignatures;
    QTest::newRow("past the last") << "/gets_root?version=2" << 404 << QByteArray("no such root version\n");
    QTest::newRow("upper case") << "/gets_root?VERSION=1" << 400 << kNginxRootRefusal;
    QTest::newRow("escaped field name") << "/gets_root_sig?%76ersion=1" << 400 << kNginxRootRefusal;
    QTest::newRow("leading zero") << "/gets_root?version=01" << 400 << kNginxRootRefusal;
    QTest::newRow("twice") << "/gets_root?version=1&version=2" << 400 << kNginxRootRefusal;
    QTest::newRow("another field beside") << "/gets_root?version=1&type=3" << 400 << kNginxRootRefusal;
}

void NginxFrontTest::rootRequests_passedOnlyInTheOneSpelling()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const auto reply = nginxClient()->Get(target.toStdString());

    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(QByteArray::fromStdString(reply->body), body);
    // Answers passed on from an instance carry no-cache, the 404 included; nginx's own refusal has
    // no such header.
    QCOMPARE(QByteArray::fromStdString(reply->get_header_value("Cache-Control")),
             status == 400 ? QByteArray() : QByteArray("no-cache"));
}

// Uses a front of its own with one instance, as the shared one has a burst too large to reach.
// nginxClient() is tied to the shared port, so the client is set up here by hand.
void NginxFrontTest::requestsPastTheBurst_answered429()
{
    QProcess limitedFront;
    limitedFront.setProcessEnvironment(tryNginx_.processEnvironment());
    const FrontAddresses front = startFront(limitedFront, {"--instances", "1", "--request-rate", kLimitedRate,
                                                           "--request-burst", QString::number(kLimitedBurst)});
    QVERIFY2(front.httpsPort != 0, "try-nginx did not start");
    httplib::SSLClient client("127.0.0.1", front.httpsPort);
    client.set_ca_cert_path(certificates_->caFile().toStdString().c_str());
    client.enable_server_certificate_verification(true);
    client.set_url_encode(false);

    QList<int> statuses;
    // Six requests for a burst of 3: one at the rate, three in the burst, two beyond it. A request
    // without a reply is noted as -1, so the comparison shows where it fell.
    for (int i = 0; i < kLimitedBurst + 3; ++i) {
        const auto reply = client.Get(kImageQuery.toStdString());
        statuses.append(reply ? reply->status : -1);
    }
    // Ended before the statuses are compared, because a failing QCOMPARE returns at once and would
    // skip the orderly stop.
    limitedFront.terminate();
    QVERIFY(limitedFront.waitForFinished(kProgramWaitMs));

    // The first request and the burst behind it pass; each one after is refused until the rate lets one more in.
    QCOMPARE(statuses, (QList<int>{200, 200, 200, 200, 429, 429}));
}

void NginxFrontTest::oneInstanceKilled_everyRequestStillSucceeds()
{
    QCOMPARE(kill(pid_t(instancePids_.first()), SIGKILL), 0);
    // Waits until try-nginx reports the end, so that no request below is still served by the dying
    // process. The space after the 1 matters: the line printed at the start reads "instance 1:".
    for (QString line; !line.startsWith(QStringLiteral("instance 1 "));) {
        if (!tryNginx_.canReadLine())
            QVERIFY2(tryNginx_.waitForReadyRead(kProgramWaitMs), "try-nginx did not see the instance end");
        line = QString::fromUtf8(tryNginx_.readLine());
    }

    const auto client = nginxClient();
    // The replace() below also changes the path, to /gets%5Fsk; nginx decodes a path before it
    // chooses a location, so the request still goes the usual way.
    for (int i = 0; i < kRequestsWithOneInstanceDown; ++i) {
        const auto list = client->Post("/check_sk", "name=3", "application/x-www-form-urlencoded");
        QVERIFY(list);
        QCOMPARE(list->status, 200);
        // A name with a needless escape is never taken from the cache, so it reaches an instance.
        const auto image = client->Get(QString(kImageQuery).replace('_', "%5F").toStdString());
        QVERIFY(image);
        QCOMPARE(image->status, 200);
        QCOMPARE(QByteArray::fromStdString(image->body), kCurrentImage);
    }
    // The flash program itself must manage as well, not just the test's client.
    const FlashRun fetched = runFlash({"fetch", "--type", "3"}, httpsUrl_);
    QCOMPARE(fetched.exitCode, 0);
    QCOMPARE(fetched.image, kCurrentImage);
}

// Needs no display, since it creates a QCoreApplication. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(NginxFrontTest)
#include "nginx_front_test.moc"
