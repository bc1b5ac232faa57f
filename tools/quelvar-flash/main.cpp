/*
 * Runs one command per process: the first word picks a handler, the remaining words are parsed as
 * --key value pairs, and the handler's result becomes the exit status. Handlers report a bad
 * command line by throwing UsageError, which main() catches and prints with the usage text. Upload
 * and verify share one path that runs the worker on the calling thread, while a global pointer
 * lets a signal reach it.
 */
#include "adapter_types.h"
#include "firmware_client.h"
#include "firmware_commands.h"
#include "image_file.h"
#include "progress_line.h"
#include "protocol.h"
#include "thread_name.h"
#include "thread_upload.h"
#include "thread_verif.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <csignal>
#include <functional>
#include <cstdio>

namespace {

// Differs from the 0 and 1 of a finished command, so a script can tell a bad command line from a
// failure.
constexpr int kUsageError = 64;

constexpr char kUsage[] =
    "usage: quelvar-flash upload|verify --port PORT [--file PATH] | name --port PORT"
    " | list --type N [--server URL] | fetch --type N [--firmware NAME] [--server URL]";

struct UsageError {
    QString message;
};

// --key value pairs after the command word; every key must be among `allowed`.
QMap<QString, QString> parseOptions(const QStringList &words, const QStringList &allowed)
{
    QMap<QString, QString> options;
    // Steps over key and value together, so a value may itself begin with "--". A repeated key
    // keeps its last value. Given "--port COM3 --file", the key at i = 2 is allowed, but i + 1 = 3
    // is past the end and the missing value is reported.
    for (int i = 0; i < words.size(); i += 2) {
        const QString key = words[i];
        if (!key.startsWith(QLatin1String("--")) || !allowed.contains(key.mid(2)))
            throw UsageError{QStringLiteral("unknown option %1").arg(key)};
        if (i + 1 >= words.size())
            throw UsageError{QStringLiteral("%1 needs a value").arg(key)};
        options[key.mid(2)] = words[i + 1];
    }
    return options;
}

QString required(const QMap<QString, QString> &options, const QString &key)
{
    // An option given as an empty string counts as missing.
    if (options.value(key).isEmpty())
        throw UsageError{QStringLiteral("--%1 is required").arg(key)};
    return options.value(key);
}

// Set only while a worker's call is running; while it is null the signal handler returns at once.
DeviceWorker *runningWorker = nullptr;

void stopOnSignal(int)
{
    if (runningWorker)
        runningWorker->requestStop();
}

int transferCommand(TransferWorker &worker, const std::function<void()> &start, const QMap<QString, QString> &options)
{
    worker.com_port = required(options, QStringLiteral("port"));
    worker.imagePath = options.value(QStringLiteral("file"), kImageFileName);
    ProgressLine progress(QFileInfo(worker.imagePath).size());
    // Stays 1, a failure, if the worker returns without emitting finishSignal.
    int finishCode = 1;
    // Both lambdas capture locals by reference and the worker outlives them, so it must not emit
    // after start() has returned. Whole packets are counted, so a short last one can carry the
    // figure past the file's size; ProgressLine caps it.
    QObject::connect(&worker, &TransferWorker::progressSignal,
                     [&](int accepted) { progress.show(qint64(accepted) * protocol::kPacketDataSize); });
    QObject::connect(&worker, &TransferWorker::finishSignal, [&](int code) { finishCode = code; });
    runningWorker = &worker;
    start();
    runningWorker = nullptr;
    progress.finish();
    return finishCode;
}

int upload(const QStringList &words)
{
    ThreadUpload worker;
    return transferCommand(worker, [&] { worker.run(); },
                           parseOptions(words, {QStringLiteral("port"), QStringLiteral("file")}));
}

int verify(const QStringList &words)
{
    ThreadVerif worker;
    return transferCommand(worker, [&] { worker.verif(); },
                           parseOptions(words, {QStringLiteral("port"), QStringLiteral("file")}));
}

int name(const QStringList &words)
{
    const auto options = parseOptions(words, {QStringLiteral("port")});
    ThreadName query;
    query.com_port = required(options, QStringLiteral("port"));
    int finishCode = 1;
    QObject::connect(&query, &ThreadName::finishSignal, [&](int code) { finishCode = code; });
    runningWorker = &query;
    // The text is printed whatever the outcome; the exit status comes from finishSignal alone.
    const QString text = query.name();
    runningWorker = nullptr;
    std::printf("%s\n", text.toUtf8().constData());
    return finishCode;
}

int typeNumber(const QMap<QString, QString> &options)
{
    bool isNumber = false;
    // toInt() clears isNumber for text such as "3x" and for a number too large for an int, so both
    // end as the same usage error as a type out of range.
    const int type = required(options, QStringLiteral("type")).toInt(&isNumber);
    if (!isNumber || !isTypeNumber(type))
        throw UsageError{QStringLiteral("--type takes a number from 1 to 6")};
    return type;
}

QString serverUrl(const QMap<QString, QString> &options)
{
    return options.value(QStringLiteral("server"), builtInServerUrl());
}

int list(const QStringList &words)
{
    const auto options = parseOptions(words, {QStringLiteral("type"), QStringLiteral("server")});
    return listFirmware(typeNumber(options), serverUrl(options));
}

int fetch(const QStringList &words)
{
    const auto options =
        parseOptions(words, {QStringLiteral("type"), QStringLiteral("firmware"), QStringLiteral("server")});
    // An absent --firmware gives an empty name, which asks for the server's current one. The image
    // lands in kImageFileName, where upload and verify look when --file is absent.
    return fetchFirmware(typeNumber(options), options.value(QStringLiteral("firmware")), serverUrl(options),
                         kImageFileName);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    const QMap<QString, int (*)(const QStringList &)> commands{
        {QStringLiteral("upload"), upload},
        {QStringLiteral("verify"), verify},
        {QStringLiteral("name"), name},
        {QStringLiteral("list"), list},
        {QStringLiteral("fetch"), fetch},
    };
    QStringList words = app.arguments().mid(1);
    try {
        // Checked before the lookup below, because operator[] on a const QMap returns a null
        // function pointer for an unknown key.
        if (words.isEmpty() || !commands.contains(words.first()))
            throw UsageError{QStringLiteral("unknown command")};
        const QString command = words.takeFirst();
        return commands[command](words);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quelvar-flash: %s (%s)\n", qPrintable(error.message), kUsage);
        return kUsageError;
    }
}
