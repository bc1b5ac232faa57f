/*
 * Keeps each record as a one-line JSON file in a single folder until the record is committed or
 * set aside. add() turns a row into bytes and puts the file in place; oldest() lists the folder,
 * parses the files back into rows and notes in files_ which paths each id came from. remove() and
 * setAside() work from those notes, so they must run after the oldest() call that returned the
 * rows and before the next one clears them. remove() also remembers the ids, which lets a later
 * oldest() delete leftover copies rather than return them again.
 */
#include "records/pending_store.h"

#include "records/record_limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using Json = nlohmann::ordered_json;

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
// On Unix the execute bit is what lets the owner open files inside the folder; read and write
// alone would not.
constexpr QFile::Permissions kOwnerFolder = kOwnerFile | QFile::ExeOwner;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString text(const Json &object, const char *member)
{
    // at() throws when the member is absent and get() when it is not a string;
    // rowFromPendingFile() counts on both to reject the file.
    return QString::fromStdString(object.at(member).get<std::string>());
}

// A rename is only as durable as the folder entry that records it.
void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    ::fsync(handle);
    ::close(handle);
#else
    Q_UNUSED(folder)
#endif
}

}  // namespace

QByteArray pendingFileBytes(const UnitRecordRow &row)
{
    Json object{{"id", utf8(row.id.toString(QUuid::WithoutBraces))},
                {"station", utf8(row.station)},
                {"program", utf8(row.program)},
                {"version", utf8(row.version)},
                {"finished_at_ms", row.finishedAt.toMSecsSinceEpoch()},
                {"seconds", row.seconds},
                {"port", utf8(row.port)},
                {"serial_number", utf8(row.serialNumber)},
                {"manufacturer", utf8(row.manufacturer)},
                {"product", utf8(row.product)},
                {"location", utf8(row.location)},
                {"label", utf8(row.label)},
                {"type", utf8(row.type)},
                {"firmware", utf8(row.firmware)},
                {"sha256", row.sha256.toStdString()},
                {"catalogue_serial", nullptr},
                {"result", utf8(row.result)},
                {"reason", utf8(row.reason)},
                {"verified", utf8(row.verified)},
                {"name", utf8(row.name)},
                {"accepted", row.accepted},
                {"refused", row.refused},
                {"attempt", nullptr},
                {"unit", utf8(row.unit)}};
    // Both optional members were set to null above, so they are written even without a value:
    // reading a file that lacks catalogue_serial fails.
    if (row.catalogueSerial)
        object["catalogue_serial"] = *row.catalogueSerial;
    if (row.attempt)
        object["attempt"] = *row.attempt;
    // Bytes that are not valid UTF-8 become U+FFFD; with the default handler dump() would throw
    // instead.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n');
}

