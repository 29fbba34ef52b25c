// Two server processes over one PostgreSQL database answer as one server would: sessions, batch
// locks, entry numbers, releases and the conference's kept answers hold across them.
#include <QSqlQuery>
#include <atomic>
#include <httplib.h>
#include <set>
#include <thread>

#include "ConferenceReference.h"
#include "ServerProcess.h"
#include "ServerTest.h"
#include "server/Import.h"
#include "server/LedgerChain.h"

namespace ctb::server::test {
namespace {

// Compared whole with the refusal's message, so any change in the server's wording shows up as a
// failure here.
const char* kHeld = "Lote está sendo utilizado por outro usuário.";
// Names no user or session: the token sent beside it decides which session ends.
const std::string kLogout = R"({"jsonrpc":"2.0","id":2,"method":"Logout","params":[]})";

// Runs two server processes on the same database argument and hands the tests their ports as a()
// and b(). Each test sends related calls to different ports, so what one process keeps to itself
// cannot make it pass.
class MultiServerTest : public ServerTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the argument is read and before either process starts;
        // both processes get the same argument, which is what makes them share data.
        ServerTest::SetUp();
        a_ = std::make_unique<ServerProcess>(dsnArgument().toStdString());
        b_ = std::make_unique<ServerProcess>(dsnArgument().toStdString());
    }
    void TearDown() override {
        // Both process objects go before the base fixture is torn down, the reverse of SetUp.
        a_.reset();
        b_.reset();
        ServerTest::TearDown();
    }
    int a() const { return a_->port(); }
    int b() const { return b_->port(); }

private:
    // Null outside SetUp and TearDown, so a() and b() may be called only from a test body.
    std::unique_ptr<ServerProcess> a_, b_;
};

TEST_P(MultiServerTest, ASessionOfOneServerIsASessionOfTheOtherUntilALogoutThroughEither) {
    const std::string kPeriod = R"(["01"])";
    // Runs both ways round: the session is opened at `in` and ended through `out`, first from A to
    // B, then from B to A.
    for (const auto& [in, out] : {std::pair{a(), b()}, std::pair{b(), a()}}) {
        const std::string token = loginAt(in, "ana", "senha-da-ana");
        EXPECT_TRUE(callAt(out, token, "GetDtIniFiltro", kPeriod).ok);
        EXPECT_TRUE(callAt(in, token, "GetDtIniFiltro", kPeriod).ok);
        ASSERT_TRUE(postTo(out, "/rpc/session", kLogout, token).ok);
        // `in` issued this token and answered with it a moment ago, so a session it merely
        // remembered would still pass here.
        EXPECT_EQ(callAt(in, token, "GetDtIniFiltro", kPeriod).http, 401);
        EXPECT_EQ(callAt(out, token, "GetDtIniFiltro", kPeriod).http, 401);
    }
}

