#pragma once

// The test PostgreSQL (the test Prometheus is support/temporary_prometheus.h, which needs no libpq).

#include "support/command_tool.h"
#include "support/free_loopback_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

// A program of Debian's postgresql package: on the PATH, or in its versioned folder.
inline QString postgresProgram(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Names are sorted ascending and walked backwards: with folders 15 and 17, 17 is tried first.
    // A folder without this program is passed over.
    for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(*version, name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

// A throwaway PostgreSQL cluster in a temporary folder on a free loopback port, its superuser
// `kUser` with password `kPassword` over TCP. PostgreSQL refuses to run as root, so as root it
// runs as the unprivileged user postgres, the folder handed over to it.
class TemporaryPostgres {
public:
    static constexpr const char *kUser = "quelvar";
    static constexpr const char *kPassword = "line-test-pw-7Q";
    static constexpr const char *kDatabase = "postgres";

    static bool available() { return !postgresProgram(QStringLiteral("pg_ctl")).isEmpty(); }

    // Creates the cluster; problem() says why when it returns false.
    bool create()
    {
        if (!folder_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        port_ = freeLoopbackPort();
        data_ = folder_.filePath(QStringLiteral("data"));
        const QString passwordFile = folder_.filePath(QStringLiteral("pw"));
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(kPassword) < 0)
            return fail(QStringLiteral("cannot write the password file"));
        // Closing flushes the password to disk before initdb, a separate process, reads it.
        file.close();
        if (::geteuid() == 0) {
            const passwd *user = ::getpwnam("postgres");
            if (!user)
                return fail(QStringLiteral("running as root and there is no user postgres"));
            // Changing the folder's owner does not reach the files in it, so the password file is
            // handed over separately. initdb, running as postgres, has to read that file and
            // create the data folder beside it.
            if (::chown(QFile::encodeName(folder_.path()).constData(), user->pw_uid, user->pw_gid) != 0
                || ::chown(QFile::encodeName(passwordFile).constData(), user->pw_uid, user->pw_gid) != 0)
                return fail(QStringLiteral("cannot hand the folder to postgres"));
        }
        // TCP connections must give the password, while the Unix socket trusts whoever connects.
        // The fixed encoding and locale keep sorting and text handling independent of the
        // machine's settings.
        return run(QStringLiteral("initdb"),
                   {"-D", data_, "-U", kUser, "--pwfile", passwordFile, "--auth-host=scram-sha-256",
                    "--auth-local=trust", "-E", "UTF8", "--locale=C"});
    }

    bool start()
    {
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=%3")
                                    .arg(port_)
                                    .arg(folder_.path(), durable_ ? QStringLiteral("on") : QStringLiteral("off"));
        // With -w, pg_ctl returns only once the server is ready or has failed, so a query may
        // follow at once.
        return run(QStringLiteral("pg_ctl"),
                   {"-D", data_, "-o", options, "-l", folder_.filePath(QStringLiteral("log")), "-w", "start"});
    }

    // Fast mode disconnects remaining clients instead of waiting for them to leave.
    bool stop() { return run(QStringLiteral("pg_ctl"), {"-D", data_, "-m", "fast", "-w", "stop"}); }

    ~TemporaryPostgres()
    {
        // The server keeps postmaster.pid while it runs, so a cluster never started or already
        // stopped is left alone. data_ is empty when create() failed before choosing it.
        if (!data_.isEmpty() && QFile::exists(data_ + QStringLiteral("/postmaster.pid")))
            stop();
    }

    // Benchmarks keep the database's own flushes on; tests do not need them.
    void keepDurable() { durable_ = true; }
    int port() const { return port_; }
    // Without a password: libpq takes it from PGPASSWORD, PGPASSFILE or .pgpass.
    QString url(const QString &user = QString::fromLatin1(kUser)) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(port_).arg(kDatabase);
    }
    QString problem() const { return problem_; }

    // The rows of a query, each value under its column's name.
    QList<QHash<QString, QString>> rows(const QString &sql) const
    {
        QStringList columns;
        const QList<QStringList> values = query(sql, &columns);
        QList<QHash<QString, QString>> named;
        for (const QStringList &row : values) {
            QHash<QString, QString> fields;
            for (qsizetype column = 0; column < columns.size(); ++column)
                fields.insert(columns[column], row.value(column));
            named << fields;
        }
        return named;
    }

    // The rows of a query, each value as text; nulls as a null QString. `columns` gets their names.
    QList<QStringList> query(const QString &sql, QStringList *columns = nullptr) const
    {
        const QByteArray conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 password=%4")
                                        .arg(port_)
                                        .arg(QString::fromLatin1(kDatabase), QString::fromLatin1(kUser),
                                             QString::fromLatin1(kPassword))
                                        .toUtf8();
        PGconn *connection = PQconnectdb(conninfo.constData());
        PQsetNoticeProcessor(connection, [](void *, const char *) {}, nullptr);
        QList<QStringList> rows;
        if (PQstatus(connection) == CONNECTION_OK) {
            PGresult *result = PQexec(connection, sql.toUtf8().constData());
            if (PQresultStatus(result) == PGRES_TUPLES_OK) {
                for (int column = 0; columns && column < PQnfields(result); ++column)
                    *columns << QString::fromUtf8(PQfname(result, column));
                for (int row = 0; row < PQntuples(result); ++row) {
                    QStringList values;
                    for (int column = 0; column < PQnfields(result); ++column)
                        values << (PQgetisnull(result, row, column) ? QString()
                                                                    : QString::fromUtf8(PQgetvalue(result, row, column)));
                    rows << values;
                }
            } else if (PQresultStatus(result) != PGRES_COMMAND_OK) {
                qWarning("query failed: %s", PQresultErrorMessage(result));
            }
            PQclear(result);
        } else {
            qWarning("cannot connect: %s", PQerrorMessage(connection));
        }
        PQfinish(connection);
        return rows;
    }

private:
    bool run(const QString &program, const QStringList &arguments)
    {
        QString path = postgresProgram(program);
        QStringList all = arguments;
        if (::geteuid() == 0) {
            // As root, initdb becomes "runuser -u postgres -- <path of initdb> -D ...". The "--"
            // keeps runuser from taking the program's options as its own.
            all = QStringList{"-u", "postgres", "--", path} + arguments;
            path = QStringLiteral("runuser");
        }
        QString error;
        if (!runTool(path, all, folder_.path(), error))
            return fail(error);
        return true;
    }

    // Returns false so that callers can record the reason and leave in one statement. A later
    // success does not clear the text.
    bool fail(const QString &problem)
    {
        problem_ = problem;
        return false;
    }

    QTemporaryDir folder_;
    QString data_;
    int port_ = 0;
    // Read only by start(), so keepDurable() has to be called before it.
    bool durable_ = false;
    QString problem_;
};
