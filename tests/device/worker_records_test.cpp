/*
 * Checks the records an upload leaves behind: trace lines, the report signal and the journal with
 * one JSON object per line. The first case runs a worker on a scripted line and a fake clock and
 * compares all three with the scripted transfer. The other two call journalName() directly, once
 * from many threads at a time and once with the file size limited, to show that the journal keeps
 * whole lines. journalLines() reads the file back in each case.
 */
#include "device/frames.h"
#include "device/journal.h"
#include "device/thread_upload.h"
#include "device/transfer_report.h"
#include "support/json_lines.h"
#include "support/scripted_line.h"
#include "support/test_image.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

QList<Json> journalLines(const QString &path)
{
    // A file that cannot be opened gives an empty list, which is what the row without a journal
    // folder expects.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? jsonLines(file.readAll()) : QList<Json>{};
}

#ifdef Q_OS_UNIX
// Lowers the process's file size limit, so that a write running past it is cut short; the signal that
// would otherwise end the process there is ignored meanwhile.
class FileSizeLimit {
public:
    // The limit holds for the whole process and every file it writes, so an object of this class
    // should live just around the write under test.
    explicit FileSizeLimit(qint64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        lowered.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &lowered);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        // The limit goes first: with the old handler back while the limit still held, a write past
        // it could end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    // A copy would restore the limit and the handler a second time, at the end of its own life.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};
#endif

}  // namespace

class WorkerRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void upload_tracesSummaryBeforeEndCommand_reportsAndJournals_data();
    void upload_tracesSummaryBeforeEndCommand_reportsAndJournals();
    void concurrentWriters_journalLinesStayWhole();
    void shortWrite_cutLineTakenBack();

private:
    QTemporaryDir folder_;
};

void WorkerRecordsTest::init()
{
    QVERIFY(folder_.isValid());
}

void WorkerRecordsTest::upload_tracesSummaryBeforeEndCommand_reportsAndJournals_data()
{
    QTest::addColumn<bool>("journalWritable");
    QTest::newRow("journal written") << true;
    QTest::newRow("journal folder missing, outcome unchanged") << false;
}

void WorkerRecordsTest::upload_tracesSummaryBeforeEndCommand_reportsAndJournals()
{
    QFETCH(bool, journalWritable);
    const QByteArray image = testImage(16);
    const QString imagePath = folder_.filePath(QStringLiteral("upfile.bin"));
    QFile file(imagePath);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    file.close();

    FakeClock clock;
    // Sent frames, as hex, and trace lines share this one list, which is what makes their order
    // relative to each other testable.
    QStringList events;
    auto line = std::make_unique<ScriptedLine>(clock);
    line->arriveAt(0.5, replyFrame("12 53"));
    line->answerWith([&events](ScriptedLine &l, const QByteArray &frame) {
        events << QString::fromLatin1(frame.toHex());
        // Just the data frame that finds two entries in l.sent is refused with 12 02. The 16 bytes
        // make two packets, so with one repeated the worker sends three data frames.
        if (std::uint8_t(frame[0]) == 0x29)
            l.arriveAt(l.elapsed() + 0.002, replyFrame(l.sent.size() == 2 ? "12 02" : "12 01"));
    });
    ThreadUpload worker;
    // The line moves out on the first call and a second call would return null, so the arrivals
    // and answers have to be set up before this.
    worker.useLine([&line] { return std::move(line); }, clock);
    worker.traceLine = [&events](const QString &text) { events << text; };
    worker.com_port = QStringLiteral("COM5");
    worker.imagePath = imagePath;
    const QString journalPath =
        folder_.filePath(journalWritable ? QStringLiteral("journal.jsonl") : QStringLiteral("gone/journal.jsonl"));
    worker.journal = {journalPath, QStringLiteral("quelvar-flash"), {}, {}};
    QSignalSpy reports(&worker, &ThreadUpload::reportSignal);
    QSignalSpy finished(&worker, &ThreadUpload::finishSignal);

    worker.run();

    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), 0);
    // The three summary lines must stand directly before the end command F5, which is the last
    // frame sent.
    QCOMPARE(events.mid(events.size() - 4),
             (QStringList{"Send end", "succes send = 2", "error send = 1", QString::fromLatin1(commandFrame(0xF5)->toHex())}));
    QCOMPARE(reports.size(), 1);
    const auto report = reports.first().first().value<TransferReport>();
    const QByteArray sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    QCOMPARE(report.port, QStringLiteral("COM5"));
    QCOMPARE(report.bytes, 16);
    QCOMPARE(report.sha256, sha);
    QCOMPARE(report.accepted, 2);
    QCOMPARE(report.refused, 1);
    // Time on the fake clock: 0.5 seconds until the first reply plus three answers of 0.002 each,
    // about 0.506.
    QVERIFY(report.seconds > 0.5 && report.seconds < 0.6);

    const QList<Json> lines = journalLines(journalPath);
    // All checks above have passed by now, so a journal that cannot be written changes neither the
    // finish code nor the report.
    if (!journalWritable) {
        QVERIFY(lines.isEmpty());
        return;
    }
    // The journal is appended to and folder_ lasts across rows, so this holds because just one row
    // uses this file name.
    QCOMPARE(lines.size(), 1);
    const Json &entry = lines.first();
    QCOMPARE(keysOf(entry), (QStringList{"time", "program", "operation", "port", "code", "reason", "file", "bytes",
                                         "sha256", "seconds", "accepted", "refused"}));
    // The time of day cannot be predicted, so just its form is checked: UTC with milliseconds.
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                .match(QString::fromStdString(entry["time"].get<std::string>()))
                .hasMatch());
    QCOMPARE(entry["operation"].get<std::string>(), "upload");
    QCOMPARE(entry["code"].get<int>(), 0);
    QCOMPARE(entry["reason"].get<std::string>(), "ok");
    QCOMPARE(entry["sha256"].get<std::string>(), sha.toStdString());
    QCOMPARE(entry["refused"].get<int>(), 1);
}

