/*
 * Downloads a firmware image from a local test server that publishes a chain of signed roots, and
 * checks which keys the client accepts as that chain changes. A list of ServedRoot values is
 * turned by serveChain into root files with their signatures, and publish puts up the catalogue
 * those roots are to vouch for. Every test starts with an empty data folder, so what one download
 * trusts carries over only to later steps of the same row. The table test downloads under one
 * chain, changes the chain, downloads again, and then judges a copy of the first image by the
 * roots trusted by then.
 */
#include "firmware/firmware_client.h"
#include "firmware/root_chain.h"
#include "image/image_signature.h"
#include "image/signed_root.h"
#include "image/utc_time.h"
#include "support/served_catalogue.h"
#include "support/signed_manifest.h"
#include "support/test_image.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

namespace {

// The keys of the table: the build's three root keys, three that replace them, and two signing keys.
enum Key { R1, R2, R3, N1, N2, N3, S1, S2, kKeys };

// One root as the server serves it at ?version=`servedAt`.
struct ServedRoot {
    int version = 1;
    QList<Key> rootKeys{R1, R2, R3};
    int threshold = 2;
    QList<Key> signingKeys{S1};
    QList<Key> expiredSigningKeys;  // named, with an expiry that has passed
    // Two of the three root keys, which just meets the threshold of 2.
    QList<Key> signers{R1, R2};
    bool expired = false;
    // Moves only the path the file is put at. The JSON and the file name handed to sign() keep
    // `version`, so version 3 with servedAt 2 lies at version 2's path and still says 3.
    int servedAt = 0;  // 0: at its own version
};

using Chain = QList<ServedRoot>;

// The same name and bytes are published under every serial, so the stored image differs between
// rows by its signature alone.
const QString kFirmware = QStringLiteral("fw 1");
const QByteArray kImage = testImage(2100);
// The expected refusals spell this date out as 2020-01-01T00:00:00Z, so the two have to change
// together.
const QDateTime kPast = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kFuture = QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);

}  // namespace

// The Chain columns of the table travel through QVariant. Declaring the element type is enough, as
// Qt registers a QList of a declared type by itself.
Q_DECLARE_METATYPE(ServedRoot)
Q_DECLARE_METATYPE(FirmwareFailureKind)

// A keyed build of three root keys and a threshold of two against a server whose chain of roots changes: the
// client walks what it first finds and takes that catalogue, then walks the chain the server has later and
// fetches a new catalogue with it.
class SignedRootsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all tests, so the keys are shared by every row, while init() and cleanup()
    // run around each row.
    void initTestCase();
    void init();
    void cleanup();
    void chainWalkedForward_data();
    void chainWalkedForward();
    void singleKeyBuild_handsSigningToItsFirstRoot();
    void keptRootsRemoved_refusedRatherThanTrustingAnOlderRoot();

private:
    // The same three keys and threshold that a default ServedRoot names, so a version 1 signed by
    // R1 and R2 satisfies the build's keys as well as its own.
    TrustedRoots buildTrust() const { return {{keys_[R1].publicKey(), keys_[R2].publicKey(), keys_[R3].publicKey()}, 2}; }
    // Replaces the served roots as a whole; an empty chain leaves none on the server.
    void serveChain(const Chain &chain);
    // Type 1's catalogue of one image, the manifest (serial `serial`) and the image signed by the keys given.
    void publish(quint64 serial, Key manifestSigner, Key imageSigner);
    // Every download of a test writes to this one path, which is why the table test copies the
    // image aside before its second download.
    QString imagePath() const { return folder_->filePath(QStringLiteral("upfile.bin")); }
    // Keeps only the failure of the result. Its detail is empty on success, which is what the
    // comparisons with QString() rely on.
    FirmwareFailure downloaded(const TrustedRoots &trust) const
    {
        return downloadImage({catalogue_->url(), 1, QString(), kFirmware, imagePath(), {}, trust}).failure;
    }
    QString download(const TrustedRoots &trust) const { return downloaded(trust).detail; }

    // Indexed by Key. kKeys comes last in that enum and so gives the size; a new key belongs
    // before it.
    std::array<MinisignKeys, kKeys> keys_;
    std::unique_ptr<QTemporaryDir> dataHome_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<ServedCatalogue> catalogue_;
};

