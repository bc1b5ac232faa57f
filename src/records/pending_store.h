#pragma once

#include "records/unit_record_row.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

// Records written on this computer and not yet committed by the database: a folder with one file
// per record. A file appears whole or not at all (written aside, flushed to disk, then renamed),
// so a crash or a power cut loses no record that add() accepted and leaves none half-written.
// One thread may add while another reads and removes: they never touch the same file at once.
// Labels and serial numbers are the site's own: the folder is its owner's alone (0700, files 0600).
class PendingStore {
public:
    explicit PendingStore(const QString &folder);

    const QString &folder() const { return folder_; }
    // On disk when it returns true; else `problem` says why.
    bool add(const UnitRecordRow &row, QString *problem = nullptr);
    // Up to `count` records, oldest first, each once however many files hold it (a copy left in
    // the folder). A file that cannot be read is set aside as NAME.unreadable, one whose values the
    // database could not take as NAME.refused with its reason beside it, both kept for a person to
    // look at, so that they never block the others; a copy of a record committed before is removed.
    QList<UnitRecordRow> oldest(int count);
    // The records committed: every file that oldest() read each from goes.
    void remove(const QList<UnitRecordRow> &rows);
    // A record the database refused: its files are set aside with `reason` beside them.
    void setAside(const UnitRecordRow &row, const QString &reason);
    int count() const;
    // The files set aside, unreadable or refused, that wait for a person.
    int setAsideCount() const;

    // Ids of committed records kept to know their copies; enough for many batches.
    static constexpr int kRememberedCommits = 20000;

private:
    QString fileName(const UnitRecordRow &row) const;
    bool makeFolder() const;
    void setFileAside(const QString &path, const QString &reason);

    QString folder_;
    // Owned by the reading thread: the files each record of the last oldest() came from.
    QHash<QUuid, QStringList> files_;
    QSet<QUuid> committed_;
    QList<QUuid> committedInOrder_;
};

// The folder the programs keep their pending records in, under the user's application data.
QString defaultPendingFolder();

// One record as a pending file, and back; nullopt when the bytes are not a whole record.
QByteArray pendingFileBytes(const UnitRecordRow &row);
std::optional<UnitRecordRow> rowFromPendingFile(const QByteArray &bytes);

inline const QString kPendingFolderName = QStringLiteral("pending-records");
inline const QString kPendingSuffix = QStringLiteral(".record");
inline const QString kUnreadableSuffix = QStringLiteral(".unreadable");
inline const QString kRefusedSuffix = QStringLiteral(".refused");
// Beside NAME.refused: NAME.refused.reason, the reason in words.
inline const QString kReasonSuffix = QStringLiteral(".reason");
