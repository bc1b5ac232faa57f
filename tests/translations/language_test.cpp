/*
 * Checks how the interface language is picked from a request and the system's list, and that
 * installing a language changes texts that are already held in tables. The choice is tested as a
 * pure function over rows of data, the installation through one sample text looked up before and
 * after each switch.
 */
#include "translations/language.h"
#include "translations/translated_text.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// Kept as a reference, because a copy would go on showing the text of the language in force when
// it was made.
const QString &kSample = translatedText("station_text", QT_TRANSLATE_NOOP3("station_text", "Прошито", "counter of units"));

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void chosen_data();
    void chosen();
    void cLocale_choosesNothing();
    void install_switchesTablesOfTextsBothWays();
};

void LanguageTest::chosen_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--lang over the system") << "en" << QStringList{"ru-RU"} << "en";
    QTest::newRow("--lang ru over an English system") << "ru" << QStringList{"en-US"} << "ru";
    QTest::newRow("Russian system") << "" << QStringList{"ru-RU", "ru", "en-US"} << "ru";
    QTest::newRow("English system") << "" << QStringList{"en-GB", "en"} << "en";
    QTest::newRow("underscore form") << "" << QStringList{"en_US"} << "en";
    QTest::newRow("first language with a translation") << "" << QStringList{"de-DE", "de", "en"} << "en";
    QTest::newRow("no translation") << "" << QStringList{"de-DE", "fr"} << "ru";
    // A C or POSIX entry ends the search: the en-US behind it is not considered and the source
    // language is used.
    QTest::newRow("C locale") << "" << QStringList{"C", "en-US"} << "ru";
    QTest::newRow("POSIX locale") << "" << QStringList{"POSIX"} << "ru";
    QTest::newRow("nothing set") << "" << QStringList{} << "ru";
}

void LanguageTest::chosen()
{
    QFETCH(QString, requested);
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, expected);
    QCOMPARE(language::chosen(requested, uiLanguages), expected);
}

// The test runs under LC_ALL=C.
void LanguageTest::cLocale_choosesNothing()
{
    QCOMPARE(language::systemUiLanguages(), QStringList{});
    QCOMPARE(language::chosen(QString(), language::systemUiLanguages()), language::kSource);
}

void LanguageTest::install_switchesTablesOfTextsBothWays()
{
    QCOMPARE(language::available(), (QStringList{"ru", "en"}));
    QCOMPARE(kSample, QStringLiteral("Прошито"));
    language::install(QStringLiteral("en"));
    QCOMPARE(kSample, QStringLiteral("Passed"));
    // The same Russian word has two English translations, told apart by the disambiguation text:
    // "Passed" for the counter, "Flashed" for one unit's state.
    QCOMPARE(QCoreApplication::translate("station_text", "Прошито", "state of one unit"), QStringLiteral("Flashed"));
    // Switching back also leaves the source language in place for whatever runs next.
    language::install(QStringLiteral("ru"));
    QCOMPARE(kSample, QStringLiteral("Прошито"));
    QCOMPARE(QCoreApplication::translate("station_text", "Прошито", "state of one unit"), QStringLiteral("Прошито"));
}

QTEST_GUILESS_MAIN(LanguageTest)
#include "language_test.moc"
