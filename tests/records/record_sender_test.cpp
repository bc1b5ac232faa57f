#include "records/record_sender.h"
#include "records/unit_records_table.h"
#include "support/line_servers.h"
#include "support/loopback_sockets.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

private:
    int rowCount() const { return postgres_.query(QStringLiteral("SELECT count(*) FROM unit_records")).value(0).value(0).toInt(); }
    std::unique_ptr<RecordSender> sender(const QString &url) const
    {
        return std::make_unique<RecordSender>(url, pending_->filePath(QStringLiteral("pending")));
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
    QCOMPARE(indexes.size(), 8);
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

QTEST_GUILESS_MAIN(RecordSenderTest)

#include "record_sender_test.moc"
