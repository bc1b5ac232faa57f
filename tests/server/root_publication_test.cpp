/*
 * Publishes root versions and a type folder into a temporary directory, reads the roots back as a
 * client would, and checks that a refused root leaves no files behind. `publish` and `publishType`
 * wrap the two library calls and return their error text, which is empty on success. Results land
 * in the folder held by `root_`, which `init` replaces before each test, so versions start again
 * at 1. The key pairs are shared by all tests and picked through the `Key` enum. Both wrappers use
 * the fixed time `kNow`, so expiry dates compare exactly.
 */
#include "firmware-publish/catalogue_publication.h"
#include "firmware-publish/root_publication.h"
#include "image/image_signature.h"
#include "image/signed_root.h"
#include "support/captured_output.h"
#include "support/minisign_keys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

// The build's three root keys, three that may replace them, and two signing keys.
enum Key { R1, R2, R3, N1, N2, N3, S1, S2, kKeys };

}  // namespace

// firmware-publish root, and a type folder published under the roots it wrote.
class RootPublicationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void roots_signedAsTheClientWalksThem();
    void root_refusedWhenItWouldNotHold_data();
    void root_refusedWhenItWouldNotHold();
    void typeFolder_publishedOnlyWithAKeyTheNewestRootNames();

private:
    TrustedRoots buildTrust() const { return {publicKeys({R1, R2, R3}), 2}; }
    QStringList publicKeys(const QList<Key> &keys) const;
    QString publish(const QList<Key> &signers, const QList<SigningKey> &signingKeys, const QList<Key> &newRootKeys = {},
                    int threshold = 0);
    QString publishType(Key key, const QString &image);
    QByteArray rootFile(const QString &name) const;

    std::array<MinisignKeys, kKeys> keys_;
    std::unique_ptr<QTemporaryDir> root_;
};

void RootPublicationTest::initTestCase()
{
    for (const MinisignKeys &keys : keys_)
        QVERIFY2(!keys.publicKey().isEmpty(), qPrintable(keys.error()));
}

void RootPublicationTest::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    // `publishType` publishes type 1 and the manifest is read from `1/manifest.json`, so the
    // type's folder stands ready before each test.
    QDir(root_->path()).mkdir("1");
}

QStringList RootPublicationTest::publicKeys(const QList<Key> &keys) const
{
    QStringList lines;
    for (const Key key : keys)
        lines << keys_[key].publicKey();
    return lines;
}

QString RootPublicationTest::publish(const QList<Key> &signers, const QList<SigningKey> &signingKeys,
                                     const QList<Key> &newRootKeys, int threshold)
{
    // The second member, the secret key paths, starts empty and is filled from `signers` below.
    // With `newRootKeys` empty and `threshold` 0 the newest root's keys and threshold carry over,
    // so a first root needs both given. The last member is the lifetime in days: 365 from `kNow`
    // is 2027-12-15.
    RootPublication publication{root_->path(), {}, signingKeys, publicKeys(newRootKeys), threshold, 365};
    for (const Key key : signers)
        publication.rootSecretKeys << keys_[key].secretKeyPath();
    CapturedOutput output(stdout);
    const QString error = publishRoot(publication, kNow);
    output.text();
    return error;
}

QString RootPublicationTest::publishType(Key key, const QString &image)
{
    const QString file = root_->filePath(image + " release.bin");
    QFile release(file);
    // The image name doubles as the content, so fw_a and fw_b differ in bytes. A repeated call
    // truncates the file and writes the same bytes again.
    if (release.open(QIODevice::WriteOnly))
        release.write(image.toUtf8());
    release.close();
    CapturedOutput output(stdout);
    const QString error = publishCatalogue(
        {root_->path(), 1, keys_[key].secretKeyPath(), keys_[key].publicKey(), image, 30, {{file, image}}}, kNow);
    output.text();
    return error;
}

