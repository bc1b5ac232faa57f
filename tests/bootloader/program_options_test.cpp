/*
 * Starts the built bootloader as a separate process and judges it from outside, by its exit code,
 * its output and the requests that reach a server. start() fixes the environment, with an
 * offscreen display and no inherited server address, so that the machine's own settings cannot
 * sway a result. The help test builds its environment itself, because it has to name no display
 * platform at all.
 */
#include "support/catalogue_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// The window program's command line, run as the user would start it.
class ProgramOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_withoutADisplay_data();
    void helpAndVersion_withoutADisplay();
    void usageErrors_exit64_data();
    void usageErrors_exit64();
    void serverAddress_optionThenVariable_data();
    void serverAddress_optionThenVariable();

private:
    void start(QProcess &program, const QStringList &arguments, const QString &serverVariable = {});

    QTemporaryDir folder_;
};

void ProgramOptionsTest::start(QProcess &program, const QStringList &arguments, const QString &serverVariable)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Dropped even when a value follows, so an empty serverVariable means that the variable is
    // unset, not blank.
    environment.remove(QStringLiteral("QUELVAR_SERVER_URL"));
    if (!serverVariable.isEmpty())
        environment.insert(QStringLiteral("QUELVAR_SERVER_URL"), serverVariable);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder_.path());
    program.start(QStringLiteral(QUELVAR_BOOTLOADER_PATH), arguments);
}

void ProgramOptionsTest::helpAndVersion_withoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("shown");
    QTest::newRow("help") << "--help" << "--server <URL>";
    // The run of spaces is matched literally, so an option that widens the help's first column
    // changes this text.
    QTest::newRow("help names the languages") << "--help" << "--lang <LANG>        Language of the window: ru, en";
    QTest::newRow("version") << "--version" << "quelvar-bootloader " QUELVAR_VERSION "\n";
}

void ProgramOptionsTest::helpAndVersion_withoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, shown);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no display to connect to, exit code 0 shows that these options are answered without
    // one.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(variable));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder_.path());
    program.start(QStringLiteral(QUELVAR_BOOTLOADER_PATH), {option});
    QVERIFY(program.waitForFinished(30000));
    // exitCode() means something only after a normal exit, so a crash has to be ruled out first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(program.readAllStandardOutput()).contains(shown), qPrintable(shown));
}

void ProgramOptionsTest::usageErrors_exit64_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown language, the languages named") << QStringList{"--lang", "de"}
                                                           << "--lang: de (there are ru, en)";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "'frobnicate'";
}

void ProgramOptionsTest::usageErrors_exit64()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QProcess program;
    start(program, arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // 64 is EX_USAGE in sysexits.h, the customary code for a wrong command line.
    QCOMPARE(program.exitCode(), 64);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(error.contains(says), qPrintable(error));
    // The hint must be the very last thing on stderr, after the message itself.
    QVERIFY2(error.endsWith(QStringLiteral(" (quelvar-bootloader --help shows the usage)\n")), qPrintable(error));
}

void ProgramOptionsTest::serverAddress_optionThenVariable_data()
{
    QTest::addColumn<bool>("option");
    QTest::newRow("variable alone") << false;
    QTest::newRow("option wins over the variable") << true;
}

void ProgramOptionsTest::serverAddress_optionThenVariable()
{
    QFETCH(bool, option);
    // Both servers run in either case, so a request to the wrong one is recorded instead of being
    // lost.
    CatalogueServer optionServer;
    CatalogueServer variableServer;
    QProcess program;
    // The variable is set in both rows; only the option differs, which is what shows its
    // precedence.
    start(program, option ? QStringList{QStringLiteral("--server"), optionServer.url()} : QStringList{},
          variableServer.url());
    CatalogueServer &used = option ? optionServer : variableServer;
    CatalogueServer &unused = option ? variableServer : optionServer;
    // The window stays open by itself, so the test polls for the first request and then kills the
    // program.
    QTRY_VERIFY_WITH_TIMEOUT(used.requests().contains(QStringLiteral("POST /check_sk")), 20000);
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    // Checked after the program has ended, when no late request can follow.
    QCOMPARE(unused.requests(), QStringList());
}

QTEST_MAIN(ProgramOptionsTest)
#include "program_options_test.moc"
