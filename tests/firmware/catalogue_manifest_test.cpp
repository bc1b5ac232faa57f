/*
 * Checks a catalogue manifest from its signature to the image it lists, along with the store of
 * accepted serials and the manifest writer. The main table runs checkManifest(),
 * acceptManifestSerial() and imageManifestProblem() in that order, each only if the step before
 * found no error, so a row's refusal comes from the first step that objects. The store tests call
 * acceptManifestSerial() several times on one file, where earlier calls decide what later ones
 * must refuse. The writer tests parse manifestJson()'s output back and compare it with the exact
 * text that is signed.
 */
#include "firmware/accepted_serials.h"
#include "firmware/catalogue_manifest.h"
#include "image/sha256.h"
#include "support/signed_manifest.h"
#include "support/vendor_keys.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

constexpr int kType = 1;
constexpr quint64 kSerial = 5;
// Serials are never negative, so -1 cannot be mistaken for one.
constexpr int kNothingSeen = -1;
const QByteArray kKeyId = "0123456789abcdef";
// The clock is passed to checkManifest() as an argument, so the expiry rows give the same result
// on whatever day the tests run.
const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
// The two images differ in both size and contents, so taking one's entry for the other's cannot go
// unnoticed.
const ManifestImage kOlder{QStringLiteral("ccs_gbt_v2.1"), QByteArray(700, 'a')};
const ManifestImage kNewer{QStringLiteral("ccs_gbt_v2.2"), QByteArray(900, 'b')};

QByteArray goodManifest()
{
    return manifestText(kType, kSerial, {kOlder, kNewer});
}

// Applies one edit to the good manifest and returns it as text. ordered_json keeps the members in
// their written order, where plain json would sort them by key. The text comes back unsigned; the
// row helper signs it after the edit, so that the edit and not the signature is what gets refused.
QByteArray edited(const std::function<void(nlohmann::ordered_json &)> &edit)
{
    auto json = nlohmann::ordered_json::parse(goodManifest().toStdString());
    edit(json);
    return QByteArray::fromStdString(json.dump(2));
}

// Size and hash are worked out from the image bytes, so an entry always fits its image. The
// history is not filled in; a test that needs one sets it afterwards.
Manifest manifestOf(int type, quint64 serial, const QDateTime &expires, const QList<ManifestImage> &images,
                    const QString &current)
{
    Manifest manifest;
    manifest.type = type;
    manifest.serial = serial;
    manifest.expires = expires;
    manifest.current = current;
    for (const ManifestImage &image : images)
        manifest.firmware << ManifestFirmware{image.name, image.bytes.size(), sha256Hex(image.bytes)};
    return manifest;
}

}  // namespace

// QTest columns hold their values through Qt's meta-type system, so both types must be declared to
// it, at global scope and before addColumn() or QFETCH names them.
Q_DECLARE_METATYPE(Manifest)
Q_DECLARE_METATYPE(FirmwareFailureKind)

class CatalogueManifestTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void manifest_checkedBeforeAnyImageIsTaken_data();
    void manifest_checkedBeforeAnyImageIsTaken();
    void serialStore_survivesRestart_unreadableReportedNeverReset();
    void serialStore_fifoRefusedAtOnce_data();
    void serialStore_fifoRefusedAtOnce();
    void serialStore_twoWritersKeepEachOthersUpdate();
    void writtenManifest_parsesBackToTheSame_data();
    void writtenManifest_parsesBackToTheSame();
    void writtenManifest_isTheFormThatIsSigned();

private:
    VendorKeys keys_;
};

void CatalogueManifestTest::initTestCase()
{
    // A failure here keeps the test functions from running, so none of them signs with keys that
    // are not ready.
    QVERIFY2(keys_.failure().isEmpty(), qPrintable(keys_.failure()));
}

