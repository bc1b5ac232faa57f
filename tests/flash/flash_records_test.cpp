/*
 * Runs the flash program with --records and checks what becomes of the record each transfer
 * leaves: kept while the database is down, sent once by a later run, or set aside when the
 * database refuses it. start() gives the child the environment it needs, and the test then waits
 * for it, reads it or kills it. Pending records pass from one run to the next through the data
 * directory in folder_, so runs that should share them must belong to the same test. The tests
 * that need a real PostgreSQL skip themselves where it is not installed.
 */
#include "adapter-sim/simulated_adapter.h"
#include "records/unit_records_table.h"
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
    void refusedRecord_saidSetAside_notUnavailable();

private:
    void start(QProcess &process, const QStringList &arguments) const;
    // Holds the image and the pending records. A new folder for each test keeps one test's
    // leftovers from being sent by the next.
    std::unique_ptr<QTemporaryDir> folder_;
};

// The uploads name no file and so use upfile.bin. The QFile goes out of scope at the end and
// closes, so the image is on disk before a process starts.
void FlashRecordsTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    QFile image(folder_->filePath(QStringLiteral("upfile.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(testImage(800));
}

// The pending records live in the test's own folder, the password where libpq looks for it.
void FlashRecordsTest::start(QProcess &process, const QStringList &arguments) const
{
    // setProcessEnvironment() replaces the whole environment, so the additions go on top of the
    // system's own; PATH and the rest stay.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("PGPASSWORD"), QString::fromLatin1(TemporaryPostgres::kPassword));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder_->path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
}

void FlashRecordsTest::killedWithRecordsPending_nextRunSendsThemOnce()
{
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps installs it)");
    TemporaryPostgres postgres;
    // create() prepares the server without running it. Its URL is already usable, so the first run
    // can be given a database that does not answer yet.
    QVERIFY2(postgres.create(), qPrintable(postgres.problem()));
    SimulatedAdapter adapter;
    const QString link = folder_->filePath(QStringLiteral("adapter"));

    // The database is not running yet: the watching process keeps the record, says so, and is killed.
    QProcess watching;
    start(watching, {"watch", "--json", "--records", postgres.url(), "--extra-port", link});
    QVERIFY(watching.waitForStarted());
    QByteArray notes;
    QVERIFY(QTest::qWaitFor([&] { return (notes += watching.readAllStandardError()).contains("watching"); }, 10000));
    QVERIFY(QFile::link(adapter.portPath(), link));
    QByteArray events;
    // The event says the record is being kept, so the kill must not come before it.
    QVERIFY(QTest::qWaitFor([&] { return (events += watching.readAllStandardOutput()).contains("\"records\""); },
                            30000));
    // kill() sends SIGKILL, which leaves no chance to save anything on the way out. What the next
    // run sends must already have been on disk.
    watching.kill();
    QVERIFY(watching.waitForFinished(10000));
    const Json said = jsonLines(events).last();
    QCOMPARE(said["event"].get<std::string>(), "records");
    QCOMPARE(said["pending"].get<int>(), 1);
    QVERIFY(!said["problem"].get<std::string>().empty());

    QVERIFY2(postgres.start(), qPrintable(postgres.problem()));
    QVERIFY(QFile::remove(link));
    // What a download records beside the image it stored names its type and firmware.
    QFile downloaded(folder_->filePath(QStringLiteral("upfile.bin.catalogue")));
    QVERIFY(downloaded.open(QIODevice::WriteOnly));
    downloaded.write(R"({"type": 1, "name": "ccs_gbt_v2.2", "size": 800, "sha256": "00"})");
    downloaded.close();
    QProcess upload;
    start(upload, {"upload", "--json", "--records", postgres.url(), "--port", adapter.portPath()});
    QVERIFY(upload.waitForFinished(60000));
    QCOMPARE(upload.exitCode(), 0);
    // A run that gets its records through, including the one left over, prints no records event.
    QVERIFY(!upload.readAllStandardOutput().contains("\"records\""));
    // Two rows with two different ids: the kept record arrived, and it arrived once. The largest
    // verified value being "no" means no row holds one that sorts after it.
    QCOMPARE(postgres.query(QStringLiteral("SELECT count(*), count(DISTINCT id), min(program), max(verified)"
                                           " FROM unit_records")),
             (QList<QStringList>{{"2", "2", "quelvar-flash", "no"}}));
    // Sorting by finish time puts the killed run's record first and the upload's second.
    const QList<QHash<QString, QString>> rows =
        postgres.rows(QStringLiteral("SELECT * FROM unit_records ORDER BY finished_at"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0]["type"], QString(""));
    QCOMPARE(rows[1]["type"], QStringLiteral("ccs->gbt"));
    QCOMPARE(rows[1]["firmware"], QStringLiteral("ccs_gbt_v2.2"));
    // One run, one shift; the unit is its port with a number no other unit has, tried once.
    QVERIFY(!rows[0]["shift"].isEmpty() && !rows[1]["shift"].isEmpty());
    QVERIFY(rows[0]["shift"] != rows[1]["shift"]);
    // The unit is built as port, "#" and then text that begins with the shift.
    QVERIFY2(rows[1]["unit"].startsWith(adapter.portPath() + QStringLiteral("#") + rows[1]["shift"]),
             qPrintable(rows[1]["unit"]));
    QCOMPARE(rows[1]["attempt"], QStringLiteral("1"));
    QVERIFY2(rows[1]["reason"].startsWith(QStringLiteral("wrote 800 bytes")), qPrintable(rows[1]["reason"]));
    QVERIFY(!rows[1]["started_at"].isNull());
}

void FlashRecordsTest::silentDatabase_unitFinishesAtOnce_exitStatusUnchanged()
{
    // Connections to this port get no answer, which tests the time limit rather than a refused
    // connection. No PostgreSQL is needed.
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
    // The transfer's finish event comes before the report about the database, so the unit's result
    // does not wait for the connection to time out.
    QCOMPARE(events.at(events.size() - 2)["event"].get<std::string>(), "finish");
    QCOMPARE(events.last()["event"].get<std::string>(), "records");
    QCOMPARE(events.last()["problem"].get<std::string>(), "no answer in time");
    const QString errors = QString::fromUtf8(upload.readAllStandardError());
    // The note for people appears once per run and is not repeated for each attempt.
    QCOMPARE(errors.count(QStringLiteral("waiting to be sent")), 1);
}

// A record the database refuses for what it holds is said apart from records waiting for a database
// that is down, and the run's exit status stays the transfer's.
void FlashRecordsTest::refusedRecord_saidSetAside_notUnavailable()
{
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps installs it)");
    TemporaryPostgres postgres;
    QVERIFY2(postgres.create(), qPrintable(postgres.problem()));
    QVERIFY2(postgres.start(), qPrintable(postgres.problem()));
    // The table is created before the program connects, because the constraint can only be added
    // to a table that exists.
    postgres.query(QString::fromUtf8(unitRecordsSchema()));
    // The constraint rejects exactly the station name passed to the upload below, so the database
    // is reachable and refuses the row for its content.
    postgres.query(QStringLiteral("ALTER TABLE unit_records ADD CONSTRAINT site_rule CHECK (station <> 'refused')"));
    SimulatedAdapter adapter;
    QProcess upload;
    start(upload, {"upload", "--json", "--records", postgres.url(), "--station-name", "refused", "--port",
                   adapter.portPath()});
    QVERIFY(upload.waitForFinished(60000));
    QCOMPARE(upload.exitCode(), 0);
    QList<Json> records;
    for (const Json &event : jsonLines(upload.readAllStandardOutput())) {
        if (event["event"] == "records")
            records << event;
    }
    // One event for the one refused record, counted under set_aside; the message on standard error
    // gives the same number.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0]["set_aside"].get<int>(), 1);
    QVERIFY(upload.readAllStandardError().contains("records: 1 set aside, the database refuses what they hold"));
}

QTEST_GUILESS_MAIN(FlashRecordsTest)

#include "flash_records_test.moc"