TEST_P(MultiServerTest, ALockTakenThroughOneServerHoldsBackTheOtherSessionsWritesThroughTheOther) {
    const std::string holder = loginAt(a(), "bruno", "senha-do-bruno");
    const std::string other = loginAt(b(), "ana", "senha-da-ana");
    // A granted lock answers with the batch number; one held by another session answers
    // "Capa_Bloq" and names the holder.
    ASSERT_EQ(callAt(a(), holder, "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    const Reply asked = callAt(b(), other, "Bloq_CapaLote", R"(["01","0001",false])");
    EXPECT_EQ(asked.result, R"("Capa_Bloq")");
    // rfind with position 0 tests for a prefix; what follows "since " is left out of the
    // comparison.
    EXPECT_EQ(heldByOf(asked).rfind("01/0001 bruno since ", 0), 0u) << asked.body;

    const std::string line = storedRow("LANCLOTE", {"01", "0001", "000007", "00001"});
    // The order matters: the holder later sends writes[1] and the other session writes[2]. They
    // touch different entries, 000001 and 000007, so the second still finds its rows after the
    // first.
    const struct {
        const char* method;
        std::string params;
    } writes[] = {
        {"SetLancLote", "[" + packet("LANCLOTE", "update", line, R"({"VRLANCLOTE":0.15})") + "]"},
        {"SetDelPartida", R"(["01","0001","000001","00001"])"},
        {"SetDelLanc", R"(["01","0001","000007"])"},
    };
    // Taken after the lock was granted, so the comparison below covers just the three refused
    // writes.
    const std::string before = contents();
    for (const auto& w : writes) {
        const Reply refused = callAt(b(), other, w.method, w.params);
        EXPECT_EQ(refused.message, kHeld) << w.method << ": " << refused.body;
        EXPECT_EQ(heldByOf(refused).rfind("01/0001 bruno since ", 0), 0u) << refused.body;
    }
    EXPECT_EQ(contents(), before);

    // The holder writes through either server; its logout through the other frees the batch.
    const Reply own = callAt(b(), holder, writes[1].method, writes[1].params);
    EXPECT_TRUE(own.ok) << own.body;
    ASSERT_TRUE(postTo(b(), "/rpc/session", kLogout, holder).ok);
    // The same call was refused before the holder's logout, and it now goes through the server
    // that did not receive that logout.
    const Reply freed = callAt(a(), other, writes[2].method, writes[2].params);
    EXPECT_TRUE(freed.ok) << freed.body;
}

// Keyers on both servers at once take every number once, without holes, as on one server.
TEST_P(MultiServerTest, EntryNumbersHandedOutThroughBothServersNeitherRepeatNorSkip) {
    // 8 keyers with 25 calls each make 200 numbers; the literals "000200" and "200" below must
    // change along with these.
    constexpr int kKeyers = 8, kEach = 25;
    std::vector<std::string> tokens;
    std::vector<int> ports;
    for (int i = 0; i < kKeyers; ++i) {
        // i % 2 picks the server and i % 4 the user: 0 is ana on A, 1 ana on B, 2 bruno on A, 3
        // bruno on B, then the same again, so each pairing has two keyers.
        ports.push_back(i % 2 ? b() : a());
        tokens.push_back(i % 4 < 2 ? loginAt(ports.back(), "ana", "senha-da-ana")
                                   : loginAt(ports.back(), "bruno", "senha-do-bruno"));
    }
    // Sized before the threads start: each thread appends to its own element, so no mutex is
    // needed.
    std::vector<std::vector<std::string>> got(kKeyers);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(kKeyers);
    for (int i = 0; i < kKeyers; ++i) {
        // i is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", ports[size_t(i)]);
            c.set_keep_alive(true);
            c.set_read_timeout(60);
            const httplib::Headers h{{"Authorization", "Bearer " + tokens[size_t(i)]}};
            // Each thread counts itself in and waits for the other seven, so that the calls of
            // both servers overlap instead of running keyer after keyer.
            ++ready;
            while (ready < kKeyers) std::this_thread::yield();
            for (int k = 0; k < kEach; ++k) {
                auto res = c.Post("/rpc/CTB12100.rdmCapaLote", h,
                                  R"({"jsonrpc":"2.0","id":1,"method":"PrxLancLote","params":["01","A10"]})",
                                  "application/json");
                // A failed call is stored as a text without a result, which the check after the
                // join then reports.
                got[size_t(i)].push_back(res ? res->body : std::string("no answer"));
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> numbers;
    for (const auto& answers : got) {
        for (const auto& body : answers) {
            const auto at = body.find(R"("result":")");
            ASSERT_NE(at, std::string::npos) << body;
            // The searched text `"result":"` is 10 characters long, so the six digits of the
            // number start at + 10.
            numbers.insert(body.substr(at + 10, 6));
        }
    }
    // The set drops repeats, so 200 members mean no number came twice. With 000001 as the smallest
    // and 000200 as the largest, there is no room for a hole either; equal width makes text order
    // the number order.
    EXPECT_EQ(numbers.size(), size_t(kKeyers * kEach));
    EXPECT_EQ(*numbers.begin(), "000001");
    EXPECT_EQ(*numbers.rbegin(), "000200");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLANCLOTE) FROM CTB_RESERVALANC WHERE CDLOTE = 'A10'")),
              "200");
}

// A file sent in parts may reach the servers in turn, as a proxy hands the calls out.
TEST_P(MultiServerTest, AFileSentInPartsThroughBothServersIsImportedWhole) {
    // One session sends every call of the import, whichever server it goes to.
    const std::string token = loginAt(a(), "ana", "senha-da-ana");
    const QByteArray file =
        "Documento;Data do Lançamento;Conta Contábil;Hist.;Nome do Histórico;Valor\n"
        "NF-1;05/04/2026;1.1.01.001.0001;0001;Ação;10,50\n"
        "NF-1;05/04/2026;9.9.99.999.9999;0001;;-10,50\n";
    const Reply begun = callAt(b(), token, "ImpLancLoteIni", R"(["01","A10","abril.csv"])");
    ASSERT_TRUE(begun.ok) << begun.body;
    // The first cut falls inside "Ação", after its one-byte A. The next 20 bytes end after "05/"
    // in the second line's date, so neither cut lies at a line or field boundary.
    const qsizetype cut = file.indexOf("Ação") + 1;
    const QByteArray parts[] = {file.left(cut), file.mid(cut, 20), file.mid(cut + 20)};
    for (int n = 0; n < 3; ++n) {
        // Parts count from 0: 0 and 2 go to A and 1 to B, while B opens and closes the import.
        // begun.result is raw JSON and goes into the parameters as it came.
        const Reply r =
            callAt(n % 2 ? b() : a(), token, "ImpLancLoteParte",
                   "[" + begun.result + "," + std::to_string(n) + ",\"" + parts[n].toBase64().toStdString() + "\"]");
        EXPECT_TRUE(r.ok) << r.body;
    }
    const Reply imported = callAt(b(), token, "ImpLancLoteFim", "[" + begun.result + ",true]");
    EXPECT_NE(imported.result.find(R"("imported":true)"), std::string::npos) << imported.body;
    // The word was split between parts 0 and 1, so finding it stored shows they were joined in
    // order. The second line leaves that name empty, hence one row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10' AND DSHISTLOTE = 'Ação'")),
              "1");
}

// Checked batches released through both servers at the same moment: every ledger number once,
// one chain of hashes over all of them.
TEST_P(MultiServerTest, ReleasesThroughBothServersAtOnceTakeDisjointNumbersOnOneChain) {
    // Also the day in "2026-06-0" + i, so it must stay below 10.
    constexpr int kBatches = 6;
    // The numbers 1 to 6 and the six chained entries expected below count from an empty ledger.
    clearLedger();
    std::string headers =
        "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n";
    std::string lines =
        "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
        "CDCONTCTBL,IDTPLANCLOTE\n";
    for (int i = 1; i <= kBatches; ++i) {
        const std::string batch = "R" + std::to_string(i);
        headers += "01," + batch + ",C,2026-06-01,2026-06-30,Junho,5.00,-5.00,05\n";
        // `side` fills two columns at once, amount and account. Each batch gets 5.00 and -5.00,
        // which cancel out and agree with the totals in its header row.
        for (const auto& [seq, side] : {std::pair{"00001", "5.00,1.1.01.001.0001"}, {"00002", "-5.00,9.9.99.999.9999"}})
            lines += "01," + batch + ",000001," + seq + ",2026-06-0" + std::to_string(i) + ",0007,D,h," + side + ",M\n";
    }
    {
        // Headers, lines and the update are committed together, and before any release is asked
        // for, so that both servers can see them.
        Transaction tx(db());
        importCsvRows(db(), QStringLiteral("CAPALOTE"), QByteArray::fromStdString(headers));
        importCsvRows(db(), QStringLiteral("LANCLOTE"), QByteArray::fromStdString(lines));
        exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0 WHERE CDLOTE LIKE 'R%'"));
        tx.commit();
    }
    std::vector<std::string> tokens;
    tokens.reserve(kBatches);
    // One session per batch, even ones opened at A and odd ones at B; each thread below uses the
    // same server its token came from.
    for (int i = 0; i < kBatches; ++i) tokens.push_back(loginAt(i % 2 ? b() : a(), "ana", "senha-da-ana"));
    std::vector<Reply> replies(kBatches);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(kBatches);
    for (int i = 0; i < kBatches; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kBatches) std::this_thread::yield();
            // Each thread assigns its own element of a vector sized beforehand; thread i releases
            // batch R(i + 1).
            replies[size_t(i)] = callAt(i % 2 ? b() : a(), tokens[size_t(i)], "Liberar",
                                        R"(["01","R)" + std::to_string(i + 1) + R"(","1","ana"])");
        });
    }
    for (auto& t : threads) t.join();
    for (const Reply& r : replies) EXPECT_TRUE(r.ok) << r.body;
    // Six batches of two lines give 12 rows under 6 distinct numbers. Lowest 1 and highest 6 show
    // that none was skipped.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) || ' ' || COUNT(DISTINCT NRLANCCONT) || ' ' || MIN(NRLANCCONT) "
                                    "|| '-' || MAX(NRLANCCONT) FROM CTB_RAZAO")),
              "12 6 1-6");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLIBERACAO) FROM CTB_LIBERACAO")), "6");
    const chain::Verdict v = chain::verify(db(), QStringLiteral("01"));
    // The finding is dereferenced only when the expectation fails, that is, when there is one.
    EXPECT_FALSE(v.finding) << v.finding->second.toStdString();
    EXPECT_EQ(v.entries, 6);
}

