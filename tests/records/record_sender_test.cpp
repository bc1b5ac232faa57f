#include "records/pending_store.h"
#include "records/record_limits.h"
#include "records/record_sender.h"
#include "records/unit_records_table.h"
#include "support/line_servers.h"
#include "support/loopback_sockets.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

constexpr int kArriveMs = 30000;

UnitRecordRow unit(const QString &result, const QString &verified, const QString &name)
{
    UnitRecordRow row = newUnitRecordRow();
    row.station = QStringLiteral("line-1");
    row.program = QStringLiteral("quelvar-station");
    row.version = QStringLiteral("4.8");
    row.seconds = 7.25;
    row.port = QStringLiteral("/dev/ttyUSB0");
    row.serialNumber = QStringLiteral("A5069RR4");
    row.label = QStringLiteral("SN-0042");
    row.type = QStringLiteral("ccs->gbt");
    row.firmware = QStringLiteral("ccs-gbt 2.1");
    row.sha256 = QByteArray(64, 'c');
    row.result = result;
    row.reason = result == kResultPassed ? QStringLiteral("wrote 800 bytes") : QStringLiteral("words for ") + result;
    row.verified = verified;
    row.name = name;
    row.accepted = 100;
    row.refused = 2;
    return row;
}

}  // namespace

class RecordSenderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void passedFailedStopped_arriveWithTheirFields();
    void databaseDown_thenUp_everyRecordArrivesOnce();
    void committedButStillPending_isNotInsertedTwice();
    void serverThatNeverAnswers_holdsUpNothing();
    void wrongPassword_saysWhy_showsNoPassword();
    void tableWithoutAttemptColumns_getsThem_andTakesTheRows();
    void refusedRecords_setAsideWithReason_othersArriveWithoutPause();
    void copiesOfAPendingFile_oneRow_copiesGone_fewCommits();
    void pendingFolderAndFiles_ownerOnly();
    void unreachableOrMissingDatabase_namedByKind_data();
    void unreachableOrMissingDatabase_namedByKind();

private:
    int rowCount() const { return postgres_.query(QStringLiteral("SELECT count(*) FROM unit_records")).value(0).value(0).toInt(); }
    QString pendingFolder() const { return pending_->filePath(QStringLiteral("pending")); }
    std::unique_ptr<RecordSender> sender(const QString &url) const
    {
        return std::make_unique<RecordSender>(url, pendingFolder());
    }
    int commits() const
    {
        return postgres_.query(QStringLiteral("SELECT xact_commit FROM pg_stat_database WHERE datname = current_database()"))
            .value(0).value(0).toInt();
    }

    TemporaryPostgres postgres_;
    std::unique_ptr<QTemporaryDir> pending_;
    QTemporaryDir passwords_;
};

void RecordSenderTest::initTestCase()
{
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed (scripts/install-deps installs it)");
    QVERIFY2(postgres_.create(), qPrintable(postgres_.problem()));
    QVERIFY2(postgres_.start(), qPrintable(postgres_.problem()));
    qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
}

void RecordSenderTest::init()
{
    pending_ = std::make_unique<QTemporaryDir>();
    postgres_.query(QStringLiteral("DROP TABLE IF EXISTS unit_records"));
}

void RecordSenderTest::cleanup()
{
    qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
    qunsetenv("PGPASSFILE");
}

void RecordSenderTest::passedFailedStopped_arriveWithTheirFields()
{
    auto records = sender(postgres_.url());
    UnitRecordRow passed = unit(kResultPassed, kVerifiedYes, QStringLiteral("QV-2.1 \u00C4"));
    passed.catalogueSerial = 17;
    const UnitRecordRow failed = unit(QStringLiteral("differs"), kVerifiedFailed, QString());
    const UnitRecordRow stopped = unit(QStringLiteral("stopped"), kVerifiedNo, QString());
    for (const UnitRecordRow &row : {passed, failed, stopped})
        QVERIFY(records->add(row));
    QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->pending() == 0, kArriveMs);

    const QList<QStringList> rows = postgres_.query(QStringLiteral(
        "SELECT id, station, program, version, extract(epoch FROM finished_at) * 1000, seconds, port, serial_number,"
        " label, type, firmware, sha256, catalogue_serial, result, reason, verified, name, accepted, refused"
        " FROM unit_records ORDER BY result"));
    QCOMPARE(rows.size(), 3);
    const QStringList &row = rows[1];
    QCOMPARE(row[0], passed.id.toString(QUuid::WithoutBraces));
    QCOMPARE(row.mid(1, 3), (QStringList{"line-1", "quelvar-station", "4.8"}));
    QCOMPARE(qint64(row[4].toDouble()), passed.finishedAt.toMSecsSinceEpoch());
    QCOMPARE(row[5], QStringLiteral("7.25"));
    QCOMPARE(row.mid(6, 6), (QStringList{"/dev/ttyUSB0", "A5069RR4", "SN-0042", "ccs->gbt", "ccs-gbt 2.1",
                                         QString(64, 'c')}));
    QCOMPARE(row.mid(12), (QStringList{"17", "passed", "wrote 800 bytes", "yes", "QV-2.1 \u00C4", "100", "2"}));
    QCOMPARE(rows[0].mid(12, 5), (QStringList{QString(), "differs", "words for differs", "failed", ""}));
    QCOMPARE(rows[2].mid(13, 3), (QStringList{"stopped", "words for stopped", "no"}));
    const QList<QStringList> indexes = postgres_.query(
        QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = 'unit_records' ORDER BY indexname"));
    QCOMPARE(indexes.size(), 5);
}

