#include "device/journal.h"

#include "device/transfer_report.h"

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
#include <sys/file.h>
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
    if (!context.label.isEmpty())
        line["label"] = utf8(context.label);
}

#ifndef Q_OS_WIN
// A line cut short (a full disk, a file size limit) would glue the next record to it, so it is taken back
// rather than finished: a retry could only fail again, or end the process at a file size limit. The lock
// keeps other writers from appending after the cut part meanwhile; where the file system has no locks,
// the single write still keeps lines apart.
std::string appendWhole(int file, const std::string &line)
{
    const bool locked = ::flock(file, LOCK_EX) == 0;
    const ssize_t written = ::write(file, line.data(), line.size());
    std::string problem;
    if (written < 0) {
        problem = std::strerror(errno);
    } else if (std::size_t(written) < line.size()) {
        const off_t end = ::lseek(file, 0, SEEK_CUR);
        problem = end >= 0 && ::ftruncate(file, end - off_t(written)) == 0
            ? "short write, the cut line taken back"
            : std::string("short write, the cut line left in place: ") + std::strerror(errno);
    }
    if (locked)
        ::flock(file, LOCK_UN);
    return problem;
}
#endif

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
    const std::string problem = appendWhole(file, line);
    ::close(file);
    return problem;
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

void journalName(const JournalContext &context, const QString &port, int finishCode, const QString &name,
                 FinishReason reason)
{
    if (context.path.isEmpty())
        return;
    Json line = opening(context, QStringLiteral("name"), port, finishCode);
    line["reason"] = utf8(finishReasonText(reason));
    addWindowFields(line, context);
    line["name"] = utf8(name);
    append(context, line);
}
