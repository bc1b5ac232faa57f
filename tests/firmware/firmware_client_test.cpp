/*
 * Drives the firmware client against a scripted server or a bare loopback socket and checks what
 * was sent, what came back and what is left on disk. Before each test init puts an old image in a
 * new folder and starts a new server, and cleanup drops both. A test scripts its replies first,
 * calls the client next, and only then reads the recorded requests or the file. The download tests
 * that expect a failure also check that the old image survives and that no other file stays beside
 * it. Most tests are table driven: a function ending in _data fills the rows that its partner
 * fetches by column name.
 */
#include "firmware/firmware_client.h"
#include "firmware/server_api.h"
#include "support/loopback_sockets.h"
#include "support/recording_server.h"
#include "support/test_image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray kOldImage = "old image, must survive";
// Cuts the stall limit to one second so that the stalling cases end quickly. The connect limit
// stays the usual one, and the deadline is not given here, so it keeps its default.
constexpr RequestLimits kQuickStall{kConnectLimit, std::chrono::seconds(1)};

// "прошивка 1" in windows-1251.
const QByteArray kCp1251Name = "\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0 1";

}  // namespace

// QTest keeps the cells of a data table as QVariant, so enum types used as columns are made known
// to the meta-type system. The macro has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(RecordingServer::Delivery)
Q_DECLARE_METATYPE(LoopbackSocket::Kind)
Q_DECLARE_METATYPE(FirmwareFailureKind)

class FirmwareClientTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void catalogueRequests_postTypeNumberAsForm();
    void download_postsListThenGetsEncodedQuery_data();
    void download_postsListThenGetsEncodedQuery();
    void catalogueReply_decodedOrRefused_data();
    void catalogueReply_decodedOrRefused();
    void redirect_isFollowed();
    void badImageReply_keepsOldImage_data();
    void badImageReply_keepsOldImage();
    void imageSize_limitedBySerialProtocol_data();
    void imageSize_limitedBySerialProtocol();
    void slowButMovingImage_arrivesWhole();
    void unansweredServer_failsAndKeepsOldImage_data();
    void unansweredServer_failsAndKeepsOldImage();
    void drippingServer_endsAtTheRequestDeadline();

private:
    // Valid only between init and cleanup, since the folder changes with each test.
    QString imagePath() const { return folder_->filePath(QStringLiteral("upfile.bin")); }
    QByteArray imageOnDisk() const;
    void checkOnlyOldImageLeft() const;

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<RecordingServer> server_;
};

void FirmwareClientTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QFile old(imagePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldImage);
    // Closing writes out the buffered bytes, so the old image is complete on disk before the
    // client or a check opens it by path.
    old.close();
    // The three paths of the real interface, plus /moved, which serves only as the target in the
    // redirect test.
    server_ = std::make_unique<RecordingServer>(QStringList{server_api::kListPath, server_api::kCurrentPath,
                                                            server_api::kImagePath, QStringLiteral("/moved")});
}

void FirmwareClientTest::cleanup()
{
    server_.reset();
    folder_.reset();
}

