/*
 * Runs the flash program as a child process against simulated adapters and checks what a calling
 * script would see: exit code, standard output, standard error and JSON lines. All cases but the
 * one with several ports go through flash(), which runs the program once in the temporary folder
 * and hands back all three results. The two data tables feed it one command line per row. The
 * upload cases write an image into that folder, pass the port path of an adapter and compare the
 * program's account of the transfer with the image.
 */
#include "json_lines.h"
#include "simulated_adapter.h"
#include "test_image.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class FlashCliTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void usageErrors_exit64_data();
    void usageErrors_exit64();
    void helpAndVersion_exit0_data();
    void helpAndVersion_exit0();
    void upload_thenVerify_exitWithFinishCodes();
    void name_printsUtf8();
    void severalPorts_failuresStayOnTheirPort();
    void jsonEvents_oneUpload_shapeAndOrder();

private:
    // An exitCode of -1 marks a run that did not finish. No case expects -1, so such a run fails
    // at the first comparison of the code.
    struct Result {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    Result flash(const QStringList &arguments);
    // One folder serves the whole test object, so files outlive the case that wrote them. Each
    // case that uploads writes its image anew, and WriteOnly cuts off whatever a longer earlier
    // image left.
    QTemporaryDir folder_;
};

void FlashCliTest::init()
{
    QVERIFY(folder_.isValid());
}

FlashCliTest::Result FlashCliTest::flash(const QStringList &arguments)
{
    QProcess process;
    // An upload without --file finds upfile.bin through this directory; two cases below depend on
    // it.
    process.setWorkingDirectory(folder_.path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
    // A program that cannot be started makes this return false just as a timeout does. After a
    // timeout the QProcess destructor kills the child, so no process is left holding a port.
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
    // Unlike upload, which accepts --port several times, name must refuse a second one.
    QTest::newRow("name on two ports") << QStringList{"name", "--port", "a", "--port", "b"};
    QTest::newRow("stray argument") << QStringList{"upload", "--port", "a", "now"};
}

void FlashCliTest::helpAndVersion_exit0_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Text that has to occur somewhere in standard output; the rest of the help may change freely.
    QTest::addColumn<QString>("expected");
    QTest::newRow("program help") << QStringList{"--help"} << "watch";
    QTest::newRow("command help") << QStringList{"upload", "--help"} << "--json";
    QTest::newRow("watch help") << QStringList{"watch", "--help"} << "--verify";
    QTest::newRow("version") << QStringList{"--version"} << "quelvar-flash 4.8";
}

void FlashCliTest::helpAndVersion_exit0()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Result result = flash(arguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(expected.toUtf8()), result.out.constData());
}

void FlashCliTest::usageErrors_exit64()
{
    QFETCH(QStringList, arguments);
    const Result result = flash(arguments);
    QCOMPARE(result.exitCode, 64);
    // Exactly one line on standard error: a usage text of several lines after the message would
    // fail here.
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
    // Packets carry 8 bytes, so 12 bytes need two of them, and the count is 2. Without --json
    // these trace lines go to standard output.
    QCOMPARE(uploaded.out, QByteArray("Send end\nsucces send = 2\nerror send = 0\n"));
    // The second packet holds 4 image bytes and 4 bytes of filling, so just the first 12 received
    // bytes are compared.
    QCOMPARE(adapter.receivedImage().left(12), image);

    AdapterOptions silent;
    silent.silent = true;
    SimulatedAdapter quiet(silent);
    // flash() gives up after 30 seconds with -1, so a result of 1 also demands that verify
    // abandons a silent port sooner than that.
    QCOMPARE(flash({"verify", "--port", quiet.portPath(), "--file", file.fileName()}).exitCode, 1);
    QCOMPARE(flash({"upload", "--port", adapter.portPath(), "--file", "/nonexistent/image"}).exitCode, 1);
}

void FlashCliTest::name_printsUtf8()
{
    AdapterOptions options;
    // The adapter holds the name with the single byte E9, which is é in Latin-1. The program has
    // to print it as the two bytes C3 A9.
    options.name = "fw\xE9";
    SimulatedAdapter adapter(options);
    const Result result = flash({"name", "--port", adapter.portPath()});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.endsWith(QStringLiteral("fw\u00E9\n").toUtf8()));
}

