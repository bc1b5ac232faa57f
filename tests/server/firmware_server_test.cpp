/*
 * Checks a firmware server from outside, over loopback HTTP and TLS, and compares status, headers,
 * body and log with what its folder of files should give. Some tests talk to a ServedCatalogue,
 * whose files they write through putFile; others start the server program as a process and also
 * judge its output, its exit code and its reaction to SIGTERM. Requests go out through the
 * product's own fetch functions, through an HTTP client that sends targets unescaped, or through
 * bare sockets when a request must be malformed, slow or left unread. The catalogue in catalogue_
 * is built anew before each test row, so files and log lines do not carry over from one row to the
 * next.
 */
#include "firmware/firmware_client.h"
#include "support/loopback_sockets.h"
#include "support/served_catalogue.h"
#include "support/test_certificates.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Names in this test are file names without their ".bin": this one is the file "3/gbt_ccs
// 1.0.bin", asked for as name=gbt_ccs%201.0.
const QString kCurrentName = QStringLiteral("gbt_ccs 1.0");
// A name outside ASCII, expected back unchanged in the list and sorted after the two that go on
// with a digit.
const QString kCyrillicName = QString::fromUtf8("gbt_ccs отладка");
// 3005 bytes, the last five of them NUL, so a reply that was cut at a NUL or lost its trailing
// zeros would not compare equal.
const QByteArray kCurrentImage = QByteArray(3000, '\x5A') + QByteArray(5, '\0');
const QByteArray kSignature = "untrusted comment: stands in for a signature\n";
// Put where no firmware type should reach it. Refused replies are searched for the word SECRET, so
// that word must stay in the text and out of the server's own messages.
const QByteArray kSecret = "SECRET, outside every type folder";
// An upper bound for each wait on a process. The waits end as soon as the awaited thing happens,
// so a large value costs time only when a test fails.
constexpr int kProgramWaitMs = 30000;
// Time for the server to take a connection and start reading its request.
constexpr int kSettleMs = 300;

// A client that sends the request target exactly as the test wrote it. The rows rely on this: with
// the client's own encoding on, targets such as "%2F", "%00" or "%74ype" might reach the server in
// another form than the one under test.
std::unique_ptr<httplib::Client> rawClient(const QString &url)
{
    auto client = std::make_unique<httplib::Client>(url.toStdString());
    client->set_url_encode(false);
    return client;
}

// The entity tag expected for a file: the SHA-256 of its bytes as 64 lower-case hex digits inside
// double quotes, 66 characters in all. The quotes belong to the tag, which is why one row strips
// them with mid(1, 64) to get a value that must not match.
QString entityTagOf(const QByteArray &bytes)
{
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '"';
}

// A connected TCP socket to 127.0.0.1, or -1 when the connection was refused.
int connectedSocket(int port)
{
    // The caller owns the returned descriptor and has to close it; on refusal it is closed here.
    // Several tests use the -1 as their proof that the server has stopped listening.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Address and port go into the structure in network byte order, hence htonl and htons.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Collects what arrives until the peer closes or recv fails, and returns the bytes got so far in
// both cases. It blocks as long as the connection stays open, so a request whose reply is read
// this way should ask for "Connection: close" or be one that the server ends itself.
QByteArray readToEnd(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        bytes.append(buffer, got);
    return bytes;
}

// Works with a single send because the sockets here are blocking: the call returns once the kernel
// has taken all the bytes, or short on an error.
bool sendAll(int fd, const QByteArray &bytes)
{
    // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
    // SIGPIPE and end the whole test run; with it the call just returns false.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// The port of a firmware-server program from its first line.
int programPort(QProcess &program)
{
    // The program is started with port 0, so the number the system picked can be learned only from
    // this line. It has to end in a colon and digits once trimmed: a line ending in ":40123" gives
    // 40123. No output in time, or another ending, gives -1.
    if (!program.waitForReadyRead(kProgramWaitMs))
        return -1;
    const QRegularExpressionMatch address =
        QRegularExpression(":(\\d+)$").match(QString::fromUtf8(program.readLine()).trimmed());
    return address.hasMatch() ? address.captured(1).toInt() : -1;
}

// Returns once the program has announced its stop on standard error. Callers wait for this before
// they test that new connections are refused, since just after terminate() the program may not
// have handled the signal yet. The read channel stays on standard error afterwards.
void waitForStopping(QProcess &program)
{
    program.setReadChannel(QProcess::StandardError);
    // The line may already be buffered. Waiting then would be for further output, which might not
    // come, and would run into the time-out.
    if (!program.canReadLine())
        QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    QVERIFY(program.readLine().contains("stopping"));
}

// A complete list request for bare sockets. Content-Length 6 is the length of "name=3" and has to
// follow any change of the form; "Connection: close" is what lets readToEnd return after the
// reply.
const QByteArray kListRequest = "POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nname=3";

}  // namespace

// Qt Test runs each private slot as a test, apart from init and cleanup, which it calls around
// every row, and the slots ending in _data, which fill the table for the slot of the same name. A
// new test therefore has to be a private slot, and its table has to carry its exact name plus
// _data.
class FirmwareServerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void catalogue_answersListCurrentAndImage();
    void imageAndSignature_taggedAndAnsweredNotModified_data();
    void imageAndSignature_taggedAndAnsweredNotModified();
    void imageReplacedUnderItsName_taggedAnew();
    void typeWithoutFolder_answersEmptyLists();
    void manifestAndItsSignature_servedUncachedOr404_data();
    void manifestAndItsSignature_servedUncachedOr404();
    void hostileOrUnknownRequest_refusedWithShortText_data();
    void hostileOrUnknownRequest_refusedWithShortText();
    void everyRequest_loggedOnOneLine();
    void program_servesOnAnyFreePort();
    void program_refusesToStart_data();
    void program_refusesToStart();
    void program_commandLine_data();
    void program_commandLine();
    void program_onSigterm_finishesRequestUnderWayAndAcceptsNoMore();
    void program_onSigterm_answersQueuedRequestsAndSendsFilesWhole();
    void slowClients_normalRequestAnsweredWhileTheyDribble_data();
    void slowClients_normalRequestAnsweredWhileTheyDribble();
    void neverReadingClients_holdTheirConnectionsNotTheWorkers();
    void replyNotRead_droppedAfterTheWriteLimit();
    void program_tls_onlyForwardSecretAeadCiphersAndNoTickets_data();
    void program_tls_onlyForwardSecretAeadCiphersAndNoTickets();
    void oversizedOrAmbiguousRequest_refusedAndServerStillServing_data();
    void oversizedOrAmbiguousRequest_refusedAndServerStillServing();

private:
    // Exists from init to cleanup. Tests that need other limits than the default ones build a
    // catalogue of their own, because the limits are given at construction.
    std::unique_ptr<ServedCatalogue> catalogue_;
};