// Each server keeps the answers it evaluated; a write through the other one renews them.
TEST_P(MultiServerTest, AConferenceAnswerKeptByOneServerIsRenewedAfterAWriteThroughTheOther) {
    using conference::Check;
    const std::string token = loginAt(a(), "ana", "senha-da-ana");
    // An ASSERT in here leaves only the lambda; the test itself carries on with the next write.
    const auto expectPlainAnswers = [&](const char* after) {
        for (const int port : {a(), b()}) {
            for (const Check c : {Check::UnbalancedEntry, Check::Totals}) {
                const Reply r = callAt(port, token, conference::methodOf(c), R"(["01","0001"])");
                ASSERT_TRUE(r.ok) << r.body;
                const Rows got = parseRows(r.result);
                // Worked out afresh from the database on each call, so an outdated answer from
                // either server differs from it.
                const Rows want = parseRows(referencePacket(db(), c, QStringLiteral("01"), QStringLiteral("0001")));
                EXPECT_EQ(got.rows, want.rows)
                    << conference::methodOf(c) << " on " << (port == a() ? "A" : "B") << " after " << after;
            }
        }
    };
    // The first round makes both servers evaluate; the second, with no write between, may use kept
    // answers. Both therefore hold answers from before the writes that follow.
    expectPlainAnswers("nothing");
    expectPlainAnswers("nothing, kept");
    ASSERT_EQ(callAt(a(), token, "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    // The third packet reads its stored row while this array is built, before any write runs; that
    // holds because the first two touch only entry 000007. The line must be deleted before its
    // entry, or it would no longer be there.
    const std::pair<const char*, std::pair<int, std::string>> writes[] = {
        {"a line deleted through B", {b(), R"(SetDelPartida ["01","0001","000007","00002"])"}},
        {"an entry deleted through A", {a(), R"(SetDelLanc ["01","0001","000007"])"}},
        {"a line changed through B",
         {b(), "SetLancLote [" +
                   packet("LANCLOTE", "update", storedRow("LANCLOTE", {"01", "0001", "000001", "00001"}),
                          R"({"VRLANCLOTE":150.5})") +
                   "]"}},
    };
    for (const auto& [what, write] : writes) {
        const auto& [port, rpc] = write;
        // Split at the first blank only, so blanks within the parameters stay.
        const size_t blank = rpc.find(' ');
        const Reply r = callAt(port, token, rpc.substr(0, blank), rpc.substr(blank + 1));
        ASSERT_TRUE(r.ok) << what << ": " << r.body;
        expectPlainAnswers(what);
    }
    // Guards against both sides agreeing on an empty answer: entry 000007 is gone, and the amount
    // changed in 000001 must give exactly one row.
    EXPECT_EQ(
        parseRows(callAt(a(), token, conference::methodOf(Check::UnbalancedEntry), R"(["01","0001"])").result).size(),
        1u)
        << "the changed line unbalances its entry";
}

// PostgreSQL alone, as the two processes need one database server between them.
INSTANTIATE_TEST_SUITE_P(Engines, MultiServerTest, ::testing::Values(Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