QByteArray RootPublicationTest::rootFile(const QString &name) const
{
    QFile file(root_->filePath("root/" + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void RootPublicationTest::roots_signedAsTheClientWalksThem()
{
    QCOMPARE(publish({R1, R3}, {{keys_[S1].publicKey(), {}}}, {R1, R2, R3}, 2), QString());
    // Root keys replaced: signed by the old threshold and the new one; the threshold carries over.
    QCOMPARE(publish({R2, R3, N1, N2}, {{keys_[S2].publicKey(), {}}}, {N1, N2, N3}), QString());

    // Each root is checked against the one before it: version 1 against the built-in keys, version
    // 2 against `first.root`. That is how a client that knows only R1 to R3 comes to accept N1 to
    // N3.
    const ParsedRoot first = followingRoot(builtInRoot(buildTrust()), rootFile("1.root.json"),
                                           rootFile("1.root.json.minisig"));
    QCOMPARE(first.error, QString());
    QCOMPARE(first.root.expires, kNow.addDays(365));
    const ParsedRoot second = followingRoot(first.root, rootFile("2.root.json"), rootFile("2.root.json.minisig"));
    QCOMPARE(second.error, QString());
    QCOMPARE(second.root.rootKeys.keys, publicKeys({N1, N2, N3}));
    QCOMPARE(second.root.rootKeys.threshold, 2);
    QCOMPARE(second.root.signingKeys.size(), 1);
    QCOMPARE(second.root.signingKeys.first().publicKey, keys_[S2].publicKey());
    QCOMPARE(newestFolderRoot(root_->path()).root->version, 2);
    QVERIFY(!QFile::exists(root_->filePath("root/.publishing")));
}

void RootPublicationTest::root_refusedWhenItWouldNotHold_data()
{
    QTest::addColumn<bool>("afterFirst");  // root 1 published first, by R1 and R2
    QTest::addColumn<QList<Key>>("signers");
    QTest::addColumn<QList<Key>>("newRootKeys");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<bool>("withSigningKey");
    QTest::addColumn<QString>("refusal");

    const QList<Key> build{R1, R2, R3};
    const QList<Key> fresh{N1, N2, N3};
    QTest::newRow("first root below its own threshold")
        << false << QList<Key>{R1} << build << 2 << true << "signed by 1 of the 3 root keys of version 0, and needs 2";
    // There is no earlier root file to take the keys from, so an empty key list is refused
    // although two signers would be enough.
    QTest::newRow("first root without the build's keys")
        << false << QList<Key>{R1, R2} << QList<Key>() << 2 << true << "give each with --new-root-key";
    // All three new keys sign and meet the new threshold of 2, yet none of them belongs to version
    // 1: new keys cannot introduce themselves.
    QTest::newRow("next root by its new keys only")
        << true << QList<Key>{N1, N2, N3} << fresh << 2 << true << "signed by 0 of the 3 root keys of version 1";
    QTest::newRow("next root by one old key")
        << true << QList<Key>{R3} << QList<Key>() << 0 << true << "signed by 1 of the 3 root keys of version 1";
    QTest::newRow("a threshold above the keys")
        << false << QList<Key>{R1, R2, R3} << build << 4 << true << "from 1 to the 3 root keys";
    // Signers and carried-over root keys suffice here, which leaves the absent signing key as the
    // only ground for refusal.
    QTest::newRow("no signing key") << true << QList<Key>{R1, R2} << QList<Key>() << 0 << false << "--signing-key";
}

void RootPublicationTest::root_refusedWhenItWouldNotHold()
{
    QFETCH(bool, afterFirst);
    QFETCH(QList<Key>, signers);
    QFETCH(QList<Key>, newRootKeys);
    QFETCH(int, threshold);
    QFETCH(bool, withSigningKey);
    QFETCH(QString, refusal);
    if (afterFirst)
        QCOMPARE(publish({R1, R2}, {{keys_[S1].publicKey(), {}}}, {R1, R2, R3}, 2), QString());
    const QList<SigningKey> signing = withSigningKey ? QList<SigningKey>{{keys_[S2].publicKey(), {}}} : QList<SigningKey>();

    const QString error = publish(signers, signing, newRootKeys, threshold);

    QVERIFY2(error.contains(refusal), qPrintable(error));
    // The newest version that may exist after the refusal. With root 1 published first, neither
    // `2.root.json` nor its signature may be there; otherwise the same holds for version 1.
    const int version = afterFirst ? 1 : 0;
    QCOMPARE(newestFolderRoot(root_->path()).root.has_value(), afterFirst);
    QVERIFY(!QFile::exists(root_->filePath(QStringLiteral("root/%1.root.json").arg(version + 1))));
    QVERIFY(!QFile::exists(root_->filePath(QStringLiteral("root/%1.root.json.minisig").arg(version + 1))));
}

void RootPublicationTest::typeFolder_publishedOnlyWithAKeyTheNewestRootNames()
{
    QCOMPARE(publish({R1, R2}, {{keys_[S1].publicKey(), {}}}, {R1, R2, R3}, 2), QString());
    // R1 may sign roots, but root 1 lists only S1 as a signing key, so this call is refused. The
    // text is kept and checked at the end.
    const QString byRootKey = publishType(R1, "fw_a");
    QCOMPARE(publishType(S1, "fw_a"), QString());

    // Rotated: S2 signs from now on, S1 expired; the manifest S1 signed last still counts the serial.
    QCOMPARE(publish({R2, R3}, {{keys_[S2].publicKey(), {}}, {keys_[S1].publicKey(), kNow.addDays(-1)}}), QString());
    const QString byExpiredKey = publishType(S1, "fw_b");
    QCOMPARE(publishType(S2, "fw_b"), QString());

    QVERIFY2(byRootKey.contains("version 1, does not name this key"), qPrintable(byRootKey));
    QVERIFY2(byExpiredKey.contains("the signing key expired at 2026-12-14T12:00:00Z"), qPrintable(byExpiredKey));
    QFile manifest(root_->filePath("1/manifest.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // Two accepted and two refused calls leave serial 2: S2 counted on from the manifest of the
    // expired S1, and the refusals did not advance the number.
    QVERIFY(manifest.readAll().contains("\"serial\": 2"));
}

QTEST_GUILESS_MAIN(RootPublicationTest)
#include "root_publication_test.moc"