void CatalogueManifestTest::manifest_checkedBeforeAnyImageIsTaken_data()
{
    using Kind = FirmwareFailureKind;
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("requestedType");
    QTest::addColumn<int>("seenSerial");  // kNothingSeen: none accepted before
    QTest::addColumn<bool>("seenSameBytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("refusal");  // part of the error; empty: accepted
    // What the manifest's checks and the serial store say; an image unlike the manifest is the download's to name.
    QTest::addColumn<FirmwareFailureKind>("kind");

    const QByteArray good = goodManifest();
    // Signs the unedited text whatever manifest the row carries, which is what lets a row pair a
    // changed manifest with an old signature.
    const auto signedGood = [&] { return keys_.vendor.sign(good, "manifest.json"); };
    // For rows in which only the manifest varies: it is signed as given with the vendor key, the
    // type asked for is the right one, no serial was seen before and the image is the listed one.
    // A refusal can then only come from the manifest's contents.
    const auto row = [&](const char *name, const QByteArray &manifest, const QString &refusal,
                         FirmwareFailureKind kind) {
        QTest::newRow(name) << manifest << keys_.vendor.sign(manifest, "manifest.json") << kType << kNothingSeen << false
                            << kNewer.name << kNewer.bytes << refusal << kind;
    };

    row("accepted", good, {}, Kind::None);
    QTest::newRow("signed by another key") << good << keys_.stranger.sign(good, "manifest.json") << kType << kNothingSeen
                                           << false << kNewer.name << kNewer.bytes << "another key"
                                           << Kind::SignatureRefused;
    // Key and bytes are both right here; only the name inside the signature is wrong. A signature
    // made for an image must not pass as one for the manifest.
    QTest::newRow("signature made for an image") << good << keys_.vendor.sign(good, "ccs_gbt_v2.2.bin") << kType
                                                 << kNothingSeen << false << kNewer.name << kNewer.bytes
                                                 << "for ccs_gbt_v2.2.bin, not manifest.json" << Kind::SignatureRefused;
    // replace() works on a copy, so good stays intact for the rows below. The search text must
    // match the manifest's spacing exactly: if it did not, nothing would change and the row would
    // fail by being accepted.
    QTest::newRow("changed after signing")
        << QByteArray(good).replace("\"serial\": 5", "\"serial\": 9") << signedGood() << kType << kNothingSeen << false
        << kNewer.name << kNewer.bytes << "does not match the manifest" << Kind::SignatureRefused;
    QTest::newRow("another type's manifest") << good << signedGood() << 2 << kNothingSeen << false << kNewer.name
                                             << kNewer.bytes << "for adapter type 1, not type 2"
                                             << Kind::CatalogueOtherType;
    row("expired", manifestText(kType, kSerial, {kOlder, kNewer}, {}, "2026-12-01T00:00:00Z"),
        "expired at 2026-12-01T00:00:00Z, and this computer's clock reads 2026-12-15T12:00:00Z",
        Kind::CatalogueExpired);
    // The forms are an offset in place of Z, impossible hours, hour 24, a trailing newline, 30
    // February and a one-digit month. All lie in 2099, so a lenient reader would accept them
    // instead of refusing them as expired. "+00:00" means UTC as well, yet only the form with Z is
    // allowed.
    for (const char *expiry : {"2099-01-01T00:00:00+00:00", "2099-01-01T99:99:99Z", "2099-01-01T24:00:00Z",
                               "2099-01-01T00:00:00Z\n", "2099-02-30T00:00:00Z", "2099-1-01T00:00:00Z"}) {
        // The newline is spelled out as \n so that the row's name stays on one line in the test
        // output.
        const QByteArray name = "malformed expiry " + QByteArray(expiry).replace('\n', "\\n");
        row(name.constData(), manifestText(kType, kSerial, {kOlder, kNewer}, {}, QString::fromLatin1(expiry)),
            "is not a UTC time", Kind::CatalogueMalformed);
    }
    QTest::newRow("rollback") << good << signedGood() << kType << 6 << false << kNewer.name << kNewer.bytes
                              << "serial 5, but serial 6 was accepted before" << Kind::CatalogueRolledBack;
    // A serial stands for one set of bytes. The store holds 5 with the hash of other contents, so
    // a second manifest numbered 5 counts as a rollback although the number did not go down.
    QTest::newRow("equal serial, other bytes") << good << signedGood() << kType << 5 << false << kNewer.name
                                               << kNewer.bytes << "as one accepted before, but other contents"
                                               << Kind::CatalogueRolledBack;
    // Fetching the same manifest again must work, so an equal serial with an equal hash is
    // accepted.
    QTest::newRow("equal serial, same bytes") << good << signedGood() << kType << 5 << true << kNewer.name
                                              << kNewer.bytes << QString() << Kind::None;
    QTest::newRow("higher serial") << good << signedGood() << kType << 4 << false << kNewer.name << kNewer.bytes
                                   << QString() << Kind::None;
    row("missing member", edited([](auto &json) { json.erase("expires"); }), "has no \"expires\"",
        Kind::CatalogueMalformed);
    row("ill-typed member", edited([](auto &json) { json["serial"] = "5"; }),
        "\"serial\" is not a non-negative integer", Kind::CatalogueMalformed);
    row("negative serial", edited([](auto &json) { json["serial"] = -1; }), "\"serial\" is not a non-negative",
        Kind::CatalogueMalformed);
    // Entries are counted from 1 in the error text, so index 0 is reported as entry 1.
    row("entry without sha256", edited([](auto &json) { json["firmware"][0].erase("sha256"); }),
        "firmware entry 1 has no \"sha256\"", Kind::CatalogueMalformed);
    row("upper-case hash", edited([](auto &json) {
            json["firmware"][1]["sha256"] = QByteArray(sha256Hex(kNewer.bytes)).toUpper().toStdString();
        }),
        "not 64 lower-case hex digits", Kind::CatalogueMalformed);
    // New members can be added to signed manifests without this reader refusing them, both at the
    // top level and inside an entry.
    row("unknown members ignored", edited([](auto &json) {
            json["signed_by"] = "release team";
            json["firmware"][1]["notes"] = {1, 2};
        }),
        {}, Kind::None);
    row("history not an array", edited([](auto &json) { json["history"] = "none"; }), "\"history\" is not an array",
        Kind::CatalogueMalformed);
    // The firmware list is copied to make a valid history first, so entry 1 passes and the missing
    // hash is found in entry 2.
    row("history entry without sha256", edited([](auto &json) {
            json["history"] = json["firmware"];
            json["history"][1].erase("sha256");
        }),
        "history entry 2 has no \"sha256\"", Kind::CatalogueMalformed);
    row("current not listed", edited([](auto &json) { json["current"] = "ccs_gbt_v3"; }), "is not among its firmware",
        Kind::CatalogueMalformed);
    row("name listed twice", edited([](auto &json) { json["firmware"][0]["name"] = "ccs_gbt_v2.2"; }), "twice",
        Kind::CatalogueMalformed);
    // In the last three rows the manifest and its serial are accepted and only
    // imageManifestProblem() objects. It returns a text and no kind, so the kind stays None beside
    // a refusal.
    QTest::newRow("name not listed") << good << signedGood() << kType << kNothingSeen << false << "ccs_gbt_v9"
                                     << kNewer.bytes << "does not list ccs_gbt_v9" << Kind::None;
    // One byte is added to the 900 of the listed image, which makes 901.
    QTest::newRow("size differs") << good << signedGood() << kType << kNothingSeen << false << kNewer.name
                                  << kNewer.bytes + 'b' << "the image is 901 bytes, but" << Kind::None;
    // Same 900 bytes in length with only the first one changed, so the size check passes and the
    // hash has to tell them apart.
    QByteArray sameSize = kNewer.bytes;
    sameSize[0] = 'c';
    QTest::newRow("hash differs") << good << signedGood() << kType << kNothingSeen << false << kNewer.name << sameSize
                                  << "SHA-256 differs" << Kind::None;
}

void CatalogueManifestTest::manifest_checkedBeforeAnyImageIsTaken()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QByteArray, signature);
    QFETCH(int, requestedType);
    QFETCH(int, seenSerial);
    QFETCH(bool, seenSameBytes);
    QFETCH(QString, name);
    QFETCH(QByteArray, image);
    QFETCH(QString, refusal);
    QFETCH(FirmwareFailureKind, kind);
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("accepted.json"));
    // The folder is new for each row, so the store is empty unless this call puts an earlier
    // serial in it. seenSameBytes decides whether that serial is stored with this manifest's hash
    // or with another one.
    if (seenSerial != kNothingSeen)
        QCOMPARE(acceptManifestSerial(store, kKeyId, requestedType, quint64(seenSerial),
                                      seenSameBytes ? sha256Hex(manifest) : sha256Hex("another manifest")).detail,
                 QString());

    const ParsedManifest checked = checkManifest(manifest, signature, builtInRoot(singleKeyRoots(keys_.vendor.publicKey())), SignerExpiry::Refuses,
                                                 requestedType, kNow);
    QString error = checked.error;
    FirmwareFailureKind found = checked.refusal;
    // A serial may reach the store only after the manifest has passed its checks. Otherwise a
    // refused manifest with a high serial would be remembered, and the good ones with lower
    // serials would look like rollbacks.
    if (error.isEmpty()) {
        const FirmwareFailure serial =
            acceptManifestSerial(store, kKeyId, requestedType, checked.manifest.serial, sha256Hex(manifest));
        error = serial.detail;
        found = serial.kind;
    }
    if (error.isEmpty())
        error = imageManifestProblem(checked.manifest, name, image);
    QCOMPARE(found, kind);

    if (refusal.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(checked.manifest.names(), QStringList({kOlder.name, kNewer.name}));
        QCOMPARE(checked.manifest.current, kNewer.name);
    } else {
        QVERIFY2(error.contains(refusal), qPrintable(error));
    }
}

