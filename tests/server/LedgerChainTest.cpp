// The ledger's hash chain: releases and reversals keep it whole, on one server or many at once;
// a ledger changed behind the server is named at the first entry that no longer matches, by the
// library and by `verify-ledger`; a ledger from before the chain is linked by its migration.
#include <QTemporaryDir>
#include <thread>

#include "ChildProcess.h"
#include "ServerTest.h"
#include "StoredLinks.h"
#include "server/Import.h"
#include "server/LedgerChain.h"
#include "server/Schema.h"

namespace ctb::server::test {
namespace {

// Checked batches of company 01 in March with three entries each (K1 in every test); the second
// entry's expense line is apportioned to one cost centre.
class LedgerChainTest : public ServerTest {
protected:
    // Builds one CSV text per table for the whole list and imports them in a single transaction,
    // so heads, lines and shares are committed together. The batches stay unreleased: entry
    // numbers are given later, by release().
    void addBatches(const std::vector<std::string>& batches) {
        Transaction tx(db());
        // The supplier is shared by all batches, since the second entry's expense line names F001,
        // so it is loaded only when absent. A test may call this more than once.
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = 'F001'")) == "0")
            load("FORNECEDOR", "CDFORNECED,IDTPIJURFORN,NRINSJURFORN,NMRAZSOCFORN\nF001,J,1,Aluguéis SA\n");
        std::string heads =
            "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n";
        std::string lines =
            "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
            "CDCONTCTBL,IDLLOTCOME,CDLLOTCOME,IDTPLANCLOTE\n";
        std::string shares = "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS,DTCOMPRATECCUS\n";
        for (const std::string& b : batches) {
            // The totals follow from the lines below: 12.34 + 7.00 + 1.00 = 20.34, once positive
            // and once negative. An amount changed in a line has to be changed here too.
            heads += "01," + b + ",C,2026-03-01,2026-03-31,Março,20.34,-20.34,05\n";
            lines += "01," + b + ",000001,00001,2026-03-05,0001,NF-1,Venda,12.34,1.1.01.001.0001,,,M\n";
            lines += "01," + b + ",000001,00002,2026-03-05,0001,NF-1,Venda,-12.34,9.9.99.999.9999,,,M\n";
            lines += "01," + b + ",000002,00001,2026-03-09,0001,NF-2,Aluguel,7.00,1.1.01.001.0001,,,M\n";
            lines += "01," + b + ",000002,00002,2026-03-09,0001,NF-2,Aluguel,-7.00,3.1.01.001.0002,F,F001,M\n";
            lines += "01," + b + ",000003,00001,2026-03-12,0001,NF-3,Tarifa,1.00,1.1.01.001.0001,,,M\n";
            lines += "01," + b + ",000003,00002,2026-03-12,0001,NF-3,Tarifa,-1.00,9.9.99.999.9999,,,M\n";
            // The key 000002/00002 is the expense line's, and the single share carries its whole
            // amount, -7.00. Splitting it over more centres would change the share counts the
            // tests expect.
            shares += "01," + b + ",000002,00002,0001,0010,-7.00,2026-03-09\n";
        }
        load("CAPALOTE", heads.c_str());
        load("LANCLOTE", lines.c_str());
        load("RATECCUS", shares.c_str());
        // The imported heads have no QTERROLOTE column, so the count is set afterwards. The
        // condition takes in every batch with IDLOTE 'C', not just those added by this call.
        exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0 WHERE IDLOTE = 'C'"));
        tx.commit();
    }

    void load(const char* table, const char* csv) { importCsvRows(db(), QString::fromLatin1(table), csv); }

    // The raw string pieces join into a JSON array: for K1, ["01","K1","1","ana"]. The batch code
    // goes in unescaped, so it must hold no quotes or backslashes. The token picks the session,
    // while the last argument stays "ana" whoever calls.
    Reply release(const std::string& token, const std::string& batch) {
        return call(token, "Liberar", R"(["01",")" + batch + R"(","1","ana"])");
    }
    Reply reverse(const std::string& batch) { return call(ana(), "ReverteLote", R"(["01",")" + batch + R"("])"); }

