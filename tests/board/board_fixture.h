/*
 * Brings up a throwaway PostgreSQL, loads the deployment's SQL into it and runs a BoardServer on a
 * thread of its own, so that tests can write rows straight into the database and read the results
 * over HTTP. start() must succeed before the reader, the port or the GET helpers are used, since
 * they go through objects it creates. Rows go in over the fixture's own connection, while the
 * board reads them through RecordsReader as its own role.
 */
#pragma once

#include "board/board_server.h"
#include "board/records_reader.h"
#include "support/line_servers.h"

#include <QFile>
#include <QUrl>
#include <QTest>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

// One finished attempt as a test writes it; times are SQL expressions ("now() - interval '5 min'").
struct Attempt {
    // shift and startedAt reach the statement unquoted, so they default to the SQL word NULL, and
    // a real shift must bring its own quotes.
    Attempt(QString station, QString unit, int attempt, QString result, QString finishedAt, QString label = {},
            QString serialNumber = {}, QString shift = QStringLiteral("NULL"), QString startedAt = QStringLiteral("NULL"))
        : station(std::move(station)), unit(std::move(unit)), attempt(attempt), result(std::move(result)),
          finishedAt(std::move(finishedAt)), label(std::move(label)), serialNumber(std::move(serialNumber)),
          shift(std::move(shift)), startedAt(std::move(startedAt))
    {
    }
    QString station;
    QString unit;
    int attempt;
    QString result;
    QString finishedAt;
    QString label;
    QString serialNumber;
    QString shift;
    QString startedAt;
};

// A value for a request's query.
inline std::string urlEncoded(const std::string &text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// PostgreSQL from a temporary folder with the deployment's schema and the board's role, and the
// board serving it on a free loopback port, connected as that role.
class BoardFixture {
public:
    static constexpr const char *kBoardRole = "quelvar_board";

    // False with a QTest failure; skips where PostgreSQL is not installed.
    bool start()
    {
        // Only the reason is kept here; the test classes ask available() themselves first, so that
        // a missing PostgreSQL skips them instead of failing them.
        if (!TemporaryPostgres::available()) {
            problem_ = QStringLiteral("PostgreSQL is not installed");
            return false;
        }
        if (!postgres_.create() || !postgres_.start()) {
            problem_ = postgres_.problem();
            return false;
        }
        // libpq falls back on PGPASSWORD when a connection names no password, so it is set before
        // the reader is made.
        qputenv("PGPASSWORD", TemporaryPostgres::kPassword);
        // The role file grants on the deployment's database; the fixture's is another.
        const QString role = deployFile("board_role.sql").replace(QStringLiteral("DATABASE quelvar "),
                                                                  QStringLiteral("DATABASE postgres "));
        postgres_.query(deployFile("unit_records.sql"));
        postgres_.query(role);
        // Comes after the role file, since ALTER ROLE fails for a role that does not exist yet.
        postgres_.query(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(kBoardRole, TemporaryPostgres::kPassword));
        reader_ = std::make_unique<RecordsReader>(postgres_.url(QString::fromLatin1(kBoardRole)));
        server_ = std::make_unique<BoardServer>(*reader_, BoardSettings{10, 12, systemChartJs()});
        // Port 0 lets the system choose. Binding happens before the thread starts, so a failure
        // can still be returned from here.
        if (!server_->bind(ListenAddress{QStringLiteral("127.0.0.1"), 0}, &problem_))
            return false;
        thread_ = std::thread([this] { server_->serve(); });
        return true;
    }

    ~BoardFixture()
    {
        // serve() has to return before join() can, so the stop comes first. Both checks cover a
        // start() that gave up halfway; a std::thread destroyed while joinable would end the
        // process.
        if (server_)
            server_->stop();
        if (thread_.joinable())
            thread_.join();
    }

    QString problem() const { return problem_; }
    int port() const { return server_->port(); }
    RecordsReader &reader() { return *reader_; }
    TemporaryPostgres &postgres() { return postgres_; }

    void insert(const Attempt &row)
    {
        // Texts stand between $t$ quotes, so apostrophes go in as they are; the times and the
        // shift stay bare because they are SQL. %4 fills both label and name.
        postgres_.query(QStringLiteral(
                            "INSERT INTO unit_records (id, station, program, version, finished_at, seconds, port, "
                            "serial_number, manufacturer, product, location, label, type, firmware, sha256, result, "
                            "reason, verified, name, accepted, refused, attempt, unit, shift, started_at, wait_seconds, "
                            "transfer_seconds, operator, work_order) VALUES (gen_random_uuid(), $t$%1$t$, 'quelvar-station', "
                            "'4.8', %2, 7.5, '/dev/ttyUSB0', $t$%3$t$, 'FTDI', 'FT232R', '1-2', $t$%4$t$, 'ccs->gbt', "
                            "'ccs-gbt 2.1', repeat('c', 64), $t$%5$t$, 'words', 'yes', $t$%4$t$, 100, 0, %6, $t$%7$t$, "
                            "%8, %9, 1.5, 6.0, 'Ivanova', 'WO-17')")
                            .arg(row.station, row.finishedAt, row.serialNumber, row.label, row.result)
                            .arg(row.attempt)
                            .arg(row.unit, row.shift, row.startedAt));
    }

    // The body of GET `path`, and its status.
    std::string get(const std::string &path, int *status = nullptr)
    {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(30, 0);
        const auto response = client.Get(path);
        // 0 stands for no response at all, which no HTTP status can be mistaken for.
        if (status)
            *status = response ? response->status : 0;
        return response ? response->body : std::string();
    }

    nlohmann::json getJson(const std::string &path)
    {
        int status = 0;
        const std::string body = get(path, &status);
        if (status != 200)
            qWarning("GET %s: %d %s", path.c_str(), status, body.c_str());
        // With exceptions off, a body that is not JSON yields a discarded value instead of
        // throwing here.
        return nlohmann::json::parse(body, nullptr, false);
    }

private:
    static QString deployFile(const char *name)
    {
        QFile file(QStringLiteral(QUELVAR_SOURCE_DIR "/deploy/postgresql/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared first and so destroyed last: the server and the reader go before the database they
    // use.
    TemporaryPostgres postgres_;
    std::unique_ptr<RecordsReader> reader_;
    std::unique_ptr<BoardServer> server_;
    std::thread thread_;
    QString problem_;
};
