/*
 * Counts attempts per unit in a hash that is filled from a text file on construction and appended
 * to on each new attempt. The hash is what numbering relies on while the process runs; a failed
 * write only prints a warning, and counting goes on.
 */
#include "line/attempt_ledger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>

namespace {

const QString kLedgerFileName = QStringLiteral("unit-attempts.txt");
// Below this many lines a ledger is never rewritten.
constexpr int kCompactFrom = 1000;

// "ATTEMPT KEY", the key percent-encoded: a scanned label may hold any character.
QByteArray ledgerLine(const QString &key, int attempt)
{
    // Encoding also removes spaces and line ends from the key, so the first space always ends the
    // number: key "AB 1" at attempt 3 is written as "3 AB%201".
    return QByteArray::number(attempt) + ' ' + QUrl::toPercentEncoding(key) + '\n';
}

void warn(const QString &path, const QString &problem)
{
    std::fprintf(stderr, "cannot keep the unit attempts in %s: %s\n", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(problem));
}

}  // namespace

AttemptLedger::AttemptLedger(QString path) : path_(std::move(path))
{
    load();
}

void AttemptLedger::load()
{
    if (path_.isEmpty())
        return;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    int lines = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        bool number = false;
        const int attempt = line.left(space).toInt(&number);
        if (space < 0 || !number)
            continue;
        ++lines;
        // A unit has one line per attempt, so the highest number wins whatever the order of the
        // lines.
        int &known = attempts_[QUrl::fromPercentEncoding(line.mid(space + 1))];
        known = std::max(known, attempt);
    }
    file.close();
    // 1200 lines for 700 units stay as they are (1200 < 1400); for 600 units they are rewritten as
    // 600 lines.
    if (lines < kCompactFrom || lines < 2 * attempts_.size())
        return;
    QSaveFile compacted(path_);
    if (!compacted.open(QIODevice::WriteOnly))
        return warn(path_, compacted.errorString());
    for (auto unit = attempts_.cbegin(); unit != attempts_.cend(); ++unit)
        compacted.write(ledgerLine(unit.key(), unit.value()));
    // The old file is replaced only here, so a failure before this leaves its lines intact.
    if (!compacted.commit())
        warn(path_, compacted.errorString());
}

int AttemptLedger::next(const QString &key)
{
    const int attempt = ++attempts_[key];
    append(key, attempt);
    return attempt;
}

void AttemptLedger::append(const QString &key, int attempt)
{
    if (path_.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path_).path());
    QFile file(path_);
    const QByteArray line = ledgerLine(key, attempt);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size())
        warn(path_, file.errorString());
}

QString defaultAttemptLedgerPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kLedgerFileName;
}