    // The fixture's released batch is entry 1; K1 released (2-4), reversed (5-7), released again
    // (8-10). Releases 1 to 4 in that order.
    void releaseReverseRelease() {
        // A braced list is evaluated from left to right, so the calls run in this order, all three
        // before the first reply is checked. A failed ASSERT returns from this helper only, and
        // the calling test goes on.
        for (const Reply& r : {release(ana(), "K1"), reverse("K1"), release(ana(), "K1")}) ASSERT_TRUE(r.ok) << r.body;
    }

    // Past the server's guard and the engine's triggers, as the database's owner could.
    void tamper(const QString& sql) {
        const bool pg = dsn().engine == Engine::Postgres;
        // The tables whose triggers are switched off around the statement on PostgreSQL. A test
        // that changes another table behind the server has to add it here, or that table's own
        // triggers still run.
        const QStringList tables{QStringLiteral("CTB_RAZAO"), QStringLiteral("CTB_RAZAORATEIO"),
                                 QStringLiteral("CTB_RAZAOELO"), QStringLiteral("CTB_RAZAOELOBLOCO"),
                                 QStringLiteral("CTB_LIBERACAO")};
        QStringList script;
        // DISABLE TRIGGER USER leaves PostgreSQL's internal constraint triggers, such as those of
        // foreign keys, in force, so a tampering statement must still satisfy them.
        if (pg) {
            for (const QString& t : tables) script << QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER USER").arg(t);
        }
        script << sql;
        // The triggers come back at once, so that a release made after the tampering runs under
        // them as usual.
        if (pg) {
            for (const QString& t : tables) script << QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER USER").arg(t);
        }
        for (const QString& s : script) {
            // Each statement goes straight to the Qt connection under the server's own database
            // object, and a failure shows both the statement and the engine's error.
            QSqlQuery q(db().db());
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
        }
    }

    // Verifies company 01 with no kept hash, so only the ledger and its stored links are compared
    // with each other.
    chain::Verdict verdict() { return chain::verify(db(), QStringLiteral("01")); }

    // verify-ledger run as an operator runs it: exit status and standard output.
    std::pair<int, std::string> verifyLedger(const QStringList& more = {}) {
        std::vector<std::string> args{"verify-ledger", "--db", dsn().display().toStdString(), "--company", "01"};
        for (const QString& a : more) args.push_back(a.toStdString());
        ctb::test::ChildProcess p(CTB_SERVER_EXE, args);
        // With its input closed, a child that reads standard input meets the end of it instead of
        // waiting until the timeout.
        p.closeInput();
        EXPECT_TRUE(p.waitForFinished(ctb::test::scaled(std::chrono::seconds(60))));
        return {p.exitCode(), p.output()};
    }

    // An amount column one cent up (amounts are whole cents on SQLite).
    QString plusOneCent(const char* column) {
        // Returns an SQL expression, not a value: VRLANCLOTE becomes "VRLANCLOTE + 0.01" on
        // PostgreSQL and "VRLANCLOTE + 1" on SQLite. A posting of -7.00 thus ends as -6.99 on
        // both, stored as -699 on SQLite.
        return QStringLiteral("%1 + %2").arg(
            QLatin1String(column), dsn().engine == Engine::Postgres ? QStringLiteral("0.01") : QStringLiteral("1"));
    }
};

TEST_P(LedgerChainTest, ReleasesAndReversalsKeepTheChainWhole) {
    addBatches({"K1"});
    releaseReverseRelease();
    const chain::Verdict v = verdict();
    // The message reads through finding, which is empty when all is well. That works because
    // GoogleTest evaluates the streamed operands only when the assertion fails, that is, when
    // there is a finding.
    ASSERT_FALSE(v.finding) << v.finding->first << ": " << v.finding->second.toStdString();
    // The fixture's entry plus three for each of the two releases and the reversal: 1 + 3 × 3 =
    // 10. With two postings each that makes 20. K1 adds one share per round, three in all, and the
    // fourth belongs to the fixture's entry.
    EXPECT_EQ(v.entries, 10);
    EXPECT_EQ(v.postings, 20);
    EXPECT_EQ(v.shares, 4);
    EXPECT_EQ(v.lastEntry, 10);
    // Every entry linked to the one before it, a block per release; the chain's end is the last link.
    const Links links = storedLinks(db());
    // Checked with ASSERT because at(10) below would throw on a shorter map.
    ASSERT_EQ(links.size(), 10u);
    // The first entry has no predecessor and is stored with 0, so the same formula holds for it.
    for (const auto& [entry, link] : links) EXPECT_EQ(link.first, entry - 1) << entry;
    EXPECT_EQ(links.at(10).second, v.lastHash.toStdString());
    // The four blocks cover entries 1, 2-4, 5-7 and 8-10. A reversal writes a block just as a
    // release does, and no link goes to the table of single rows checked next.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAOELOBLOCO WHERE CDEMPRESA = '01'")), "4");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAOELO")), "0");
    // This table keeps the end of the chain apart from the links. It must agree with the verdict,
    // since it is what shows that the last entry was removed, when no later link points to it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT NRLANCCONT || ' ' || DSHASH FROM CTB_RAZAOCADEIA WHERE CDEMPRESA = '01'")),
              "10 " + v.lastHash.toStdString());

