/*
 * Puts one finished upload through LineReporting with a database address where nothing listens, so
 * the unit's row has to stay in the pending folder. After finish() the row is read back through a
 * PendingStore on that folder. Its serial must be 41, which is found only in the manifest file,
 * while its type and firmware are those of the record beside the image.
 */
#include "firmware/catalogue_manifest.h"
#include "firmware/stored_image.h"
#include "flash/line_reporting.h"
#include "records/pending_store.h"
#include "support/loopback_sockets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // A short write counts as a failure too, and the file is closed, so flushed, when it goes out
    // of scope.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class LineReportingTest : public QObject {
    Q_OBJECT
private slots:
    void keyedRun_recordsTheManifestsSerialAndTheDownloadsTypeAndFirmware();
};

void LineReportingTest::keyedRun_recordsTheManifestsSerialAndTheDownloadsTypeAndFirmware()
{
    QTemporaryDir folder;
    const QString image = folder.filePath(QStringLiteral("upfile.bin"));
    QVERIFY(writeFile(image, QByteArray(800, 'x')));
    // This sha256 and the one in the manifest differ, so the expected row cannot depend on the two
    // agreeing.
    QVERIFY(writeFile(storedImageRecordPath(image), R"({"type": 3, "name": "g2", "size": 800, "sha256": "00"})"));
    // The manifest the image was checked against before the run, its signature already believed.
    Manifest manifest;
    manifest.type = 3;
    manifest.serial = 41;
    manifest.expires = QDateTime::currentDateTimeUtc().addDays(30);
    manifest.current = QStringLiteral("g2");
    manifest.firmware = {{QStringLiteral("g2"), 800, QByteArray(64, 'a')}};
    StoredImageBinding binding;
    binding.manifestPath = folder.filePath(QStringLiteral("manifest.json"));
    QVERIFY(writeFile(binding.manifestPath, manifestJson(manifest)));

    const LoopbackSocket refusing(LoopbackSocket::Kind::NotListening);
    const QString pending = folder.filePath(QStringLiteral("pending"));
    TransferOutput output(TransferOutput::Form::Json, false);
    LineReporting line({QStringLiteral("postgresql://line@127.0.0.1:%1/quelvar").arg(refusing.port()),
                        QStringLiteral("bench-2"), pending, std::nullopt},
                       image, singleKeyRoots(QStringLiteral("a key")), binding, output);
    QVERIFY(line.start(nullptr));
    TransferReport report;
    report.port = QStringLiteral("/dev/ttyUSB0");
    report.finishCode = 0;
    report.reason = FinishReason::Ok;
    line.unitFinished(Operation::Upload, report);
    line.finish();

    // Asking for up to 10 rows lets a unit recorded twice show up as a size of 2. The size is
    // checked first because rows[0] needs a row.
    const QList<UnitRecordRow> rows = PendingStore(pending).oldest(10);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].type, QStringLiteral("gbt->ccs"));
    QCOMPARE(rows[0].firmware, QStringLiteral("g2"));
    QCOMPARE(rows[0].catalogueSerial, std::optional<quint64>(41));
    QCOMPARE(rows[0].station, QStringLiteral("bench-2"));
    QCOMPARE(rows[0].attempt, std::optional<int>(1));
    QVERIFY(!rows[0].shift.isNull());
}

QTEST_GUILESS_MAIN(LineReportingTest)
#include "line_reporting_test.moc"
