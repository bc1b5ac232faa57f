#pragma once

#include <QHash>
#include <QString>

// The last attempt number of every unit a program has tried, kept in a file so that a unit's
// attempts go on counting across shifts and restarts. One line per attempt is appended as it
// starts; the file is rewritten with one line per unit when it has grown well past that.
class AttemptLedger {
public:
    // An empty path keeps the numbers for this process only.
    explicit AttemptLedger(QString path);

    // The next attempt's number for `key`, from 1, recorded before it is returned.
    int next(const QString &key);

private:
    void load();
    void append(const QString &key, int attempt);

    QString path_;
    QHash<QString, int> attempts_;
};

// Where the programs keep their ledger: beside the pending records, in the application data folder.
QString defaultAttemptLedgerPath();
