// The batch lock on every write of a batch, and many sessions writing one batch at once.
#include <atomic>
#include <httplib.h>
#include <QDateTime>
#include <thread>

#include "ServerTest.h"
#include "server/Sessions.h"

namespace ctb::server::test {
namespace {

// Drives the server through RPC calls to check how a lock taken with Bloq_CapaLote affects other
// sessions' writes to the same batch. One session takes the lock, another attempts a write, and
// the tests compare the reply and the database contents before and after. Both come from the
// ServerTest fixture, whose SetUp must run before stored rows are read or calls are made. The last
// test takes no lock: it has many threads insert lines into one batch over their own HTTP
// connections, then checks the stored count and total. The suite runs once for each database
// engine.
const char* kHeld = "Lote está sendo utilizado por outro usuário.";

// Wraps one packet as the whole JSON params array, the shape the Set* methods are called with
// here.
std::string one(const std::string& packetJson) { return "[" + packetJson + "]"; }

// One call that writes to a batch: a label for the failure trace, the RPC method, and its complete
// params as JSON text, ready to be sent by any session.
struct WritePath {
    const char* name;
    const char* method;
    std::string params;
};

class BatchLockTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // What line 000007/00001 and the new apportionment row name in the master data.
        exec(QStringLiteral("INSERT INTO CLIENTE (CDCLIENTE) VALUES ('C042')"));
        exec(QStringLiteral("INSERT INTO CENTCUSTFIL (CDCENTCUST, CDFILIAL) VALUES ('0010', '0002')"));
    }
    std::vector<WritePath> writePaths();
};

// Every way a batch is written, each on batch 01/0001 of the fixture.
std::vector<WritePath> BatchLockTest::writePaths() {
    // These three rows are the old images that the update and delete packets carry, so they are
    // read from the database after SetUp rather than written out by hand.
    const std::string header = storedRow("CAPALOTE", {"01", "0001"});
    const std::string line = storedRow("LANCLOTE", {"01", "0001", "000007", "00001"});
    const std::string share = storedRow("RATECCUS", {"01", "0001", "000001", "00002", "0001", "0010"});
    const std::string newLine =
        R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000008","NRSEQLANLOTE":"00001","DTLANCLOTE":"2026-01-10","VRLANCLOTE":5,"CDCONTCTBL":"1.1.01.001.0001"})";
    // Branch 0002 with cost centre 0010 is the pair SetUp links in CENTCUSTFIL; the two must
    // change together.
    const std::string newShare =
        R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000001","NRSEQLANLOTE":"00002","CDFILIAL":"0002","CDCENTCUST":"0010","VRRATECCUS":-1})";
    // OnlyALiveSessionsLockStandsInTheWay takes element 0, so the first entry must remain one that
    // succeeds on the untouched fixture.
    return {
        {"header changed", "SetCapaLote", one(packet("CAPALOTE", "update", header, R"({"DSOBSELOTE":"outra"})"))},
        {"header renamed, its lines with it", "SetCapaLote",
         one(packet("CAPALOTE", "update", header, R"({"CDLOTE":"0009"})"))},
        {"header deleted", "SetCapaLote", one(packet("CAPALOTE", "delete", header, ""))},
        {"line inserted", "SetLancLote", one(packet("LANCLOTE", "insert", "", newLine))},
        {"line changed", "SetLancLote", one(packet("LANCLOTE", "update", line, R"({"VRLANCLOTE":0.15})"))},
        {"line moved out to another batch", "SetLancLote",
         one(packet("LANCLOTE", "update", line, R"({"CDLOTE":"A10"})"))},
        {"line deleted by packet", "SetLancLote", one(packet("LANCLOTE", "delete", line, ""))},
        {"apportionment row inserted", "SetRateCCusto", one(packet("RATECCUS", "insert", "", newShare))},
        {"apportionment row changed", "SetRateCCusto",
         one(packet("RATECCUS", "update", share, R"({"VRRATECCUS":-100})"))},
        {"apportionment row deleted by packet", "SetRateCCusto", one(packet("RATECCUS", "delete", share, ""))},
        {"entry deleted", "SetDelLanc", R"(["01","0001","000007"])"},
        {"line deleted", "SetDelPartida", R"(["01","0001","000001","00001"])"},
        {"apportionment row deleted", "setDelRat", R"(["01","0001","000001","00002","0001","0010"])"},
        {"entry re-dated", "GetLancLote", R"(["01","0001","000007",true,"NF-1","2026-01-21"])"},
        {"lines classified", "SetIDFCont", R"(["F","0001","","","T","01"])"},
    };
}

