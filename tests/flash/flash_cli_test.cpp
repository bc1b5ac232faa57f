/*
 * Runs the flash program as a child process against simulated adapters and checks what a caller
 * can observe: exit status, both output streams, journal.jsonl and the bytes the adapter received.
 * init() gives each test a new folder that is also the child's working directory, so relative
 * image names and the journal land there. Short runs go through flash(), which waits for the end;
 * tests that need a longer limit, a signal or a pipe drive a QProcess themselves. The _data
 * methods fill tables whose rows the matching test fetches by column name.
 */
#include "adapter-sim/simulated_adapter.h"
#include "support/json_lines.h"
#include "support/test_image.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// QtTest keeps table cells as QVariant, so the type is registered here before addColumn() and
// QFETCH use it.
Q_DECLARE_METATYPE(AdapterOptions)

namespace {

using namespace std::chrono_literals;

// Applies one change to default options and returns the result by value, which lets a table row
// build its adapter settings inside the streaming expression.
AdapterOptions adapterWith(const std::function<void(AdapterOptions &)> &change)
{
    AdapterOptions options;
    change(options);
    return options;
}

}  // namespace

// QtTest runs the private slots as tests, pairs each with the slot of the same name plus _data,
// and calls init() again before each row. The helpers under the second private are not slots, so
// it does not run them.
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
    void nameWithControls_escapedOnTerminal_wholeInJson();
    void severalPorts_failuresStayOnTheirPort();
    void jsonEvents_oneUpload_shapeAndOrder();
    void unusableImage_refusedBeforeAnyPort_data();
    void unusableImage_refusedBeforeAnyPort();
    void optionsBeforeCommand_shortForms_resultLineLast();
    void finishReason_inEventAndJournal_data();
    void finishReason_inEventAndJournal();
    void uploadReadName_nameInFinishEventAndJournal_data();
    void uploadReadName_nameInFinishEventAndJournal();
    void nameFailure_leavesStdoutEmpty_data();
    void nameFailure_leavesStdoutEmpty();
    void portsJson_oneObjectPerPort();
    void closedOutput_stopsEveryPort_eachJournalled();
    void watch_extraPortLinks_servedAndExitWithWorstCode();

private:
    void writeFile(const QString &name, const QByteArray &bytes);
    QList<Json> journal() const;
    // exitCode is -1 when the program did not start or did not finish in time, a value that
    // matches none of the expected codes.
    struct Result {
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    Result flash(const QStringList &arguments);
    // Replacing the pointer in init() deletes the previous folder with its image and journal, so
    // counts of journal records start from zero in each test and row.
    std::unique_ptr<QTemporaryDir> folder_;
};

void FlashCliTest::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
}

