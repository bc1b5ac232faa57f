/*
 * Checks, row by row, how a catalogue reply becomes firmware names: bodyAsUtf8() decodes the body
 * by its content type, firmwareListFromJson() reads a list of names, and currentFirmwareFromJson()
 * finds the name for an adapter type. Each test runs once for each row of its _data() partner. An
 * empty failure column demands an empty error text, and any other value need only occur within it.
 */
#include "firmware/catalogue_json.h"
#include "firmware/reply_charset.h"

#include <QTest>

class CatalogueJsonTest : public QObject {
    Q_OBJECT
private slots:
    void firmwareList_data();
    void firmwareList();
    void currentFirmware_data();
    void currentFirmware();
    void bodyAsUtf8_data();
    void bodyAsUtf8();
};

void CatalogueJsonTest::firmwareList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("failure");  // the words that name it; empty: none

    QTest::newRow("array in order") << QByteArray(R"(["fw2","fw1","fw 3"])") << QStringList{"fw2", "fw1", "fw 3"}
                                    << QString();
    // The keys are the names here, and their values may be of any kind. "zeta" comes before
    // "alpha", so a parser that sorts its keys would fail this row.
    QTest::newRow("object keys in order") << QByteArray(R"({"zeta":1,"alpha":{"x":2},"mid":null})")
                                          << QStringList{"zeta", "alpha", "mid"} << QString();
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{} << QString();
    QTest::newRow("cyrillic") << QString::fromUtf8(R"(["прошивка"])").toUtf8()
                              << QStringList{QString::fromUtf8("прошивка")} << QString();
    QTest::newRow("not JSON") << QByteArray("<html>502</html>") << QStringList{} << "the reply is not JSON";
    QTest::newRow("empty body") << QByteArray() << QStringList{} << "the reply is not JSON";
    // Reading stops at the 2: "fw1" stays in the list, and "fw3" is left out although it is a good
    // name.
    QTest::newRow("a name is a number, the ones before it kept")
        << QByteArray(R"(["fw1",2,"fw3"])") << QStringList{"fw1"} << "a firmware name in the list is not a string";
    QTest::newRow("top level a string") << QByteArray(R"("fw1")") << QStringList{} << "neither an array nor an object";
}

void CatalogueJsonTest::firmwareList()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    QFETCH(QString, failure);

    const FirmwareList list = firmwareListFromJson(json);

    // The names are compared on failure too, which pins down what is kept of a partly bad list.
    QCOMPARE(list.names, names);
    if (failure.isEmpty())
        QCOMPARE(list.failure.detail, QString());
    else
        QVERIFY2(list.failure.detail.contains(failure), qPrintable(list.failure.detail));
}

void CatalogueJsonTest::currentFirmware_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("current");  // null: no current firmware
    QTest::addColumn<QString>("failure");  // the words that name it; empty: none

    // "CCS->GBT" is the first key to match once case is ignored, so "b" wins over the exact key
    // that follows it.
    QTest::newRow("received order decides, case ignored")
        << QByteArray(R"({"chademo->ccs":"a","CCS->GBT":"b","ccs->gbt":"c"})") << "ccs->gbt" << QVariant("b")
        << QString();
    // Sorted keys would put "ccs->gbt" first and give "second". The row also shows that an earlier
    // key containing the type beats a later exact one.
    QTest::newRow("first match as received, not as sorted")
        << QByteArray(R"({"new ccs->gbt":"first","ccs->gbt":"second"})") << "ccs->gbt" << QVariant("first")
        << QString();
    QTest::newRow("key containing the type") << QByteArray(R"({"ccs->gbt new":"n"})") << "ccs->gbt" << QVariant("n")
                                             << QString();
    // Lowering only ASCII letters would leave the Cyrillic key as it is, and the type would not be
    // found.
    QTest::newRow("non-ascii lowered too") << QString::fromUtf8(R"({"ТИП->Б":"x"})").toUtf8()
                                           << QString::fromUtf8("тип->б") << QVariant("x") << QString();
    // A reply without the type is no failure: both the name and the error text stay empty.
    QTest::newRow("no key matches") << QByteArray(R"({"gbt->ccs":"a"})") << "ccs->gbt" << QVariant() << QString();
    QTest::newRow("other members' values not looked at")
        << QByteArray(R"({"gbt->ccs":5,"ccs->gbt":"a"})") << "ccs->gbt" << QVariant("a") << QString();
    QTest::newRow("matching value not a string") << QByteArray(R"({"ccs->gbt":["a"]})") << "ccs->gbt" << QVariant()
                                                 << "the current firmware's name is not a string";
    QTest::newRow("array, not an object") << QByteArray(R"(["ccs->gbt"])") << "ccs->gbt" << QVariant()
                                          << "the current-firmware reply is not an object";
    QTest::newRow("not JSON") << QByteArray("ccs->gbt: a") << "ccs->gbt" << QVariant() << "the reply is not JSON";
}

void CatalogueJsonTest::currentFirmware()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, type);
    QFETCH(QVariant, current);
    QFETCH(QString, failure);

    const CurrentFirmware result = currentFirmwareFromJson(json, type);

    // Whether there is a name is compared first, so the name is read only where one was expected
    // and found.
    QCOMPARE(result.name.has_value(), !current.isNull());
    if (result.name)
        QCOMPARE(*result.name, current.toString());
    if (failure.isEmpty())
        QCOMPARE(result.failure.detail, QString());
    else
        QVERIFY2(result.failure.detail.contains(failure), qPrintable(result.failure.detail));
}

void CatalogueJsonTest::bodyAsUtf8_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("failure");  // the words that name it; empty: none

    // The two letters take four bytes in UTF-8 but one byte each in windows-1251 and KOI8-R, so a
    // body passed through undecoded cannot equal the expected text.
    const QByteArray word = QString::fromUtf8("Ёж").toUtf8();
    QTest::newRow("no charset: utf-8") << word << QByteArray("application/json") << word << QString();
    QTest::newRow("windows-1251") << QByteArray("\xA8\xE6") << QByteArray("application/json; charset=windows-1251")
                                  << word << QString();
    QTest::newRow("koi8-r, quoted, odd case") << QByteArray("\xB3\xD6")
                                              << QByteArray("text/plain;CharSet=\"KOI8-R\"") << word << QString();
    // The body would be valid UTF-8, yet an unknown charset must give an error and no text, not a
    // silent fall back to UTF-8.
    QTest::newRow("unknown charset") << word << QByteArray("application/json; charset=x-unheard-of") << QByteArray()
                                     << "unknown charset x-unheard-of";
    // 0xD0 opens a two-byte sequence, and the quote after it cannot complete one.
    QTest::newRow("broken utf-8") << QByteArray("[\"\xD0\"]") << QByteArray("application/json") << QByteArray()
                                  << "the reply is not valid UTF-8";
}

void CatalogueJsonTest::bodyAsUtf8()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, utf8);
    QFETCH(QString, failure);

    // The leading :: is needed, as the plain name would find this test's own method, which takes
    // no arguments.
    const Utf8Text text = ::bodyAsUtf8(body, contentType);

    QCOMPARE(text.utf8, utf8);
    if (failure.isEmpty())
        QCOMPARE(text.error, QString());
    else
        QVERIFY2(text.error.contains(failure), qPrintable(text.error));
}

QTEST_GUILESS_MAIN(CatalogueJsonTest)
#include "catalogue_json_test.moc"