// Lays out type 3 with one file for each case the tests tell apart: a signed image, an image
// without a signature, a non-ASCII name, and a file that is not an image. Types 4 and 5 get no
// folder here. Adding a ".bin" to folder 3 changes the list and breaks the tests that expect
// exactly three names.
void FirmwareServerTest::init()
{
    catalogue_ = std::make_unique<ServedCatalogue>();
    catalogue_->putFile(QStringLiteral("3/gbt_ccs 1.0.bin"), kCurrentImage);
    catalogue_->putFile(QStringLiteral("3/gbt_ccs 0.9.bin"), "old");
    catalogue_->putFile(QStringLiteral("3/gbt_ccs 1.0.bin.minisig"), kSignature);
    catalogue_->putFile(QStringLiteral("3/%1.bin").arg(kCyrillicName), "debug");
    catalogue_->putFile(QStringLiteral("3/notes.txt"), "not an image");
    // The current name is expected to be the first line without its CR LF: the reply must hold
    // "gbt_ccs 1.0" and nothing of the second line.
    catalogue_->putFile(QStringLiteral("3/current"), kCurrentName.toUtf8() + "\r\nignored second line\n");
    // Two copies for two ways out of folder 3: one level up lies this one in the root, and two
    // levels up, where "../../secret" would lead, the one beside the root.
    catalogue_->putFile(QStringLiteral("secret.bin"), kSecret);
    catalogue_->putFile(QStringLiteral("../secret.bin"), kSecret);
}

// Drops the catalogue after each row, also when the row failed.
void FirmwareServerTest::cleanup()
{
    catalogue_.reset();
}

// Follows the normal path twice, first through the product's fetch functions and then as raw HTTP,
// so that a mistake shared by client and server would still show in the literal bodies and
// headers.
void FirmwareServerTest::catalogue_answersListCurrentAndImage()
{
    const FirmwareList list = fetchFirmwareNames(catalogue_->url(), 3);
    // Compared before the names, so that a failed fetch reports its own reason and not merely an
    // empty list.
    QCOMPARE(list.failure.detail, QString());
    // Sorted, without the ".bin", and without the files "current", "notes.txt" and the ".minisig"
    // that lie in the same folder.
    QCOMPARE(list.names, (QStringList{"gbt_ccs 0.9", "gbt_ccs 1.0", kCyrillicName}));

    const CurrentFirmware current = fetchCurrentFirmware(catalogue_->url(), 3, QStringLiteral("gbt->ccs"));
    QCOMPARE(current.failure.detail, QString());
    QCOMPARE(current.name, std::optional<QString>(kCurrentName));

    const auto client = rawClient(catalogue_->url());
    const auto currentReply = client->Post("/check_actual", "name=3", "application/x-www-form-urlencoded");
    QVERIFY(currentReply);
    // The key is the label for type 3 and the value is the name from the "current" file; the fetch
    // above has to be given the same label to find it.
    QCOMPARE(QString::fromStdString(currentReply->body), QStringLiteral(R"({"gbt->ccs":"gbt_ccs 1.0"})"));
    QCOMPARE(currentReply->get_header_value("Cache-Control"), std::string("no-cache"));
    const auto listReply = client->Post("/check_sk", "name=3", "application/x-www-form-urlencoded");
    QVERIFY(listReply);
    // Lists and the current name can change at any moment, so caches have to ask again each time,
    // whereas images and signatures may be kept for 300 seconds.
    QCOMPARE(listReply->get_header_value("Cache-Control"), std::string("no-cache"));

    const auto image = client->Get("/gets_sk?type=3&device=None&name=gbt_ccs%201.0");
    QVERIFY(image);
    QCOMPARE(image->status, 200);
    QCOMPARE(image->get_header_value("Content-Type"), std::string("application/octet-stream"));
    QCOMPARE(QByteArray::fromStdString(image->body), kCurrentImage);

    const auto signature = client->Get("/gets_sig?type=3&device=None&name=gbt_ccs%201.0");
    QVERIFY(signature);
    QCOMPARE(signature->status, 200);
    QCOMPARE(QByteArray::fromStdString(signature->body), kSignature);
}

// The rows go through the forms an If-None-Match header may take. A match in any of them, weak,
// within a list or "*", gives 304; a header without a matching quoted tag gives the full 200.
void FirmwareServerTest::imageAndSignature_taggedAndAnsweredNotModified_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ifNoneMatch");  // TAG stands for the file's own tag; empty: no such header
    QTest::addColumn<int>("status");

    QTest::newRow("image, unconditional") << "/gets_sk" << kCurrentImage << "" << 200;
    QTest::newRow("image, its tag") << "/gets_sk" << kCurrentImage << "TAG" << 304;
    QTest::newRow("image, its tag as weak") << "/gets_sk" << kCurrentImage << "W/TAG" << 304;
    QTest::newRow("image, its tag in a list") << "/gets_sk" << kCurrentImage << R"("00", W/"11" ,TAG)" << 304;
    QTest::newRow("image, any tag") << "/gets_sk" << kCurrentImage << "*" << 304;
    QTest::newRow("image, other tags") << "/gets_sk" << kCurrentImage << R"("00", W/"11")" << 200;
    QTest::newRow("image, unquoted tag") << "/gets_sk" << kCurrentImage << entityTagOf(kCurrentImage).mid(1, 64)
                                         << 200;
    QTest::newRow("signature, its tag") << "/gets_sig" << kSignature << "TAG" << 304;
    // The signature's tag comes from the signature's own bytes. If it were taken from the image, a
    // client holding the image's tag would be told that its signature is up to date.
    QTest::newRow("signature, the image's tag") << "/gets_sig" << kSignature << entityTagOf(kCurrentImage) << 200;
}

