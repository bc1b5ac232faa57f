/*
 * Parses one command line and environment per row and checks either the values read or the text of
 * the refusal. Each run sets the row's variables, gives the readers' options to one parser, then
 * reads the type, the line options and the server address in that order. A row with a refusal has
 * to end in a UsageError; the others have to reach the comparisons.
 */
#include "firmware/firmware_client.h"
#include "ui/command_line.h"
#include "ui/device_option_reader.h"
#include "ui/line_option_reader.h"
#include "ui/server_address.h"

#include <QCommandLineParser>
#include <QTest>

// The options every program reads the same way, read as a program would: options first, then the
// environment, then the built-in defaults; a value that cannot be used refused in the programs' words.
class OptionReadersTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void read_optionsThenEnvironment_data();
    void read_optionsThenEnvironment();
};

namespace {

const char *const kVariables[] = {"QUELVAR_RECORDS_URL", "QUELVAR_SERVER_URL"};

}  // namespace

// Qt Test calls this after each row, even a failed one. The environment belongs to the whole
// process, so a variable left set would reach the next row; one that a new row sets has to be
// listed in kVariables.
void OptionReadersTest::cleanup()
{
    for (const char *variable : kVariables)
        qunsetenv(variable);
}

void OptionReadersTest::read_optionsThenEnvironment_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("recordsUrl");
    QTest::addColumn<QString>("serverUrl");
    const QStringList environment{"QUELVAR_RECORDS_URL=postgresql://db.example/line",
                                  "QUELVAR_SERVER_URL=http://127.0.0.1:9"};
    QTest::newRow("nothing given") << QStringList{} << QStringList{} << "" << 0 << "" << builtInServerUrl();
    QTest::newRow("the environment") << QStringList{} << environment << "" << 0 << "postgresql://db.example/line"
                                     << "http://127.0.0.1:9";
    QTest::newRow("options win over the environment")
        << QStringList{"--records", "postgresql://other/line", "--server", "http://127.0.0.1:7", "-t", "3"}
        << environment << "" << 3 << "postgresql://other/line" << "http://127.0.0.1:7";
    // In the refused rows the last three columns are placeholders: the exception leaves before
    // they are compared.
    QTest::newRow("type out of range") << QStringList{"--type", "7"} << QStringList{}
                                       << "--type takes a number from 1 to 6, not '7'" << 0 << "" << "";
    QTest::newRow("type not a number") << QStringList{"-t", "ccs"} << QStringList{}
                                       << "--type takes a number from 1 to 6, not 'ccs'" << 0 << "" << "";
    // -t and --type name the same option, so the two values count as a repetition.
    QTest::newRow("type twice") << QStringList{"-t", "1", "--type", "2"} << QStringList{}
                                << "--type may be given once" << 0 << "" << "";
    QTest::newRow("metrics host without a port") << QStringList{"--metrics", "line.example:"} << QStringList{}
                                                 << "--metrics takes PORT or HOST:PORT, not 'line.example:'" << 0
                                                 << "" << "";
}

void OptionReadersTest::read_optionsThenEnvironment()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, refusal);
    // Splits at the first '=' only, so a value may contain more of them: A=b=c sets A to b=c.
    for (const QString &setting : environment)
        qputenv(qPrintable(setting.section('=', 0, 0)), setting.section('=', 1).toUtf8());
    const DeviceOptionReader device;
    const LineOptionReader line;
    const QCommandLineOption server = serverOption();
    QCommandLineParser parser;
    parser.addOptions({device.type, device.extraPort, line.records, line.stationName, line.metrics, server});
    // parse() returns false on an error, where process() would end the program. It takes the first
    // entry as the program's name, hence the extra one in front.
    QVERIFY(parser.parse(QStringList{"program"} + arguments));
    try {
        const int type = device.typeNumber(parser);
        const LineOptions read = line.read(parser);
        // Reached only when neither reader threw, so a row that expects a refusal fails here.
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QTEST(type, "type");
        QTEST(read.recordsUrl, "recordsUrl");
        QTEST(chosenServerUrl(parser, server), "serverUrl");
    } catch (const UsageError &error) {
        QCOMPARE(error.text, refusal);
    }
}

QTEST_APPLESS_MAIN(OptionReadersTest)
#include "option_readers_test.moc"