    const auto [status, out] = verifyLedger();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("confere: 10 lançamento(s), 20 partida(s), 4 rateio(s); último lançamento 10, hash " +
                       v.lastHash.toStdString()),
              std::string::npos)
        << out;

    // Another company's ledger is a chain of its own.
    const chain::Verdict other = chain::verify(db(), QStringLiteral("02"));
    // A company without entries is no error: the verdict has no finding and counts zero.
    EXPECT_FALSE(other.finding);
    EXPECT_EQ(other.entries, 0);
}

TEST_P(LedgerChainTest, AChangeBehindTheServerIsNamedAtTheFirstEntryThatNoLongerMatches) {
    // The columns named on both sides of the INSERT ... SELECT that duplicates a posting. CDRAZAO
    // is left out, so the copy does not repeat the original row's value.
    const QString posting = QStringLiteral(
        "CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDCONTCTBL, CDHISTPADR, NRDOCULOTE, "
        "DSHISTLOTE, VRLANCLOTE, CDLLOTCOME, NRLIBERACAO, NMUSUARIO, DTLIBERACAO, NRLANCCONT");
    struct Case {
        const char* what;
        QString sql;
        int64_t entry;  // -1: no finding; 0: a finding outside the entries
        // A fragment to be found somewhere in the finding's message; it is not looked at when
        // entry is -1.
        const char* says;
    };
    // Release 2 wrote entries 2-4, the reversal is release 3 with 5-7, and release 4 wrote 8-10.
    // So the share of release 3 is named at entry 6, the second of its block. DSHASHES holds 64
    // hex digits per entry in order: in the block starting at 5, characters 65 to 128 are entry
    // 6's link. Swapping 2 and 4 breaks both, and the lower number is reported.
    const std::vector<Case> cases = {
        {"an amount",
         QStringLiteral("UPDATE CTB_RAZAO SET VRLANCLOTE = %1 WHERE NRLANCCONT = 3 AND NRSEQLANLOTE = "
                        "'00002'")
             .arg(plusOneCent("VRLANCLOTE")),
         3, "não conferem com o hash"},
        {"a history", QStringLiteral("UPDATE CTB_RAZAO SET DSHISTLOTE = 'Venda ' WHERE NRLANCCONT = 9"), 9,
         "não conferem"},
        {"the countered entry", QStringLiteral("UPDATE CTB_RAZAO SET NRLANCESTORNO = 2 WHERE NRLANCCONT = 7"), 7,
         "não conferem"},
        {"a posting removed", QStringLiteral("DELETE FROM CTB_RAZAO WHERE NRLANCCONT = 6 AND NRSEQLANLOTE = '00001'"),
         6, "não conferem"},
        {"a posting added",
         QStringLiteral("INSERT INTO CTB_RAZAO (%1) SELECT %1 FROM CTB_RAZAO WHERE NRLANCCONT = 8 AND NRSEQLANLOTE = "
                        "'00001'")
             .arg(posting),
         8, "não conferem"},
        {"an entry removed", QStringLiteral("DELETE FROM CTB_RAZAO WHERE NRLANCCONT = 4"), 4,
         "ausente do razão: o lançamento 5 o tem como anterior"},
        {"the last entry removed", QStringLiteral("DELETE FROM CTB_RAZAO WHERE NRLANCCONT = 10"), 10,
         "ausente do razão: a cadeia termina nele e o razão no lançamento 9"},
        {"two entries swapped",
         QStringLiteral("UPDATE CTB_RAZAO SET NRLANCCONT = CASE NRLANCCONT WHEN 2 THEN 4 ELSE 2 END WHERE NRLANCCONT "
                        "IN (2, 4)"),
         2, "não conferem"},
        {"an apportionment amount",
         QStringLiteral("UPDATE CTB_RAZAORATEIO SET VRRATECCUS = %1 WHERE NRLIBERACAO = 3")
             .arg(plusOneCent("VRRATECCUS")),
         6, "não conferem"},
        {"an apportionment row of no posting",
         QStringLiteral("INSERT INTO CTB_RAZAORATEIO (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, CDFILIAL, "
                        "CDCENTCUST, VRRATECCUS, NRLIBERACAO) VALUES ('01', 'K1', '000009', '00001', '0001', '0010', "
                        "1, 2)"),
         0, "1 rateio(s) do razão sem partida"},
        // Links: entry 1, the releases' blocks 2-4, 5-7 (the reversal) and 8-10.
        {"a link rewritten inside its block",
         QStringLiteral("UPDATE CTB_RAZAOELOBLOCO SET DSHASHES = SUBSTR(DSHASHES, 1, 64) || '%1' || "
                        "SUBSTR(DSHASHES, 129) WHERE NRLANCINI = 5")
             .arg(QString(64, QLatin1Char('0'))),
         6, "não conferem"},
        {"a block of links removed", QStringLiteral("DELETE FROM CTB_RAZAOELOBLOCO WHERE NRLANCINI = 5"), 5,
         "não tem elo"},
        {"a block cut short", QStringLiteral("UPDATE CTB_RAZAOELOBLOCO SET NRLANCFIM = 6 WHERE NRLANCINI = 5"), 5,
         "bloco de elos que o contém está danificado"},
        {"a block linked after another entry",
         QStringLiteral("UPDATE CTB_RAZAOELOBLOCO SET NRLANCANT = 3 WHERE NRLANCINI = 5"), 5,
         "a cadeia o liga ao lançamento 3"},
        {"a second link in a block of its own",
         QStringLiteral("INSERT INTO CTB_RAZAOELOBLOCO (CDEMPRESA, NRLANCINI, NRLANCFIM, NRLANCANT, DSHASHES) SELECT "
                        "CDEMPRESA, 9, 9, 8, SUBSTR(DSHASHES, 65, 64) FROM CTB_RAZAOELOBLOCO WHERE NRLANCINI = 8"),
         9, "mais de um elo"},
        {"a second link in a row of its own",
         QStringLiteral("INSERT INTO CTB_RAZAOELO (CDEMPRESA, NRLANCCONT, NRLANCANT, DSHASH) SELECT CDEMPRESA, 3, 2, "
                        "SUBSTR(DSHASHES, 65, 64) FROM CTB_RAZAOELOBLOCO WHERE NRLANCINI = 2"),
         3, "mais de um elo"},
        {"a posting taken out of its entry",
         QStringLiteral("UPDATE CTB_RAZAO SET NRLANCCONT = NULL WHERE NRLANCCONT = 2 "
                        "AND NRSEQLANLOTE = '00001'"),
         2, "não conferem"},
        // The FCONT class is a report's tag, set on released postings by the classification.
        {"the FCONT class", QStringLiteral("UPDATE CTB_RAZAO SET IDFCONTLANCLOTE = 'TF'"), -1, ""},
    };
    // The command runs only for the first case with a finding. Its expected text names entry 3, so
    // the amount case has to stay ahead of the others.
    bool ranTheTool = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Called again by hand for each case: the expected numbers hold only if K1's first release
        // starts at entry 2, on a ledger with the fixture's entry alone and no earlier tampering.
        SetUp();
        addBatches({"K1"});
        releaseReverseRelease();
        tamper(k.sql);
        const chain::Verdict v = verdict();
        // The one change that must go unnoticed, since the class is not among the hashed columns.
        // The case ends here because there is no finding to read below.
        if (k.entry < 0) {
            EXPECT_FALSE(v.finding) << v.finding->second.toStdString();
            continue;
        }
        ASSERT_TRUE(v.finding);
        EXPECT_EQ(v.finding->first, k.entry) << v.finding->second.toStdString();
        EXPECT_NE(v.finding->second.toStdString().find(k.says), std::string::npos) << v.finding->second.toStdString();
        if (!ranTheTool) {
            ranTheTool = true;
            const auto [status, out] = verifyLedger();
            EXPECT_EQ(status, 1);
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the output begins with the text. The stored hash that follows is left open.
            EXPECT_EQ(out.rfind("Lançamento 3: as partidas não conferem com o hash gravado (gravado ", 0), 0u) << out;
        }
    }
}

