#pragma once

#include "records/database_problem.h"
#include "records/pending_store.h"
#include "records/unit_record_row.h"
#include "records/wakeup.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

class DatabaseLink;

// Sends finished units' records to PostgreSQL. add() first puts a record on disk in the pending
// store; a thread of this object's own sends what is pending in batches, each one transaction,
// and removes records from the store only after the database committed them. Records pending
// from an earlier run go first. While the database is down or refuses, the thread tries again
// after a pause that doubles up to a minute; nothing here ever waits for the database on the
// caller's thread. A record the database refuses for what it holds is set aside in the store
// with the reason, and the records after it go on.
class RecordSender : public QObject {
    Q_OBJECT
public:
    // `url`: a libpq connection URI, its password (if any) left to libpq's PGPASSFILE, .pgpass or
    // PGPASSWORD. `pendingFolder`: where records wait.
    RecordSender(const QString &url, const QString &pendingFolder, QObject *parent = nullptr);
    // Stops the thread at once, even in the middle of a wait for the database; what was not
    // committed stays pending for the next run.
    ~RecordSender() override;

    // Puts the record on disk and wakes the sender; false (with `problem`) when it could not be
    // written, and then it is not sent either.
    bool add(const UnitRecordRow &row, QString *problem = nullptr);
    int pending() const { return pending_; }
    // Every record added so far has been looked at by the sender, and it is either sent or
    // held up by the problem: a program about to end need wait no longer.
    bool settled() const { return seenAdds_ == adds_ && (pending_ == 0 || !problem_.isEmpty()); }
    // Why the last attempt failed; empty while the database takes records.
    const QString &problem() const { return problem_; }
    DatabaseProblem problemKind() const { return problemKind_; }
    // Records kept on disk for a person, never to be sent: unreadable, or refused for their values.
    int setAside() const { return setAside_; }
    // The address with any password in it replaced, fit to show.
    const QString &shownUrl() const { return shownUrl_; }

    // 24 parameters a row: well under PostgreSQL's 65,535 parameters a statement.
    static constexpr int kBatchRows = 2000;
    static constexpr auto kConnectLimit = std::chrono::seconds(5);
    static constexpr auto kStatementLimit = std::chrono::seconds(15);
    static constexpr auto kFirstPause = std::chrono::seconds(1);
    static constexpr auto kLongestPause = std::chrono::seconds(60);

signals:
    // On this object's thread, whenever the count, the problem or the records set aside changed.
    void statusChanged(int pending, const QString &problem);
    // The sender has looked at the records again; settled() may have changed.
    void looked();
    // Emitted on the sender's thread; reaches statusChanged through the event queue. `kind`: a
    // DatabaseProblem. `seenAdds`: how many add() calls the sender had seen when it counted.
    void statusFromSender(int pending, const QString &problem, int kind, int setAside, quint64 seenAdds);

private:
    void run();
    bool deliver(DatabaseLink &link, const QList<UnitRecordRow> &rows);

    const QString url_;
    const QString shownUrl_;
    PendingStore store_;
    Wakeup wakeup_;
    int pending_ = 0;
    QString problem_;
    DatabaseProblem problemKind_ = DatabaseProblem::None;
    int setAside_ = 0;
    std::atomic<quint64> adds_{0};
    quint64 seenAdds_ = 0;
    std::thread thread_;
};