// Blocks until the child ends, then hands back its buffered output. After 30 seconds it gives up
// and the QProcess destructor kills the child, so a hang shows up as a wrong exit code instead of
// a stuck test.
FlashCliTest::Result FlashCliTest::flash(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
    if (!process.waitForFinished(30000))
        return {-1, {}, {}};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A failed check in here marks the running test as failed but returns only from this helper; the
// calling test goes on.
void FlashCliTest::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(folder_->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A journal that cannot be opened reads as an empty list, so a comparison of its size fails in the
// normal way. Callers that take first() or last() need at least one record.
QList<Json> FlashCliTest::journal() const
{
    QFile file(folder_->filePath(QStringLiteral("journal.jsonl")));
    return file.open(QIODevice::ReadOnly) ? jsonLines(file.readAll()) : QList<Json>{};
}

// No adapter is started for these rows. A port that cannot be opened gives status 1 in the name
// failure rows, so 64 tells a refused command line apart from a failed port.
void FlashCliTest::usageErrors_exit64_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("no command") << QStringList{} << QByteArray();
    QTest::newRow("unknown command") << QStringList{"erase"} << QByteArray();
    // Here x is the value of -p, which leaves uplaod as the command. The expected text holds the
    // whole command list, so a new command has to be added to this row too.
    QTest::newRow("misspelt command, options first")
        << QStringList{"-p", "x", "uplaod"}
        << QByteArray("unknown command 'uplaod'; the commands are fetch, list, name, ports, upload, verify, watch");
    QTest::newRow("missing port") << QStringList{"upload"} << QByteArray();
    QTest::newRow("option without value") << QStringList{"name", "--port"} << QByteArray();
    QTest::newRow("unknown option") << QStringList{"verify", "--port", "x", "--speed", "9"} << QByteArray();
    QTest::newRow("type out of range") << QStringList{"list", "--type", "7"} << QByteArray();
    // The long and the short form fill the same option, so this counts as two ports. upload
    // accepts several, name does not.
    QTest::newRow("name on two ports") << QStringList{"name", "--port", "a", "-p", "b"} << QByteArray();
    QTest::newRow("stray argument") << QStringList{"upload", "--port", "a", "now"} << QByteArray();
}

void FlashCliTest::helpAndVersion_exit0_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("program help") << QStringList{"--help"} << "watch";
    QTest::newRow("command help") << QStringList{"upload", "--help"} << "--json";
    QTest::newRow("watch help") << QStringList{"watch", "--help"} << "--verify";
    // The two literals are joined at compile time, which needs QUELVAR_VERSION to be defined as a
    // quoted string.
    QTest::newRow("version") << QStringList{"--version"} << "quelvar-flash " QUELVAR_VERSION;
}

void FlashCliTest::helpAndVersion_exit0()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Result result = flash(arguments);
    QCOMPARE(result.exitCode, 0);
    // Help is matched by one word it must contain, so the rest of its wording can change. The
    // whole output serves as the failure message.
    QVERIFY2(result.out.contains(expected.toUtf8()), result.out.constData());
}

void FlashCliTest::usageErrors_exit64()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, says);
    const Result result = flash(arguments);
    QCOMPARE(result.exitCode, 64);
    // Exactly one newline: the refusal is a single line, with no usage text after it.
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.contains(says), result.err.constData());
}