void RecordSenderTest::databaseDown_thenUp_everyRecordArrivesOnce()
{
    QVERIFY2(postgres_.stop(), qPrintable(postgres_.problem()));
    auto records = sender(postgres_.url());
    QSignalSpy status(records.get(), &RecordSender::statusChanged);
    for (int n = 0; n < 5; ++n)
        QVERIFY(records->add(unit(kResultPassed, kVerifiedNo, QString::number(n))));
    QTRY_VERIFY_WITH_TIMEOUT(records->pending() == 5 && !records->problem().isEmpty(), kArriveMs);
    QVERIFY2(records->problem().contains(QStringLiteral("127.0.0.1")), qPrintable(records->problem()));

    QVERIFY2(postgres_.start(), qPrintable(postgres_.problem()));
    QTRY_VERIFY_WITH_TIMEOUT(records->pending() == 0, 3 * RecordSender::kLongestPause.count() * 1000);
    QCOMPARE(records->problem(), QString());
    QCOMPARE(status.last(), (QVariantList{0, QString()}));
    QCOMPARE(rowCount(), 5);
    QCOMPARE(postgres_.query(QStringLiteral("SELECT count(DISTINCT name) FROM unit_records")).value(0).value(0), "5");
}

void RecordSenderTest::committedButStillPending_isNotInsertedTwice()
{
    // As after a crash between the commit and the removal: the record is sent once more.
    const UnitRecordRow row = unit(kResultPassed, kVerifiedYes, QStringLiteral("once"));
    {
        auto records = sender(postgres_.url());
        QVERIFY(records->add(row));
        QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->pending() == 0, kArriveMs);
    }
    PendingStore(pending_->filePath(QStringLiteral("pending"))).add(row);
    auto again = sender(postgres_.url());
    QCOMPARE(again->pending(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(again->settled() && again->pending() == 0, kArriveMs);
    QCOMPARE(rowCount(), 1);
}

void RecordSenderTest::serverThatNeverAnswers_holdsUpNothing()
{
    LoopbackSocket silent(LoopbackSocket::Kind::NeverAccepting);
    auto records = sender(QStringLiteral("postgresql://line@127.0.0.1:%1/quelvar").arg(silent.port()));
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < 20; ++n)
        QVERIFY(records->add(unit(kResultPassed, kVerifiedNo, QString())));
    QVERIFY2(timer.elapsed() < 2000, "adding waited for the database");
    QTRY_VERIFY_WITH_TIMEOUT(!records->problem().isEmpty(), 3 * RecordSender::kConnectLimit.count() * 1000);
    QCOMPARE(records->problem(), QStringLiteral("no answer in time"));
    QCOMPARE(records->problemKind(), DatabaseProblem::TimedOut);
    QCOMPARE(records->pending(), 20);
    // Stopping ends the wait for the silent server at once.
    QVERIFY(records->add(unit(kResultPassed, kVerifiedNo, QString())));
    timer.restart();
    records.reset();
    QVERIFY2(timer.elapsed() < 2000, "stopping waited for the database");
    QCOMPARE(PendingStore(pending_->filePath(QStringLiteral("pending"))).count(), 21);
}