// Qt Test runs no test function when this fails, so a key that could not be made is reported with
// its own error and not as a puzzling refusal in some row.
void SignedRootsTest::initTestCase()
{
    for (const MinisignKeys &keys : keys_)
        QVERIFY2(!keys.publicKey().isEmpty(), qPrintable(keys.error()));
}

void SignedRootsTest::init()
{
    // Each row starts from the build's keys alone, nothing walked or accepted yet.
    dataHome_ = std::make_unique<QTemporaryDir>();
    // The client keeps its trusted roots below this folder, so a new folder makes it forget them.
    // It has to be set before the first client call of a row.
    qputenv("XDG_DATA_HOME", dataHome_->path().toLocal8Bit());
    folder_ = std::make_unique<QTemporaryDir>();
    catalogue_ = std::make_unique<ServedCatalogue>();
}

void SignedRootsTest::cleanup()
{
    // The variable set in init() goes on naming the removed folder until the next init() replaces
    // it.
    catalogue_.reset();
    folder_.reset();
    dataHome_.reset();
}

void SignedRootsTest::serveChain(const Chain &chain)
{
    // Roots of an earlier chain must not linger: in the row that serves a shorter chain later,
    // version 2 would still be found and nothing would have been rolled back.
    QDir(catalogue_->root() + QStringLiteral("/root")).removeRecursively();
    for (const ServedRoot &served : chain) {
        Root root;
        root.version = served.version;
        root.expires = served.expired ? kPast : kFuture;
        root.rootKeys.threshold = served.threshold;
        for (const Key key : served.rootKeys)
            root.rootKeys.keys << keys_[key].publicKey();
        // Keys without an expiry get an empty date and come first; the expired ones follow with
        // kPast. Both kinds end up in the one list of signing keys.
        for (const Key key : served.signingKeys)
            root.signingKeys << SigningKey{keys_[key].publicKey(), {}};
        for (const Key key : served.expiredSigningKeys)
            root.signingKeys << SigningKey{keys_[key].publicKey(), kPast};
        // The signatures cover these exact bytes, so the same array is signed and served.
        const QByteArray json = rootJson(root);
        // All signatures of a root go into one file, one after another: signers R1 and R3 give a
        // .minisig with two signatures.
        QByteArray signatures;
        for (const Key signer : served.signers)
            signatures += keys_[signer].sign(json, rootFileName(served.version));
        const QString path = QStringLiteral("root/") + rootFileName(served.servedAt ? served.servedAt : served.version);
        catalogue_->putFile(path, json);
        catalogue_->putFile(path + ".minisig", signatures);
    }
}

// Manifest and image have separate signers so that a row can spoil one and leave the other good.
// Callers raise the serial with each catalogue they publish in a test.
void SignedRootsTest::publish(quint64 serial, Key manifestSigner, Key imageSigner)
{
    const QByteArray manifest = manifestText(1, serial, {{kFirmware, kImage}});
    catalogue_->putFile("1/" + kFirmware + ".bin", kImage);
    catalogue_->putFile("1/" + kFirmware + ".bin.minisig", keys_[imageSigner].sign(kImage, kFirmware + ".bin"));
    catalogue_->putFile(QStringLiteral("1/manifest.json"), manifest);
    catalogue_->putFile(QStringLiteral("1/manifest.json.minisig"), keys_[manifestSigner].sign(manifest, "manifest.json"));
}