// A file that cannot be opened reads as an empty array. That equals neither kOldImage nor an image
// a test expects, so a vanished file fails the comparison instead of passing unnoticed.
QByteArray FirmwareClientTest::imageOnDisk() const
{
    QFile file(imagePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QCOMPARE returns from this helper only, not from the test that called it. The callers
// therefore use it as their last step, where nothing after it could run on a broken state.
void FirmwareClientTest::checkOnlyOldImageLeft() const
{
    QCOMPARE(imageOnDisk(), kOldImage);
    // Hidden files are listed too, so a partial download left under a name starting with a dot
    // would also be found.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"upfile.bin"});
}

void FirmwareClientTest::catalogueRequests_postTypeNumberAsForm()
{
    server_->script(server_api::kListPath, 200, R"(["a"])");
    server_->script(server_api::kCurrentPath, 200, R"({"gbt->ccs":"a"})");

    // An empty detail is the sign of success in every result checked here.
    QVERIFY(fetchFirmwareNames(server_->url(), 3).failure.detail.isEmpty());
    QVERIFY(fetchCurrentFirmware(server_->url(), 3, QStringLiteral("gbt->ccs")).failure.detail.isEmpty());

    const auto received = server_->received();
    // QCOMPARE leaves the test on a mismatch, so the indexing below never reaches past the end of
    // the list.
    QCOMPARE(received.size(), 2);
    QCOMPARE(received[0].method + ' ' + received[0].target, QStringLiteral("POST /check_sk"));
    QCOMPARE(received[1].method + ' ' + received[1].target, QStringLiteral("POST /check_actual"));
    for (const auto &request : received) {
        QCOMPARE(request.body, QByteArray("name=3"));
        QCOMPARE(request.contentType, QByteArray("application/x-www-form-urlencoded"));
    }
}

// Each row gives the raw device and name and the exact request target they must turn into. The
// expected strings are written out by hand, not built with the encoder under test.
void FirmwareClientTest::download_postsListThenGetsEncodedQuery_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");

    QTest::newRow("plain") << "None" << "fw1" << "/gets_sk?type=1&device=None&name=fw1";
    // An empty device still sends its parameter, as "device=", and a space becomes %20, not a plus
    // sign.
    QTest::newRow("space") << "" << "fw 1.2" << "/gets_sk?type=1&device=&name=fw%201.2";
    QTest::newRow("cyrillic") << "None" << QString::fromUtf8("прошивка")
                              << "/gets_sk?type=1&device=None&name=%D0%BF%D1%80%D0%BE%D1%88%D0%B8%D0%B2%D0%BA%D0%B0";
    // Characters with a meaning in a query must be escaped: a bare & would start a new parameter,
    // # would end the query, and + is commonly read back as a space. The unreserved ~ _ . and -
    // pass through unchanged, so "z+w" becomes "z%2Bw" while "t~_.-" stays as it is.
    QTest::newRow("query characters") << "a&b" << "x&y=z+w?v/u#t~_.-"
                                      << "/gets_sk?type=1&device=a%26b&name=x%26y%3Dz%2Bw%3Fv%2Fu%23t~_.-";
}

void FirmwareClientTest::download_postsListThenGetsEncodedQuery()
{
    QFETCH(QString, device);
    QFETCH(QString, name);
    QFETCH(QString, target);
    const QByteArray image = testImage(3000);
    server_->script(server_api::kImagePath, 200, image, "application/octet-stream");

    // The braces in the place of the limits leave them at their defaults. Comparing the detail
    // with an empty string, instead of testing isEmpty, makes a failed run print the client's own
    // error.
    QCOMPARE(downloadImage({server_->url(), 1, device, name, imagePath(), {}, TrustedRoots()}).failure.detail,
             QString());

    const auto received = server_->received();
    QCOMPARE(received.size(), 2);
    // One downloadImage call must produce two requests, the list for the same type and then the
    // image. The order is checked as well as the content.
    QCOMPARE(received[0].method + ' ' + received[0].target, QStringLiteral("POST /check_sk"));
    QCOMPARE(received[0].body, QByteArray("name=1"));
    QCOMPARE(received[1].method + ' ' + received[1].target, QStringLiteral("GET ") + target);
    // The target shows the encoded form, and this shows that decoding it on the server gives back
    // the very name passed in.
    QCOMPARE(received[1].nameParameter, name);
    QCOMPARE(imageOnDisk(), image);
}

// Each row pairs a reply with the names it must yield and the kind of failure it must report.
// Every refused row expects an empty list, so a reply may not be half used.
void FirmwareClientTest::catalogueReply_decodedOrRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<FirmwareFailureKind>("failure");

    const QString cyrillic = QString::fromUtf8("прошивка 1");
    QTest::newRow("utf-8 by default") << 200 << QByteArray("application/json")
                                      << (R"([")" + cyrillic.toUtf8() + R"("])") << QStringList{cyrillic}
                                      << FirmwareFailureKind::None;
    // The same name in another encoding must decode to the same string as in the row above. Read
    // as UTF-8, these bytes would not give it.
    QTest::newRow("windows-1251 declared") << 200 << QByteArray("application/json; charset=windows-1251")
                                           << (R"([")" + kCp1251Name + R"("])") << QStringList{cyrillic}
                                           << FirmwareFailureKind::None;
    // Covers three things at once: the parameter name in mixed case, a quoted value, and an object
    // in place of an array. The names are then the object's keys in the order of the body, "b"
    // before "a"; a QJsonObject would hand them back sorted.
    QTest::newRow("quoted charset") << 200 << QByteArray("application/json;Charset=\"UTF-8\"")
                                    << QByteArray(R"({"b":1,"a":2})") << QStringList{"b", "a"}
                                    << FirmwareFailureKind::None;
    // The body is plain ASCII and would parse under almost any charset, so it is the unknown label
    // alone that must cause the refusal.
    QTest::newRow("unknown charset") << 200 << QByteArray("application/json; charset=x-no-such")
                                     << QByteArray(R"(["a"])") << QStringList{} << FirmwareFailureKind::Malformed;
    QTest::newRow("not JSON") << 200 << QByteArray("text/html") << QByteArray("<html>busy</html>") << QStringList{}
                              << FirmwareFailureKind::Malformed;
    // The body of both status rows is a valid list, so only the status can be the reason for
    // refusing it.
    QTest::newRow("status 404") << 404 << QByteArray("application/json") << QByteArray(R"(["a"])")
                                << QStringList{} << FirmwareFailureKind::Status;
    QTest::newRow("status 500") << 500 << QByteArray("application/json") << QByteArray(R"(["a"])")
                                << QStringList{} << FirmwareFailureKind::Status;
    // The run of x alone is as long as the limit, and the brackets and quotes around it add four
    // bytes, which makes the body kCatalogueReplyLimit + 4 bytes long.
    QTest::newRow("over 1 MiB") << 200 << QByteArray("application/json")
                                << (R"([")" + QByteArray(kCatalogueReplyLimit, 'x') + R"("])") << QStringList{}
                                << FirmwareFailureKind::TooLong;
}