void RecordSenderTest::wrongPassword_saysWhy_showsNoPassword()
{
    const QString wrong = QStringLiteral("not-the-pw-91");
    qunsetenv("PGPASSWORD");
    const QString passFile = passwords_.filePath(QStringLiteral("pgpass"));
    QFile file(passFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(postgres_.port()).arg(TemporaryPostgres::kUser, wrong).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("PGPASSFILE", passFile.toUtf8());

    for (const QString &url : {postgres_.url(), QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/postgres")
                                                     .arg(TemporaryPostgres::kUser, wrong)
                                                     .arg(postgres_.port())}) {
        pending_ = std::make_unique<QTemporaryDir>();
        auto records = sender(url);
        QVERIFY(records->add(unit(kResultPassed, kVerifiedNo, QString())));
        QTRY_VERIFY_WITH_TIMEOUT(!records->problem().isEmpty(), kArriveMs);
        QVERIFY2(records->problem().contains(QStringLiteral("password authentication failed")),
                 qPrintable(records->problem()));
        QVERIFY(!records->problem().contains(wrong));
        QCOMPARE(records->problemKind(), DatabaseProblem::AuthenticationFailed);
        QVERIFY(!records->shownUrl().contains(wrong));
        QCOMPARE(records->pending(), 1);
    }
}

void RecordSenderTest::tableWithoutAttemptColumns_getsThem_andTakesTheRows()
{
    // A table made before the station counted attempts, with a row of that time.
    postgres_.query(QString::fromUtf8(unitRecordsSchema()));
    postgres_.query(QStringLiteral("ALTER TABLE unit_records DROP COLUMN attempt, DROP COLUMN unit"));
    postgres_.query(QStringLiteral("INSERT INTO unit_records (id, station, program, version, finished_at, seconds,"
                                   " port, serial_number, manufacturer, product, location, label, type, firmware,"
                                   " sha256, result, reason, verified, name, accepted, refused) VALUES"
                                   " (gen_random_uuid(), 's', 'p', 'v', now(), 1, '', '', '', '', '', '', '', '',"
                                   " '', 'passed', '', 'no', '', 0, 0)"));
    auto records = sender(postgres_.url());
    UnitRecordRow retried = unit(kResultPassed, kVerifiedYes, QString());
    retried.attempt = 2;
    retried.unit = QStringLiteral("SN-0042");
    QVERIFY(records->add(retried));
    QVERIFY(records->add(unit(kResultPassed, kVerifiedYes, QString())));
    QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->pending() == 0, kArriveMs);
    QCOMPARE(postgres_.query(QStringLiteral("SELECT attempt, unit FROM unit_records ORDER BY attempt NULLS FIRST, program")),
             (QList<QStringList>{{QString(), ""}, {QString(), ""}, {"2", "SN-0042"}}));
}

void RecordSenderTest::refusedRecords_setAsideWithReason_othersArriveWithoutPause()
{
    // A site's own rule the records do not know: the database refuses one record of the batch.
    postgres_.query(QString::fromUtf8(unitRecordsSchema()));
    postgres_.query(QStringLiteral("ALTER TABLE unit_records ADD CONSTRAINT site_rule CHECK (name <> 'refuse me')"));
    UnitRecordRow longLabel = unit(kResultPassed, kVerifiedYes, QStringLiteral("long label"));
    for (int n = 0; longLabel.label.size() < 3000; ++n)
        longLabel.label += QString::number(n * 7919, 36);
    const UnitRecordRow refused = unit(kResultPassed, kVerifiedYes, QStringLiteral("refuse me"));
    PendingStore store(pendingFolder());
    for (const UnitRecordRow &row : {longLabel, refused, unit(kResultPassed, kVerifiedYes, QStringLiteral("first")),
                                     unit(kResultPassed, kVerifiedYes, QStringLiteral("second"))})
        QVERIFY(store.add(row));

    auto records = sender(postgres_.url());
    QSignalSpy status(records.get(), &RecordSender::statusChanged);
    QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->pending() == 0, kArriveMs);
    QCOMPARE(postgres_.query(QStringLiteral("SELECT name FROM unit_records ORDER BY name")),
             (QList<QStringList>{{"first"}, {"second"}}));
    QCOMPARE(records->setAside(), 2);
    QCOMPARE(records->problemKind(), DatabaseProblem::None);
    // Never held up, so never a pause before the next try.
    for (const QList<QVariant> &change : std::as_const(status))
        QCOMPARE(change.at(1).toString(), QString());

    QStringList reasons;
    for (QDirIterator file(pendingFolder(), {QLatin1Char('*') + kRefusedSuffix + kReasonSuffix}); file.hasNext();) {
        QFile reason(file.next());
        QVERIFY(reason.open(QIODevice::ReadOnly));
        reasons << QString::fromUtf8(reason.readAll());
        QVERIFY(QFile::exists(file.filePath().chopped(kReasonSuffix.size())));
    }
    // Ours names the field; the database's names its rule.
    reasons.sort();
    QCOMPARE(reasons.size(), 2);
    QVERIFY2(reasons[0].contains(QStringLiteral("site_rule")), qPrintable(reasons[0]));
    QVERIFY2(reasons[1].startsWith(QStringLiteral("label has %1 characters").arg(longLabel.label.size())),
             qPrintable(reasons[1]));
    QCOMPARE(RecordSender(postgres_.url(), pendingFolder()).setAside(), 2);
}

