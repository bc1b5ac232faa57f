#include "records/connection_url.h"
#include "records/pending_store.h"
#include "records/unit_records_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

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
    row.shift = QUuid::createUuid();
    row.startedAt = row.finishedAt.addMSecs(-12345);
    row.waitSeconds = 2.5;
    row.transferSeconds = 9.845;
    row.operatorName = QStringLiteral("Иванова");
    row.workOrder = QStringLiteral("WO-17");
    return row;
}

// The row's value in the named column of the insert's parameters.
std::optional<std::string> parameter(const std::vector<std::optional<std::string>> &values, int row,
                                     const std::string &column)
{
    const std::vector<std::string> columns = unitRecordsColumns();
    const auto found = std::find(columns.cbegin(), columns.cend(), column);
    if (found == columns.cend())
        qFatal("no column %s", column.c_str());
    return values.at(std::size_t(row) * columns.size() + std::size_t(found - columns.cbegin()));
}

}  // namespace

class RecordsFormatTest : public QObject {
    Q_OBJECT
private slots:
    void pendingFile_readsBackEveryField();
    void pendingStore_oldestFirst_unreadableSetAside();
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
    keyless.shift = QUuid();
    keyless.startedAt = QDateTime();
    keyless.waitSeconds.reset();
    keyless.transferSeconds.reset();
    keyless.operatorName.clear();
    keyless.workOrder.clear();
    QCOMPARE(rowFromPendingFile(pendingFileBytes(keyless)), std::optional(keyless));
    // Written before shifts were named, and before that before attempts were counted: the
    // members that came later are not there.
    QByteArray older = pendingFileBytes(keyless);
    const QByteArray later = R"(,"shift":null,"started_at_ms":null,"wait_seconds":null,"transfer_seconds":null,)"
                             R"("operator":"","work_order":"")";
    QVERIFY(older.contains(later));
    older.replace(later, "");
    QCOMPARE(rowFromPendingFile(older), std::optional(keyless));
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
    QCOMPARE(parameter(values, 0, "catalogue_serial"), std::nullopt);
    QCOMPARE(parameter(values, 1, "catalogue_serial"), std::optional<std::string>("42"));
    // A zero byte would end the text parameter early.
    QCOMPARE(parameter(values, 0, "name")->find('\0'), std::string::npos);
    QCOMPARE(parameter(values, 0, "seconds"), std::optional<std::string>("12.345"));
    QCOMPARE(parameter(values, 0, "shift"), std::optional(row.shift.toString(QUuid::WithoutBraces).toStdString()));
    QCOMPARE(parameter(values, 0, "started_at"),
             std::optional(row.startedAt.toString(Qt::ISODateWithMs).toStdString()));
    QCOMPARE(parameter(values, 0, "wait_seconds"), std::optional<std::string>("2.5"));
    QCOMPARE(parameter(values, 0, "transfer_seconds"), std::optional<std::string>("9.845"));
    QCOMPARE(parameter(values, 0, "operator"), std::optional(std::string("Иванова")));
    QCOMPARE(parameter(values, 0, "work_order"), std::optional<std::string>("WO-17"));
    UnitRecordRow older = sampleRow();
    older.shift = QUuid();
    older.startedAt = QDateTime();
    older.waitSeconds.reset();
    const auto olderValues = unitRecordsParameters({older});
    for (const char *column : {"shift", "started_at", "wait_seconds"})
        QCOMPARE(parameter(olderValues, 0, column), std::nullopt);
}

void RecordsFormatTest::redactedUrl_hidesEveryPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << "postgresql://line@db.plant:5432/quelvar?sslmode=verify-full"
                                 << "postgresql://line@db.plant:5432/quelvar?sslmode=verify-full" << QString();
    QTest::newRow("user and password") << "postgresql://line:s3cr%40t@db.plant/quelvar"
                                       << "postgresql://line:***@db.plant/quelvar" << "s3cr%40t";
    QTest::newRow("password parameter") << "postgres://db.plant/quelvar?user=line&password=s3cret&sslmode=require"
                                        << "postgres://db.plant/quelvar?user=line&password=***&sslmode=require"
                                        << "s3cret";
    QTest::newRow("keywords") << "host=db.plant password='se cret' user=line"
                              << "host=db.plant password=*** user=line" << "se cret";
}

void RecordsFormatTest::redactedUrl_hidesEveryPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QString, password);
    QCOMPARE(redactedUrl(url), shown);
    if (password.isEmpty())
        return;
    // libpq may quote the part of an address it could not read.
    const QString message = QStringLiteral("invalid value \"%1\" for a connection option").arg(password);
    QVERIFY(!withoutPassword(message, url).contains(password));
}

QTEST_GUILESS_MAIN(RecordsFormatTest)

#include "records_format_test.moc"