// A database linked before links were written in blocks keeps its rows of one entry each: they
// verify beside the blocks written since, and a change to them is named the same way.
TEST_P(LedgerChainTest, LinksInRowsOfOneEntryVerifyBesideTheBlocksWrittenAfterThem) {
    // K2 is loaded now but released only after the links have been moved, so that its block is
    // written on top of the mixed storage.
    addBatches({"K1", "K2"});
    releaseReverseRelease();
    // Taken before the tampering, both as the source of the single rows and as the map the
    // converted storage must still give.
    const Links written = storedLinks(db());
    QStringList rows;
    // Entry 7 closes the reversal's block, so the blocks starting at 1, 2 and 5 are replaced whole
    // and only 8-10 stays a block. Stopping inside a block would leave entries linked twice or not
    // at all.
    for (int64_t e = 1; e <= 7; ++e)
        rows << QStringLiteral("('01', %1, %2, '%3')")
                    .arg(e)
                    .arg(written.at(e).first)
                    .arg(QString::fromStdString(written.at(e).second));
    tamper(QStringLiteral("DELETE FROM CTB_RAZAOELOBLOCO WHERE NRLANCINI <= 7"));
    tamper(QStringLiteral("INSERT INTO CTB_RAZAOELO (CDEMPRESA, NRLANCCONT, NRLANCANT, DSHASH) VALUES ") +
           rows.join(QStringLiteral(", ")));
    // storedLinks() reads both forms into one map, so equality shows that neither a predecessor
    // nor a hash changed in the move.
    EXPECT_EQ(storedLinks(db()), written);
    EXPECT_FALSE(verdict().finding);

    ASSERT_TRUE(release(ana(), "K2").ok);
    const chain::Verdict v = verdict();
    ASSERT_FALSE(v.finding) << v.finding->second.toStdString();
    // K2's three entries become 11 to 13, linked after entry 10: 10 + 3 = 13.
    EXPECT_EQ(v.entries, 13);
    EXPECT_EQ(storedLinks(db()).size(), 13u);

    // Entry 6 now has a row of its own, so the whole DSHASH is overwritten, with no cutting inside
    // a block.
    tamper(QStringLiteral("UPDATE CTB_RAZAOELO SET DSHASH = '%1' WHERE NRLANCCONT = 6")
               .arg(QString(64, QLatin1Char('0'))));
    const chain::Verdict bad = verdict();
    ASSERT_TRUE(bad.finding);
    EXPECT_EQ(bad.finding->first, 6);
    EXPECT_NE(bad.finding->second.indexOf(QStringLiteral("não conferem")), -1) << bad.finding->second.toStdString();
}