// Tag and cache lifetime are expected on the 304 as well as on the 200, so that a cache can renew
// its copy; only the body differs, being empty on a 304.
void FirmwareServerTest::imageAndSignature_taggedAndAnsweredNotModified()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ifNoneMatch);
    QFETCH(int, status);
    const QString tag = entityTagOf(bytes);
    httplib::Headers headers;
    // Puts the real tag in place of the word: W/TAG becomes W/ followed by the quoted hash. A row
    // that already holds a hash passes unchanged, because lower-case hex cannot contain "TAG".
    if (!ifNoneMatch.isEmpty())
        headers.emplace("If-None-Match", QString(ifNoneMatch).replace(QStringLiteral("TAG"), tag).toStdString());

    const auto reply = rawClient(catalogue_->url())->Get(path.toStdString() + "?type=3&device=None&name=gbt_ccs%201.0",
                                                         headers);

    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(QString::fromStdString(reply->get_header_value("ETag")), tag);
    QCOMPARE(reply->get_header_value("Cache-Control"), std::string("public, max-age=300"));
    QCOMPARE(QByteArray::fromStdString(reply->body), status == 200 ? bytes : QByteArray());
}

// Replaces an image by another of the same 3005 bytes in length and the same modification time. A
// server that remembered tags by path, size and time alone would go on giving out the old tag for
// the new bytes.
void FirmwareServerTest::imageReplacedUnderItsName_taggedAnew()
{
    const auto client = rawClient(catalogue_->url());
    const std::string query = "/gets_sk?type=3&device=None&name=gbt_ccs%201.0";
    // Has to come before the replacement: it gives the server the chance to remember the first
    // tag, which the second request then shows to be out of date.
    const auto before = client->Get(query);
    QVERIFY(before);
    QCOMPARE(QString::fromStdString(before->get_header_value("ETag")), entityTagOf(kCurrentImage));

    // Same size and, as `cp -p` would leave it, the same modification time: only the file itself is another.
    const QString imagePath = catalogue_->root() + QStringLiteral("/3/gbt_ccs 1.0.bin");
    const QString incomingPath = catalogue_->root() + QStringLiteral("/3/.incoming");
    const QByteArray replacement(kCurrentImage.size(), '\x33');
    // Read before the rename, while the path still leads to the old file.
    const QDateTime modified = QFileInfo(imagePath).lastModified();
    catalogue_->putFile(QStringLiteral("3/.incoming"), replacement);
    QFile incoming(incomingPath);
    QVERIFY(incoming.open(QIODevice::ReadWrite));
    QVERIFY(incoming.setFileTime(modified, QFileDevice::FileModificationTime));
    incoming.close();
    // std::rename replaces an existing target in one step on POSIX systems, whereas QFile::rename
    // refuses when the target exists. At no moment is the image missing or half written.
    QVERIFY(std::rename(QFile::encodeName(incomingPath).constData(), QFile::encodeName(imagePath).constData()) == 0);

    const auto after = client->Get(query);
    QVERIFY(after);
    QCOMPARE(QString::fromStdString(after->get_header_value("ETag")), entityTagOf(replacement));
    QCOMPARE(QByteArray::fromStdString(after->body), replacement);
}

// Type 5 is a known type whose folder does not exist. That has to read as "nothing there yet", an
// empty list and no current name, and not as a failure; an unknown type such as 7 is refused with
// 400 instead.
void FirmwareServerTest::typeWithoutFolder_answersEmptyLists()
{
    const FirmwareList list = fetchFirmwareNames(catalogue_->url(), 5);
    QCOMPARE(list.failure.detail, QString());
    QCOMPARE(list.names, QStringList());

    const CurrentFirmware current = fetchCurrentFirmware(catalogue_->url(), 5, QStringLiteral("chademo->ccs"));
    QCOMPARE(current.failure.detail, QString());
    QVERIFY(!current.name);
}

// Separates three outcomes: a file that is there gives 200, a known type whose file is missing
// gives 404, and a type that is absent or not a known one gives 400 without any look-up by path.
void FirmwareServerTest::manifestAndItsSignature_servedUncachedOr404_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");  // of a 200

    QTest::newRow("manifest") << "/gets_manifest?type=3" << 200 << QByteArray("{\"type\": 3}\n");
    QTest::newRow("its signature") << "/gets_manifest_sig?type=3" << 200 << QByteArray("signature of the manifest\n");
    QTest::newRow("type without a manifest") << "/gets_manifest?type=5" << 404 << QByteArray();
    QTest::newRow("no signature beside it") << "/gets_manifest_sig?type=4" << 404 << QByteArray();
    QTest::newRow("no type") << "/gets_manifest" << 400 << QByteArray();
    QTest::newRow("unknown type") << "/gets_manifest_sig?type=../3" << 400 << QByteArray();
}

void FirmwareServerTest::manifestAndItsSignature_servedUncachedOr404()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    catalogue_->putFile(QStringLiteral("3/manifest.json"), "{\"type\": 3}\n");
    catalogue_->putFile(QStringLiteral("3/manifest.json.minisig"), "signature of the manifest\n");
    // Type 4 gets a manifest but no signature, so its 404 shows that the signature is looked up by
    // itself and does not follow from the manifest.
    catalogue_->putFile(QStringLiteral("4/manifest.json"), "{\"type\": 4}\n");

    const auto reply = rawClient(catalogue_->url())->Get(target.toStdString());

    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    // Checked for the errors too: a 404 kept by a cache would hide a manifest that is added later.
    QCOMPARE(reply->get_header_value("Cache-Control"), std::string("no-cache"));
    if (status == 200)
        QCOMPARE(QByteArray::fromStdString(reply->body), bytes);
}