void FirmwareClientTest::catalogueReply_decodedOrRefused()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(FirmwareFailureKind, failure);
    server_->script(server_api::kListPath, status, body, contentType);

    const FirmwareList list = fetchFirmwareNames(server_->url(), 1);

    QCOMPARE(list.failure.kind, failure);
    QCOMPARE(list.names, names);
}

void FirmwareClientTest::redirect_isFollowed()
{
    // The list path itself holds no list in this test, so the name can only arrive by way of
    // /moved.
    server_->redirect(server_api::kListPath, "/moved");
    server_->script(QStringLiteral("/moved"), 200, R"(["fw1"])");

    const FirmwareList list = fetchFirmwareNames(server_->url(), 1);

    QCOMPARE(list.failure.detail, QString());
    QCOMPARE(list.names, QStringList{"fw1"});
}

void FirmwareClientTest::badImageReply_keepsOldImage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RecordingServer::Delivery>("delivery");
    QTest::addColumn<QString>("failure");  // the words that name it
    QTest::addColumn<FirmwareFailureKind>("kind");

    QTest::newRow("status 404") << 404 << QByteArray("no such firmware") << RecordingServer::Delivery::Whole
                                << "the server answered with status 404" << FirmwareFailureKind::Status;
    QTest::newRow("status 500") << 500 << QByteArray("server error") << RecordingServer::Delivery::Whole
                                << "the server answered with status 500" << FirmwareFailureKind::Status;
    // Status 200 with no bytes is a failure of its own kind; accepting it would replace the old
    // image with an empty file.
    QTest::newRow("empty body") << 200 << QByteArray() << RecordingServer::Delivery::Whole << "the image is empty"
                                << FirmwareFailureKind::EmptyImage;
    // The last two rows separate a connection that ends before its 4096 bytes have arrived from
    // one that stays open and goes quiet. The first is Interrupted, the second runs into the
    // one-second stall limit and is TimedOut.
    QTest::newRow("connection cut") << 200 << testImage(4096) << RecordingServer::Delivery::CutShort
                                    << "transfer closed with" << FirmwareFailureKind::Interrupted;
    QTest::newRow("stalls mid-body") << 200 << testImage(4096) << RecordingServer::Delivery::StallAfterStart
                                     << "Operation too slow" << FirmwareFailureKind::TimedOut;
}

void FirmwareClientTest::badImageReply_keepsOldImage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(RecordingServer::Delivery, delivery);
    QFETCH(QString, failure);
    QFETCH(FirmwareFailureKind, kind);
    server_->script(server_api::kImagePath, status, body, "application/octet-stream", delivery);

    const FirmwareFailure error =
        downloadImage({server_->url(), 1, "None", "fw1", imagePath(), kQuickStall, TrustedRoots()}).failure;

    QVERIFY2(error.detail.contains(failure), qPrintable(error.detail));
    QCOMPARE(error.kind, kind);
    // The numeric status is compared only for the kind that is about a status. The cast is needed
    // because QCOMPARE wants both sides to be of one type.
    if (kind == FirmwareFailureKind::Status)
        QCOMPARE(error.status, long(status));
    checkOnlyOldImageLeft();
}

void FirmwareClientTest::imageSize_limitedBySerialProtocol_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fits");

    // The casts matter, since a row's value must have exactly the type declared for its column.
    QTest::newRow("largest the protocol carries") << qint64(kImageSizeLimit) << true;
    QTest::newRow("16 MiB") << qint64(kImageLengthLimit) << false;
}

