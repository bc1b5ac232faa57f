/*
 * Checks that unit records reach PostgreSQL exactly once and that a database in trouble does not
 * hold up or fail an upload. One test kills a watching process while its record is pending and
 * lets a second run deliver it; the other names a server that never answers. Both launch the
 * program through start(), which points its data directory into the test's folder, so records left
 * by one process are found by the next within the same test.
 */
#include "adapter-sim/simulated_adapter.h"
#include "support/json_lines.h"
#include "support/line_servers.h"
#include "support/loopback_sockets.h"
#include "support/test_image.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class FlashRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void killedWithRecordsPending_nextRunSendsThemOnce();
    void silentDatabase_unitFinishesAtOnce_exitStatusUnchanged();

private:
    void start(QProcess &process, const QStringList &arguments) const;
    std::unique_ptr<QTemporaryDir> folder_;
};

void FlashRecordsTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    // The tests pass no --file, so the program takes upfile.bin from its working directory. The
    // file is flushed and closed when this function returns.
    QFile image(folder_->filePath(QStringLiteral("upfile.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(testImage(800));
}

// The pending records live in the test's own folder, the password where libpq looks for it.
void FlashRecordsTest::start(QProcess &process, const QStringList &arguments) const
{
    // Copies the current environment first, so the program keeps PATH and the like. It must be set
    // before start(), as a running process does not see later changes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("PGPASSWORD"), QString::fromLatin1(TemporaryPostgres::kPassword));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder_->path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
}

// The two processes share nothing but the data directory, so the first one's record can only reach
// the database if it was on disk before the kill.
void FlashRecordsTest::killedWithRecordsPending_nextRunSendsThemOnce()
{
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps installs it)");
    TemporaryPostgres postgres;
    // create() prepares the database without running it, so its URL can already be passed on while
    // connections still fail.
    QVERIFY2(postgres.create(), qPrintable(postgres.problem()));
    SimulatedAdapter adapter;
    const QString link = folder_->filePath(QStringLiteral("adapter"));

    // The database is not running yet: the watching process keeps the record, says so, and is killed.
    QProcess watching;
    start(watching, {"watch", "--json", "--records", postgres.url(), "--extra-port", link});
    QVERIFY(watching.waitForStarted());
    QByteArray notes;
    QVERIFY(QTest::qWaitFor([&] { return (notes += watching.readAllStandardError()).contains("watching"); }, 10000));
    // The link appears only after the watch has begun, which stands for plugging the adapter in.
    QVERIFY(QFile::link(adapter.portPath(), link));
    QByteArray events;
    QVERIFY(QTest::qWaitFor([&] { return (events += watching.readAllStandardOutput()).contains("\"records\""); },
                            30000));
    // kill() sends SIGKILL, which cannot be caught, so the program gets no chance to save anything
    // on the way out.
    watching.kill();
    QVERIFY(watching.waitForFinished(10000));
    const Json said = jsonLines(events).last();
    QCOMPARE(said["event"].get<std::string>(), "records");
    QCOMPARE(said["pending"].get<int>(), 1);
    QVERIFY(!said["problem"].get<std::string>().empty());

    QVERIFY2(postgres.start(), qPrintable(postgres.problem()));
    QVERIFY(QFile::remove(link));
    QProcess upload;
    start(upload, {"upload", "--json", "--records", postgres.url(), "--port", adapter.portPath()});
    QVERIFY(upload.waitForFinished(60000));
    QCOMPARE(upload.exitCode(), 0);
    // With everything delivered there is no records event to report.
    QVERIFY(!upload.readAllStandardOutput().contains("\"records\""));
    // One row comes from the killed run and one from this upload. A third row would mean that the
    // pending record was sent twice, a single one that it was lost. As "yes" sorts after "no", a
    // maximum of "no" shows that neither row claims a verification.
    QCOMPARE(postgres.query(QStringLiteral("SELECT count(*), count(DISTINCT id), min(program), max(verified)"
                                           " FROM unit_records")),
             (QList<QStringList>{{"2", "2", "quelvar-flash", "no"}}));
}

void FlashRecordsTest::silentDatabase_unitFinishesAtOnce_exitStatusUnchanged()
{
    // A socket that never accepts leaves the client waiting for an answer, unlike a closed port,
    // which would refuse it at once.
    LoopbackSocket silent(LoopbackSocket::Kind::NeverAccepting);
    SimulatedAdapter adapter;
    QProcess upload;
    QElapsedTimer timer;
    timer.start();
    start(upload, {"upload", "--json", "--records", QStringLiteral("postgresql://line@127.0.0.1:%1/quelvar").arg(silent.port()),
                   "--port", adapter.portPath()});
    QVERIFY(upload.waitForFinished(60000));
    // The connection's limit, and nothing for the unit itself to wait on.
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(upload.exitCode(), 0);
    const QList<Json> events = jsonLines(upload.readAllStandardOutput());
    // The finish event comes before the records event: the unit is reported done without waiting
    // for the database.
    QCOMPARE(events.at(events.size() - 2)["event"].get<std::string>(), "finish");
    QCOMPARE(events.last()["event"].get<std::string>(), "records");
    QCOMPARE(events.last()["problem"].get<std::string>(), "no answer in time");
    const QString errors = QString::fromUtf8(upload.readAllStandardError());
    // The note that a record is waiting must appear once, not again for each attempt.
    QCOMPARE(errors.count(QStringLiteral("waiting to be sent")), 1);
}

QTEST_GUILESS_MAIN(FlashRecordsTest)

#include "flash_records_test.moc"
