/*
 * Keeps a run's units in a CSV file whose name is chosen once, at construction. Each append opens
 * the file, writes and closes it again, so copyTo can read everything so far from disk at any
 * moment. Both return an empty string on success.
 */
#include "station/run_report.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QString kFolder = QStringLiteral("reports");
const QString kFileName = QStringLiteral("station-%1.csv");
const QString kTimeStamp = QStringLiteral("yyyyMMdd-HHmmss");

}  // namespace

RunReport::RunReport(const QDateTime &start)
{
    // A second run started within the same second gets a file of its own.
    const QString stamp = start.toString(kTimeStamp);
    path_ = QDir(kFolder).filePath(kFileName.arg(stamp));
    // Tries the plain name, then the suffixes -2, -3 and so on until one is unused.
    for (int run = 2; QFile::exists(path_); ++run)
        path_ = QDir(kFolder).filePath(kFileName.arg(stamp + QStringLiteral("-%1").arg(run)));
}

QString RunReport::append(const UnitRecord &unit)
{
    if (path_.isEmpty())
        return {};
    if (!QDir().mkpath(kFolder))
        return QStringLiteral("cannot make the folder %1").arg(kFolder);
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return file.errorString();
    // Goes by size, so a file that exists but is still empty also gets its header.
    QByteArray lines = file.size() == 0 ? unitReportHeader() : QByteArray();
    lines += unitReportLine(unit);
    // One write, so a line is never split by a close between two.
    if (file.write(lines) != lines.size() || !file.flush())
        return file.errorString();
    return {};
}

QString RunReport::copyTo(const QString &target) const
{
    QByteArray content = unitReportHeader();
    QFile file(path_);
    if (!path_.isEmpty() && file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return file.errorString();
        content = file.readAll();
    }
    // QSaveFile replaces the target only on commit, so a failed copy leaves an earlier file there
    // as it was.
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(content) < 0 || !copy.commit())
        return copy.errorString();
    return {};
}
