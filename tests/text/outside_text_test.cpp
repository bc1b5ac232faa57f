/*
 * Feeds one outside text per row through several renderings and compares each with what the row
 * expects. The data method fills three columns: the text as it arrived, its form on screen and its
 * form as a CSV cell. The test method checks the screen form directly, inside a slot's status and
 * inside a terminal line, so these have to agree, and then checks the cell.
 */
#include "flash/transfer_output.h"
#include "station/slot_text.h"
#include "station/station_texts.h"
#include "text/csv_cell.h"
#include "text/escaped_text.h"

#include <QTest>

class OutsideTextTest : public QObject {
    Q_OBJECT
private slots:
    void shownAndFiled_data();
    void shownAndFiled();
};

void OutsideTextTest::shownAndFiled_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("cell");
    const QString html = QStringLiteral(R"(<font color=green size=7><b>PASSED OK</b></font><img src="passed.png">)");
    // The quotation marks in the text make the expected cell a quoted one, with each inner mark
    // doubled.
    QTest::newRow("html stays text")
        << html << html << QStringLiteral(R"("<font color=green size=7><b>PASSED OK</b></font><img src=""passed.png"">")");
    QTest::newRow("escape sequences") << QStringLiteral("\x1b[2J\x1b[31mRED") << QStringLiteral(R"(\x1b[2J\x1b[31mRED)")
                                      << QStringLiteral(R"(\x1b[2J\x1b[31mRED)");
    QTest::newRow("carriage return") << QStringLiteral("bad\rPASSED") << QStringLiteral(R"(bad\x0dPASSED)")
                                     << QStringLiteral(R"(bad\x0dPASSED)");
    QTest::newRow("bell") << QStringLiteral("QV\a") << QStringLiteral(R"(QV\x07)") << QStringLiteral(R"(QV\x07)");
    // The explicit length 7 counts the NUL; without it the conversion would stop there and leave
    // only QV.
    QTest::newRow("nothing lost after a NUL") << QString::fromLatin1("QV\0tail", 7) << QStringLiteral(R"(QV\x00tail)")
                                              << QStringLiteral(R"(QV\x00tail)");
    QTest::newRow("tab shown, filed escaped") << QStringLiteral("a\tb") << QStringLiteral("a\tb")
                                              << QStringLiteral(R"(a\x09b)");
    // Three characters repeated 3414 times make 10242; each escape grows from one character to
    // four, so 20484 are expected.
    QTest::newRow("10 KB kept whole") << QStringLiteral("ab\x1b").repeated(3414)
                                      << QStringLiteral(R"(ab\x1b)").repeated(3414)
                                      << QStringLiteral(R"(ab\x1b)").repeated(3414);
    QTest::newRow("formula") << QStringLiteral("=1+1") << QStringLiteral("=1+1") << QStringLiteral(R"("'=1+1")");
    // The leading NUL must not hide the formula: the cell still gets its apostrophe, in front of
    // the escaped \x00.
    QTest::newRow("formula behind a NUL") << QString::fromLatin1("\0=1+1", 5) << QStringLiteral(R"(\x00=1+1)")
                                          << QStringLiteral(R"("'\x00=1+1")");
    // With a space in front, the minus sign is not taken for a formula and the cell stays
    // unchanged.
    QTest::newRow("space before a sign") << QStringLiteral(" -2") << QStringLiteral(" -2") << QStringLiteral(" -2");
    QTest::newRow("plain") << QStringLiteral("QV-2.1 ccs->gbt") << QStringLiteral("QV-2.1 ccs->gbt")
                           << QStringLiteral("QV-2.1 ccs->gbt");
    QTest::newRow("cyrillic") << QStringLiteral("Прошивка №5") << QStringLiteral("Прошивка №5")
                              << QStringLiteral("Прошивка №5");
}

void OutsideTextTest::shownAndFiled()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, cell);
    QCOMPARE(escapedControls(text, Tabs::Kept), shown);

    SlotState slot;
    slot.phase = SlotPhase::Passed;
    slot.name = text;
    QCOMPARE(slotStatusText(slot, {}), station_text::kReadName.arg(shown));

    const QString line = QStringLiteral("firmware name on COM5: ");
    QCOMPARE(terminalLine(line + text), (line + shown + QLatin1Char('\n')).toUtf8());

    QCOMPARE(csvCell(text), cell);
}

QTEST_GUILESS_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