void CatalogueManifestTest::serialStore_survivesRestart_unreadableReportedNeverReset()
{
    QTemporaryDir folder;
    // The folder is made on first use, as the program's data folder may not exist yet.
    const QString store = folder.filePath(QStringLiteral("data/accepted.json"));
    QCOMPARE(acceptManifestSerial(store, kKeyId, 1, 7, sha256Hex("seven")).detail, QString());
    // Serials are kept apart by type: 1 is accepted for type 2 although type 1 already stands at
    // 7.
    QCOMPARE(acceptManifestSerial(store, kKeyId, 2, 1, sha256Hex("one")).detail, QString());

    // Nothing is kept in memory: each call reads the file, as a restarted program does.
    const FirmwareFailure rollback = acceptManifestSerial(store, kKeyId, 1, 6, sha256Hex("six"));
    QCOMPARE(rollback.kind, FirmwareFailureKind::CatalogueRolledBack);
    QVERIFY(rollback.detail.contains("rollback"));
    // The refused rollback must not have disturbed the other entries, so type 2 still accepts its
    // serial 1 with the same hash.
    QCOMPARE(acceptManifestSerial(store, kKeyId, 2, 1, sha256Hex("one")).detail, QString());
    // Serials are kept apart by key as well, so 6 is accepted for type 1 under another key.
    QCOMPARE(acceptManifestSerial(store, "fedcba9876543210", 1, 6, sha256Hex("another key's six")).detail, QString());
    // The highest serial counts, not the first one ever accepted.
    QCOMPARE(acceptManifestSerial(store, kKeyId, 3, 5, sha256Hex("five")).detail, QString());
    QCOMPARE(acceptManifestSerial(store, kKeyId, 3, 6, sha256Hex("six")).detail, QString());
    QVERIFY(acceptManifestSerial(store, kKeyId, 3, 5, sha256Hex("five")).detail
                .contains("serial 6 was accepted before"));

    QFile file(store);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // JSON that breaks off in the middle, like a store cut short. The next call offers 8, which is
    // above 7 and would also be accepted by an empty store, so a refusal can only come from the
    // damage.
    file.write("{\"0123456789abcdef\": {\"1\": {\"serial\": 7,");
    file.close();
    const FirmwareFailure unreadable = acceptManifestSerial(store, kKeyId, 1, 8, sha256Hex("eight"));
    QCOMPARE(unreadable.kind, FirmwareFailureKind::AcceptedStoreUnusable);
    QVERIFY2(unreadable.detail.contains(store) && unreadable.detail.contains("cannot be read"),
             qPrintable(unreadable.detail));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The damaged text must still be there byte for byte: a store started afresh would have
    // forgotten serial 7 and would let older manifests in again.
    QCOMPARE(file.readAll(), QByteArray("{\"0123456789abcdef\": {\"1\": {\"serial\": 7,"));
}