TEST_P(BatchLockTest, EveryWriteOfAHeldBatchIsRefusedToOthersAndDoneForTheHolder) {
    // The list is built once, before the first reset inside the loop. Its old row images still
    // match later because each reset restores the same fixture.
    for (const WritePath& w : writePaths()) {
        SCOPED_TRACE(w.name);
        SetUp();  // the fixture again, without locks
        ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
        // Taken once the lock is in place, so the comparisons below measure just the write itself.
        const std::string before = contents();
        const Reply refused = call(ana(), w.method, w.params);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, kHeld);
        EXPECT_EQ(contents(), before);
        // The identical request now comes from the holder. Its success shows that the refusal
        // above was due to the lock and not to a faulty packet.
        const Reply holder = call(bruno(), w.method, w.params);
        EXPECT_TRUE(holder.ok) << holder.message;
        // Guards against a path that reports success but changes nothing, which would make the
        // refusal check meaningless.
        EXPECT_NE(contents(), before);
    }
}

TEST_P(BatchLockTest, OnlyALiveSessionsLockStandsInTheWay) {
    // Despite its name, carla is a second session of user ana. The lock belongs to a session, so
    // ana's other session is refused as well.
    const std::string carla = login("ana", "senha-da-ana");
    ASSERT_EQ(call(carla, "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    const WritePath w = writePaths()[0];
    EXPECT_EQ(call(ana(), w.method, w.params).message, kHeld) << "the same user in another session";
    // Logging out ends the session that holds the lock; the same write that was just refused must
    // then pass.
    ASSERT_TRUE(post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Logout","params":[]})", carla).ok);
    const Reply after = call(ana(), w.method, w.params);
    EXPECT_TRUE(after.ok) << after.message;

    // A session past its deadline holds nothing either.
    ServerTest::SetUp();
    const std::string dora = login("bruno", "senha-do-bruno");
    ASSERT_EQ(call(dora, "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    // A deadline of 1 lies far in the past, so the session is expired without waiting. The fixture
    // was just reset, so the subquery finds the one lock taken above.
    exec(QStringLiteral("UPDATE CTB_SESSAO SET DTEXPIRA = 1 WHERE CDSESSAO = (SELECT CDSESSAO FROM CTB_BLOQLOTE)"));
    EXPECT_TRUE(call(ana(), "SetDelLanc", R"(["01","0001","000007"])").ok);
}

// The message stays the one the window shows; who holds the batch and since when travel beside
// it, for the window's status line.
TEST_P(BatchLockTest, AnAnswerRefusingAHeldBatchNamesItsHolderAndSince) {
    // The clock is read on both sides of the lock call, so the reported time must fall between the
    // two readings, ends included.
    const int64_t before = nowSeconds();
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","A10",false])").result, R"("A10")");
    const int64_t after = nowSeconds();
    const Reply asked = call(ana(), "Bloq_CapaLote", R"(["01","A10",false])");
    EXPECT_EQ(asked.result, R"("Capa_Bloq")");
    const std::string holder = heldByOf(asked);
    // A prefix test: rfind from position 0 can match at the start alone. It is an ASSERT because
    // the next line cuts at offset 19, the length of this prefix, and substr throws on a shorter
    // text.
    ASSERT_EQ(holder.rfind("01/A10 bruno since ", 0), 0u) << asked.body;
    const QDateTime since = QDateTime::fromString(QString::fromStdString(holder.substr(19)), Qt::ISODate);
    EXPECT_GE(since.toSecsSinceEpoch(), before);
    EXPECT_LE(since.toSecsSinceEpoch(), after);
    // ISO text without a zone mark would be parsed as local time, so this checks that the server
    // marks the time as UTC.
    EXPECT_EQ(since.timeSpec(), Qt::UTC);

    // Base64 lets the line breaks of the CSV travel inside a JSON string without escaping.
    const std::string csv =
        QByteArray("Data;Conta;Hist.;Valor\n05/04/2026;1.1.01.001.0001;0001;1\n").toBase64().toStdString();
    const std::pair<const char*, std::string> refusals[] = {
        {"SetDelLanc", R"(["01","A10","000001"])"},
        {"ImpLancLote", R"(["01","A10","x.csv",")" + csv + R"(",false])"},
    };
    for (const auto& [method, params] : refusals) {
        SCOPED_TRACE(method);
        const Reply r = call(ana(), method, params);
        EXPECT_FALSE(r.ok);
        // Comparing the full text, time included, also shows that refused attempts do not shift
        // the moment the lock was taken.
        EXPECT_EQ(heldByOf(r), holder) << r.body;
    }
    EXPECT_EQ(call(ana(), "SetDelLanc", R"(["01","A10","000001"])").message, kHeld);
    EXPECT_EQ(heldByOf(call(bruno(), "Bloq_CapaLote", R"(["01","A10",false])")), "") << "the holder's own answer";
}

TEST_P(BatchLockTest, TheLockGoesWithARenamedBatchAndNotIntoANewOneOfADeletedCode) {
    const std::string header = storedRow("CAPALOTE", {"01", "0001"});
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    ASSERT_TRUE(call(bruno(), "SetCapaLote", one(packet("CAPALOTE", "update", header, R"({"CDLOTE":"0009"})"))).ok);
    // Bruno locked 0001 and renamed it, so a refusal under 0009 means the lock followed the new
    // code.
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0009",false])").result, R"("Capa_Bloq")");
    EXPECT_EQ(call(ana(), "SetDelLanc", R"(["01","0009","000007"])").message, kHeld);

    // The row is read again because its key changed with the rename; the header image from the
    // start still says 0001.
    ASSERT_TRUE(
        call(bruno(), "SetCapaLote", one(packet("CAPALOTE", "delete", storedRow("CAPALOTE", {"01", "0009"}), ""))).ok);
    const std::string again =
        R"({"CDEMPRESA":"01","CDLOTE":"0009","IDLOTE":"D","DTINICLOTE":"2026-01-01","DTFINALOTE":"2026-01-31"})";
    ASSERT_TRUE(call(ana(), "SetCapaLote", one(packet("CAPALOTE", "insert", "", again))).ok);
    // Getting the code back rather than Capa_Bloq shows that bruno's lock ended with the deleted
    // batch, though the new one has the same code.
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0009",false])").result, R"("0009")");
}

