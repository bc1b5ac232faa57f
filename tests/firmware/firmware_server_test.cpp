/*
 * Checks the firmware server from outside, by the replies and log lines it produces. Most tests
 * use a catalogue served for the test, which init fills afresh with images, a signature, a current
 * name and files that must not be served. Well-formed requests go through the project's own
 * client, while rawClient sends targets and forms which that client would not build. The last two
 * tests start the server program itself and check its output, exit code and error line.
 */
#include "firmware_client.h"
#include "loopback_sockets.h"
#include "served_catalogue.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <httplib.h>

#include <algorithm>
#include <memory>

namespace {

// Has a space and a dot inside, so the tests notice if a name is not escaped or is cut at its
// first dot instead of at .bin.
const QString kCurrentName = QStringLiteral("gbt_ccs 1.0");
const QString kCyrillicName = QString::fromUtf8("gbt_ccs отладка");
// 3005 bytes, the last five of them zero, so that a body treated as a C string or trimmed at its
// end would differ.
const QByteArray kCurrentImage = QByteArray(3000, '\x5A') + QByteArray(5, '\0');
const QByteArray kSignature = "untrusted comment: stands in for a signature\n";
// The refusal test searches the replies for the word SECRET, so that word has to stay in this
// text.
const QByteArray kSecret = "SECRET, outside every type folder";
// Applies to each wait for the program separately, not to a whole test.
constexpr int kProgramWaitMs = 30000;

// Encoding is turned off so that targets go out exactly as the tests write them, with escapes such
// as %2F and %00 left for the server to decode.
std::unique_ptr<httplib::Client> rawClient(const QString &url)
{
    auto client = std::make_unique<httplib::Client>(url.toStdString());
    client->set_url_encode(false);
    return client;
}

}  // namespace

class FirmwareServerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void catalogue_answersListCurrentAndImage();
    void typeWithoutFolder_answersEmptyLists();
    void hostileOrUnknownRequest_refusedWithShortText_data();
    void hostileOrUnknownRequest_refusedWithShortText();
    void everyRequest_loggedOnOneLine();
    void program_servesOnAnyFreePort();
    void program_refusesToStart_data();
    void program_refusesToStart();

private:
    std::unique_ptr<ServedCatalogue> catalogue_;
};

// Paths are relative to the served root, and folder 3 holds the files of type 3. Beside two plain
// images there are a signature for 1.0 only, a text file and a current file, none of which may
// show up as a firmware name.
void FirmwareServerTest::init()
{
    catalogue_ = std::make_unique<ServedCatalogue>();
    catalogue_->putFile(QStringLiteral("3/gbt_ccs 1.0.bin"), kCurrentImage);
    catalogue_->putFile(QStringLiteral("3/gbt_ccs 0.9.bin"), "old");
    catalogue_->putFile(QStringLiteral("3/gbt_ccs 1.0.bin.minisig"), kSignature);
    catalogue_->putFile(QStringLiteral("3/%1.bin").arg(kCyrillicName), "debug");
    catalogue_->putFile(QStringLiteral("3/notes.txt"), "not an image");
    // Only the first line counts, and its carriage return must not become part of the name.
    catalogue_->putFile(QStringLiteral("3/current"), kCurrentName.toUtf8() + "\r\nignored second line\n");
    // One copy lies in the root and the next one above it. From folder 3, the name ../../secret
    // with .bin added leads to the upper copy, so a refusal there cannot be put down to a missing
    // file.
    catalogue_->putFile(QStringLiteral("secret.bin"), kSecret);
    catalogue_->putFile(QStringLiteral("../secret.bin"), kSecret);
}

void FirmwareServerTest::cleanup()
{
    catalogue_.reset();
}

