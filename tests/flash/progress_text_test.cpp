/*
 * Checks the text shown during and after a run: the progress line from a table of byte counts and
 * times, and the closing lines for each finish reason. The reasons are walked by number, so the
 * enum has to run from 0 without gaps up to kFinishReasonCount.
 */
#include "device/transfer_report.h"
#include "flash/device_commands.h"
#include "flash/progress_board.h"
#include "flash/transfer_output.h"

#include <QTest>

using namespace std::chrono_literals;

class ProgressTextTest : public QObject {
    Q_OBJECT
private slots:
    void progressText_data();
    void progressText();
    void everyReason_resultLinesNameThePort();
};

void ProgressTextTest::progressText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("switchOnWait");
    QTest::addColumn<QString>("expected");
    // 60 s less 12.3 s leaves 47.7 s, shown as 48.
    QTest::newRow("waiting, seconds left of the minute")
        << qint64(0) << qint64(8000) << qint64(12300) << true << "waiting for the adapter to be switched on, 48 s left";
    QTest::newRow("waiting past the minute stops at 0")
        << qint64(0) << qint64(8000) << qint64(61000) << true << "waiting for the adapter to be switched on, 0 s left";
    // With no wait allowed the usual line appears at once, and zero bytes done gives 0 for rate
    // and time left, not a division by zero.
    QTest::newRow("verification never waits for switch-on")
        << qint64(0) << qint64(8000) << qint64(1000) << false << "0/8000 bytes    0.0%  0.0 KiB/s  0 s left";
    // 1024 bytes in 1 s is 1.0 KiB/s, so the other 2048 bytes take 2 s.
    QTest::newRow("seconds left") << qint64(1024) << qint64(3072) << qint64(1000) << true
                                  << "1024/3072 bytes   33.3%  1.0 KiB/s  2 s left";
    // 9000 KiB remain at 1 KiB/s: 9000 s, or 2.5 h.
    QTest::newRow("over an hour left in hours") << qint64(1024) << qint64(1024 * 9001) << qint64(1000) << true
                                                << "1024/9217024 bytes    0.0%  1.0 KiB/s  2.5 h left";
}

void ProgressTextTest::progressText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, switchOnWait);
    QFETCH(QString, expected);
    // The leading :: is needed, as the slot of the same name hides the free function. trimmed()
    // drops only outer padding; the spaces between columns still have to match.
    QCOMPARE(::progressText(done, total, std::chrono::milliseconds(elapsedMs), switchOnWait ? 60s : 0s).trimmed(),
             expected);
}

// A reason the lines do not know would end a run with an empty last line.
void ProgressTextTest::everyReason_resultLinesNameThePort()
{
    TransferReport report;
    report.port = QStringLiteral("COM5");
    for (int index = 0; index < kFinishReasonCount; ++index) {
        report.reason = FinishReason(index);
        const QString word = finishReasonText(report.reason);
        QVERIFY2(resultLine(Operation::Upload, report).contains(report.port), qPrintable(word));
        QVERIFY2(resultLine(Operation::Verify, report).contains(report.port), qPrintable(word));
        QVERIFY2(nameResultLine(report.port, report.reason).contains(report.port), qPrintable(word));
    }
}

QTEST_GUILESS_MAIN(ProgressTextTest)
#include "progress_text_test.moc"