void CatalogueManifestTest::serialStore_fifoRefusedAtOnce_data()
{
    QTest::addColumn<QString>("fifoSuffix");  // appended to the store's name
    QTest::newRow("the store") << "";
    QTest::newRow("its lock file") << ".lock";
}

void CatalogueManifestTest::serialStore_fifoRefusedAtOnce()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, fifoSuffix);
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("accepted.json"));
    const QString fifo = store + fifoSuffix;
    // mkfifo() returns 0 on success and takes the path in the file system's own encoding, hence
    // encodeName().
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Opening the FIFO would block this call for good, as no writer ever comes.
    const FirmwareFailure failure = acceptManifestSerial(store, kKeyId, 1, 1, sha256Hex("one"));

    QCOMPARE(failure.kind, FirmwareFailureKind::AcceptedStoreUnusable);
    // The error must name the file that is in the way, which in the second row is the lock file
    // and not the store.
    QVERIFY2(failure.detail.contains(fifo) && failure.detail.contains("not a regular file"),
             qPrintable(failure.detail));
    QVERIFY(QFileInfo::exists(fifo) && !QFileInfo(fifo).isFile());  // left as it is
#else
    QSKIP("FIFOs are POSIX");
#endif
}

void CatalogueManifestTest::serialStore_twoWritersKeepEachOthersUpdate()
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("accepted.json"));
    QCOMPARE(acceptManifestSerial(store, kKeyId, 1, 1, sha256Hex("one")).detail, QString());
    // The lock another program holds while it reads and rewrites the store.
    QLockFile otherProgram(store + ".lock");
    // tryLock(0) does not wait; the lock must be held before the writer starts, or the writer
    // could finish its update first.
    QVERIFY(otherProgram.tryLock(0));

    // Any text but an empty one will do: if the thread never stored its result, the comparison
    // below fails.
    QString error = QStringLiteral("not run");
    std::thread writer([&] { error = acceptManifestSerial(store, kKeyId, 1, 2, sha256Hex("two")).detail; });
    // Without the lock the writer has read the store by now and would write back its older copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QFile file(store);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // This is the other program's update: type 1 stays at serial 1 and type 2 is added at serial
    // 4.
    file.write(QByteArray("{\"") + kKeyId + "\": {\"1\": {\"serial\": 1, \"sha256\": \"" + sha256Hex("one")
               + "\"}, \"2\": {\"serial\": 4, \"sha256\": \"" + sha256Hex("four") + "\"}}}\n");
    // close() flushes the text to the file. It has to come before unlock(), since the waiting
    // writer reads the store once it gets the lock.
    file.close();
    otherProgram.unlock();
    // error belongs to the writer thread until join() returns, so it may be read only after this.
    writer.join();

    QCOMPARE(error, QString());
    // Both updates must have survived. Serial 3 for type 2 is refused because of the other
    // program's 4, which would be gone had the writer saved an older copy; serial 1 for type 1 is
    // refused because of the writer's own 2.
    QVERIFY(acceptManifestSerial(store, kKeyId, 2, 3, sha256Hex("three")).detail
                .contains("serial 4 was accepted before"));
    QVERIFY(acceptManifestSerial(store, kKeyId, 1, 1, sha256Hex("one")).detail
                .contains("serial 2 was accepted before"));
}