void FirmwareServerTest::catalogue_answersListCurrentAndImage()
{
    const FirmwareList list = fetchFirmwareNames(catalogue_->url(), 3);
    QCOMPARE(list.error, QString());
    // Sorted by name, though init creates 1.0 before 0.9. The names come without .bin.
    QCOMPARE(list.names, (QStringList{"gbt_ccs 0.9", "gbt_ccs 1.0", kCyrillicName}));

    const CurrentFirmware current = fetchCurrentFirmware(catalogue_->url(), 3, QStringLiteral("gbt->ccs"));
    QCOMPARE(current.error, QString());
    QCOMPARE(current.name, std::optional<QString>(kCurrentName));

    const auto client = rawClient(catalogue_->url());
    const auto currentReply = client->Post("/check_actual", "name=3", "application/x-www-form-urlencoded");
    QVERIFY(currentReply);
    // Compared as exact text, which pins the key, the plain > in it and the absence of spaces; the
    // client call above would accept other spellings of the same JSON.
    QCOMPARE(QString::fromStdString(currentReply->body), QStringLiteral(R"({"gbt->ccs":"gbt_ccs 1.0"})"));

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

// Type 5 is known but has no folder here. That counts as an empty catalogue and not as an error,
// unlike type 7 in the refusal table, which is answered with 400.
void FirmwareServerTest::typeWithoutFolder_answersEmptyLists()
{
    const FirmwareList list = fetchFirmwareNames(catalogue_->url(), 5);
    QCOMPARE(list.error, QString());
    QCOMPARE(list.names, QStringList());

    const CurrentFirmware current = fetchCurrentFirmware(catalogue_->url(), 5, QStringLiteral("chademo->ccs"));
    QCOMPARE(current.error, QString());
    QVERIFY(!current.name);
}

// A type or name that is malformed or not allowed gives 400; a well-formed name that matches
// nothing gives 404. The form column is used by the POST rows only.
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
    // A name cut at the NUL would read as gbt_ccs 1.0, which exists, so the whole decoded name has
    // to be judged.
    QTest::newRow("image: NUL") << "GET" << "/gets_sk?type=3&device=&name=gbt_ccs%201.0%00x" << "" << 400;
    QTest::newRow("image: no name") << "GET" << "/gets_sk?type=3&device=" << "" << 400;
    QTest::newRow("image: unknown name") << "GET" << "/gets_sk?type=3&device=&name=nope" << "" << 404;
    // The file is in the folder, but only names with a .bin file behind them count as images.
    QTest::newRow("image: not an image") << "GET" << "/gets_sk?type=3&device=&name=notes.txt" << "" << 404;
    // Image 0.9 exists without a signature, so the missing signature alone causes the 404.
    QTest::newRow("signature: none") << "GET" << "/gets_sig?type=3&device=&name=gbt_ccs%200.9" << "" << 404;
    QTest::newRow("signature: parent folders") << "GET" << "/gets_sig?type=3&device=&name=..%2F..%2Fsecret" << ""
                                               << 400;
    // A file of this name does lie in the root, yet paths are not mapped to files.
    QTest::newRow("unknown path") << "GET" << "/secret.bin" << "" << 404;
}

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

    // Tells whether an HTTP reply came at all; without one, reply must not be dereferenced below.
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QVERIFY(!reply->body.empty());
    QVERIFY(reply->body.size() < 64);
    // The length check would not catch a leak, as the secret text is 33 characters long and the
    // limit is 64.
    QVERIFY(reply->body.find("SECRET") == std::string::npos);
}

void FirmwareServerTest::everyRequest_loggedOnOneLine()
{
    const auto client = rawClient(catalogue_->url());
    client->Post("/check_sk", "name=3", "application/x-www-form-urlencoded");
    // The line break in the form would split the log entry in two. It has to be logged as a
    // question mark, which keeps the count at one line per request.
    client->Post("/check_actual", "name=3\nforged line", "application/x-www-form-urlencoded");
    client->Get("/gets_sk?type=3&device=None&name=nope");

    const QStringList lines = catalogue_->logLines();

    // The server logs after it has answered, so lines of separate requests may come in either order.
    QCOMPARE(lines.size(), 4);  // the start-up probe and the three requests
    // Each text is the start of a line, so whatever follows it is left open. The second one stops
    // before the status, which this test does not fix.
    for (const char *request : {"POST /check_sk name=3 -> 200", "POST /check_actual name=3?forged line -> ",
                                   "GET /gets_sk?type=3&device=None&name=nope -> 404"}) {
        const auto matching = [request](const QString &line) { return line.startsWith(QLatin1String(request)); };
        QVERIFY2(std::count_if(lines.cbegin(), lines.cend(), matching) == 1, qPrintable(request));
    }
}

void FirmwareServerTest::program_servesOnAnyFreePort()
{
    QProcess program;
    // Port 0 lets the system choose a free port, so the real address has to be read from the
    // program's first output line.
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", catalogue_->root(), "--port", "0", "--bind", "127.0.0.1"});
    QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    const QString firstLine = QString::fromUtf8(program.readLine());
    const QRegularExpressionMatch address = QRegularExpression("http://127\\.0\\.0\\.1:\\d+").match(firstLine);
    QVERIFY2(address.hasMatch(), qPrintable(firstLine));

    const FirmwareList list = fetchFirmwareNames(address.captured(), 3);
    QCOMPARE(list.error, QString());
    QCOMPARE(list.names.size(), 3);
    // The log line may already be in the buffer. Waiting for new output then would time out, so
    // the test waits only when no full line is there.
    if (!program.canReadLine())
        QVERIFY(program.waitForReadyRead(kProgramWaitMs));
    QVERIFY(program.readLine().startsWith("POST /check_sk name=3 -> 200"));

    // The program serves until it is stopped. When a check fails earlier, the destructor of
    // QProcess kills it.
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

void FirmwareServerTest::program_refusesToStart()
{
    QFETCH(bool, portTaken);
    QFETCH(bool, rootMissing);
    QFETCH(QString, message);
    const LoopbackSocket taken(LoopbackSocket::Kind::NeverAccepting);
    const LoopbackSocket free(LoopbackSocket::Kind::NotListening);
    const int port = portTaken ? taken.port() : free.port();
    const QString root = rootMissing ? catalogue_->root() + "/no-such-folder" : catalogue_->root();

    QProcess program;
    program.start(FIRMWARE_SERVER_PROGRAM, {"--root", root, "--port", QString::number(port)});
    // A program that started after all would keep running, and this wait would fail.
    QVERIFY(program.waitForFinished(kProgramWaitMs));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QStringList errorLines = QString::fromUtf8(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    // Exactly one line, so the reason is not buried among others.
    QCOMPARE(errorLines.size(), 1);
    QVERIFY2(errorLines[0].contains(message), qPrintable(errorLines[0]));
}

QTEST_GUILESS_MAIN(FirmwareServerTest)
#include "firmware_server_test.moc"
