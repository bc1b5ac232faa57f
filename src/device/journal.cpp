#include "journal.h"

#include "transfer_report.h"

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json opening(const JournalContext &context, const QString &operation, const QString &port, int finishCode)
{
    return Json{{"time", utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
                {"program", utf8(context.program)},
                {"operation", utf8(operation)},
                {"port", utf8(port)},
                {"code", finishCode}};
}

void addWindowFields(Json &line, const JournalContext &context)
{
    if (context.type.isEmpty())
        return;
    line["type"] = utf8(context.type);
    line["firmware"] = utf8(context.firmware);
}

// Returns an empty string on success, else why the line could not be written whole.
std::string appendOnce(const QString &path, const std::string &line)
{
#ifdef Q_OS_WIN
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "cannot open (error " + std::to_string(GetLastError()) + ")";
    DWORD written = 0;
    const BOOL ok = WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok || written != line.size())
        return "cannot write (error " + std::to_string(error) + ")";
    return {};
#else
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return std::strerror(errno);
    const ssize_t written = ::write(file, line.data(), line.size());
    const int error = errno;
    ::close(file);
    if (written != ssize_t(line.size()))
        return written < 0 ? std::strerror(error) : "short write";
    return {};
#endif
}

void append(const JournalContext &context, const Json &line)
{
    static std::atomic_bool warned{false};
    const std::string problem = appendOnce(context.path, line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n');
    if (!problem.empty() && !warned.exchange(true))
        std::fprintf(stderr, "warning: cannot write the journal %s: %s\n", qPrintable(context.path), problem.c_str());
}

}  // namespace

void journalTransfer(const JournalContext &context, const QString &operation, const TransferReport &report)
{
    if (context.path.isEmpty())
        return;
    Json line = opening(context, operation, report.port, report.finishCode);
    line["reason"] = utf8(finishReasonText(report.reason));
    line["file"] = utf8(report.file);
    line["bytes"] = report.bytes;
    line["sha256"] = report.sha256.toStdString();
    line["seconds"] = report.seconds;
    line["accepted"] = report.accepted;
    line["refused"] = report.refused;
    addWindowFields(line, context);
    append(context, line);
}

void journalName(const JournalContext &context, const QString &port, int finishCode, const QString &name)
{
    if (context.path.isEmpty())
        return;
    Json line = opening(context, QStringLiteral("name"), port, finishCode);
    addWindowFields(line, context);
    line["name"] = utf8(name);
    append(context, line);
}
