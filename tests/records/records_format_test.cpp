#include "records/connection_url.h"
#include "records/pending_store.h"
#include "records/record_limits.h"
#include "records/unit_records_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

UnitRecordRow sampleRow()
{
    UnitRecordRow row = newUnitRecordRow();
    row.station = QStringLiteral("line-2");
    row.port = QStringLiteral("/dev/ttyUSB3");
    row.serialNumber = QStringLiteral("A5069RR4");
    row.firmware = QStringLiteral("ccs-gbt 2.1, \"beta\"");
    row.sha256 = QByteArray(64, 'a');
    row.catalogueSerial = 42;
    row.result = kResultPassed;
    row.verified = kVerifiedYes;
    row.name = QStringLiteral("QV \u00C4\n");
    row.seconds = 12.345;
    row.accepted = 263;
    row.attempt = 3;
    row.unit = QStringLiteral("SN-0007");
    return row;
}

}  // namespace

class RecordsFormatTest : public QObject {
    Q_OBJECT
private slots:
    void pendingFile_readsBackEveryField();
    void pendingStore_oldestFirst_unreadableSetAside();
    void pendingStore_valuesOutOfRange_setAsideWithReason_data();
    void pendingStore_valuesOutOfRange_setAsideWithReason();
    void insertStatement_numbersEveryRowsParameters();
    void redactedUrl_hidesEveryPassword_data();
    void redactedUrl_hidesEveryPassword();
};

void RecordsFormatTest::pendingFile_readsBackEveryField()
{
    const UnitRecordRow row = sampleRow();
    QCOMPARE(rowFromPendingFile(pendingFileBytes(row)), std::optional(row));
    UnitRecordRow keyless = row;
    keyless.catalogueSerial.reset();
    keyless.attempt.reset();
    keyless.unit.clear();
    QCOMPARE(rowFromPendingFile(pendingFileBytes(keyless)), std::optional(keyless));
    // Written before attempts were counted: neither member is there.
    QByteArray older = pendingFileBytes(keyless);
    QVERIFY(older.contains(R"(,"attempt":null,"unit":"")"));
    older.replace(R"(,"attempt":null,"unit":"")", "");
    QCOMPARE(rowFromPendingFile(older), std::optional(keyless));
    QCOMPARE(rowFromPendingFile(pendingFileBytes(row).left(40)), std::nullopt);
}

void RecordsFormatTest::pendingStore_oldestFirst_unreadableSetAside()
{
    QTemporaryDir folder;
    PendingStore store(folder.filePath(QStringLiteral("pending")));
    UnitRecordRow later = sampleRow();
    UnitRecordRow earlier = sampleRow();
    earlier.finishedAt = later.finishedAt.addSecs(-60);
    QVERIFY(store.add(later));
    QVERIFY(store.add(earlier));
    QFile broken(store.folder() + QStringLiteral("/000000000000000-broken") + kPendingSuffix);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{\"id\":");
    broken.close();
    QCOMPARE(store.count(), 3);

    const QList<UnitRecordRow> rows = store.oldest(10);
    QCOMPARE(rows, (QList<UnitRecordRow>{earlier, later}));
    QCOMPARE(store.count(), 2);
    QVERIFY(QFile::exists(broken.fileName() + kUnreadableSuffix));
    store.remove({earlier});
    QCOMPARE(store.oldest(10), QList<UnitRecordRow>{later});
}

void RecordsFormatTest::pendingStore_valuesOutOfRange_setAsideWithReason_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("year");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<quint64>("catalogueSerial");
    QTest::addColumn<QString>("reason");
    const quint64 largest = quint64(std::numeric_limits<qint64>::max());
    QTest::newRow("every value at its limit") << "label" << kLongestRecordText << kLatestRecordYear << 0.0 << largest
                                              << QString();
    QTest::newRow("label too long") << "label" << 3000 << 2026 << 1.5 << quint64(1) << "label has 3000 characters";
    QTest::newRow("station too long") << "station" << kLongestRecordText + 1 << 2026 << 1.5 << quint64(1)
                                      << "station has 257 characters";
    QTest::newRow("year after 9999") << "label" << 5 << 10000 << 1.5 << quint64(1) << "finished_at";
    QTest::newRow("negative seconds") << "label" << 5 << 2026 << -0.5 << quint64(1) << "seconds";
    QTest::newRow("serial of 2^63") << "label" << 5 << 2026 << 1.5 << largest + 1 << "catalogue_serial";
}