void SignedRootsTest::chainWalkedForward_data()
{
    // Walked first, its catalogue signed by the last root's first signing key; empty: nothing walked.
    QTest::addColumn<Chain>("before");
    QTest::addColumn<Chain>("after");   // the server's chain later
    // This column and the next hold Key values as int; the test casts them back.
    QTest::addColumn<int>("manifestSigner");
    QTest::addColumn<int>("imageSigner");
    QTest::addColumn<QString>("refusal");        // part of the later download's error; empty: it succeeds
    QTest::addColumn<int>("trustedVersion");     // the root trusted afterwards
    QTest::addColumn<QString>("storedRefusal");  // the image stored before, about to be sent; empty: it may go
    // None where `refusal` is empty; otherwise it tells a refused root from a refused signature or
    // an expired root.
    QTest::addColumn<FirmwareFailureKind>("refusalKind");

    // All defaults: version 1, signed by R1 and R2, naming S1 as the only signing key.
    const ServedRoot first;
    // `rotated` hands signing to S2 but still names S1 with a past expiry, while `revoked` drops
    // S1 altogether. The first four rows turn on that difference.
    ServedRoot rotated{2, {R1, R2, R3}, 2, {S2}, {S1}, {R1, R3}};
    ServedRoot revoked{2, {R1, R2, R3}, 2, {S2}, {}, {R2, R3}};
    // The refusal for a key the trusted root does not name at all, as against one it names with a
    // past expiry.
    const QString unnamed = QStringLiteral("another key than the signing keys root version 2 names");

    // A manifest is held to its signing key's expiry, so S1 is refused. The stored image, signed
    // by S1 too, may still go.
    QTest::newRow("signing key rotated: the old key's new manifest refused")
        << Chain{first} << Chain{first, rotated} << int(S1) << int(S1) << "expired at 2020-01-01T00:00:00Z" << 2
        << QString()
        << FirmwareFailureKind::SignatureRefused;
    // The manifest comes from S2 and only the image from S1: an expired key that is still named
    // counts for an image.
    QTest::newRow("signing key rotated: its published image stays good while named")
        << Chain{first} << Chain{first, rotated} << int(S2) << int(S1) << QString() << 2 << QString()
        << FirmwareFailureKind::None;
    QTest::newRow("signing key revoked after a leak: its manifest refused")
        << Chain{first} << Chain{first, revoked} << int(S1) << int(S1) << unnamed << 2 << unnamed
        << FirmwareFailureKind::SignatureRefused;
    // The manifest passes here, so the refusal has to come from the image's own signature.
    QTest::newRow("signing key revoked after a leak: its image refused under a good manifest")
        << Chain{first} << Chain{first, revoked} << int(S2) << int(S1) << unnamed << 2 << unnamed
        << FirmwareFailureKind::SignatureRefused;

    // One signature where version 1 asks for two. The walk stops there and version 1 stays
    // trusted, so the stored image signed by S1 remains good.
    ServedRoot oneSigner = rotated;
    oneSigner.signers = {R3};
    QTest::newRow("root signed by one root key only")
        << Chain{first} << Chain{first, oneSigner} << int(S2) << int(S2)
        << "signed by 1 of the 3 root keys of version 1, and needs 2" << 1 << QString()
        << FirmwareFailureKind::RootRefused;
    // Three signatures that would satisfy the new root's own keys count as 0 towards version 1,
    // whose keys have to approve the change.
    ServedRoot newKeysOnly{2, {N1, N2, N3}, 2, {S2}, {}, {N1, N2, N3}};
    QTest::newRow("root signed by new keys only")
        << Chain{first} << Chain{first, newKeysOnly} << int(S2) << int(S2)
        << "signed by 0 of the 3 root keys of version 1, and needs 2" << 1 << QString()
        << FirmwareFailureKind::RootRefused;
    // Replacing the keys takes both thresholds: R1 and R2 meet version 1's, N2 and N3 meet version
    // 2's own. Version 3 is then judged by version 2's keys, so N1 and N3 suffice. It names S2
    // alone, so the stored image signed by S1 is refused.
    ServedRoot replaced = newKeysOnly;
    replaced.signers = {R1, R2, N2, N3};
    ServedRoot underNewKeys{3, {N1, N2, N3}, 2, {S2}, {}, {N1, N3}};
    QTest::newRow("root keys replaced, then the new ones sign alone")
        << Chain{first} << Chain{first, replaced, underNewKeys} << int(S2) << int(S2) << QString() << 3
        << "another key than the signing keys root version 3 names"
        << FirmwareFailureKind::None;
    // R1 and R2 meet version 1's threshold, but N1 is just one of the two signatures this root
    // asks of its own keys.
    ServedRoot newButUnsigned = newKeysOnly;
    newButUnsigned.signers = {R1, R2, N1};
    QTest::newRow("root keys replaced without the threshold of its own")
        << Chain{first} << Chain{first, newButUnsigned} << int(S2) << int(S2)
        << "signed by 1 of its own 3 root keys, and needs 2" << 1 << QString()
        << FirmwareFailureKind::RootRefused;

    // Signed well enough by R1 and R3, so only the version inside shows that the file at version
    // 2's path is not the next root.
    ServedRoot skipping = rotated;
    skipping.version = 3;
    skipping.servedAt = 2;
    QTest::newRow("a version skipped")
        << Chain{first} << Chain{first, skipping} << int(S2) << int(S2) << "version 3 where version 2 was asked for"
        << 1 << QString()
        << FirmwareFailureKind::RootRefused;
    // The same check from below: a file that would replace version 1 is refused, as each step of
    // the walk must go up by exactly one.
    ServedRoot repeated = rotated;
    repeated.version = 1;
    repeated.servedAt = 2;
    QTest::newRow("a version repeated with other bytes")
        << Chain{first} << Chain{first, repeated} << int(S2) << int(S2) << "version 1 where version 2 was asked for"
        << 1 << QString()
        << FirmwareFailureKind::RootRefused;
    // Version 2 was kept by the first download, so taking it off the server does not bring S1
    // back. The stored image was signed by S2, the first signing key of `revoked`, and stays good.
    QTest::newRow("an older chain served after a newer one")
        << Chain{first, revoked} << Chain{first} << int(S1) << int(S1) << unnamed << 2 << QString()
        << FirmwareFailureKind::SignatureRefused;

    // The expired root is still accepted as version 2, but with no newer one behind it the
    // download fails. The stored image is not held to the root's expiry.
    ServedRoot expiredLast = rotated;
    expiredLast.expired = true;
    QTest::newRow("an expired last root")
        << Chain{first} << Chain{first, expiredLast} << int(S2) << int(S2)
        << "version 2, expired at 2020-01-01T00:00:00Z" << 2 << QString()
        << FirmwareFailureKind::RootExpired;
    // Expiry matters for the last root of the walk only: version 2 has expired and still leads on
    // to version 3.
    ServedRoot afterExpired = rotated;
    afterExpired.version = 3;
    QTest::newRow("an expired root passed on the way")
        << Chain{first} << Chain{first, expiredLast, afterExpired} << int(S2) << int(S1) << QString() << 3
        << QString()
        << FirmwareFailureKind::None;

    // Versions 1 to 4 name S1 and version 5 names S2, so a catalogue signed by S2 passes only if a
    // single download walks all the way to version 5.
    Chain five;
    for (int version = 1; version <= 5; ++version)
        five << ServedRoot{version, {R1, R2, R3}, 2, {version < 5 ? S1 : S2}, {}, {R2, R3}};
    QTest::newRow("from the build's keys over five versions")
        << Chain() << five << int(S2) << int(S2) << QString() << 5 << QString()
        << FirmwareFailureKind::None;
    // With no root served the trusted version stays 0, and a root key of this build is no signing
    // key. A build with a single key behaves differently, as the next test shows.
    QTest::newRow("the build's keys alone sign nothing")
        << Chain() << Chain() << int(R1) << int(R1) << "another key than the trusted one" << 0 << QString()
        << FirmwareFailureKind::SignatureRefused;
}