void WorkerRecordsTest::concurrentWriters_journalLinesStayWhole()
{
    constexpr int kWriters = 8;
    constexpr int kLinesEach = 100;
    const JournalContext context{folder_.filePath(QStringLiteral("shared.jsonl")), QStringLiteral("quelvar-bootloader"),
                                 QStringLiteral("ccs->gbt"), QStringLiteral("fw1")};
    // Lines far longer than a pipe's atomic size, so interleaving would show.
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // context is captured by reference and has to outlive the threads; w is copied because the
        // loop goes on changing it.
        writers.emplace_back([&context, w] {
            const QString name = QString(8000, QChar(u'a' + w));
            for (int i = 0; i < kLinesEach; ++i)
                journalName(context, QStringLiteral("/dev/ttyUSB%1").arg(w), 0, name, FinishReason::Ok);
        });
    }
    // All writers must be done before the file is read, or lines would be missing from the count.
    for (auto &writer : writers)
        writer.join();

    const QList<Json> lines = journalLines(context.path);
    QCOMPARE(lines.size(), kWriters * kLinesEach);
    for (const Json &entry : lines) {
        QCOMPARE(keysOf(entry),
                 (QStringList{"time", "program", "operation", "port", "code", "reason", "type", "firmware", "name"}));
        const std::string port = entry["port"];
        // The last digit of the port tells the writer, /dev/ttyUSB3 giving 'd', so the 8000
        // letters must all belong to the thread named in the same line. This works for at most ten
        // writers.
        const char writer = char('a' + (port.back() - '0'));
        QCOMPARE(entry["name"].get<std::string>(), std::string(8000, writer));
    }
}

void WorkerRecordsTest::shortWrite_cutLineTakenBack()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit");
#else
    const JournalContext context{folder_.filePath(QStringLiteral("limited.jsonl")), QStringLiteral("quelvar-flash"),
                                 {}, {}};
    journalName(context, QStringLiteral("/dev/ttyUSB0"), 0, QStringLiteral("before"), FinishReason::Ok);
    const qint64 firstLineEnd = QFileInfo(context.path).size();
    {
        // Room for 20 more bytes, less than the second line needs, so its write is cut short. The
        // block ends the limit before the file is checked and written again.
        const FileSizeLimit limit(firstLineEnd + 20);
        journalName(context, QStringLiteral("/dev/ttyUSB1"), 0, QStringLiteral("cut after 20 bytes"),
                    FinishReason::Ok);
    }
    // Back to the old size: had the 20 bytes stayed, the next entry would be joined to them and
    // could not be read as a line of its own.
    QCOMPARE(QFileInfo(context.path).size(), firstLineEnd);
    journalName(context, QStringLiteral("/dev/ttyUSB2"), 0, QStringLiteral("after"), FinishReason::Ok);

    const QList<Json> lines = journalLines(context.path);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0]["name"].get<std::string>(), "before");
    QCOMPARE(lines[1]["name"].get<std::string>(), "after");
#endif
}

// Runs without an application object. That is enough here because the worker is called directly
// and its signals reach the spies without an event loop.
QTEST_APPLESS_MAIN(WorkerRecordsTest)

#include "worker_records_test.moc"