// The hashes carry no secret: whoever can write the database can recompute every link after a
// change. A hash kept outside the database shows that rewrite.
TEST_P(LedgerChainTest, AKeptHashShowsALedgerRewrittenWithAllItsLinks) {
    addBatches({"K1"});
    releaseReverseRelease();
    const Links links = storedLinks(db());
    // Entry 5 comes after the entry changed below. Each hash takes in the one before it, so a
    // change to entry 3 alters the hashes of 4, 5 and all that follow.
    const QString kept5 = QString::fromStdString(links.at(5).second);
    // The stored hashes are in lower case; a kept one typed in capitals must be accepted as equal.
    EXPECT_FALSE(chain::verify(db(), QStringLiteral("01"), chain::Kept{5, kept5.toUpper()}).finding);

    // Without a line number in the condition both postings of entry 3 change: 7.00 to 7.01 and
    // -7.00 to -6.99.
    tamper(QStringLiteral("UPDATE CTB_RAZAO SET VRLANCLOTE = %1 WHERE NRLANCCONT = 3").arg(plusOneCent("VRLANCLOTE")));
    // Entry 1's link stays, as the point from which the chain is computed again.
    tamper(QStringLiteral("DELETE FROM CTB_RAZAOELOBLOCO WHERE NRLANCINI >= 2"));
    {
        Transaction tx(db());
        // The tail taken here is set back to entry 1 and its hash, so that extend() links entries
        // 2 to 10 anew from the changed postings, using the server's own encoding.
        chain::Tail from = chain::take(db(), QStringLiteral("01"));
        from.entry = 1;
        // Links are stored as 64 hex digits, whereas the tail holds the hash as 32 raw bytes.
        const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(links.at(1).second));
        std::copy(bytes.begin(), bytes.end(), from.hash.begin());
        chain::extend(db(), QStringLiteral("01"), from, 2, 10, true);
        tx.commit();
    }
    EXPECT_FALSE(verdict().finding) << "a rewrite with every link recomputed passes without a kept hash";

    const chain::Verdict v = chain::verify(db(), QStringLiteral("01"), chain::Kept{5, kept5});
    ASSERT_TRUE(v.finding);
    // The finding names the entry whose hash was kept, not entry 3, which was changed: with all
    // links consistent, the comparison shows only that something up to entry 5 differs.
    EXPECT_EQ(v.finding->first, 5);
    EXPECT_NE(v.finding->second.indexOf(QStringLiteral("não é o que foi guardado (%1)").arg(kept5)), -1)
        << v.finding->second.toStdString();
    // The ledger ends at entry 10. A kept hash for entry 11 must be a finding and not be skipped,
    // or a ledger cut short and linked again would pass.
    const chain::Verdict beyond = chain::verify(db(), QStringLiteral("01"), chain::Kept{11, kept5});
    ASSERT_TRUE(beyond.finding);
    EXPECT_EQ(beyond.finding->first, 11);

    const auto [status, out] =
        verifyLedger({QStringLiteral("--entry"), QStringLiteral("5"), QStringLiteral("--hash"), kept5});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.rfind("Lançamento 5: o hash do lançamento", 0), 0u) << out;
}

