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

bool sendBatch(DatabaseLink &link, const QList<UnitRecordRow> &rows)
{
    const auto deadline = Clock::now() + RecordSender::kStatementLimit;
    return link.execute("BEGIN", {}, deadline)
           && link.execute(insertUnitRecordsSql(int(rows.size())), unitRecordsParameters(rows), deadline)
           && link.execute("COMMIT", {}, deadline);
}

}  // namespace

RecordSender::RecordSender(const QString &url, const QString &pendingFolder, QObject *parent)
    : QObject(parent), url_(url), shownUrl_(redactedUrl(url)), store_(pendingFolder)
{
    pending_ = store_.count();
    connect(
        this, &RecordSender::statusFromSender, this,
        [this](int pending, const QString &problem, quint64 seenAdds) {
            const bool changed = pending != pending_ || problem != problem_;
            pending_ = pending;
            problem_ = problem;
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

void RecordSender::run()
{
    DatabaseLink link(url_, wakeup_);
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstPause);
    int shownPending = -1;
    QString shownProblem;
    quint64 shownAdds = 0;
    quint64 seenAdds = 0;
    const auto report = [&](int pending, const QString &problem) {
        if (pending == shownPending && problem == shownProblem && seenAdds == shownAdds)
            return;
        shownPending = pending;
        shownProblem = problem;
        shownAdds = seenAdds;
        emit statusFromSender(pending, problem, seenAdds);
    };
    while (!wakeup_.stopping()) {
        // Read before the folder is: every record added by then is in what follows.
        seenAdds = adds_;
        const QList<UnitRecordRow> rows = store_.oldest(kBatchRows);
        if (rows.isEmpty()) {
            report(0, QString());
            wakeup_.waitForever();
            continue;
        }
        report(store_.count(), shownProblem);
        const bool sent = (link.connected() || (link.connect(Clock::now() + kConnectLimit) && ensureTable(link)))
                          && sendBatch(link, rows);
        if (wakeup_.stopping())
            break;
        if (sent) {
            store_.remove(rows);
            pause = kFirstPause;
            report(store_.count(), QString());
            continue;
        }
        report(store_.count(), withoutPassword(link.problem(), url_));
        wakeup_.waitUntil(Clock::now() + pause);
        pause = std::min<Clock::duration>(pause * 2, kLongestPause);
    }
}
