#include "station/run_report.h"

#include "line/record_csv.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QString kFolder = QStringLiteral("reports");
const QString kFileName = QStringLiteral("station-%1.csv");
const QString kTimeStamp = QStringLiteral("yyyyMMdd-HHmmss");
// An operator's name or a work order is cut to this in the file's name.
constexpr int kNamePartLength = 40;

// Typed or scanned text as part of a file name: letters, digits, '.', '-' and '_' kept, any other
// character '_'.
QString namePart(const QString &text)
{
    QString part = text.trimmed().left(kNamePartLength);
    for (QChar &character : part) {
        if (!character.isLetterOrNumber() && character != QLatin1Char('-') && character != QLatin1Char('.'))
            character = QLatin1Char('_');
    }
    return part;
}

QString reportPath(const Shift &shift)
{
    QString stem = shift.startedAt.toString(kTimeStamp);
    for (const QString &given : {shift.operatorName, shift.workOrder}) {
        if (!given.trimmed().isEmpty())
            stem += QLatin1Char('-') + namePart(given);
    }
    // A second run started within the same second gets a file of its own.
    QString path = QDir(kFolder).filePath(kFileName.arg(stem));
    for (int run = 2; QFile::exists(path); ++run)
        path = QDir(kFolder).filePath(kFileName.arg(stem + QStringLiteral("-%1").arg(run)));
    return path;
}

}  // namespace

RunReport::RunReport(const Shift &shift) : path_(reportPath(shift)) {}

QString RunReport::rename(const Shift &shift)
{
    const QString renamed = reportPath(shift);
    if (QFile::exists(path_) && !QFile::rename(path_, renamed))
        return QStringLiteral("cannot rename %1 to %2").arg(path_, renamed);
    path_ = renamed;
    return {};
}

QString RunReport::append(const UnitRecordRow &record)
{
    if (path_.isEmpty())
        return {};
    if (!QDir().mkpath(kFolder))
        return QStringLiteral("cannot make the folder %1").arg(kFolder);
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return file.errorString();
    QByteArray lines = file.size() == 0 ? unitReportHeader() : QByteArray();
    lines += unitReportLine(record);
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
