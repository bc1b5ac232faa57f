#include "records/record_sender.h"

#include "records/connection_url.h"
#include "records/database_link.h"
#include "records/unit_records_table.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// The columns added to unit_records after its first version, as a PostgreSQL array literal.
constexpr char kLaterColumns[] = "{attempt,unit}";
constexpr int kLaterColumnCount = 2;

bool ensureTable(DatabaseLink &link)
{
    // A role that may only insert and select cannot run CREATE or ALTER even with IF NOT EXISTS,
    // so the schema runs only where the table, or a column added to it later, is missing. A table
    // made before those columns that this role may not alter keeps the records pending, and the
    // database's reason says why, until its owner runs the schema file again.
    bool ok = false;
    const auto columns = link.queryValue(
        "SELECT count(*)::text FROM information_schema.columns WHERE table_schema = current_schema() "
        "AND table_name = $1 AND column_name = ANY ($2::text[])",
        {std::string(kUnitRecordsTable), std::string(kLaterColumns)}, Clock::now() + RecordSender::kStatementLimit,
        &ok);
    if (!ok)
        return false;
    return (columns && *columns == std::to_string(kLaterColumnCount))
           || link.executeScript(unitRecordsSchema(), Clock::now() + RecordSender::kStatementLimit);
}

// One statement is one transaction: the batch is committed whole or not at all.
bool sendBatch(DatabaseLink &link, const QList<UnitRecordRow> &rows)
{
    return link.execute(insertUnitRecordsSql(int(rows.size())), unitRecordsParameters(rows),
                        Clock::now() + RecordSender::kStatementLimit);
}

}  // namespace

RecordSender::RecordSender(const QString &url, const QString &pendingFolder, QObject *parent)
    : QObject(parent), url_(url), shownUrl_(redactedUrl(url)), store_(pendingFolder)
{
    pending_ = store_.count();
    setAside_ = store_.setAsideCount();
    connect(
        this, &RecordSender::statusFromSender, this,
        [this](int pending, const QString &problem, int kind, int setAside, quint64 seenAdds) {
            const bool changed = pending != pending_ || problem != problem_ || setAside != setAside_;
            pending_ = pending;
            problem_ = problem;
            problemKind_ = DatabaseProblem(kind);
            setAside_ = setAside;
            seenAdds_ = seenAdds;
            if (changed)
                emit statusChanged(pending, problem);
            emit looked();
        },
        Qt::QueuedConnection);
    thread_ = std::thread([this] { run(); });
}

RecordSender::~RecordSender()
{
    wakeup_.stop();
    thread_.join();
}

bool RecordSender::add(const UnitRecordRow &row, QString *problem)
{
    if (!store_.add(row, problem))
        return false;
    ++adds_;
    wakeup_.wake();
    return true;
}

// When the database refuses the batch for one record's values, the halves go on their own until
// that record stands alone and is set aside: the others go, and the database hears the whole
// batch once rather than on every retry.
bool RecordSender::deliver(DatabaseLink &link, const QList<UnitRecordRow> &rows)
{
    if (wakeup_.stopping())
        return false;
    if (sendBatch(link, rows)) {
        store_.remove(rows);
        return true;
    }
    if (link.problemKind() != DatabaseProblem::RecordRefused)
        return false;
    if (rows.size() == 1) {
        store_.setAside(rows.first(), link.problem());
        return true;
    }
    const qsizetype half = rows.size() / 2;
    return deliver(link, rows.first(half)) && deliver(link, rows.sliced(half));
}

void RecordSender::run()
{
    DatabaseLink link(url_, wakeup_);
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstPause);
    int shownPending = -1;
    int shownSetAside = -1;
    QString shownProblem;
    DatabaseProblem shownKind = DatabaseProblem::None;
    quint64 shownAdds = 0;
    quint64 seenAdds = 0;
    const auto report = [&](const QString &problem, DatabaseProblem kind) {
        const int pending = store_.count();
        const int setAside = store_.setAsideCount();
        if (pending == shownPending && setAside == shownSetAside && problem == shownProblem && kind == shownKind
            && seenAdds == shownAdds)
            return;
        shownPending = pending;
        shownSetAside = setAside;
        shownProblem = problem;
        shownKind = kind;
        shownAdds = seenAdds;
        emit statusFromSender(pending, problem, int(kind), setAside, seenAdds);
    };
    while (!wakeup_.stopping()) {
        // Read before the folder is: every record added by then is in what follows.
        seenAdds = adds_;
        const QList<UnitRecordRow> rows = store_.oldest(kBatchRows);
        if (rows.isEmpty()) {
            report(QString(), DatabaseProblem::None);
            wakeup_.waitForever();
            continue;
        }
        report(shownProblem, shownKind);
        const bool sent = (link.connected() || (link.connect(Clock::now() + kConnectLimit) && ensureTable(link)))
                          && deliver(link, rows);
        if (wakeup_.stopping())
            break;
        if (sent) {
            pause = kFirstPause;
            report(QString(), DatabaseProblem::None);
            continue;
        }
        report(withoutPassword(link.problem(), url_), link.problemKind());
        wakeup_.waitUntil(Clock::now() + pause);
        pause = std::min<Clock::duration>(pause * 2, kLongestPause);
    }
}
