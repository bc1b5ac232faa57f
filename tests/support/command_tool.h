#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command-line tool to make a test fixture; false, with what the tool said, when it fails.
inline bool runTool(const QString &program, const QStringList &arguments, const QString &workingFolder,
                    QString &error)
{
    constexpr int kToolWaitMs = 30000;
    QProcess tool;
    tool.setWorkingDirectory(workingFolder);
    tool.start(program, arguments);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(kToolWaitMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        error = QStringLiteral("%1 %2 failed: %3 %4")
                    .arg(program, arguments.join(' '), tool.errorString(),
                         QString::fromLocal8Bit(tool.readAllStandardError()));
        return false;
    }
    return true;
}