void FlashCliTest::upload_thenVerify_exitWithFinishCodes()
{
    SimulatedAdapter adapter;
    const QByteArray image("twelve bytes");
    QFile file(folder_->filePath(QStringLiteral("upfile.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    // Closing flushes the buffered bytes. Without it the child could find the file still empty.
    file.close();
    // Without --file the program takes upfile.bin from its working directory. Twelve bytes need
    // two packets of eight, 8 + 4, hence the 2 in the summary.
    const Result uploaded = flash({"upload", "--port", adapter.portPath()});
    QCOMPARE(uploaded.exitCode, 0);
    // The summary is compared byte for byte, including its spelling.
    QCOMPARE(uploaded.out, QByteArray("Send end\nsucces send = 2\nerror send = 0\n"));
    // Two packets have room for sixteen bytes, so the comparison stops at the twelve that belong
    // to the image.
    QCOMPARE(adapter.receivedImage().left(12), image);

    AdapterOptions silent;
    silent.silent = true;
    SimulatedAdapter quiet(silent);
    // An adapter that never answers gives 1, the same status as an image that cannot be read in
    // the next check.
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
    // The adapter sends the single byte 0xE9; the output must hold the character U+00E9, which is
    // the two bytes C3 A9 in UTF-8.
    QVERIFY(result.out.endsWith(QStringLiteral("fw\u00E9\n").toUtf8()));
}

// A name that would clear the screen, recolour it, return the cursor over the line and ring, with more
// after a NUL.
void FlashCliTest::nameWithControls_escapedOnTerminal_wholeInJson()
{
    // The length is given because the name contains a NUL, where a plain C string would end: 15
    // bytes before it, the NUL itself and 4 for "tail" make 20.
    const QByteArray name("\x1b[2J\x1b[31mRED\rX\a\0tail", 20);
    // In the raw literal the backslashes are ordinary characters, so each control byte is expected
    // as four printable ones: the carriage return 0x0d becomes \x0d.
    const QByteArray shown(R"(\x1b[2J\x1b[31mRED\x0dX\x07\x00tail)");
    AdapterOptions options;
    options.name = name;
    SimulatedAdapter adapter(options);
    writeFile(QStringLiteral("upfile.bin"), testImage(800));

    const Result named = flash({"name", "--port", adapter.portPath()});
    QCOMPARE(named.exitCode, 0);
    QCOMPARE(named.out, shown + '\n');

    const Result uploaded = flash({"upload", "--read-name", "--port", adapter.portPath()});
    QCOMPARE(uploaded.exitCode, 0);
    QVERIFY2(uploaded.out.contains(": " + shown + '\n'), uploaded.out.constData());
    // Neither stream may carry a real escape byte, also outside the line that shows the name.
    QVERIFY(!uploaded.out.contains('\x1b') && !uploaded.err.contains('\x1b'));

    const Result json = flash({"upload", "--read-name", "--json", "--port", adapter.portPath()});
    QCOMPARE(json.exitCode, 0);
    // In JSON the name keeps its original bytes. fromStdString() goes by length, so the part after
    // the NUL is compared as well.
    QCOMPARE(QByteArray::fromStdString(jsonLines(json.out).last()["name"].get<std::string>()), name);
    QCOMPARE(QByteArray::fromStdString(journal().last()["name"].get<std::string>()), name);
}

void FlashCliTest::severalPorts_failuresStayOnTheirPort()
{
    QFile file(folder_->filePath(QStringLiteral("upfile.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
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
    // Silence from the start and a closed port both give 1, while an adapter that falls silent
    // later gives 2. The map sorts by port path, so ports are passed in that order and not in the
    // order of this table.
    const QMap<QString, int> expectedCodes{{first.portPath(), 0},
                                           {second.portPath(), 0},
                                           {silent.portPath(), 1},
                                           {pulled.portPath(), 1},
                                           {muted.portPath(), 2}};

    QStringList arguments{"upload", "--json"};
    for (const QString &port : expectedCodes.keys())
        arguments << "--port" << port;
    // flash() would give up after 30 seconds, but the silent port alone takes about a minute, so
    // this test runs the process itself with a longer limit.
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), arguments);
    QVERIFY(process.waitForFinished(120000));

    // The run as a whole exits with the worst code of its ports: the largest of 0, 0, 1, 1 and 2.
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
    // Comparing whole maps also fails when a port produced no finish event, since its key would be
    // absent.
    QCOMPARE(codes, expectedCodes);
    QCOMPARE(first.receivedImage(), testImage(800));
    QCOMPARE(second.receivedImage(), testImage(800));
    const QByteArray err = process.readAllStandardError();
    // With several ports each readable line starts with its port. A run on one port prints the
    // same line without the prefix, as the single upload with JSON events shows.
    QVERIFY2(err.contains((first.portPath() + QStringLiteral(": Send end\n")).toUtf8()), err.constData());
    QVERIFY2(err.contains((pulled.portPath() + QStringLiteral(": Error in ThreadUpload: ")).toUtf8()), err.constData());
    QVERIFY2(err.contains("port") && err.contains("rejected"), err.constData());
}

void FlashCliTest::jsonEvents_oneUpload_shapeAndOrder()
{
    const QByteArray image = testImage(128 * 1024);
    QFile file(folder_->filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    SimulatedAdapter adapter;
    const Result result = flash({"upload", "--json", "--port", adapter.portPath(), "--file", file.fileName()});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.startsWith("Send end\n"), result.err.constData());

    const QList<Json> events = jsonLines(result.out);
    // first() and last() below need a list that is not empty, and the start and finish events must
    // be two different entries.
    QVERIFY(events.size() >= 2);
    const QString port = adapter.portPath();
    // The lists are compared in order, so adding, renaming or moving a key in the program's events
    // breaks this check.
    QCOMPARE(keysOf(events.first()), (QStringList{"event", "port", "operation"}));
    QCOMPARE(events.first()["event"].get<std::string>(), "start");
    const Json &finish = events.last();
    QCOMPARE(keysOf(finish), (QStringList{"event", "port", "operation", "code", "reason", "stopped", "accepted",
                                          "refused", "seconds", "bytes", "sha256"}));
    QCOMPARE(finish["event"].get<std::string>(), "finish");
    QCOMPARE(finish["code"].get<int>(), 0);
    // One accepted packet stands for eight bytes: 131072 / 8 = 16384.
    QCOMPARE(finish["accepted"].get<qsizetype>(), image.size() / 8);
    QCOMPARE(finish["bytes"].get<qsizetype>(), image.size());
    QCOMPARE(QByteArray::fromStdString(finish["sha256"].get<std::string>()),
             QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    qint64 lastBytes = 0;
    // Leaves out the first and the last event, so what remains must be progress events and nothing
    // else.
    for (const Json &event : events.mid(1, events.size() - 2)) {
        QCOMPARE(keysOf(event), (QStringList{"event", "port", "operation", "bytes", "total"}));
        QCOMPARE(event["event"].get<std::string>(), "progress");
        QCOMPARE(QString::fromStdString(event["port"].get<std::string>()), port);
        QCOMPARE(event["total"].get<qsizetype>(), image.size());
        const qint64 bytes = event["bytes"].get<qint64>();
        // The count may repeat but must not go back or pass the image size.
        QVERIFY(bytes >= lastBytes && bytes <= image.size());
        lastBytes = bytes;
    }
    // At most ten progress events a second.
    QVERIFY(events.size() - 2 <= 10 * finish["seconds"].get<double>() + 1);
}

// Relative names resolve in the test folder, so "." is the folder itself; the FIFO and the empty
// file are made by the test. /dev/zero never ends and a FIFO without a writer blocks a normal
// open, so a program that simply read them would hang until flash() gives up.
void FlashCliTest::unusableImage_refusedBeforeAnyPort_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("upload, endless device") << "upload" << "/dev/zero" << QByteArray("not a regular file");
    QTest::newRow("upload, FIFO") << "upload" << "fifo" << QByteArray("not a regular file");
    QTest::newRow("upload, directory") << "upload" << "." << QByteArray("not a regular file");
    QTest::newRow("upload, empty file") << "upload" << "empty.bin" << QByteArray("is empty");
    QTest::newRow("verify, empty file") << "verify" << "empty.bin" << QByteArray("is empty");
    QTest::newRow("watch, missing file") << "watch" << "nothere.bin" << QByteArray("cannot read");
    QTest::newRow("watch, empty file") << "watch" << "empty.bin" << QByteArray("is empty");
}

void FlashCliTest::unusableImage_refusedBeforeAnyPort()
{
    QFETCH(QString, command);
    QFETCH(QString, image);
    QFETCH(QByteArray, says);
    // mkfifo() fails when the name exists already, so this relies on the new folder each row gets.
    // It takes a path in the file system's encoding, hence encodeName().
    QCOMPARE(mkfifo(QFile::encodeName(folder_->filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    writeFile(QStringLiteral("empty.bin"), {});
    SimulatedAdapter adapter;
    QStringList arguments{command, "--file", image};
    // watch finds its ports by itself and gets no --port here; the other commands need one to pass
    // the usage check.
    if (command != QStringLiteral("watch"))
        arguments << "--port" << adapter.portPath();
    const Result result = flash(arguments);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY2(result.err.contains(says), result.err.constData());
    // The port was valid and ready, yet not one frame reached it: the image is checked before the
    // adapter is spoken to.
    QCOMPARE(adapter.framesReceived().size(), 0);
}

void FlashCliTest::optionsBeforeCommand_shortForms_resultLineLast()
{
    SimulatedAdapter adapter;
    writeFile(QStringLiteral("image.bin"), testImage(2104));
    const Result result = flash({"-p", adapter.portPath(), "-f", "image.bin", "upload"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(adapter.receivedImage().left(2104), testImage(2104));
    // trimmed() drops the final newline; otherwise the last piece of the split would be empty.
    const QString lastLine = QString::fromUtf8(result.err).trimmed().split('\n').last();
    // 2104 bytes are 263 packets of eight with nothing left over. The byte count is written with a
    // thousands separator.
    QVERIFY2(lastLine.startsWith(QStringLiteral("wrote 2,104 bytes (263 packets, 0 resent) to %1 in ")
                                     .arg(adapter.portPath())),
             qPrintable(lastLine));
}

// The second row cuts the reply to the name query. That must not fail the upload, so the code
// stays 0 and just the name's own journal record gives the reason.
void FlashCliTest::uploadReadName_nameInFinishEventAndJournal_data()
{
    QTest::addColumn<AdapterOptions>("adapter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("nameReason");
    QTest::newRow("answers") << adapterWith([](AdapterOptions &o) { o.name = "QV-2.1"; }) << "QV-2.1" << "ok";
    QTest::newRow("no name answer")
        << adapterWith([](AdapterOptions &o) { o.cutReply = CutReply{ReplyKind::NameLength, 0}; }) << QString()
        << "no answer";
}

void FlashCliTest::uploadReadName_nameInFinishEventAndJournal()
{
    QFETCH(AdapterOptions, adapter);
    QFETCH(QString, name);
    QFETCH(QString, nameReason);
    SimulatedAdapter device(adapter);
    writeFile(QStringLiteral("upfile.bin"), testImage(800));

    const Result result = flash({"upload", "--read-name", "--json", "--port", device.portPath()});
    QCOMPARE(result.exitCode, 0);
    const Json finish = jsonLines(result.out).last();
    QCOMPARE(finish["code"].get<int>(), 0);
    QCOMPARE(QString::fromStdString(finish["name"].get<std::string>()), name);
    const QList<Json> lines = journal();
    // The upload and the name query are journalled separately, the name last, while the JSON
    // stream ends with one finish event that carries both results.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last()["operation"].get<std::string>(), "name");
    QCOMPARE(QString::fromStdString(lines.last()["reason"].get<std::string>()), nameReason);
}

void FlashCliTest::finishReason_inEventAndJournal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<AdapterOptions>("adapter");
    QTest::addColumn<bool>("stopWhileRunning");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("resultLine");
    QTest::newRow("ok") << "upload" << AdapterOptions{} << false << 0 << "ok" << "wrote 800 bytes";
    QTest::newRow("no answer") << "verify" << adapterWith([](AdapterOptions &o) { o.silent = true; }) << false << 1
                               << "no answer" << "no answer from";
    // Packets count from zero and hold eight bytes, so a difference in packet 17 is first seen at
    // byte 17 * 8 = 136.
    QTest::newRow("differs") << "verify"
                             << adapterWith([](AdapterOptions &o) { o.differentPacket[17] = AdapterOptions::kAlways; })
                             << false << 2 << "differs" << "differs from the image at byte 136";
    // Code 2 here, against 1 for the silent adapter: this one answers at first and then stops.
    QTest::newRow("stopped answering")
        << "verify" << adapterWith([](AdapterOptions &o) { o.cutReply = CutReply{ReplyKind::VerifyPacket, 3}; })
        << false << 2 << "stopped answering" << "stopped answering after 0 of 800 bytes";
    QTest::newRow("refused") << "upload" << adapterWith([](AdapterOptions &o) { o.rejectAll = true; }) << false << 2
                             << "refused" << "refused the data after 0 of 800 bytes";
    QTest::newRow("port lost") << "upload"
                               << adapterWith([](AdapterOptions &o) { o.vanish = Vanish{20, VanishMode::ClosePort}; })
                               << false << 1 << "port lost" << "lost";
    // The only row that is interrupted. The paced adapter slows the transfer so that the signal
    // arrives in the middle of it.
    QTest::newRow("stopped") << "upload" << adapterWith([](AdapterOptions &o) { o.paced = true; }) << true << 1
                             << "stopped" << "stopped on";
}

void FlashCliTest::finishReason_inEventAndJournal()
{
    QFETCH(QString, command);
    QFETCH(AdapterOptions, adapter);
    QFETCH(bool, stopWhileRunning);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, resultLine);
    // Long enough at the paced adapter's speed to be stopped while it runs.
    const QByteArray image = testImage(stopWhileRunning ? 64 * 1024 : 800);
    // The adapter holds the same bytes as the file, so verify finds no difference except the one a
    // row asks for.
    adapter.firmware = image;
    SimulatedAdapter device(adapter);
    writeFile(QStringLiteral("upfile.bin"), image);
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH), {command, "--json", "--port", device.portPath()});
    if (stopWhileRunning) {
        // Waiting for 100 frames makes sure the transfer is under way, and far from done: 64 KiB
        // are 8192 packets.
        QVERIFY(device.waitForFrames(100, 10s));
        process.terminate();
    }
    QVERIFY(process.waitForFinished(30000));
    // terminate() sends SIGTERM, whose default action would count as a crash. A normal exit shows
    // the program handled the signal and ended by itself, and it is also what makes exitCode()
    // meaningful.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), code);
    const Json finish = jsonLines(process.readAllStandardOutput()).last();
    QCOMPARE(finish["event"].get<std::string>(), "finish");
    QCOMPARE(finish["code"].get<int>(), code);
    QCOMPARE(QString::fromStdString(finish["reason"].get<std::string>()), reason);
    QCOMPARE(finish["stopped"].get<bool>(), stopWhileRunning);
    const QList<Json> lines = journal();
    // Also an interrupted run leaves exactly one record, with the same reason as its finish event.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(QString::fromStdString(lines.first()["reason"].get<std::string>()), reason);
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    QVERIFY2(err.split('\n').last().contains(resultLine), qPrintable(err));
}

void FlashCliTest::nameFailure_leavesStdoutEmpty_data()
{
    QTest::addColumn<bool>("portExists");
    QTest::addColumn<bool>("sendsLength");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("missing port") << false << false << 1 << QByteArray("cannot open /dev/quelvar-no-such-port\n");
    QTest::newRow("silent adapter") << true << false << 1 << QByteArray("no answer from ");
    // The length reply is where the query writes its first trace line.
    QTest::newRow("length but no name") << true << true << 2 << QByteArray("stopped answering before sending the name");
}

// A script that captures standard output must get the name or nothing, so messages about the
// failure belong on standard error.
void FlashCliTest::nameFailure_leavesStdoutEmpty()
{
    QFETCH(bool, portExists);
    QFETCH(bool, sendsLength);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    // Cuts the reply after the length or silences the adapter altogether. For the missing port the
    // adapter is still created, but its path is not used.
    SimulatedAdapter adapter(adapterWith([sendsLength](AdapterOptions &o) {
        if (sendsLength)
            o.cutReply = CutReply{ReplyKind::NameText, 0};
        else
            o.silent = true;
    }));
    const Result result =
        flash({"name", "--port", portExists ? adapter.portPath() : QStringLiteral("/dev/quelvar-no-such-port")});
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(says), result.err.constData());
}

// Lists the ports of the machine the test runs on, so the loop may have nothing to check. It can
// test the shape of each object, not the number of them.
void FlashCliTest::portsJson_oneObjectPerPort()
{
    const Result result = flash({"ports", "--json"});
    QCOMPARE(result.exitCode, 0);
    for (const Json &port : jsonLines(result.out)) {
        QCOMPARE(keysOf(port), (QStringList{"port", "description", "manufacturer", "usb", "serial"}));
        QVERIFY(!port["port"].get<std::string>().empty());
        const std::string usb = port["usb"].get<std::string>();
        // Either empty or two groups of four lowercase hex digits, such as 12ab:00ff, with leading
        // zeros kept.
        QVERIFY2(usb.empty() || QRegularExpression(QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{4}$"))
                                    .match(QString::fromStdString(usb))
                                    .hasMatch(),
                 usb.c_str());
    }
}

void FlashCliTest::closedOutput_stopsEveryPort_eachJournalled()
{
    // Pacing keeps both transfers running when the output closes; at full speed they might be
    // finished by then.
    AdapterOptions paced;
    paced.paced = true;
    SimulatedAdapter first(paced);
    SimulatedAdapter second(paced);
    writeFile(QStringLiteral("upfile.bin"), testImage(64 * 1024));
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    // bash -c hands its further arguments over as $0, $1 and $2, so the paths need no quoting of
    // their own. head leaves after one line, which closes the pipe. PIPESTATUS, which plain sh
    // lacks, gives the program's status instead of that of head.
    const QString pipeline = QStringLiteral("\"$0\" upload --json -p \"$1\" -p \"$2\" | head -n1; exit ${PIPESTATUS[0]}");
    process.start(QStringLiteral("bash"),
                  {"-c", pipeline, QStringLiteral(QUELVAR_FLASH_PATH), first.portPath(), second.portPath()});
    QVERIFY(process.waitForFinished(30000));
    // Death by SIGPIPE would show as 128 + 13 = 141. A 1 means the program noticed the closed pipe
    // and stopped in order.
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(jsonLines(process.readAllStandardOutput()).size(), 1);
    QVERIFY(!first.endReceived() && !second.endReceived());
    const QList<Json> lines = journal();
    QCOMPARE(lines.size(), 2);
    for (const Json &line : lines)
        QCOMPARE(line["reason"].get<std::string>(), "stopped");
}

void FlashCliTest::watch_extraPortLinks_servedAndExitWithWorstCode()
{
    writeFile(QStringLiteral("upfile.bin"), testImage(800));
    SimulatedAdapter good;
    SimulatedAdapter muted(adapterWith([](AdapterOptions &o) { o.vanish = Vanish{30, VanishMode::FallSilent}; }));
    const QString goodLink = folder_->filePath(QStringLiteral("good"));
    const QString mutedLink = folder_->filePath(QStringLiteral("muted"));
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    process.start(QStringLiteral(QUELVAR_FLASH_PATH),
                  {"watch", "--json", "--extra-port", goodLink, "--extra-port", mutedLink});
    QVERIFY(process.waitForStarted());
    // Each read empties the process buffer and the message may arrive in pieces, so the pieces are
    // collected before searching.
    QByteArray notes;
    QVERIFY(QTest::qWaitFor(
        [&] {
            notes += process.readAllStandardError();
            return notes.contains("watching for new ports");
        },
        10000));
    // Plugging in: the links appear after the watch has started.
    QVERIFY(QFile::link(good.portPath(), goodLink));
    QVERIFY(QFile::link(muted.portPath(), mutedLink));
    // Two records mean both ports are done. Terminating earlier would end a transfer as stopped
    // and change the exit code.
    QTRY_VERIFY_WITH_TIMEOUT(journal().size() == 2, 30000);
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    // The good port ends with 0 and the muted one with 2; the higher code survives until the watch
    // is terminated.
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(good.receivedImage(), testImage(800));
}

// Needs no display, as it creates a QCoreApplication. The class is declared in this source file,
// so the moc output has to be included after it.
QTEST_GUILESS_MAIN(FlashCliTest)
#include "flash_cli_test.moc"