QTEST_GUILESS_MAIN(CatalogueManifestTest)
void CatalogueManifestTest::writtenManifest_parsesBackToTheSame_data()
{
    QTest::addColumn<Manifest>("manifest");

    const QDateTime expiry(QDate(2027, 3, 15), QTime(0, 0), Qt::UTC);
    // kNewer is listed before kOlder and the older one is current, so neither sorting the names
    // nor taking the last entry as current would pass.
    QTest::newRow("two firmware, the box's order not the names'")
        << manifestOf(kType, kSerial, expiry, {kNewer, kOlder}, kOlder.name);
    // A moment that local summer time skips is still a UTC moment.
    QTest::newRow("names beyond ASCII, last serial, expiry in a summer-time gap")
        << manifestOf(6, std::numeric_limits<quint64>::max(), QDateTime(QDate(2027, 3, 28), QTime(2, 30), Qt::UTC),
                      {{QStringLiteral("отладка v1"), "x"}, {QStringLiteral("beta \"q\"\\"), QByteArray(3, '\0')}},
                      QStringLiteral("отладка v1"));
    // kOlder appears in the history alone and kNewer in both lists, so a reader that mixed up the
    // two lists would be caught.
    Manifest withHistory = manifestOf(kType, kSerial, expiry, {kNewer}, kNewer.name);
    withHistory.history = manifestOf(kType, kSerial, expiry, {kOlder, kNewer}, kNewer.name).firmware;
    QTest::newRow("a withdrawn firmware in the history") << withHistory;
}