// Plays one row: an optional first download under `before`, a second one under `after`, then the
// trusted version and the stored image. The order matters, since each step relies on the roots
// kept by the one before.
void SignedRootsTest::chainWalkedForward()
{
    QFETCH(Chain, before);
    QFETCH(Chain, after);
    QFETCH(int, manifestSigner);
    QFETCH(int, imageSigner);
    QFETCH(QString, refusal);
    QFETCH(int, trustedVersion);
    QFETCH(QString, storedRefusal);
    QFETCH(FirmwareFailureKind, refusalKind);
    const TrustedRoots trust = buildTrust();
    if (!before.isEmpty()) {
        serveChain(before);
        const Key signer = before.last().signingKeys.first();
        publish(1, signer, signer);
        QCOMPARE(download(trust), QString());
    }
    // The later download may replace imagePath(), so image and signature are set aside under
    // another name. With an empty `before` there is nothing to copy, and the stored image is not
    // checked below.
    const QString stored = folder_->filePath(QStringLiteral("stored.bin"));
    QFile::copy(imagePath(), stored);
    QFile::copy(signatureFilePath(imagePath()), signatureFilePath(stored));

    serveChain(after);
    publish(2, Key(manifestSigner), Key(imageSigner));
    const FirmwareFailure failure = downloaded(trust);
    const QString &error = failure.detail;

    if (refusal.isEmpty())
        QCOMPARE(error, QString());
    else
        QVERIFY2(error.contains(refusal), qPrintable(error));
    QCOMPARE(failure.kind, refusalKind);
    // Shows what was kept, whatever the download's outcome: a refused root leaves the older
    // version in place, while a refused signature under a good root leaves the newer one.
    QCOMPARE(trustedRoot(trust).root.version, trustedVersion);
    if (!before.isEmpty()) {
        // Judged by the roots trusted now, not by those at the time of its download, so a revoked
        // key spoils an image that was accepted earlier.
        const QString problem = imageSignatureProblem(kImage, stored, trust);
        if (storedRefusal.isEmpty())
            QCOMPARE(problem, QString());
        else
            QVERIFY2(problem.contains(storedRefusal), qPrintable(problem));
    }
}