TEST_P(LedgerChainTest, AReleaseAfterAChangeBehindTheServerIsRefusedRatherThanChainedOver) {
    addBatches({"K1", "K2"});
    // K1 takes release number 2 and entries 2 to 4, next to the fixture's release 1 and entry 1.
    ASSERT_TRUE(release(ana(), "K1").ok);
    // A release's record removed: the next release would number its entries from 2 again,
    // entries already linked.
    tamper(QStringLiteral("DELETE FROM CTB_LIBERACAO WHERE NRLIBERACAO = 2"));
    const Reply r = release(ana(), "K2");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("o lançamento 2 já está encadeado"), std::string::npos) << r.body;
    // The refusal must leave nothing behind: K2 keeps the status it had before the call, and none
    // of its postings reach the ledger.
    EXPECT_EQ(scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = '01' AND CDLOTE = 'K2'")), "C");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAO WHERE CDLOTE = 'K2'")), "0");
}

TEST_P(LedgerChainTest, ConcurrentReleasesOfOneCompanyFollowOneAnotherInTheChain) {
    const std::vector<std::string> batches{"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"};
    addBatches(batches);
    // Both sessions are opened before the threads start: ana() logs in on its first call and
    // keeps the token, which threads calling it together would write at once.
    const std::string& mine = ana();
    // Batches at odd positions go through this session and the others through ana's, so the
    // releases compete both within a session and between two.
    const std::string other = login("bruno", "senha-do-bruno");
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates under them. The replies are checked after the joins, on the test's own
    // thread.
    std::vector<Reply> replies(batches.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < batches.size(); ++i)
        threads.emplace_back([&, i] { replies[i] = release(i % 2 ? other : mine, batches[i]); });
    // The threads hold references to the replies, the batches and the tokens, and destroying a
    // std::thread not yet joined ends the program.
    for (auto& t : threads) t.join();
    for (const Reply& r : replies) ASSERT_TRUE(r.ok) << r.body;
    const chain::Verdict v = verdict();
    ASSERT_FALSE(v.finding) << v.finding->second.toStdString();
    // Eight batches of three entries after the fixture's one give 25. The last number equal to the
    // count means that 1 to 25 were used with no gap.
    EXPECT_EQ(v.entries, 1 + 3 * int64_t(batches.size()));
    EXPECT_EQ(v.lastEntry, v.entries);
}

