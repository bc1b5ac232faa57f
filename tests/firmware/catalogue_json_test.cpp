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
    QTest::addColumn<bool>("fails");

    QTest::newRow("array in order") << QByteArray(R"(["fw2","fw1","fw 3"])") << QStringList{"fw2", "fw1", "fw 3"}
                                    << false;
    QTest::newRow("object keys in order") << QByteArray(R"({"zeta":1,"alpha":{"x":2},"mid":null})")
                                          << QStringList{"zeta", "alpha", "mid"} << false;
    QTest::newRow("empty array") << QByteArray("[]") << QStringList{} << false;
    QTest::newRow("cyrillic") << QString::fromUtf8(R"(["прошивка"])").toUtf8()
                              << QStringList{QString::fromUtf8("прошивка")} << false;
    QTest::newRow("not JSON") << QByteArray("<html>502</html>") << QStringList{} << true;
    QTest::newRow("empty body") << QByteArray() << QStringList{} << true;
    QTest::newRow("a name is a number, the ones before it kept")
        << QByteArray(R"(["fw1",2,"fw3"])") << QStringList{"fw1"} << true;
    QTest::newRow("top level a string") << QByteArray(R"("fw1")") << QStringList{} << true;
}

void CatalogueJsonTest::firmwareList()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    QFETCH(bool, fails);

    const FirmwareList list = firmwareListFromJson(json);

    QCOMPARE(list.names, names);
    QCOMPARE(!list.error.isEmpty(), fails);
}

void CatalogueJsonTest::currentFirmware_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("current");  // null: no current firmware
    QTest::addColumn<bool>("fails");

    QTest::newRow("received order decides, case ignored")
        << QByteArray(R"({"chademo->ccs":"a","CCS->GBT":"b","ccs->gbt":"c"})") << "ccs->gbt" << QVariant("b") << false;
    QTest::newRow("first match as received, not as sorted")
        << QByteArray(R"({"new ccs->gbt":"first","ccs->gbt":"second"})") << "ccs->gbt" << QVariant("first") << false;
    QTest::newRow("key containing the type") << QByteArray(R"({"ccs->gbt new":"n"})") << "ccs->gbt" << QVariant("n")
                                             << false;
    QTest::newRow("non-ascii lowered too") << QString::fromUtf8(R"({"ТИП->Б":"x"})").toUtf8()
                                           << QString::fromUtf8("тип->б") << QVariant("x") << false;
    QTest::newRow("no key matches") << QByteArray(R"({"gbt->ccs":"a"})") << "ccs->gbt" << QVariant() << false;
    QTest::newRow("other members' values not looked at")
        << QByteArray(R"({"gbt->ccs":5,"ccs->gbt":"a"})") << "ccs->gbt" << QVariant("a") << false;
    QTest::newRow("matching value not a string") << QByteArray(R"({"ccs->gbt":["a"]})") << "ccs->gbt" << QVariant()
                                                 << true;
    QTest::newRow("array, not an object") << QByteArray(R"(["ccs->gbt"])") << "ccs->gbt" << QVariant() << true;
    QTest::newRow("not JSON") << QByteArray("ccs->gbt: a") << "ccs->gbt" << QVariant() << true;
}

void CatalogueJsonTest::currentFirmware()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, type);
    QFETCH(QVariant, current);
    QFETCH(bool, fails);

    const CurrentFirmware result = currentFirmwareFromJson(json, type);

    QCOMPARE(result.name.has_value(), !current.isNull());
    if (result.name)
        QCOMPARE(*result.name, current.toString());
    QCOMPARE(!result.error.isEmpty(), fails);
}

void CatalogueJsonTest::bodyAsUtf8_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("fails");

    const QByteArray word = QString::fromUtf8("Ёж").toUtf8();
    QTest::newRow("no charset: utf-8") << word << QByteArray("application/json") << word << false;
    QTest::newRow("windows-1251") << QByteArray("\xA8\xE6") << QByteArray("application/json; charset=windows-1251")
                                  << word << false;
    QTest::newRow("koi8-r, quoted, odd case") << QByteArray("\xB3\xD6")
                                              << QByteArray("text/plain;CharSet=\"KOI8-R\"") << word << false;
    QTest::newRow("unknown charset") << word << QByteArray("application/json; charset=x-unheard-of") << QByteArray()
                                     << true;
    QTest::newRow("broken utf-8") << QByteArray("[\"\xD0\"]") << QByteArray("application/json") << QByteArray()
                                  << true;
}

void CatalogueJsonTest::bodyAsUtf8()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, utf8);
    QFETCH(bool, fails);

    const Utf8Text text = ::bodyAsUtf8(body, contentType);

    QCOMPARE(text.utf8, utf8);
    QCOMPARE(!text.error.isEmpty(), fails);
}

QTEST_GUILESS_MAIN(CatalogueJsonTest)
#include "catalogue_json_test.moc"