// A malformed or unknown field gives 400, and a well-formed name that matches no file gives 404.
// The form column is used by the POST rows and stays empty for GET.
void FirmwareServerTest::hostileOrUnknownRequest_refusedWithShortText_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("status");

    QTest::newRow("list: unknown type") << "POST" << "/check_sk" << "name=7" << 400;
    QTest::newRow("list: no type") << "POST" << "/check_sk" << "" << 400;
    QTest::newRow("list: type with a path") << "POST" << "/check_sk" << "name=..%2F3" << 400;
    QTest::newRow("current: unknown type") << "POST" << "/check_actual" << "name=0" << 400;
    QTest::newRow("image: unknown type") << "GET" << "/gets_sk?type=9&device=&name=gbt_ccs%201.0" << "" << 400;
    QTest::newRow("image: parent folders") << "GET" << "/gets_sk?type=3&device=&name=..%2F..%2Fsecret" << "" << 400;
    QTest::newRow("image: dot-dot only") << "GET" << "/gets_sk?type=3&device=&name=.." << "" << 400;
    QTest::newRow("image: slash") << "GET" << "/gets_sk?type=3&device=&name=%2Fetc%2Fpasswd" << "" << 400;
    QTest::newRow("image: backslash") << "GET" << "/gets_sk?type=3&device=&name=..%5Csecret" << "" << 400;
    // Read as a C string, this name would end at the NUL and become "gbt_ccs 1.0", which exists.
    // The 400 shows that the whole name is judged.
    QTest::newRow("image: NUL") << "GET" << "/gets_sk?type=3&device=&name=gbt_ccs%201.0%00x" << "" << 400;
    QTest::newRow("image: drive colon") << "GET" << "/gets_sk?type=3&device=&name=D%3Ax" << "" << 400;
    QTest::newRow("image: wildcard") << "GET" << "/gets_sk?type=3&device=&name=gbt_ccs*" << "" << 400;
    QTest::newRow("image: control character") << "GET" << "/gets_sk?type=3&device=&name=gbt%01ccs" << "" << 400;
    QTest::newRow("image: no name") << "GET" << "/gets_sk?type=3&device=" << "" << 400;
    QTest::newRow("image: unknown name") << "GET" << "/gets_sk?type=3&device=&name=nope" << "" << 404;
    // The file "notes.txt" does exist in folder 3, so this shows that a name cannot reach a file
    // that is not a ".bin".
    QTest::newRow("image: not an image") << "GET" << "/gets_sk?type=3&device=&name=notes.txt" << "" << 404;
    QTest::newRow("signature: none") << "GET" << "/gets_sig?type=3&device=&name=gbt_ccs%200.9" << "" << 404;
    QTest::newRow("signature: parent folders") << "GET" << "/gets_sig?type=3&device=&name=..%2F..%2Fsecret" << ""
                                               << 400;
    // One spelling of each field: anything else could be read one way by a cache in front and another here.
    QTest::newRow("image: another type's spelling first") << "GET" << "/gets_sk?TYPE=1&type=3&NAME=a&name=gbt_ccs%201.0"
                                                          << "" << 400;
    QTest::newRow("image: type twice") << "GET" << "/gets_sk?type=3&type=3&device=&name=gbt_ccs%201.0" << "" << 400;
    // %74 is the letter t, so the field decodes to "type"; it is refused because of how it is
    // spelled, although its value is fine.
    QTest::newRow("image: a name with an escape") << "GET" << "/gets_sk?%74ype=3&device=&name=gbt_ccs%201.0" << ""
                                                  << 400;
    QTest::newRow("signature: unknown parameter") << "GET" << "/gets_sig?type=3&device=&name=gbt_ccs%201.0&r=7" << ""
                                                  << 400;
    QTest::newRow("signature: a field without a value") << "GET" << "/gets_sig?type=3&device&name=gbt_ccs%201.0"
                                                        << "" << 400;
    QTest::newRow("manifest: a field of the image's") << "GET" << "/gets_manifest?type=3&name=x" << "" << 400;
    QTest::newRow("list: form field twice") << "POST" << "/check_sk" << "name=3&name=3" << 400;
    QTest::newRow("current: field in another case") << "POST" << "/check_actual" << "name=3&Name=5" << 400;
    QTest::newRow("list: a query besides the form") << "POST" << "/check_sk?name=3" << "name=3" << 400;
    QTest::newRow("unknown path") << "GET" << "/secret.bin" << "" << 404;
}

// Beyond the status, each refusal has to bring a body that is not empty, is shorter than 64 bytes
// and holds nothing of the secret file.
void FirmwareServerTest::hostileOrUnknownRequest_refusedWithShortText()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(QString, form);
    QFETCH(int, status);
    const auto client = rawClient(catalogue_->url());

    const auto reply = method == "GET"
        ? client->Get(target.toStdString())
        : client->Post(target.toStdString(), form.toStdString(), "application/x-www-form-urlencoded");

    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QVERIFY(!reply->body.empty());
    QVERIFY(reply->body.size() < 64);
    QVERIFY(reply->body.find("SECRET") == std::string::npos);
}

// The second request carries a line break inside its form. It has to appear in the log as "?",
// otherwise the text after the break would stand as a line of its own and pass for another
// request.
void FirmwareServerTest::everyRequest_loggedOnOneLine()
{
    const auto client = rawClient(catalogue_->url());
    client->Post("/check_sk", "name=3", "application/x-www-form-urlencoded");
    client->Post("/check_actual", "name=3\nforged line", "application/x-www-form-urlencoded");
    client->Get("/gets_sk?type=3&device=None&name=nope");

    const QStringList lines = catalogue_->logLines();

    // The server logs after it has answered, so lines of separate requests may come in either order.
    QCOMPARE(lines.size(), 4);  // the start-up probe and the three requests
    // Matched by their beginnings because more may follow on the line. The forged request's status
    // is left open, since the point there is the single line and not the answer.
    for (const char *request : {"POST /check_sk name=3 -> 200", "POST /check_actual name=3?forged line -> ",
                                   "GET /gets_sk?type=3&device=None&name=nope -> 404"}) {
        const auto matching = [request](const QString &line) { return line.startsWith(QLatin1String(request)); };
        // Exactly one match each: zero would mean a request was not logged, two that it was logged
        // twice.
        QVERIFY2(std::count_if(lines.cbegin(), lines.cend(), matching) == 1, qPrintable(request));
    }
}