void CatalogueManifestTest::writtenManifest_parsesBackToTheSame()
{
    QFETCH(Manifest, manifest);

    const ParsedManifest parsed = parseManifest(manifestJson(manifest));

    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.manifest.type, manifest.type);
    QCOMPARE(parsed.manifest.serial, manifest.serial);
    // Clocks in central Europe jump from 02:00 to 03:00 on 28 March 2027, so an expiry of 02:30
    // handled as local time there would come back changed.
    QCOMPARE(parsed.manifest.expires, manifest.expires);
    QCOMPARE(parsed.manifest.current, manifest.current);
    // Pointers to members let one loop compare both lists. The sizes are compared first, which
    // keeps read[index] in range.
    for (const auto list : {&Manifest::firmware, &Manifest::history}) {
        const QList<ManifestFirmware> &written = manifest.*list;
        const QList<ManifestFirmware> &read = parsed.manifest.*list;
        QCOMPARE(read.size(), written.size());
        for (int index = 0; index < written.size(); ++index) {
            QCOMPARE(read[index].name, written[index].name);
            QCOMPARE(read[index].size, written[index].size);
            QCOMPARE(read[index].sha256, written[index].sha256);
        }
    }
}

// Catalogues already published were signed byte for byte; the writer must keep making that form.
void CatalogueManifestTest::writtenManifest_isTheFormThatIsSigned()
{
    const QDateTime expiry = QDateTime::fromString(kFarExpiry, Qt::ISODate);
    // Parsing back cannot notice a change in spacing or member order, as the values stay the same.
    // Comparing the bytes does, and a signature covers the bytes.
    QCOMPARE(manifestJson(manifestOf(kType, kSerial, expiry, {kOlder, kNewer}, kNewer.name)), goodManifest());
}

#include "catalogue_manifest_test.moc"
