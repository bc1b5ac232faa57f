/*
 * Checks which byte sequences the minisign parsers accept and which they refuse. Two builders
 * assemble a well-formed four-line signature file from fixed parts, and the rows pass it on whole
 * or with one thing spoiled. The tests hand each row to the parser, take an empty error as
 * acceptance, and compare the parsed fields with the same fixed parts. No cryptography is
 * involved: the signature bytes are filler, so only the format can decide.
 */
#include "image/minisign_format.h"

#include <QTest>

namespace {

const QByteArray kKeyId = QByteArray::fromHex("0102030405060708");
// The two signatures are filled with different bytes, so a parser that mixed up the second and
// fourth lines would fail the comparison.
const QByteArray kSignature(64, '\x40');
const QByteArray kGlobalSignature(64, '\x22');
const QByteArray kTrustedComment = "timestamp:1700000000\tfile:fw 1.bin\thashed";

// Encodes 2 bytes of algorithm, 8 of key id and 64 of signature: 74 bytes, which become 100 base64
// characters ending in one "=".
QByteArray signatureLine(const QByteArray &algorithm, const QByteArray &signature = kSignature)
{
    return (algorithm + kKeyId + signature).toBase64();
}

QByteArray signatureFile(const QByteArray &line2, const QByteArray &line4 = kGlobalSignature.toBase64(),
                         const QByteArray &lineEnd = "\n")
{
    return "untrusted comment: signature from minisign secret key" + lineEnd + line2 + lineEnd + "trusted comment: "
        + kTrustedComment + lineEnd + line4 + lineEnd;
}

}  // namespace

class MinisignFormatTest : public QObject {
    Q_OBJECT
private slots:
    void signatureFile_parsedOrRefused_data();
    void signatureFile_parsedOrRefused();
    void publicKey_parsedOrRefused_data();
    void publicKey_parsedOrRefused();
};

void MinisignFormatTest::signatureFile_parsedOrRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("hashed");

    const QByteArray good = signatureFile(signatureLine("ED"));
    QTest::newRow("ED, LF line ends") << good << true << true;
    // chopped(2) removes the final CR and LF, so the fourth line ends with the file.
    const QByteArray crlf = signatureFile(signatureLine("Ed"), kGlobalSignature.toBase64(), "\r\n");
    QTest::newRow("Ed, CRLF, no last line end") << crlf.chopped(2) << true << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    // Searching back from just before the last line end finds the one that closes line three;
    // adding 1 keeps it, so three complete lines remain.
    QTest::newRow("truncated to three lines") << good.left(good.lastIndexOf('\n', good.size() - 2) + 1) << false
                                              << false;
    // Takes away the last line end and 19 of the 88 base64 characters, which leaves four lines
    // with the last one too short.
    QTest::newRow("cut inside the global signature") << good.left(good.size() - 20) << false << false;
    QTest::newRow("a fifth line") << good + "more\n" << false << false;
    QTest::newRow("blank lines at the end, LF and CRLF") << good + "\n\r\n\n" << true << true;
    QTest::newRow("a blank line, then text") << good + "\nmore\n" << false << false;
    // The added "x" line brings the count back to four, so the row is not refused merely for
    // having too few lines.
    QTest::newRow("no untrusted comment") << good.mid(good.indexOf('\n') + 1) + "x\n" << false << false;
    // Including "timestamp" in the search text spares the first line, where "untrusted comment:
    // signature" also contains "trusted comment: ".
    QTest::newRow("third line not a trusted comment")
        << QByteArray(good).replace("trusted comment: timestamp", "trusted-comment: timestamp") << false << false;
    QTest::newRow("unknown algorithm") << signatureFile(signatureLine("EX")) << false << false;
    // With 63, 64 or 65 signature bytes the line decodes to 73, 74 or 75 bytes, and all three
    // encode to 100 characters. The length therefore has to be checked after decoding, not on the
    // text.
    QTest::newRow("signature one byte short") << signatureFile(signatureLine("ED", kSignature.chopped(1))) << false
                                              << false;
    QTest::newRow("signature one byte long") << signatureFile(signatureLine("ED", kSignature + 'x')) << false << false;
    QTest::newRow("global signature one byte short")
        << signatureFile(signatureLine("ED"), kGlobalSignature.chopped(1).toBase64()) << false << false;
    // Replaces the first character instead of adding one, so the line keeps its length and only
    // the alphabet is broken.
    QTest::newRow("character outside base64") << signatureFile("*" + signatureLine("ED").mid(1)) << false << false;
    QTest::newRow("padding dropped") << signatureFile(QByteArray(signatureLine("ED")).replace("=", "")) << false
                                     << false;
    QTest::newRow("space in base64") << signatureFile(signatureLine("ED").insert(10, ' ')) << false << false;
    QTest::newRow("NUL bytes") << QByteArray(200, '\0') << false << false;
}

void MinisignFormatTest::signatureFile_parsedOrRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, accepted);
    QFETCH(bool, hashed);

    const ParsedSignature parsed = parseMinisignSignature(file);

    QCOMPARE(parsed.error.isEmpty(), accepted);
    // Refused rows stop here, as there are no parsed fields to compare; their "hashed" value is
    // just a filler.
    if (!accepted)
        return;
    const MinisignSignature &signature = parsed.signature;
    QCOMPARE(signature.hashed, hashed);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(signature.keyId.data()), 8), kKeyId);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(signature.signature.data()), 64), kSignature);
    QCOMPARE(signature.trustedComment, kTrustedComment);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(signature.globalSignature.data()), 64), kGlobalSignature);
}

void MinisignFormatTest::publicKey_parsedOrRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");

    // A key line holds 2 + 8 + 32 = 42 bytes, or 56 base64 characters. Without the last byte it is
    // still 56 characters, now with an "=", so again the decoded length decides.
    const QByteArray publicKey(32, '\x33');
    QTest::newRow("Ed key") << ("Ed" + kKeyId + publicKey).toBase64() << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte short") << ("Ed" + kKeyId + publicKey.chopped(1)).toBase64() << false;
    // "ED" is valid at the start of a signature but not of a key, where only "Ed" is accepted.
    QTest::newRow("another algorithm") << ("ED" + kKeyId + publicKey).toBase64() << false;
    // The parser takes the bare base64 line; a caller holding the whole file has to pick that line
    // out first.
    QTest::newRow("whole minisign.pub file")
        << "untrusted comment: minisign public key\n" + ("Ed" + kKeyId + publicKey).toBase64() << false;
}

void MinisignFormatTest::publicKey_parsedOrRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);

    const ParsedKey parsed = parseMinisignKey(line);

    QCOMPARE(parsed.error.isEmpty(), accepted);
    if (accepted)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(parsed.key.keyId.data()), 8), kKeyId);
}

QTEST_GUILESS_MAIN(MinisignFormatTest)
#include "minisign_format_test.moc"