// With port 0 the system chooses a free port, so runs side by side do not collide. The program has
// to print its full address first, and that address must work as it stands for the fetch
// functions.
void FirmwareServerTest::program_servesOnAnyFreePort()
{
    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", catalogue_->root(), "--port", "0", "--bind", "127.0.0.1"});
    QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    const QString firstLine = QString::fromUtf8(program.readLine());
    const QRegularExpressionMatch address = QRegularExpression("http://127\\.0\\.0\\.1:\\d+").match(firstLine);
    QVERIFY2(address.hasMatch(), qPrintable(firstLine));

    const FirmwareList list = fetchFirmwareNames(address.captured(), 3);
    QCOMPARE(list.failure.detail, QString());
    QCOMPARE(list.names.size(), 3);
    // The log line can arrive together with earlier output or after the reply, so the buffer is
    // looked at before waiting.
    if (!program.canReadLine())
        QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    QVERIFY(program.readLine().startsWith("POST /check_sk name=3 -> 200"));

    // A plain kill is enough here, as the orderly stop has tests of its own; waiting afterwards
    // lets the process end before its QProcess is destroyed.
    program.kill();
    program.waitForFinished(kProgramWaitMs);
}

void FirmwareServerTest::program_refusesToStart_data()
{
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<bool>("rootMissing");
    QTest::addColumn<QString>("message");

    QTest::newRow("port taken") << true << false << "cannot listen on 127.0.0.1:";
    QTest::newRow("root missing") << false << true << "does not exist";
}

// Each row spoils one thing and keeps the other in order, so that the message can be traced to its
// cause. Both rows have to end in exit code 1 and a single line on standard error.
void FirmwareServerTest::program_refusesToStart()
{
    QFETCH(bool, portTaken);
    QFETCH(bool, rootMissing);
    QFETCH(QString, message);
    // Has to live until the program has finished, because it is this socket that keeps the port
    // occupied.
    const LoopbackSocket taken(LoopbackSocket::Kind::NeverAccepting);
    const LoopbackSocket free(LoopbackSocket::Kind::NotListening);
    const int port = portTaken ? taken.port() : free.port();
    const QString root = rootMissing ? catalogue_->root() + "/no-such-folder" : catalogue_->root();

    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", root, "--port", QString::number(port)});
    QVERIFY(program.waitForFinished(kProgramWaitMs));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QStringList errorLines = QString::fromUtf8(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(errorLines.size(), 1);
    QVERIFY2(errorLines[0].contains(message), qPrintable(errorLines[0]));
}

// Exit code 64 goes with arguments that are wrong in themselves, and 1 with arguments that are
// well formed but cannot be served, as when the root is a file. The numeric rows sit on the edges:
// 65536 is one above the highest port and 3601 is one second over an hour.
void FirmwareServerTest::program_commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");  // ROOT stands for the catalogue's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // what stdout holds on exit 0, else what stderr's only line holds

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--root <DIR>";
    QTest::newRow("help among other options") << QStringList{"--root", "ROOT", "--help"} << 0
                                              << "--root <DIR>";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "firmware-server ";
    QTest::newRow("unknown option") << QStringList{"--root", "ROOT", "--prot", "80"} << 64 << "'prot'";
    QTest::newRow("option without its value") << QStringList{"--root"} << 64 << "'--root'";
    QTest::newRow("no root") << QStringList{"--port", "0"} << 64 << "--root is required";
    QTest::newRow("port not a number") << QStringList{"--root", "ROOT", "--port", "80x"} << 64 << "--port";
    QTest::newRow("port too high") << QStringList{"--root", "ROOT", "--port", "65536"} << 64 << "--port";
    QTest::newRow("certificate without key") << QStringList{"--root", "ROOT", "--tls-cert", "c.pem"} << 64
                                             << "--tls-key";
    QTest::newRow("stray argument") << QStringList{"--root", "ROOT", "serve"} << 64 << "'serve'";
    QTest::newRow("read time-out zero") << QStringList{"--root", "ROOT", "--read-timeout", "0"} << 64
                                        << "--read-timeout";
    QTest::newRow("write time-out past an hour") << QStringList{"--root", "ROOT", "--write-timeout", "3601"} << 64
                                                 << "--write-timeout";
    QTest::newRow("keep-alive time-out not a number") << QStringList{"--root", "ROOT", "--keep-alive-timeout", "2s"}
                                                      << 64 << "--keep-alive-timeout";
    QTest::newRow("no workers") << QStringList{"--root", "ROOT", "--workers", "0"} << 64 << "--workers";
    QTest::newRow("root is a file") << QStringList{"--root", "ROOT/3/current", "--port", "0"} << 1
                                    << "is a file, not a folder";
}

void FirmwareServerTest::program_commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // Replaces the word inside longer arguments too, so "ROOT/3/current" becomes a real path. The
    // match is case-sensitive, which leaves "--root" alone.
    arguments.replaceInStrings(QStringLiteral("ROOT"), catalogue_->root());

    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, arguments);
    QVERIFY(program.waitForFinished(kProgramWaitMs));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString standardOutput = QString::fromUtf8(program.readAllStandardOutput());
    const QStringList errorLines = QString::fromUtf8(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    // The two streams must not mix: on success standard error is empty, on failure standard output
    // is empty, so a script can use either one as it is.
    if (exitCode == 0) {
        QVERIFY2(standardOutput.contains(output), qPrintable(standardOutput));
        QCOMPARE(errorLines, QStringList());
        return;
    }
    QCOMPARE(standardOutput, QString());
    QCOMPARE(errorLines.size(), 1);
    QVERIFY2(errorLines[0].contains(output), qPrintable(errorLines[0]));
}

