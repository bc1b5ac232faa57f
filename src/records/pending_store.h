#pragma once

#include "records/unit_record_row.h"

#include <QList>
#include <QString>

// Records written on this computer and not yet committed by the database: a folder with one file
// per record. A file appears whole or not at all (written aside, flushed to disk, then renamed),
// so a crash or a power cut loses no record that add() accepted and leaves none half-written.
// One thread may add while another reads and removes: they never touch the same file at once.
class PendingStore {
public:
    explicit PendingStore(const QString &folder);

    const QString &folder() const { return folder_; }
    // On disk when it returns true; else `problem` says why.
    bool add(const UnitRecordRow &row, QString *problem = nullptr);
    // Up to `count` records, oldest first. A file that cannot be read is set aside as
    // NAME.unreadable, kept for a person to look at, so that it never blocks the others.
    QList<UnitRecordRow> oldest(int count) const;
    void remove(const QList<UnitRecordRow> &rows);
    int count() const;

private:
    QString fileName(const UnitRecordRow &row) const;
    QString folder_;
};

// The folder the programs keep their pending records in, under the user's application data.
QString defaultPendingFolder();

// One record as a pending file, and back; nullopt when the bytes are not a whole record.
QByteArray pendingFileBytes(const UnitRecordRow &row);
std::optional<UnitRecordRow> rowFromPendingFile(const QByteArray &bytes);

inline const QString kPendingFolderName = QStringLiteral("pending-records");
inline const QString kPendingSuffix = QStringLiteral(".record");
inline const QString kUnreadableSuffix = QStringLiteral(".unreadable");
