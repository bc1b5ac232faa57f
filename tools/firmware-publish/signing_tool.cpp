/*
 * Prints progress, runs the signing tool as a child process and renames finished files into place;
 * the two operations that can fail return an error text, empty on success.
 */
#include "firmware-publish/signing_tool.h"

#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr char kSigningTool[] = "minisign";

}  // namespace

void say(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    // Flushed at once, so the text comes before anything a child process later prints to the same
    // output.
    std::fflush(stdout);
}

QString signWithTool(const QString &secretKey, const QStringList &files)
{
    QProcess tool;
    // The tool asks for the key's password on this program's terminal.
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The arguments go as a list without a shell, so paths with spaces need no quoting.
    tool.start(QLatin1String(kSigningTool), QStringList{"-S", "-s", secretKey, "-m"} + files);
    if (!tool.waitForStarted())
        return QStringLiteral("cannot run %1: %2").arg(QLatin1String(kSigningTool), tool.errorString());
    // -1 waits without a time limit, since a person may be typing a password.
    tool.waitForFinished(-1);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("%1 could not sign (exit status %2)")
            .arg(QLatin1String(kSigningTool))
            .arg(tool.exitCode());
    return {};
}

QString moveIntoPlace(const QString &from, const QString &to)
{
    std::error_code error;
    // Replaces `to` in one step, where QFile::rename would refuse an existing file.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    // A rename cannot cross file systems, so callers must stage `from` on the same one as `to`.
    if (error)
        return QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromStdString(error.message()));
    return {};
}