// Without a root, the build's one key signs manifest and image itself. Once a root is trusted, the
// keys it names take over and R1 no longer signs catalogues.
void SignedRootsTest::singleKeyBuild_handsSigningToItsFirstRoot()
{
    const TrustedRoots single = singleKeyRoots(keys_[R1].publicKey());
    publish(1, R1, R1);
    QCOMPARE(download(single), QString());
    QCOMPARE(imageSignatureProblem(kImage, imagePath(), single), QString());

    // One signature by R1 meets both the build's single key and the root's own threshold of 1.
    serveChain({ServedRoot{1, {R1}, 1, {S1}, {}, {R1}}});
    publish(2, R1, R1);
    const QString refused = download(single);
    // The result of the previous download is already held in `refused`, so a new catalogue can be
    // put up before it is checked.
    publish(3, S1, S1);

    QVERIFY2(refused.contains("another key than the signing keys root version 1 names"), qPrintable(refused));
    QCOMPARE(download(single), QString());
    // Other image bytes beside an unchanged signature file must fail even though S1 is a named
    // key.
    QVERIFY(imageSignatureProblem(testImage(10), imagePath(), single).contains("does not match"));
}

// The client still knows that version 2 was trusted after its kept roots are gone, so that
// knowledge lies outside the deleted folder. It then refuses instead of starting over from the
// build's keys.
void SignedRootsTest::keptRootsRemoved_refusedRatherThanTrustingAnOlderRoot()
{
    const TrustedRoots trust = buildTrust();
    serveChain({ServedRoot(), ServedRoot{2, {R1, R2, R3}, 2, {S2}, {}, {R1, R2}}});
    publish(1, S2, S2);
    QCOMPARE(download(trust), QString());

    // The server still offers both roots and the same catalogue, so the missing folder is the only
    // change between the two downloads.
    QVERIFY(QDir(dataHome_->filePath(QStringLiteral("signed_roots_test/trusted-roots"))).removeRecursively());
    const FirmwareFailure failure = downloaded(trust);

    QCOMPARE(failure.kind, FirmwareFailureKind::KeptRootsBroken);
    QVERIFY2(failure.detail.contains("root version 2 was trusted here, but the kept roots reach only version 0"),
             qPrintable(failure.detail));
}

QTEST_GUILESS_MAIN(SignedRootsTest)
#include "signed_roots_test.moc"