// Stops the program while a request is half sent. The order carries the test: send the first part,
// signal, wait for the announcement, see a new connection refused, and only then send the rest,
// which must still bring the whole image and exit code 0.
void FirmwareServerTest::program_onSigterm_finishesRequestUnderWayAndAcceptsNoMore()
{
    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", catalogue_->root(), "--port", "0"});
    QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    const QRegularExpressionMatch address =
        QRegularExpression(":(\\d+)$").match(QString::fromUtf8(program.readLine()).trimmed());
    QVERIFY(address.hasMatch());
    const int port = address.captured(1).toInt();
    const int underWay = connectedSocket(port);
    QVERIFY(underWay >= 0);
    // Ends after a header line without the blank line that closes the headers, so the server
    // cannot answer yet.
    const QByteArray requestStart = "GET /gets_sk?type=3&device=None&name=gbt_ccs%201.0 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QCOMPARE(send(underWay, requestStart.data(), requestStart.size(), 0), ssize_t(requestStart.size()));
    // Gives the server time to take the connection. One still waiting in the listen queue at the
    // signal would not count as a request under way.
    QTest::qWait(kSettleMs);

    program.terminate();
    program.setReadChannel(QProcess::StandardError);
    if (!program.canReadLine())
        QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    QVERIFY(program.readLine().contains("stopping"));
    // Refused while the older connection is still open: the listening socket goes first, and the
    // accepted requests are finished after it.
    QCOMPARE(connectedSocket(port), -1);

    // The empty line after this header completes the request.
    const QByteArray requestEnd = "Connection: close\r\n\r\n";
    QCOMPARE(send(underWay, requestEnd.data(), requestEnd.size(), 0), ssize_t(requestEnd.size()));
    const QByteArray reply = readToEnd(underWay);
    close(underWay);
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
    QVERIFY(reply.endsWith(kCurrentImage));
    QVERIFY(program.waitForFinished(kProgramWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// With one worker, a 24 MiB download and five further requests are pending when the signal comes.
// The stop must wait for all six: the image has to arrive to its last byte and each list request
// has to get its 200 before the program exits with 0.
void FirmwareServerTest::program_onSigterm_answersQueuedRequestsAndSendsFilesWhole()
{
    // Larger than what the loopback connection holds in flight, so its one worker is still sending it at the stop.
    const QByteArray largeImage(24 * 1024 * 1024, '\x3C');
    catalogue_->putFile(QStringLiteral("3/large.bin"), largeImage);
    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", catalogue_->root(), "--port", "0", "--workers", "1"});
    const int port = programPort(program);
    QVERIFY(port > 0);
    const int download = connectedSocket(port);
    QVERIFY(sendAll(download, "GET /gets_sk?type=3&device=None&name=large HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Connection: close\r\n\r\n"));
    // Lets the download be taken up before the others connect, so that they are the ones waiting
    // behind it.
    QTest::qWait(kSettleMs);
    std::vector<int> queued;
    for (int i = 0; i < 5; ++i) {
        queued.push_back(connectedSocket(port));
        QVERIFY(sendAll(queued.back(), kListRequest));
    }
    // The five connections have to be accepted before the signal; later ones are refused, as the
    // check after it shows.
    QTest::qWait(kSettleMs);

    program.terminate();
    waitForStopping(program);
    QCOMPARE(connectedSocket(port), -1);

    // Nothing has read from this connection until now, so the bulk of the image has to be sent by
    // a server that has already been told to stop.
    const QByteArray downloaded = readToEnd(download);
    close(download);
    QVERIFY2(downloaded.startsWith("HTTP/1.1 200"), downloaded.left(100).constData());
    QVERIFY(downloaded.endsWith(largeImage));
    // Reads in the order of sending. Every request asked for "Connection: close", so each read
    // ends with its reply.
    for (const int fd : queued) {
        const QByteArray reply = readToEnd(fd);
        close(fd);
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
    }
    QVERIFY(program.waitForFinished(kProgramWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Each row splits one valid request into a part sent at once, a part sent byte by byte and an
// ending that completes it. The slow part lies in the headers in one row and in the body in the
// other, because a server may wait for the two in different places.
void FirmwareServerTest::slowClients_normalRequestAnsweredWhileTheyDribble_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("dribbled");  // a byte at a time
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("replyEnd");

    QTest::newRow("a header line")
        << QByteArray("GET /gets_sk?type=3&device=None&name=gbt_ccs%201.0 HTTP/1.1\r\nX-Slow: ") << QByteArray(40, 'x')
        << QByteArray("\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n") << kCurrentImage;
    QByteArray chunks;
    // Wraps each character in a chunk of its own: "n" becomes "1", CR LF, "n", CR LF, which is 6
    // bytes, so "name=3" grows to 36 bytes to be sent slowly.
    for (const char c : QByteArray("name=3"))
        chunks += "1\r\n" + QByteArray(1, c) + "\r\n";
    // The expected list holds one name, as the test that uses these rows fills its own catalogue
    // with a single image.
    QTest::newRow("a chunked body") << QByteArray("POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                                  "Transfer-Encoding: chunked\r\n\r\n")
                                    << chunks << QByteArray("0\r\n\r\n") << QByteArray(R"(["gbt_ccs 1.0"])");
}

// Four slow clients face two workers while a fifth, normal request is made. At one byte every 100
// ms the slow part lasts 4 seconds for the 40 header bytes and 3.6 for the 36 chunk bytes, and the
// normal answer has to come within that time.
void FirmwareServerTest::slowClients_normalRequestAnsweredWhileTheyDribble()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, dribbled);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, replyEnd);
    // Fewer workers than slow clients: a worker waiting for a request would leave none for the normal one.
    ServerLimits limits;
    limits.workers = 2;
    // Far above the 4 seconds of dribbling, so the slow requests are not cut off and can be
    // checked for a complete reply at the end.
    limits.readLimit = std::chrono::seconds(60);
    ServedCatalogue catalogue(limits);
    catalogue.putFile(QStringLiteral("3/gbt_ccs 1.0.bin"), kCurrentImage);
    const int port = QUrl(catalogue.url()).port();
    constexpr int kSlowClients = 4;
    constexpr std::chrono::milliseconds kByteEvery{100};
    // Written by the dribbling thread and read by the test, hence atomic.
    std::atomic<bool> dribbling{true};
    std::vector<int> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.push_back(connectedSocket(port));
        QVERIFY(sendAll(slow.back(), start));
    }
    std::thread dribbler([&] {
        for (const char byte : dribbled) {
            std::this_thread::sleep_for(kByteEvery);
            for (const int fd : slow)
                sendAll(fd, QByteArray(1, byte));
        }
        // Cleared before the endings go out, so as long as it reads true none of the slow requests
        // can have been completed.
        dribbling = false;
        for (const int fd : slow)
            sendAll(fd, end);
    });
    QTest::qWait(kSettleMs);

    const FirmwareList list = fetchFirmwareNames(catalogue.url(), 3);
    // Has to be read straight after the reply and before the join, after which it is false in
    // every case.
    const bool answeredWhileDribbling = dribbling;
    // Joined before any check: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable would end the whole program. The thread also uses the local
    // variables by reference.
    dribbler.join();

    QCOMPARE(list.failure.detail, QString());
    QVERIFY(answeredWhileDribbling);
    // Slow is not wrong: once complete, each of these requests has to be answered like any other.
    for (const int fd : slow) {
        const QByteArray reply = readToEnd(fd);
        close(fd);
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
        QVERIFY(reply.endsWith(replyEnd));
    }
}

// Sixteen clients ask for 16 MiB each and read nothing, against two workers. If a blocked write
// held its worker, the list request would have to wait for the 120-second write limit, so an
// answer within 10 seconds shows that it does not.
void FirmwareServerTest::neverReadingClients_holdTheirConnectionsNotTheWorkers()
{
    // More clients than workers, each asking for an image far larger than what its connection holds in flight.
    ServerLimits limits;
    limits.workers = 2;
    // Long enough that none of the stalled connections is given up during the test, since all of
    // them are read to the end afterwards.
    limits.writeLimit = std::chrono::seconds(120);
    ServedCatalogue catalogue(limits);
    const QByteArray largeImage(16 * 1024 * 1024, '\x6B');
    catalogue.putFile(QStringLiteral("3/large.bin"), largeImage);
    const int port = QUrl(catalogue.url()).port();
    constexpr int kNeverReading = 16;
    constexpr std::chrono::seconds kPrompt{10};
    std::vector<int> neverReading;
    for (int i = 0; i < kNeverReading; ++i) {
        neverReading.push_back(connectedSocket(port));
        QVERIFY(sendAll(neverReading.back(), "GET /gets_sk?type=3&device=None&name=large HTTP/1.1\r\n"
                                             "Host: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    }
    QTest::qWait(kSettleMs);

    // A steady clock, so a change of the system time cannot alter the measured span.
    const auto start = std::chrono::steady_clock::now();
    const FirmwareList list = fetchFirmwareNames(catalogue.url(), 3);
    const auto took = std::chrono::steady_clock::now() - start;

    QCOMPARE(list.failure.detail, QString());
    QVERIFY(took < kPrompt);
    // Each still gets its image whole once it reads.
    for (const int fd : neverReading) {
        const QByteArray reply = readToEnd(fd);
        close(fd);
        QVERIFY(reply.endsWith(largeImage));
    }
}

// The opposite case to the long write limit: with one second allowed and four seconds without
// reading, the server has to drop the connection and leave the reply unfinished.
void FirmwareServerTest::replyNotRead_droppedAfterTheWriteLimit()
{
    ServerLimits limits;
    limits.writeLimit = std::chrono::seconds(1);
    ServedCatalogue catalogue(limits);
    const QByteArray largeImage(16 * 1024 * 1024, '\x6B');
    catalogue.putFile(QStringLiteral("3/large.bin"), largeImage);
    const int fd = connectedSocket(QUrl(catalogue.url()).port());
    // Asks for no "Connection: close", so it is the server giving up that ends the read below.
    QVERIFY(sendAll(fd, "GET /gets_sk?type=3&device=None&name=large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));

    // Well past the limit: the server has long given up by then.
    constexpr int kPastTheWriteLimitMs = 4000;
    QTest::qWait(kPastTheWriteLimitMs);
    const QByteArray reply = readToEnd(fd);
    close(fd);

    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.left(100).constData());
    // The reply counts its headers too, so being shorter than the 16 MiB image alone proves that
    // it was cut off.
    QVERIFY(reply.size() < largeImage.size());
}

// Groups the limits on size (413 for bodies, 431 for headers) and the requests whose length or
// coding can be read in more than one way (400, or 415 for a compressed body). The last row is a
// correct chunked request, which keeps the others from passing merely because all chunked bodies
// are refused.
void FirmwareServerTest::oversizedOrAmbiguousRequest_refusedAndServerStillServing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");

    const QByteArray start = "POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n";
    QByteArray manyLines;
    for (int i = 0; i < 2000; ++i)
        manyLines += "X-Line-" + QByteArray::number(i) + ": x\r\n";
    // 11 bytes of fields and 71680 of padding make 71691, a little over the limit of 65536.
    const QByteArray largeBody = "name=3&pad=" + QByteArray(70 * 1024, 'p');

    QTest::newRow("body over 64 KiB") << start + "Content-Length: " + QByteArray::number(largeBody.size())
            + "\r\n\r\n" + largeBody
                                      << QByteArray("413");
    // 524288000 bytes are announced and 6 are sent, so the refusal has to come from the number
    // itself; a server waiting for the body would not answer.
    QTest::newRow("500 MiB announced") << start + "Content-Length: 524288000\r\n\r\nname=3" << QByteArray("413");
    QTest::newRow("2000 header lines") << start + manyLines + "Content-Length: 6\r\n\r\nname=3" << QByteArray("431");
    QTest::newRow("one header line of 20 KiB") << start + "X-Long: " + QByteArray(20 * 1024, 'l')
            + "\r\nContent-Length: 6\r\n\r\nname=3"
                                               << QByteArray("431");
    QTest::newRow("Content-Length and Transfer-Encoding")
        << start + "Content-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nname=3\r\n0\r\n\r\n"
        << QByteArray("400");
    QTest::newRow("two different Content-Lengths") << start + "Content-Length: 6\r\nContent-Length: 60\r\n\r\nname=3"
                                                   << QByteArray("400");
    const QByteArray chunked = start + "Transfer-Encoding: chunked\r\n\r\n";
    QByteArray chunks;
    // 25 chunks of hexadecimal 1000, or 4096 bytes, make 102400. Each one is well under the limit,
    // so the server has to add them up.
    for (int i = 0; i < 25; ++i)
        chunks += "1000\r\n" + QByteArray(0x1000, 'p') + "\r\n";
    QTest::newRow("chunked body of 100 KiB") << chunked + chunks + "0\r\n\r\n" << QByteArray("413");
    // Chunk sizes are hexadecimal: 19000000 is 419430400 bytes, or 400 MiB, and is refused on the
    // size line, before the data arrives.
    QTest::newRow("one chunk of 400 MiB announced") << chunked + "19000000\r\nname=3" << QByteArray("413");
    // A general number parser would take the prefix and read 6, whereas a chunk size consists of
    // hexadecimal digits alone.
    QTest::newRow("chunk size with 0x") << chunked + "0x6\r\nname=3\r\n0\r\n\r\n" << QByteArray("400");
    // After the 2 bytes "na" a line end is due, but "me=3" follows.
    QTest::newRow("chunk data not ended by CRLF") << chunked + "2\r\nname=3\r\n0\r\n\r\n" << QByteArray("400");
    QTest::newRow("chunked body with a trailer") << chunked + "6\r\nname=3\r\n0\r\nX-Trailer: 1\r\n\r\n"
                                                 << QByteArray("400");
    QTest::newRow("another transfer coding")
        << start + "Transfer-Encoding: gzip, chunked\r\n\r\n6\r\nname=3\r\n0\r\n\r\n" << QByteArray("400");
    // 16 bytes that inflate to 1 MiB: the parser would inflate a 64 KiB one to 64 MB before any limit.
    QTest::newRow("compressed body") << start + "Content-Encoding: gzip\r\nContent-Length: 16\r\n\r\n"
            + QByteArray(16, '\0')
                                     << QByteArray("415");
    // left() takes off the CR LF that forms the blank line, so that one more header fits in. The
    // two chunks "name" and "=3" join to "name=3". The header is needed because this request is
    // accepted, and the test expects every reply to close its connection.
    QTest::newRow("chunked form, answered") << chunked.left(chunked.size() - 2) + "Connection: close\r\n\r\n"
            + "4\r\nname\r\n2\r\n=3\r\n0\r\n\r\n"
                                            << QByteArray("200");
}

// Sends each request over a bare socket, checks the refusal and then makes an ordinary list
// request on a new connection, which must work as before.
void FirmwareServerTest::oversizedOrAmbiguousRequest_refusedAndServerStillServing()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    const int fd = connectedSocket(QUrl(catalogue_->url()).port());

    // The result is not looked at, because the server may refuse and close before it has taken the
    // whole request.
    sendAll(fd, request);
    const QByteArray reply = readToEnd(fd);
    close(fd);

    QVERIFY2(reply.startsWith("HTTP/1.1 " + status), reply.left(100).constData());
    // The refused rows do not ask for this, so the server has to close by itself: after a request
    // whose end is in doubt, the bytes that follow could not be told from a new one.
    QVERIFY(reply.contains("Connection: close"));
    const FirmwareList list = fetchFirmwareNames(catalogue_->url(), 3);
    QCOMPARE(list.failure.detail, QString());
    QCOMPARE(list.names.size(), 3);
    // A refused request never reached the request parser, so nothing of its body was kept: only the start-up
    // probe and the list above are logged.
    if (status != "200")
        QCOMPARE(catalogue_->logLines().size(), 2);
}

// Each TLS 1.2 row offers a single cipher suite, so whether the handshake succeeds depends on that
// suite alone. The two refused ones also use ECDHE and differ in having CBC with a separate hash
// in place of an AEAD cipher. The suites name ECDSA, so the test's server key has to be of that
// kind.
void FirmwareServerTest::program_tls_onlyForwardSecretAeadCiphersAndNoTickets_data()
{
    QTest::addColumn<QStringList>("clientOptions");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("TLS 1.3") << QStringList{"-tls1_3"} << true;
    QTest::newRow("TLS 1.2, ECDHE, AES-GCM") << QStringList{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}
                                             << true;
    QTest::newRow("TLS 1.2, ECDHE, ChaCha20-Poly1305")
        << QStringList{"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"} << true;
    QTest::newRow("TLS 1.2, ECDHE, AES-CBC with SHA-256")
        << QStringList{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256"} << false;
    QTest::newRow("TLS 1.2, ECDHE, AES-CBC with SHA-1") << QStringList{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA"}
                                                        << false;
    // OpenSSL's usual security level may keep the client itself from offering TLS 1.1. Level 0
    // lifts that, so that the refusal comes from the server.
    QTest::newRow("TLS 1.1") << QStringList{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"} << false;
}

// Uses the openssl command as the client because it can be held to one protocol and suite and
// prints the session details, among them any ticket. The command therefore has to be installed
// where the test runs.
void FirmwareServerTest::program_tls_onlyForwardSecretAeadCiphersAndNoTickets()
{
    QFETCH(QStringList, clientOptions);
    QFETCH(bool, accepted);
    const TestCertificates certificates;
    QVERIFY2(certificates.isValid(), qPrintable(certificates.error()));
    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", catalogue_->root(), "--port", "0", "--tls-cert",
                                            certificates.loopbackCertificate(), "--tls-key", certificates.serverKey()});
    const int port = programPort(program);
    QVERIFY(port > 0);

    // A whole request, read to the server's close, so that any ticket sent after the handshake arrives too.
    QProcess client;
    // "-ign_eof" keeps the client reading after its input has ended. Without it, closing the write
    // channel below could end the connection before the reply is in.
    client.start(QStringLiteral("openssl"),
                 QStringList{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-CAfile",
                             certificates.caFile(), "-ign_eof"}
                     + clientOptions);
    client.write("POST /check_sk HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nname=3");
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(kProgramWaitMs));
    program.kill();
    program.waitForFinished(kProgramWaitMs);

    const QByteArray output = client.readAllStandardOutput();
    // When the handshake is refused no HTTP reply can appear, so the status line stands for both
    // outcomes.
    QCOMPARE(output.contains("HTTP/1.1 200"), accepted);
    // Looked for in every row, as a ticket would let a session be resumed with a key that outlives
    // the connection.
    QVERIFY2(!output.contains("TLS session ticket"), output.constData());
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(FirmwareServerTest)
#include "firmware_server_test.moc"