TEST_P(BatchLockTest, ReversalTakesNoLockAndIsNotStoppedByOne) {
    // 0003 is released; bruno holds it, as its releaser would.
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0003",false])").result, R"("0003")");
    exec(QStringLiteral(
        "UPDATE CONTOPECTBL SET DTINICLANC = '2026-01-01', DTFINALANC = '2026-12-31' WHERE CDEMPRESA = '01'"));
    const Reply r = call(ana(), "ReverteLote", R"(["01","0003"])");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(scalar(QStringLiteral("SELECT IDLOTE FROM CAPALOTE WHERE CDEMPRESA = '01' AND CDLOTE = '0003'")), "C");
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0003",false])").result, R"("Capa_Bloq")")
        << "the reversal left bruno's lock alone";
}

// Sessions keying lines into one batch at the same time, none holding its lock: no call fails,
// every line is stored, and the conference's cached totals (asked between the writes) end at
// the sum of all of them.
TEST_P(BatchLockTest, ManySessionsKeyIntoOneBatchWithoutAFailure) {
    constexpr int kSessions = 32, kEntries = 20;
    std::vector<std::string> tokens;
    // All logins finish before the threads start, alternating the two users, so each thread has a
    // session of its own.
    for (int i = 0; i < kSessions; ++i)
        tokens.push_back(login(i % 2 ? "bruno" : "ana", i % 2 ? "senha-do-bruno" : "senha-da-ana"));
    std::atomic<int> failures{0};
    // Sized up front with one slot a thread, so threads write to separate elements without a
    // mutex. A later failure in a thread overwrites its earlier one; the counter still counts
    // both.
    std::vector<std::string> errors(kSessions);
    std::vector<std::thread> threads;
    const int serverPort = port();
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", serverPort);
            c.set_keep_alive(true);
            // Writers to one batch may queue behind each other, so a slow answer is given a minute
            // before it counts as a failure.
            c.set_read_timeout(60);
            const httplib::Headers h{{"Authorization", "Bearer " + tokens[size_t(i)]}};
            auto rpc = [&](const std::string& method, const std::string& params) {
                auto res = c.Post("/rpc/CTB12100.rdmCapaLote", h,
                                  R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}",
                                  "application/json");
                // Status 200 is not enough, since a JSON-RPC error can arrive in the body of a
                // successful HTTP response.
                const bool ok = res && res->status == 200 && res->body.find(R"("error")") == std::string::npos;
                if (!ok) {
                    ++failures;
                    errors[size_t(i)] =
                        method + ": " + (res ? res->body : "no answer: " + httplib::to_string(res.error()));
                }
                // An empty text makes the caller's search for a result fail, so a failed number
                // request skips that entry.
                return ok ? res->body : std::string();
            };
            for (int e = 0; e < kEntries; ++e) {
                const std::string answer = rpc("PrxLancLote", R"(["01","0001"])");
                const auto at = answer.find(R"("result":")");
                if (at == std::string::npos) continue;
                // The marker is 10 characters long, and the entry number is the 6 characters after
                // it.
                const std::string entry = answer.substr(at + 10, 6);
                for (const char* seq : {"00001", "00002"}) {
                    const std::string value = seq[4] == '1' ? "0.01" : "-0.02";
                    rpc("SetLancLote",
                        one(packet("LANCLOTE", "insert", "",
                                   R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":")" + entry +
                                       R"(","NRSEQLANLOTE":")" + seq + R"(","DTLANCLOTE":"2026-01-10","VRLANCLOTE":)" +
                                       value + R"(,"CDCONTCTBL":"1.1.01.001.0001"})")));
                }
                // Runs at e = 4, 9, 14 and 19, so totals are requested while other sessions are
                // still writing.
                if (e % 5 == 4) rpc("GetConfTodosLanc", R"(["01","0001"])");
            }
        });
    }
    // The threads hold references to locals of this test, and the error slots may be read only
    // once they have all ended.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const auto& e : errors)
        if (!e.empty()) ADD_FAILURE() << e;
    // 5 lines from the fixture plus 2 × 32 × 20 = 1280 new ones gives 1285. Two sessions given the
    // same entry number would collide and leave fewer.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDEMPRESA = '01' AND CDLOTE = '0001'")),
              std::to_string(5 + 2 * kSessions * kEntries));
    // The fixture's lines add up to 0.00; each entry adds 0.01 and -0.02.
    const Rows totals = rows(ana(), "GetConfTodosLanc", R"(["01","0001"])");
    ASSERT_EQ(totals.size(), 1u);
    // Each entry nets -0.01, so 640 entries give -6.40, or -640 after scaling to cents.
    EXPECT_EQ(std::stod(totals.cell(0, "TOTALGERAL")) * 100, -double(kSessions * kEntries));
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchLockTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
