/*
 * Walks the finish reasons by index and checks that each has a word, an English text and a window
 * text, that finishReasonText() gives the same word, and that no two reasons share any of the
 * three.
 */
#include "device/finish_reason.h"

#include <QSet>
#include <QTest>

class FinishReasonTest : public QObject {
    Q_OBJECT
private slots:
    void everyReason_hasItsOwnWordAndTexts();
};

// Scripts branch on the word and the records group by the English text, so two reasons must never
// share either.
void FinishReasonTest::everyReason_hasItsOwnWordAndTexts()
{
    QSet<QString> words;
    QSet<QString> englishTexts;
    QSet<QString> windowTexts;
    for (int index = 0; index < kFinishReasonCount; ++index) {
        const FinishReasonTexts &texts = finishReasonTexts(FinishReason(index));
        const QString word = QString::fromUtf8(texts.word);
        QVERIFY2(!word.isEmpty(), qPrintable(QString::number(index)));
        QVERIFY2(!QString::fromUtf8(texts.english).isEmpty(), qPrintable(word));
        QVERIFY2(!QString::fromUtf8(texts.window.source).isEmpty(), qPrintable(word));
        QCOMPARE(finishReasonText(FinishReason(index)), word);
        words.insert(word);
        englishTexts.insert(QString::fromUtf8(texts.english));
        windowTexts.insert(QString::fromUtf8(texts.window.source));
    }
    // A QSet drops duplicates, so with 5 reasons of which two had the same word, words would hold
    // 4 and the comparison would fail.
    QCOMPARE(words.size(), kFinishReasonCount);
    QCOMPARE(englishTexts.size(), kFinishReasonCount);
    QCOMPARE(windowTexts.size(), kFinishReasonCount);
}

QTEST_GUILESS_MAIN(FinishReasonTest)
#include "finish_reason_test.moc"