// A ledger written before the chain, with a gap an older reversal left, is linked when its
// database is brought to the chain's version.
TEST(LedgerChainMigrationTest, TheMigrationLinksTheLedgerAlreadyThere) {
    // Declared before the factory and the connection, so it is destroyed after them and the
    // directory is removed once the database is closed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConnectionFactory f(Dsn::parse(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("old.db"))));
    auto c = f.open();
    // Stops at schema version 9, so the rows below are inserted before any links exist.
    migrate(*c, 9);
    // Amounts are whole cents, so 1050 is 10.50. Company 01 has entries 1 and 4 with 2 and 3
    // unused, and company 02 starts its own numbering at 1.
    c->exec(QStringLiteral(
        "INSERT INTO CTB_RAZAO (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDCONTCTBL, VRLANCLOTE, "
        "NRLIBERACAO, NMUSUARIO, DTLIBERACAO, NRLANCCONT) VALUES "
        "('01', 'V1', '000001', '00001', '2025-05-02', '1.1', 1050, 1, 'ana', 1700000000, 1), "
        "('01', 'V1', '000001', '00002', '2025-05-02', '2.1', -1050, 1, 'ana', 1700000000, 1), "
        "('01', 'V2', '000001', '00001', '2025-05-03', '1.1', 200, 3, 'ana', 1700000100, 4), "
        "('01', 'V2', '000001', '00002', '2025-05-03', '2.1', -200, 3, 'ana', 1700000100, 4), "
        "('02', 'V1', '000001', '00001', '2025-05-02', '1.1', 7, 1, 'ana', 1700000000, 1)"));
    // Without a version the migration runs to the current schema, which links the rows just
    // inserted.
    migrate(*c);
    for (const char* company : {"01", "02"}) {
        const chain::Verdict v = chain::verify(*c, QString::fromLatin1(company));
        EXPECT_FALSE(v.finding) << company << ": " << v.finding->second.toStdString();
    }
    const chain::Verdict v = chain::verify(*c, QStringLiteral("01"));
    EXPECT_EQ(v.entries, 2);
    EXPECT_EQ(v.lastEntry, 4);
    const Links links = storedLinks(*c);
    ASSERT_EQ(links.size(), 2u);
    // Entry 4 is linked to entry 1, the nearest one that exists, and not to 3: a gap in the
    // numbers is no break as long as the link itself records it.
    EXPECT_EQ(links.at(4).first, 1);
    EXPECT_EQ(links.at(4).second, v.lastHash.toStdString());
}

// Runs each LedgerChainTest case once per engine, with the engine's name in the test's name. The
// migration test is a plain TEST and runs once, on its own SQLite file.
INSTANTIATE_TEST_SUITE_P(Engines, LedgerChainTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