// Five ports share one run: two work, one never answers, one closes and one falls silent on the
// way. Each must end with its own code, and the good ones must still receive the whole image.
void FlashCliTest::severalPorts_failuresStayOnTheirPort()
{
    QFile file(folder_.filePath(QStringLiteral("upfile.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 800 bytes fill exactly 100 packets, so the received images can be compared whole, without
    // filling at the end.
    file.write(testImage(800));
    file.close();
    SimulatedAdapter first;
    SimulatedAdapter second;
    AdapterOptions silentOptions;
    silentOptions.silent = true;
    SimulatedAdapter silent(silentOptions);
    AdapterOptions pulledOptions;
    pulledOptions.vanish = Vanish{20, VanishMode::ClosePort};
    SimulatedAdapter pulled(pulledOptions);
    AdapterOptions mutedOptions;
    mutedOptions.vanish = Vanish{30, VanishMode::FallSilent};
    SimulatedAdapter muted(mutedOptions);
    // The map sorts by port path, so the order of the --port options below follows the paths and
    // not the order in which the adapters were created.
    const QMap<QString, int> expectedCodes{{first.portPath(), 0},
                                           {second.portPath(), 0},
                                           {silent.portPath(), 1},
                                           {pulled.portPath(), 1},
                                           {muted.portPath(), 2}};

    QStringList arguments{"upload", "--json"};
    for (const QString &port : expectedCodes.keys())
        arguments << "--port" << port;
    // flash() is not used here because its 30 seconds are shorter than the minute the silent port
    // takes.
    QProcess process;
    process.setWorkingDirectory(folder_.path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
    QVERIFY(process.waitForFinished(120000));

    // The ports end with 0, 1 and 2; the process reports the largest of these.
    QCOMPARE(process.exitCode(), 2);
    QMap<QString, int> codes;
    for (const Json &event : jsonLines(process.readAllStandardOutput())) {
        if (event["event"].get<std::string>() != "finish")
            continue;
        const QString port = QString::fromStdString(event["port"].get<std::string>());
        codes[port] = event["code"].get<int>();
        // The silent port holds its handshake for a minute; nobody else waits for it.
        if (port != silent.portPath())
            QVERIFY2(event["seconds"].get<double>() < 30, qPrintable(port));
    }
    // A port that never sent a finish event is absent from codes, so this comparison catches it as
    // well as a wrong code.
    QCOMPARE(codes, expectedCodes);
    QCOMPARE(first.receivedImage(), testImage(800));
    QCOMPARE(second.receivedImage(), testImage(800));
    const QByteArray err = process.readAllStandardError();
    // With several ports each of these trace lines is preceded by its port path; the single upload
    // in the next case expects "Send end" without one.
    QVERIFY2(err.contains((first.portPath() + QStringLiteral(": Send end\n")).toUtf8()), err.constData());
    QVERIFY2(err.contains((pulled.portPath() + QStringLiteral(": Error in ThreadUpload: ")).toUtf8()), err.constData());
    QVERIFY2(err.contains("port") && err.contains("rejected"), err.constData());
}

// Standard output must be pure JSON here, one start event, then progress, then one finish, while
// the trace lines move to standard error. The last check bounds the rate: a run of 3.2 seconds may
// show at most 10 * 3.2 + 1 = 33 progress events.
void FlashCliTest::jsonEvents_oneUpload_shapeAndOrder()
{
    const QByteArray image = testImage(128 * 1024);
    QFile file(folder_.filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    SimulatedAdapter adapter;
    const Result result = flash({"upload", "--json", "--port", adapter.portPath(), "--file", file.fileName()});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.startsWith("Send end\n"), result.err.constData());

    const QList<Json> events = jsonLines(result.out);
    // first() and last() need a non-empty list, and start and finish must be two separate events.
    QVERIFY(events.size() >= 2);
    const QString port = adapter.portPath();
    // The lists are compared in order, so the sequence of the keys is fixed along with their
    // names.
    QCOMPARE(keysOf(events.first()), (QStringList{"event", "port", "operation"}));
    QCOMPARE(events.first()["event"].get<std::string>(), "start");
    const Json &finish = events.last();
    QCOMPARE(keysOf(finish), (QStringList{"event", "port", "operation", "code", "reason", "stopped", "accepted",
                                          "refused", "seconds", "bytes", "sha256"}));
    QCOMPARE(finish["event"].get<std::string>(), "finish");
    QCOMPARE(finish["code"].get<int>(), 0);
    // One accepted packet per 8 bytes: 131072 / 8 = 16384.
    QCOMPARE(finish["accepted"].get<qsizetype>(), image.size() / 8);
    QCOMPARE(finish["bytes"].get<qsizetype>(), image.size());
    QCOMPARE(QByteArray::fromStdString(finish["sha256"].get<std::string>()),
             QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    qint64 lastBytes = 0;
    // Everything between start and finish. With just those two events the slice is empty and the
    // loop does not run.
    for (const Json &event : events.mid(1, events.size() - 2)) {
        QCOMPARE(keysOf(event), (QStringList{"event", "port", "operation", "bytes", "total"}));
        QCOMPARE(event["event"].get<std::string>(), "progress");
        QCOMPARE(QString::fromStdString(event["port"].get<std::string>()), port);
        QCOMPARE(event["total"].get<qsizetype>(), image.size());
        const qint64 bytes = event["bytes"].get<qint64>();
        // Equal values in a row are allowed; going back or passing the image size is not.
        QVERIFY(bytes >= lastBytes && bytes <= image.size());
        lastBytes = bytes;
    }
    // At most ten progress events a second.
    QVERIFY(events.size() - 2 <= 10 * finish["seconds"].get<double>() + 1);
}

QTEST_GUILESS_MAIN(FlashCliTest)
#include "flash_cli_test.moc"