void RecordSenderTest::copiesOfAPendingFile_oneRow_copiesGone_fewCommits()
{
    // A person's backup left in the folder, under a name of its own.
    const UnitRecordRow row = unit(kResultPassed, kVerifiedYes, QStringLiteral("once"));
    PendingStore store(pendingFolder());
    QVERIFY(store.add(row));
    const QByteArray bytes = pendingFileBytes(row);
    const auto plantCopy = [&](const QString &name) {
        QFile copy(QDir(pendingFolder()).filePath(name + kPendingSuffix));
        return copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size();
    };
    QVERIFY(plantCopy(QStringLiteral("copy of the first")));
    const int before = commits();
    auto records = sender(postgres_.url());
    QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->pending() == 0, kArriveMs);
    QCOMPARE(rowCount(), 1);

    // A copy that turns up after its record was committed goes without being sent.
    QVERIFY(plantCopy(QStringLiteral("late copy")));
    QVERIFY(records->add(unit(kResultPassed, kVerifiedYes, QStringLiteral("next"))));
    QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->pending() == 0, kArriveMs);
    QCOMPARE(rowCount(), 2);
    QCOMPARE(QDir(pendingFolder()).entryList(QDir::Files), QStringList());
    // The schema, two inserts, this test's own queries; a copy sent again and again would be thousands.
    QVERIFY2(commits() - before < 40, qPrintable(QString::number(commits() - before)));
}

void RecordSenderTest::pendingFolderAndFiles_ownerOnly()
{
    const mode_t umask = ::umask(022);
    QVERIFY(QDir().mkpath(pendingFolder()));
    QVERIFY(QFile::setPermissions(pendingFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther));
    postgres_.query(QString::fromUtf8(unitRecordsSchema()));
    postgres_.query(QStringLiteral("ALTER TABLE unit_records ADD CONSTRAINT site_rule CHECK (name <> 'refuse me')"));
    {
        // A database that refuses keeps the record and its reason on disk.
        auto records = sender(postgres_.url());
        QVERIFY(records->add(unit(kResultPassed, kVerifiedYes, QStringLiteral("refuse me"))));
        QTRY_VERIFY_WITH_TIMEOUT(records->settled() && records->setAside() == 1, kArriveMs);
    }
    QVERIFY(PendingStore(pendingFolder()).add(unit(kResultPassed, kVerifiedYes, QString())));
    ::umask(umask);
    const auto mode = [](const QString &path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(pendingFolder()), 0700);
    const QStringList files = QDir(pendingFolder()).entryList(QDir::Files);
    QCOMPARE(files.size(), 3);
    for (const QString &file : files)
        QCOMPARE(mode(QDir(pendingFolder()).filePath(file)), 0600);
}

void RecordSenderTest::unreachableOrMissingDatabase_namedByKind_data()
{
    QTest::addColumn<bool>("missingDatabase");
    QTest::addColumn<DatabaseProblem>("kind");
    QTest::newRow("nothing listening") << false << DatabaseProblem::Unreachable;
    QTest::newRow("no such database") << true << DatabaseProblem::DatabaseMissing;
}

void RecordSenderTest::unreachableOrMissingDatabase_namedByKind()
{
    QFETCH(bool, missingDatabase);
    QFETCH(DatabaseProblem, kind);
    const LoopbackSocket refusing(LoopbackSocket::Kind::NotListening);
    const QString url = missingDatabase ? QStringLiteral("postgresql://%1@127.0.0.1:%2/no_such_database")
                                              .arg(TemporaryPostgres::kUser)
                                              .arg(postgres_.port())
                                        : QStringLiteral("postgresql://line@127.0.0.1:%1/quelvar").arg(refusing.port());
    auto records = sender(url);
    QVERIFY(records->add(unit(kResultPassed, kVerifiedNo, QString())));
    QTRY_VERIFY_WITH_TIMEOUT(!records->problem().isEmpty(), kArriveMs);
    QCOMPARE(records->problemKind(), kind);
    QVERIFY2(!records->problem().contains(QStringLiteral("LOCATION")), qPrintable(records->problem()));
    QCOMPARE(records->pending(), 1);
}

QTEST_GUILESS_MAIN(RecordSenderTest)

#include "record_sender_test.moc"