void RecordsFormatTest::pendingStore_valuesOutOfRange_setAsideWithReason()
{
    QFETCH(QString, field);
    QFETCH(int, textLength);
    QFETCH(int, year);
    QFETCH(double, seconds);
    QFETCH(quint64, catalogueSerial);
    QFETCH(QString, reason);
    UnitRecordRow row = sampleRow();
    (field == QLatin1String("label") ? row.label : row.station) = QString(textLength, QChar(0x4E2D));
    row.finishedAt = QDateTime(QDate(year, 12, 31), QTime(23, 59), Qt::UTC);
    row.seconds = seconds;
    row.catalogueSerial = catalogueSerial;
    QTemporaryDir folder;
    PendingStore store(folder.filePath(QStringLiteral("pending")));
    QVERIFY(store.add(row));
    const QList<UnitRecordRow> rows = store.oldest(10);
    QCOMPARE(rows.size(), reason.isEmpty() ? 1 : 0);
    QCOMPARE(store.setAsideCount(), reason.isEmpty() ? 0 : 1);
    if (reason.isEmpty())
        return;
    const QStringList reasons = QDir(store.folder()).entryList({QLatin1Char('*') + kRefusedSuffix + kReasonSuffix});
    QCOMPARE(reasons.size(), 1);
    QFile written(QDir(store.folder()).filePath(reasons.first()));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY2(written.readAll().startsWith(reason.toUtf8()), qPrintable(reasons.first()));
}

void RecordsFormatTest::insertStatement_numbersEveryRowsParameters()
{
    const int columns = unitRecordsColumnCount();
    const std::string sql = insertUnitRecordsSql(2);
    QVERIFY(sql.find("($1, $2,") != std::string::npos);
    QVERIFY(sql.find("$" + std::to_string(columns) + "), ($" + std::to_string(columns + 1) + ",") != std::string::npos);
    QVERIFY(sql.find("$" + std::to_string(2 * columns) + ") ON CONFLICT (id) DO NOTHING") != std::string::npos);
    UnitRecordRow row = sampleRow();
    row.catalogueSerial.reset();
    row.name = QStringLiteral("A") + QChar(0) + QStringLiteral("B");
    const auto values = unitRecordsParameters({row, sampleRow()});
    QCOMPARE(int(values.size()), 2 * columns);
    QCOMPARE(values[15], std::nullopt);
    QCOMPARE(values[columns + 15], std::optional<std::string>("42"));
    // A zero byte would end the text parameter early.
    QCOMPARE(values[19]->find('\0'), std::string::npos);
    QCOMPARE(values[5], std::optional<std::string>("12.345"));
}

void RecordsFormatTest::redactedUrl_hidesEveryPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << "postgresql://line@db.plant:5432/quelvar?sslmode=verify-full"
                                 << "postgresql://line@db.plant:5432/quelvar?sslmode=verify-full" << QString();
    QTest::newRow("no password, @ in the query") << "postgresql://line@[::1]/quelvar?sslcert=/home/l@b/c.crt"
                                                 << "postgresql://line@[::1]/quelvar?sslcert=/home/l@b/c.crt"
                                                 << QString();
    QTest::newRow("user and password") << "postgresql://line:s3cr%40t@db.plant/quelvar"
                                       << "postgresql://line:***@db.plant/quelvar" << "s3cr%40t";
    QTest::newRow("# in password, ipv6 host") << "postgresql://quelvar_station:Hun#ter2@[::1]/quelvar"
                                              << "postgresql://quelvar_station:***@[::1]/quelvar" << "Hun#ter2";
    QTest::newRow("? and : in password") << "postgres://line:wh?at:now@db.plant:5433/quelvar?sslmode=require"
                                         << "postgres://line:***@db.plant:5433/quelvar?sslmode=require"
                                         << "wh?at:now";
    QTest::newRow("raw @ in password") << "postgresql://line:p@ss@[::1]:5432/quelvar"
                                       << "postgresql://line:***@[::1]:5432/quelvar" << "p@ss";
    QTest::newRow("password parameter") << "postgres://db.plant/quelvar?user=line&password=s3cret&sslmode=require"
                                        << "postgres://db.plant/quelvar?user=line&password=***&sslmode=require"
                                        << "s3cret";
    QTest::newRow("encoded parameter name and value") << "postgresql://[::1]/quelvar?pass%77ord=s%26cr%3Fet"
                                                      << "postgresql://[::1]/quelvar?pass%77ord=***"
                                                      << "s%26cr%3Fet";
    QTest::newRow("both places") << "postgresql://line:one@db/q?password=two"
                                 << "postgresql://line:***@db/q?password=***" << "one";
    QTest::newRow("keywords") << "host=db.plant password='se cret' user=line"
                              << "host=db.plant password=*** user=line" << "se cret";
}

void RecordsFormatTest::redactedUrl_hidesEveryPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QString, password);
    QCOMPARE(redactedUrl(url), shown);
    QCOMPARE(holdsPassword(url), !password.isEmpty());
    if (password.isEmpty())
        return;
    // libpq may quote the part of an address it could not read, as written or decoded.
    const QString plain = QUrl::fromPercentEncoding(password.toUtf8());
    const QString message =
        QStringLiteral("invalid value \"%1\" for a connection option in \"%2\"").arg(password, plain);
    const QString cleaned = withoutPassword(message, url);
    QVERIFY2(!cleaned.contains(password) && !cleaned.contains(plain), qPrintable(cleaned));
}

QTEST_GUILESS_MAIN(RecordsFormatTest)

#include "records_format_test.moc"
