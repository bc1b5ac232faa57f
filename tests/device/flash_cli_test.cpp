#include "simulated_adapter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class FlashCliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void usageErrors_exit64_data();
    void usageErrors_exit64();
    void upload_thenVerify_exitWithFinishCodes();
    void name_printsUtf8();

private:
    struct Result {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    Result flash(const QStringList &arguments);
    QTemporaryDir folder_;
};

void FlashCliTest::init()
{
    QVERIFY(folder_.isValid());
}

FlashCliTest::Result FlashCliTest::flash(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder_.path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
    if (!process.waitForFinished(30000))
        return {-1, {}, {}};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

void FlashCliTest::usageErrors_exit64_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"erase"};
    QTest::newRow("missing port") << QStringList{"upload"};
    QTest::newRow("option without value") << QStringList{"name", "--port"};
    QTest::newRow("unknown option") << QStringList{"verify", "--port", "x", "--speed", "9"};
    QTest::newRow("type out of range") << QStringList{"list", "--type", "7"};
}

void FlashCliTest::usageErrors_exit64()
{
    QFETCH(QStringList, arguments);
    const Result result = flash(arguments);
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.err.count('\n'), 1);
}

void FlashCliTest::upload_thenVerify_exitWithFinishCodes()
{
    SimulatedAdapter adapter;
    const QByteArray image("twelve bytes");
    QFile file(folder_.filePath(QStringLiteral("upfile.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const Result uploaded = flash({"upload", "--port", adapter.portPath()});
    QCOMPARE(uploaded.exitCode, 0);
    QCOMPARE(uploaded.out, QByteArray("Send end\nsucces send = 2\nerror send = 0\n"));
    QCOMPARE(adapter.receivedImage().left(12), image);

    AdapterOptions silent;
    silent.silent = true;
    SimulatedAdapter quiet(silent);
    QCOMPARE(flash({"verify", "--port", quiet.portPath(), "--file", file.fileName()}).exitCode, 1);
    QCOMPARE(flash({"upload", "--port", adapter.portPath(), "--file", "/nonexistent/image"}).exitCode, 1);
}

void FlashCliTest::name_printsUtf8()
{
    AdapterOptions options;
    options.name = "fw\xE9";
    SimulatedAdapter adapter(options);
    const Result result = flash({"name", "--port", adapter.portPath()});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.endsWith(QStringLiteral("fw\u00E9\n").toUtf8()));
}

QTEST_GUILESS_MAIN(FlashCliTest)
#include "flash_cli_test.moc"
