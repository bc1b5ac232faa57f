/*
 * Checks that a root is written and read back to the same bytes, that damaged roots are refused
 * with a fitting message, and that a file of several minisign signatures is split into single
 * ones. Each refusal row swaps one piece of text in the same valid root, so the rows depend on the
 * exact layout rootJson writes.
 */
#include "image/minisign_format.h"
#include "image/signed_root.h"

#include <QTest>

namespace {

// A key in minisign's layout: "Ed", eight bytes of id and 32 bytes of key, in base64. For 'a' the
// id is eight times 'a' and the key 32 times 'b'.
QString keyLine(char id)
{
    return QString::fromLatin1(("Ed" + QByteArray(8, id) + QByteArray(32, char(id + 1))).toBase64());
}

const QString kKeyA = keyLine('a');
const QString kKeyB = keyLine('b');
// The rows below search for this date as 2027-03-15T00:00:00Z.
const QDateTime kExpires(QDate(2027, 3, 15), QTime(0, 0), Qt::UTC);

QByteArray validRoot()
{
    Root root;
    root.version = 2;
    root.expires = kExpires;
    root.rootKeys = {{kKeyA, kKeyB}, 2};
    // One signing key without an expiry and one with, so both forms are written and read.
    root.signingKeys = {{kKeyA, {}}, {kKeyB, kExpires}};
    return rootJson(root);
}

}  // namespace

// What a root file must hold before any signature over it is counted.
class SignedRootTest : public QObject {
    Q_OBJECT
private slots:
    void root_readBackOrRefused_data();
    void root_readBackOrRefused();
    void signatures_separatedFromOneFile();
};

void SignedRootTest::root_readBackOrRefused_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("refusal");  // empty: read back to the bytes written

    const QByteArray idA = keyIdHex(kKeyA);
    QTest::newRow("as written") << QByteArray() << QByteArray() << QString();
    QTest::newRow("version 0") << QByteArray("\"version\": 2") << QByteArray("\"version\": 0") << "\"version\"";
    QTest::newRow("threshold 0") << QByteArray("\"threshold\": 2") << QByteArray("\"threshold\": 0") << "from 1 to its 2";
    QTest::newRow("threshold above the keys")
        << QByteArray("\"threshold\": 2") << QByteArray("\"threshold\": 3") << "from 1 to its 2";
    // The closing bracket in the searched text picks the last entry of the root key list, leaving
    // the signing key of the same text alone.
    QTest::newRow("a root key twice") << kKeyB.toLatin1() + "\"\n  ]" << kKeyA.toLatin1() + "\"\n  ]" << "twice";
    QTest::newRow("a signing key under another's id")
        << "\"id\": \"" + idA << QByteArray("\"id\": \"0000000000000000") << "not its own";
    QTest::newRow("an expiry with a time zone left to guess")
        << QByteArray("\"expires\": \"2027-03-15T00:00:00Z\",\n  \"root_keys\"")
        << QByteArray("\"expires\": \"2027-03-15T00:00:00\",\n  \"root_keys\"") << "not a UTC time";
    QTest::newRow("a signing key's expiry malformed")
        << QByteArray("\"expires\": \"2027-03-15T00:00:00Z\"\n") << QByteArray("\"expires\": \"soon\"\n")
        << "expiry is not a UTC time";
    // The filled list moves to an unused name, which keeps the JSON well formed and leaves
    // root_keys empty.
    QTest::newRow("no root keys") << QByteArray("\"root_keys\": [") << QByteArray("\"root_keys\": [], \"x\": [")
                                  << "not a list of keys";
}

void SignedRootTest::root_readBackOrRefused()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, refusal);
    QByteArray json = validRoot();
    if (!from.isEmpty()) {
        // If the layout changes and the text is no longer found, the row stops here and does not
        // go on with an undamaged root.
        QVERIFY2(json.contains(from), json.constData());
        json.replace(from, to);
    }

    const ParsedRoot parsed = parseRoot(json);

    if (refusal.isEmpty()) {
        QCOMPARE(parsed.error, QString());
        QCOMPARE(rootJson(parsed.root), json);
    } else {
        QVERIFY2(parsed.error.contains(refusal), qPrintable(parsed.error));
    }
}

void SignedRootTest::signatures_separatedFromOneFile()
{
    // The blank lines between the two belong to neither, and the second one's CRLF line ends come
    // back as plain line feeds.
    const QByteArray one = "untrusted comment: a\nAAAA\ntrusted comment: b\nBBBB\n";
    const QByteArray two = "untrusted comment: c\r\nCCCC\r\ntrusted comment: d\r\nDDDD";

    const QList<QByteArray> separated = separateSignatures(one + "\n\n" + two + "\n");

    QCOMPARE(separated, (QList<QByteArray>{one, "untrusted comment: c\nCCCC\ntrusted comment: d\nDDDD\n"}));
}

QTEST_GUILESS_MAIN(SignedRootTest)
#include "signed_root_test.moc"