std::optional<UnitRecordRow> rowFromPendingFile(const QByteArray &bytes)
{
    try {
        const Json object = Json::parse(bytes.toStdString());
        UnitRecordRow row;
        row.id = QUuid::fromString(text(object, "id"));
        // fromString() gives a null id for malformed text. Such a file is rejected because files_
        // and committed_ tell records apart by id.
        if (row.id.isNull())
            return std::nullopt;
        row.station = text(object, "station");
        row.program = text(object, "program");
        row.version = text(object, "version");
        // Milliseconds since the epoch name the same instant in every zone, so the time comes back
        // unchanged, expressed in UTC.
        row.finishedAt = QDateTime::fromMSecsSinceEpoch(object.at("finished_at_ms").get<qint64>(), Qt::UTC);
        row.seconds = object.at("seconds").get<double>();
        row.port = text(object, "port");
        row.serialNumber = text(object, "serial_number");
        row.manufacturer = text(object, "manufacturer");
        row.product = text(object, "product");
        row.location = text(object, "location");
        row.label = text(object, "label");
        row.type = text(object, "type");
        row.firmware = text(object, "firmware");
        row.sha256 = QByteArray::fromStdString(object.at("sha256").get<std::string>());
        if (!object.at("catalogue_serial").is_null())
            row.catalogueSerial = object.at("catalogue_serial").get<quint64>();
        row.result = text(object, "result");
        row.reason = text(object, "reason");
        row.verified = text(object, "verified");
        row.name = text(object, "name");
        row.accepted = object.at("accepted").get<int>();
        row.refused = object.at("refused").get<int>();
        // Records written before attempts were counted lack both members.
        if (object.contains("attempt") && !object.at("attempt").is_null())
            row.attempt = object.at("attempt").get<int>();
        if (object.contains("unit"))
            row.unit = text(object, "unit");
        return row;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

QString defaultPendingFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kPendingFolderName;
}

PendingStore::PendingStore(const QString &folder) : folder_(folder)
{
    // A folder made by an earlier version was readable by all.
    if (QFileInfo(folder_).isDir())
        QFile::setPermissions(folder_, kOwnerFolder);
}

// The time first, so that names sort oldest first.
QString PendingStore::fileName(const UnitRecordRow &row) const
{
    // Names sort as text, so the milliseconds are padded to 15 digits: 999999999999 would
    // otherwise sort after the later 1000000000000. Year 9999 ends at 253402300799999, which still
    // fits. The same time and id give the same name, so adding a record again replaces its file.
    return QStringLiteral("%1/%2-%3%4")
        .arg(folder_)
        .arg(row.finishedAt.toMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
        .arg(row.id.toString(QUuid::WithoutBraces), kPendingSuffix);
}

// A file system without Unix permissions still keeps the records.
bool PendingStore::makeFolder() const
{
    // mkpath() also succeeds when the folder exists, so add() can call this each time and a folder
    // deleted meanwhile comes back.
    if (!QDir().mkpath(folder_))
        return false;
    QFile::setPermissions(folder_, kOwnerFolder);
    return true;
}

bool PendingStore::add(const UnitRecordRow &row, QString *problem)
{
    if (!makeFolder()) {
        if (problem)
            *problem = QStringLiteral("cannot create %1").arg(folder_);
        return false;
    }
    // QSaveFile writes beside the file, flushes it to disk and renames it in place.
    QSaveFile file(fileName(row));
    const QByteArray bytes = pendingFileBytes(row);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(kOwnerFile);
    // The order matters: a short write, as on a full disk, stops before commit(), so nothing
    // appears under the final name. Permissions were narrowed before the first byte was written.
    if (!opened || file.write(bytes) != bytes.size() || !file.commit()) {
        if (problem)
            *problem = file.errorString();
        return false;
    }
    syncFolder(folder_);
    return true;
}

QList<UnitRecordRow> PendingStore::oldest(int count)
{
    const QDir folder(folder_);
    const QStringList names =
        folder.entryList({QLatin1Char('*') + kPendingSuffix}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // Paths from an earlier call are dropped, so remove() and setAside() touch files of the latest
    // batch alone.
    files_.clear();
    QList<UnitRecordRow> rows;
    for (const QString &name : names) {
        // Counts distinct records, not files: copies, unreadable files and refused ones take no
        // place in the batch. A copy sorted after the stopping point is not noted here; a later
        // call meets it.
        if (rows.size() >= count)
            break;
        const QString path = folder.filePath(name);
        QFile file(path);
        const std::optional<UnitRecordRow> row =
            file.open(QIODevice::ReadOnly) ? rowFromPendingFile(file.readAll()) : std::nullopt;
        // Closed before the file is renamed or removed below, which Windows can refuse while it is
        // open.
        file.close();
        if (!row) {
            QFile::rename(path, path + kUnreadableSuffix);
            continue;
        }
        // Checked before the row can join the batch, so a copy that turns up after its record was
        // committed is deleted, not sent.
        if (committed_.contains(row->id)) {
            QFile::remove(path);
            continue;
        }
        const auto known = files_.find(row->id);
        // Another file of a record already in this batch: its path is noted so that it shares the
        // record's fate, and the row read first is the one returned.
        if (known != files_.end()) {
            known->append(path);
            continue;
        }
        const QString outOfRange = recordOutOfRange(*row);
        if (!outOfRange.isEmpty()) {
            setFileAside(path, outOfRange);
            continue;
        }
        files_.insert(row->id, {path});
        rows.append(*row);
    }
    return rows;
}

// A removal a crash undoes sends the record again, which the database ignores.
void PendingStore::remove(const QList<UnitRecordRow> &rows)
{
    for (const UnitRecordRow &row : rows) {
        // take() also drops the entry, and gives an empty list for an id that has none, so a
        // repeated call removes nothing.
        for (const QString &path : files_.take(row.id))
            QFile::remove(path);
        // A second entry in committedInOrder_ for the same id would make the set forget that id
        // too early.
        if (committed_.contains(row.id))
            continue;
        committed_.insert(row.id);
        committedInOrder_.append(row.id);
        // The set and the list hold the same ids. The 20001st commit drops the first, so memory
        // stays bounded; with batches of 2000 that covers the last ten.
        if (committedInOrder_.size() > kRememberedCommits)
            committed_.remove(committedInOrder_.takeFirst());
    }
}

void PendingStore::setAside(const UnitRecordRow &row, const QString &reason)
{
    // The id is not added to committed_, so a copy that appears later is read and tried like a new
    // record.
    for (const QString &path : files_.take(row.id))
        setFileAside(path, reason);
}

void PendingStore::setFileAside(const QString &path, const QString &reason)
{
    // For NAME.record this gives NAME.record.refused, with the reason in
    // NAME.record.refused.reason. Neither ends in .record, so oldest() and count() pass over both.
    const QString refused = path + kRefusedSuffix;
    // The reason first: a refused file is never found without it.
    QSaveFile why(refused + kReasonSuffix);
    const QByteArray bytes = reason.toUtf8() + '\n';
    if (why.open(QIODevice::WriteOnly)) {
        why.setPermissions(kOwnerFile);
        why.write(bytes);
        why.commit();
    }
    QFile::rename(path, refused);
}

int PendingStore::count() const
{
    // Counts files without reading them, so copies and files not yet found unreadable are
    // included; a missing folder gives 0.
    return int(QDir(folder_).entryList({QLatin1Char('*') + kPendingSuffix}, QDir::Files).size());
}

int PendingStore::setAsideCount() const
{
    // Reason files end in .reason and match neither pattern, so a refused record's file is counted
    // once.
    return int(QDir(folder_)
                   .entryList({QLatin1Char('*') + kRefusedSuffix, QLatin1Char('*') + kUnreadableSuffix}, QDir::Files)
                   .size());
}