void FirmwareClientTest::imageSize_limitedBySerialProtocol()
{
    QFETCH(qint64, size);
    QFETCH(bool, fits);
    const QByteArray image = testImage(size);
    server_->script(server_api::kImagePath, 200, image, "application/octet-stream");

    const QString error =
        downloadImage({server_->url(), 1, "None", "fw1", imagePath(), {}, TrustedRoots()}).failure.detail;

    // One comparison serves both rows: the error has to be empty when the image fits and has to
    // say something when it does not.
    QCOMPARE(error.isEmpty(), fits);
    if (fits)
        QVERIFY(imageOnDisk() == image);
    else
        checkOnlyOldImageLeft();
}

// Between n pieces there are n - 1 pauses, hence the kTricklePieces - 1 in the assertion. Should
// the server's constants change so that the transfer no longer outlasts the stall limit, the build
// stops, where otherwise the test would go on passing without proving anything.
void FirmwareClientTest::slowButMovingImage_arrivesWhole()
{
    // The pieces take longer in all than the stall limit, but no pause reaches it.
    static_assert(RecordingServer::kTricklePause * (RecordingServer::kTricklePieces - 1) > kQuickStall.stall);
    const QByteArray image = testImage(5000);
    server_->script(server_api::kImagePath, 200, image, "application/octet-stream",
                    RecordingServer::Delivery::Trickle);

    QCOMPARE(downloadImage({server_->url(), 1, "None", "fw1", imagePath(), kQuickStall, TrustedRoots()}).failure.detail,
             QString());
    QCOMPARE(imageOnDisk(), image);
}

void FirmwareClientTest::unansweredServer_failsAndKeepsOldImage_data()
{
    QTest::addColumn<LoopbackSocket::Kind>("kind");
    QTest::addColumn<QString>("failure");  // the words that name it
    QTest::addColumn<FirmwareFailureKind>("failureKind");

    // With nothing listening the connection fails outright. In the other row the wait ends only
    // through the stall limit, so the same silence is reported as TimedOut and not as Unreachable.
    QTest::newRow("nothing listens") << LoopbackSocket::Kind::NotListening << "Failed to connect"
                                     << FirmwareFailureKind::Unreachable;
    QTest::newRow("accepts, never answers") << LoopbackSocket::Kind::NeverAccepting << "Operation too slow"
                                            << FirmwareFailureKind::TimedOut;
}

void FirmwareClientTest::unansweredServer_failsAndKeepsOldImage()
{
    QFETCH(LoopbackSocket::Kind, kind);
    QFETCH(QString, failure);
    QFETCH(FirmwareFailureKind, failureKind);
    // Lives until the end of the test, so the list request and the download both meet the same
    // kind of dead end. The scripted server from init is not used here.
    const LoopbackSocket socket(kind);

    const FirmwareFailure listError = fetchFirmwareNames(socket.url(), 1, kQuickStall).failure;
    QVERIFY2(listError.detail.contains(failure), qPrintable(listError.detail));
    QCOMPARE(listError.kind, failureKind);
    const FirmwareFailure downloadError =
        downloadImage({socket.url(), 1, "None", "fw1", imagePath(), kQuickStall, TrustedRoots()}).failure;
    QVERIFY2(downloadError.detail.contains(failure), qPrintable(downloadError.detail));
    QCOMPARE(downloadError.kind, failureKind);
    checkOnlyOldImageLeft();
}

void FirmwareClientTest::drippingServer_endsAtTheRequestDeadline()
{
    // Every pause stays below the stall limit; only the whole request's deadline can end it.
    constexpr RequestLimits kShortDeadline{kConnectLimit, kStallLimit, std::chrono::seconds(1)};
    static_assert(RecordingServer::kTricklePause * (RecordingServer::kTricklePieces - 1) > kShortDeadline.deadline);
    // Once complete, this is a valid list of six names. The check for no names below therefore
    // shows that a reply cut off by the deadline is dropped whole.
    server_->script(server_api::kListPath, 200, "[\"fw1\", \"fw2\", \"fw3\", \"fw4\", \"fw5\", \"fw6\"]",
                    "application/json", RecordingServer::Delivery::Trickle);
    QElapsedTimer clock;
    clock.start();

    const FirmwareList list = fetchFirmwareNames(server_->url(), 1, kShortDeadline);

    QVERIFY2(list.failure.detail.contains("timed out"), qPrintable(list.failure.detail));
    QCOMPARE(list.failure.kind, FirmwareFailureKind::TimedOut);
    QVERIFY(list.names.isEmpty());
    // Ten times the deadline, which leaves a slow machine plenty of room.
    QVERIFY(clock.elapsed() < 10'000);
}

// Supplies a main with a QCoreApplication, so no display is needed. The .moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FirmwareClientTest)
#include "firmware_client_test.moc"
