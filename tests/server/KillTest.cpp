// A server killed (SIGKILL) in the middle of a release or a reversal of a large batch leaves the
// batch and the ledger exactly as they were; a new server then completes the same operation.
#include <QFileInfo>
#include <QSqlQuery>
#include <chrono>
#include <thread>

#include "ServerProcess.h"
#include "ServerTest.h"

namespace ctb::server::test {
namespace {

constexpr int kEntries = 100000;  // two lines each

class KillTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Transaction tx(db());
        // The ledger starts empty: the fixture's released batch 0003 is posted by the loader.
        clearLedger();
        exec(QStringLiteral("INSERT INTO CAPALOTE (CDEMPRESA, CDLOTE, IDLOTE, QTERROLOTE, DTINICLOTE, DTFINALOTE, "
                            "VRTOTCRDIGI, VRTOTDBDIGI) VALUES ('01', 'K1', 'C', 0, %1, %2, 0, 0)")
                 .arg(date("2026-05-01"), date("2026-05-31")));
        // Entry i: i cents credited and debited on the cash account, dated in May.
        for (const char* side : {"1", "-1"}) {
            exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                "INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, "
                                "CDHISTPADR, NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDCONTCTBL, IDTPLANCLOTE) "
                                "SELECT '01', 'K1', SUBSTR(CAST(1000000 + i AS TEXT), 2, 6), '0000%2', %3, '0001', "
                                "'DOC', 'carga', %4, '1.1.01.001.0001', 'M' FROM n")
                     .arg(kEntries)
                     .arg(side[0] == '1' ? 1 : 2)
                     .arg(date("2026-05-15"),
                          db().dialect().fromCents(QStringLiteral("(%1 * i)").arg(QLatin1String(side)))));
        }
        tx.commit();
    }

    QString date(const char* iso) {
        return dsn().engine == Engine::Postgres ? QStringLiteral("DATE '%1'").arg(QLatin1String(iso))
                                                : QStringLiteral("'%1'").arg(QLatin1String(iso));
    }

    std::string state() {
        return scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDLOTE = 'K1'")) + "/" +
               scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO")) + "/" +
               scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_LIBERACAO R WHERE NRLIBREVERTIDA IS NULL AND NOT EXISTS "
                                     "(SELECT 1 FROM CTB_LIBERACAO V WHERE V.NRLIBREVERTIDA = R.NRLIBERACAO)")) +
               "/" +
               scalar(
                   QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO IN ('Liberar', 'ReverteLote')"));
    }

    // Whether the killed server's statement is under way: on PostgreSQL its transaction holds
    // the write lock on the ledger table; on SQLite the write-ahead log grows with the
    // uncommitted pages.
    bool writing(qint64 walBefore) {
        if (dsn().engine == Engine::Postgres) {
            return scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                                         "WHERE c.relname = 'ctb_razao' AND l.mode = 'RowExclusiveLock' AND l.granted "
                                         "AND l.pid <> pg_backend_pid()")) != "0";
        }
        return QFileInfo(dsn().path + QStringLiteral("-wal")).size() > walBefore + (4 << 20);
    }

    // A killed client connection does not stop a running PostgreSQL statement at once.
    void endOrphanedBackends() {
        if (dsn().engine != Engine::Postgres) return;
        const QString others = QStringLiteral(
            "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
            "AND pid IN (SELECT l.pid FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
            "WHERE c.relname = 'ctb_razao')");
        scalar(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) ") + others);
        for (int i = 0; i < 200 && scalar(QStringLiteral("SELECT COUNT(*) ") + others) != "0"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Starts the call on a new server, kills it while the statement runs, and checks nothing stayed.
    void killDuring(const std::string& method, const std::string& params) {
        // The log is reused from its start after a checkpoint: empty it, so that growth shows.
        if (dsn().engine == Engine::Sqlite) scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const std::string before = state();
        const qint64 wal = QFileInfo(dsn().path + QStringLiteral("-wal")).size();
        ServerProcess server(dsnArgument().toStdString());
        std::string body = "unset";
        std::thread caller([&] { body = server.loginAndCall(method, params); });
        bool seen = false;
        const auto until = std::chrono::steady_clock::now() + ctb::test::scaled(std::chrono::seconds(60));
        while (!seen && std::chrono::steady_clock::now() < until) {
            seen = writing(wal);
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.kill9();
        caller.join();
        ASSERT_TRUE(seen) << method << " was never seen writing; answer: " << body;
        EXPECT_EQ(body, "") << "the call must not have answered before the kill";
        endOrphanedBackends();
        EXPECT_EQ(state(), before) << "after killing " << method;
    }
};

TEST_P(KillTest, KilledReleaseAndReversalLeaveBatchAndLedgerAsTheyWere) {
    const std::string lines = std::to_string(2 * kEntries);
    ASSERT_EQ(state(), "C/0/0/0");
    killDuring("Liberar", R"(["01","K1","1","ana"])");

    {
        ServerProcess server(dsnArgument().toStdString());
        const std::string body = server.loginAndCall("Liberar", R"(["01","K1","1","ana"])");
        ASSERT_NE(body.find("\"result\""), std::string::npos) << body;
    }
    ASSERT_EQ(state(), "L/" + lines + "/1/1");
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(NRLANCCONT) || '-' || MAX(NRLANCCONT) FROM CTB_RAZAO")),
              "1-" + std::to_string(kEntries));

    killDuring("ReverteLote", R"(["01","K1"])");

    {
        ServerProcess server(dsnArgument().toStdString());
        const std::string body = server.loginAndCall("ReverteLote", R"(["01","K1"])");
        ASSERT_NE(body.find("\"result\""), std::string::npos) << body;
    }
    EXPECT_EQ(state(), "C/" + std::to_string(4 * kEntries) + "/0/2");
}

INSTANTIATE_TEST_SUITE_P(Engines, KillTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
