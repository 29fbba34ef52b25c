// Entries and lines: numbers, loading and re-dating, line writes, deletions, the overview.
#include <QScopeGuard>
#include <cmath>
#include <httplib.h>
#include <set>
#include <thread>

#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using EntryTest = ServerTest;

// Builds the full JSON row that the change packets below carry as an inserted or an old row. The
// value goes in without quotes, so it must be a JSON number such as "0.07". The other arguments
// are put between quotes without escaping. The date is fixed at 2026-01-10 and the account at
// 1.1.01.001.0001, which is analytic, so a row is refused only for what its caller makes wrong.
std::string line(const std::string& entry, const std::string& seq, const std::string& value,
                 const std::string& batch = "0001") {
    return R"({"CDEMPRESA":"01","CDLOTE":")" + batch + R"(","NRLANCLOTE":")" + entry + R"(","NRSEQLANLOTE":")" + seq +
           R"(","DTLANCLOTE":"2026-01-10","CDHISTPADR":"0001","NRDOCULOTE":"D1","DSHISTLOTE":"h","VRLANCLOTE":)" +
           value +
           R"(,"CDCONTCTBL":"1.1.01.001.0001","IDLLOTCOME":"","NMCONTCTBL":"Caixa Geral","CDCONTREDU":"101","CDLLOTCOME":"","IDTIPOCOME":"","IDCONTCCUS":"O","IDTPLANCLOTE":"M"})";
}

// The highest stored entry of batch 01/0001 is 000007. Ana gets 000008 and stores nothing under
// it, yet Bruno gets 000009: a number counts as used once it is handed out. The counter belongs to
// company and batch together, so batch A10, and batch 0001 of company 02, both start at 000001.
TEST_P(EntryTest, NextEntryNumberIsAboveEveryNumberUsedOrHandedOut) {
    EXPECT_EQ(call(ana(), "PrxLancLote", R"(["01","0001"])").result, R"("000008")");
    EXPECT_EQ(call(bruno(), "PrxLancLote", R"(["01","0001"])").result, R"("000009")");
    EXPECT_EQ(call(ana(), "PrxLancLote", R"(["01","A10"])").result, R"("000001")");
    EXPECT_EQ(call(ana(), "PrxLancLote", R"(["02","0001"])").result, R"("000001")");
    EXPECT_FALSE(call(ana(), "PrxLancLote", R"(["01","0003"])").ok) << "released";
    EXPECT_FALSE(call(ana(), "PrxLancLote", R"(["01","0404"])").ok) << "missing";
}

// Logging out removes the session's row from CTB_RESERVALANC, so 000008, handed out but never
// stored, goes to the next caller.
TEST_P(EntryTest, AHandedOutNumberGoesWithItsSessionAndOddNumbersDoNotMoveTheCounter) {
    const std::string other = login("bruno", "senha-do-bruno");
    EXPECT_EQ(call(other, "PrxLancLote", R"(["01","0001"])").result, R"("000008")");
    ASSERT_EQ(post("/rpc/session", R"({"jsonrpc":"2.0","id":2,"method":"Logout","params":[]})", other).http, 200);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RESERVALANC")), "0");
    EXPECT_EQ(call(ana(), "PrxLancLote", R"(["01","0001"])").result, R"("000008")");
    // Numbers outside the six-digit form (from an integration) are passed over.
    exec(
        QStringLiteral("INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE) VALUES "
                       "('01', '0001', '99', '00001'), ('01', '0001', 'ZZZZZZ', '00001')"));
    // Ana's own 000008 is still reserved, hence 000009. Had '99' been read as a number the answer
    // would have been 000100, and had the highest text been taken, 'ZZZZZZ' would have won.
    EXPECT_EQ(call(ana(), "PrxLancLote", R"(["01","0001"])").result, R"("000009")");
}

// Eight clients ask twelve times each for a number in the empty batch A10. The 96 answers must be
// exactly 000001 to 000096, with neither a repeat nor a gap.
TEST_P(EntryTest, ConcurrentSessionsNeverShareAnEntryNumber) {
    constexpr int kClients = 8, kEach = 12;
    std::vector<std::string> tokens;
    // The tokens are all obtained here, before any thread starts, and the threads only read the
    // vector.
    for (int i = 0; i < kClients; ++i) tokens.push_back(i % 2 ? bruno() : login("ana", "senha-da-ana"));
    // Sized in advance, with one slot for each client: a thread appends to its own slot alone, so
    // no lock is needed.
    std::vector<std::vector<std::string>> got(kClients);
    std::vector<std::thread> threads;
    const int serverPort = port();
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", serverPort);
            c.set_keep_alive(true);
            httplib::Headers h{{"Authorization", "Bearer " + tokens[size_t(i)]}};
            for (int k = 0; k < kEach; ++k) {
                auto res = c.Post("/rpc/CTB12100.rdmCapaLote", h,
                                  R"({"jsonrpc":"2.0","id":1,"method":"PrxLancLote","params":["01","A10"]})",
                                  "application/json");
                // A request that gets no response adds nothing, and the count check after the join
                // then fails for that client. The check is left to the main thread because a fatal
                // assertion only leaves the function it stands in.
                if (res) got[size_t(i)].push_back(res->body);
            }
        });
    }
    // The join has to come before the first assertion: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    for (auto& t : threads) t.join();
    std::set<std::string> numbers;
    for (const auto& answers : got) {
        ASSERT_EQ(answers.size(), size_t(kEach));
        for (const auto& body : answers) {
            const auto at = body.find(R"("result":")");
            ASSERT_NE(at, std::string::npos) << body;
            // The searched text, "result":" with its quotes, is ten characters long, so the six
            // digits of the number begin ten places after its start.
            numbers.insert(body.substr(at + 10, 6));
        }
    }
    // The set drops duplicates, so a size of 96 means that no two calls got the same number. With
    // the first at 000001 and the last at 000096, nothing was skipped either. The text order of
    // the set is the numeric order because the numbers all have six digits.
    EXPECT_EQ(numbers.size(), size_t(kClients * kEach));
    EXPECT_EQ(*numbers.begin(), "000001");
    EXPECT_EQ(*numbers.rbegin(), "000096");
}

TEST_P(EntryTest, EntryLinesComeInLineOrderWithAccountData) {
    // With false as the fourth parameter the call only loads the entry, and the document and date
    // after it are not applied. The next test passes true.
    const Rows r = rows(ana(), "GetLancLote", R"(["01","0001","000001",false,"",null])");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(joined(r.column("NRSEQLANLOTE")), "00001,00002");
    EXPECT_EQ(r.fields.size(), 17u);
    EXPECT_EQ(r.cell(1, "NMCONTCTBL"), "Despesas de Aluguel");
    EXPECT_EQ(r.cell(1, "IDCONTCCUS"), "G");
    EXPECT_EQ(r.cell(1, "IDTIPOCOME"), "F");
    EXPECT_EQ(r.cell(1, "CDCONTREDU"), "302");
    EXPECT_EQ(r.cell(1, "DSHISTLOTE"), "Aluguel, janeiro");
    EXPECT_EQ(r.cell(1, "VRLANCLOTE"), "-150.25");
    // An account taken out of the chart after its lines were keyed still shows its line.
    exec(QStringLiteral("DELETE FROM CONTCTBL WHERE CDCONTCTBL = '9.9.99.999.9999'"));
    const Rows unknown = rows(ana(), "GetLancLote", R"(["01","0001","000007",false,"",null])");
    ASSERT_EQ(unknown.size(), 3u);
    EXPECT_EQ(unknown.cell(2, "NMCONTCTBL"), "null");
}

// With true as the fourth parameter the same method first writes the given document and date to
// the lines of the entry and then answers the rows as changed. The last day of the period,
// 2026-01-31, is accepted, so the bound is inclusive.
TEST_P(EntryTest, AtualizaRedatesEveryLineOfTheEntryOnly) {
    const Rows r = rows(ana(), "GetLancLote", R"(["01","0001","000007",true,"NF-99","2026-01-31"])");
    ASSERT_EQ(r.size(), 3u);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r.cell(i, "NRDOCULOTE"), "NF-99");
        EXPECT_EQ(r.cell(i, "DTLANCLOTE"), "2026-01-31");
    }
    const Rows other = rows(ana(), "GetLancLote", R"(["01","0001","000001",false,"",null])");
    EXPECT_EQ(other.cell(0, "NRDOCULOTE"), "NF-10");
    // A date outside the batch's period (2026-01-01 to 2026-01-31) changes nothing.
    for (const char* date : {R"("2025-12-31")", R"("2026-02-01")", "null"}) {
        // The dates in the list bring their own JSON quotes, which lets null be passed bare. A
        // null date is refused with the same message as one outside the period.
        const Reply outside =
            call(ana(), "GetLancLote", std::string(R"(["01","0001","000007",true,"NF-1",)") + date + "]");
        EXPECT_FALSE(outside.ok) << date;
        EXPECT_EQ(outside.message, "Data de lançamento deve estar dentro do período de capa de lote.");
    }
    // NF-99 is still there after three refused calls that carried NF-1, so the document is not
    // written when the date is refused.
    EXPECT_EQ(rows(ana(), "GetLancLote", R"(["01","0001","000007",false,"",null])").cell(0, "NRDOCULOTE"), "NF-99");
    const Reply released = call(ana(), "GetLancLote", R"(["01","0003","000001",true,"X","2026-03-05"])");
    EXPECT_FALSE(released.ok);
    EXPECT_EQ(released.message, "Lançamentos com status liberado não podem ser alterados.");
    // Read straight from the table, so the check does not depend on what the refused call
    // answered.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT NRDOCULOTE FROM LANCLOTE WHERE CDLOTE = '0003' AND NRSEQLANLOTE = '00001'")),
        "NF-20");
}

TEST_P(EntryTest, LineRoundTripThroughChangePackets) {
    ASSERT_TRUE(
        call(ana(), "SetLancLote", "[" + packet("LANCLOTE", "insert", "", line("000008", "00001", "0.07")) + "]").ok);
    const std::string stored = line("000008", "00001", "0.07");
    // An update packet carries the row as the client last saw it and, apart from it, only the
    // fields that change. The old row is what the server compares with the stored one to detect
    // that somebody else has written in between.
    const Reply upd =
        call(ana(), "SetLancLote",
             "[" + packet("LANCLOTE", "update", stored, R"({"VRLANCLOTE":-1234.56,"DSHISTLOTE":"ação"})") + "]");
    ASSERT_TRUE(upd.ok) << upd.body;
    const Rows r = rows(ana(), "GetLancLote", R"(["01","0001","000008",false,"",null])");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.cell(0, "VRLANCLOTE"), "-1234.56");
    EXPECT_EQ(r.cell(0, "DSHISTLOTE"), "ação");
    // The old values the client holds are now stale.
    EXPECT_FALSE(
        call(bruno(), "SetLancLote", "[" + packet("LANCLOTE", "update", stored, R"({"VRLANCLOTE":1})") + "]").ok);
}

// The released status is checked on both ends of a write: the batch a line is in and the batch it
// would move to. The expected message is only a part of the real one, such as the name of the
// field that is too long.
TEST_P(EntryTest, LineWritesAreRefusedOnReleasedOrMissingBatchesAndDuplicates) {
    const struct {
        const char* name;
        std::string packet;
        const char* message;
    } cases[] = {
        {"insert into released batch", packet("LANCLOTE", "insert", "", line("000002", "00001", "1", "0003")),
         "liberado"},
        {"update a released line",
         packet("LANCLOTE", "update", storedRow("LANCLOTE", {"01", "0003", "000001", "00001"}), R"({"VRLANCLOTE":1})"),
         "liberado"},
        {"move a line into a released batch",
         packet("LANCLOTE", "update", storedRow("LANCLOTE", {"01", "0001", "000001", "00001"}),
                R"({"CDLOTE":"0003","NRLANCLOTE":"000099"})"),
         "liberado"},
        {"delete a released line",
         packet("LANCLOTE", "delete", storedRow("LANCLOTE", {"01", "0003", "000001", "00002"}), ""), "liberado"},
        {"no such batch", packet("LANCLOTE", "insert", "", line("000001", "00001", "1", "0404")),
         "Lote não cadastrado."},
        {"line exists", packet("LANCLOTE", "insert", "", line("000001", "00001", "1")), "já cadastrado"},
        {"history too long",
         packet("LANCLOTE", "insert", "",
                R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000009","NRSEQLANLOTE":"00001","DSHISTLOTE":")" +
                    std::string(201, 'x') + R"("})"),
         "DSHISTLOTE"},
        {"entry number too long", packet("LANCLOTE", "insert", "", line("0000010", "00001", "1")), "NRLANCLOTE"},
    };
    // The old rows were read from the database when the table of cases was built. They stay
    // current only because each case is refused; a case that succeeded would make later old values
    // stale and change the final count.
    for (const auto& c : cases) {
        const Reply r = call(ana(), "SetLancLote", "[" + c.packet + "]");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    }
    // Seven is the fixture's own count: five lines in batch 0001 and two in batch 0003. No refused
    // insert left a row and no refused delete took one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE")), "7");
}

TEST_P(EntryTest, BusinessFindingsAreLeftToTheConference) {
    // Unknown history, a date outside the period, an unbalanced entry, a commercial code on an
    // account that takes none: stored. (A code missing from its kind's table is refused.)
    const std::string odd =
        R"({"CDEMPRESA":"01","CDLOTE":"0001","NRLANCLOTE":"000020","NRSEQLANLOTE":"00001","DTLANCLOTE":"2031-07-01","CDHISTPADR":"9999","VRLANCLOTE":99.99,"CDCONTCTBL":"1.1.01.001.0001","IDLLOTCOME":"Z","CDLLOTCOME":"NAO-EXISTE"})";
    // The account in this packet is a valid one on purpose: unlike the oddities above, an unknown
    // or synthetic account is refused at the write, as the next test shows.
    const Reply r = call(ana(), "SetLancLote", "[" + packet("LANCLOTE", "insert", "", odd) + "]");
    EXPECT_TRUE(r.ok) << r.body;
}

// A line is written only on an analytic account of the chart, whichever field the write
// changes: here line 000007/00003 stands on an account the chart no longer holds.
TEST_P(EntryTest, ALineIsWrittenOnlyOnAPostableAccount) {
    exec(QStringLiteral("DELETE FROM CONTCTBL WHERE CDCONTCTBL = '9.9.99.999.9999'"));
    // Puts another account into the standard row. The 17 characters replaced are the 15 of
    // 1.1.01.001.0001 and its two quotes, so the caller passes JSON with its own quotes, or null
    // without any. If the account in line() changes, find fails here and replace throws
    // std::out_of_range.
    auto on = [](const std::string& account) {
        std::string l = line("000008", "00001", "1");
        l.replace(l.find(R"("1.1.01.001.0001")"), 17, account);
        return l;
    };
    // The two stored rows cover both ways an update can fail: the first has a good account and is
    // moved to a bad one, the second already has an unknown account and changes only its value.
    const std::string first = storedRow("LANCLOTE", {"01", "0001", "000001", "00002"});
    const std::string unknown = storedRow("LANCLOTE", {"01", "0001", "000007", "00003"});
    const struct {
        const char* name;
        std::string packet;
        std::string message;
    } cases[] = {
        {"not in the chart", packet("LANCLOTE", "insert", "", on(R"("9.9")")),
         "Lançamento 000008, partida 00001: conta contábil 9.9 não cadastrada no plano de contas."},
        {"synthetic", packet("LANCLOTE", "insert", "", on(R"("1")")),
         "Lançamento 000008, partida 00001: conta contábil 1 é sintética e não recebe lançamentos."},
        {"empty", packet("LANCLOTE", "insert", "", on(R"("")")),
         "Lançamento 000008, partida 00001: a conta contábil deve ser informada."},
        {"null", packet("LANCLOTE", "insert", "", on("null")),
         "Lançamento 000008, partida 00001: a conta contábil deve ser informada."},
        {"moved onto a synthetic account", packet("LANCLOTE", "update", first, R"({"CDCONTCTBL":"1"})"),
         "Lançamento 000001, partida 00002: conta contábil 1 é sintética e não recebe lançamentos."},
        {"value changed on an unknown account", packet("LANCLOTE", "update", unknown, R"({"VRLANCLOTE":-0.40})"),
         "Lançamento 000007, partida 00003: conta contábil 9.9.99.999.9999 não cadastrada no plano de contas."},
        {"a good line before a bad one",
         R"({"table":"LANCLOTE","changes":[{"op":"insert","new":)" + line("000009", "00001", "1") +
             R"(},{"op":"insert","new":)" + on(R"("1")") + "}]}",
         "Lançamento 000008, partida 00001: conta contábil 1 é sintética e não recebe lançamentos."},
    };
    for (const auto& c : cases) {
        const Reply r = call(ana(), "SetLancLote", "[" + c.packet + "]");
        EXPECT_FALSE(r.ok) << c.name;
        // The whole message is compared, since it must name the entry and line at fault. In the
        // packet with two inserts that is 000008, not the good 000009 before it.
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE")), "7");
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT CDCONTCTBL FROM LANCLOTE WHERE NRLANCLOTE = '000001' AND NRSEQLANLOTE = '00002'")),
              "3.1.01.001.0002");
    // A refused write leaves no audit record, not even for the good line of the last packet.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO = 'SetLancLote'")), "0");
}

// Deleting a line also deletes its apportionment rows, and deleting an entry takes all its lines.
// A second deletion of the same thing is an error rather than a silent success, and a released
// batch refuses both calls.
TEST_P(EntryTest, DeletionsTakeWhatIsUnderThemAndRefuseMissingRows) {
    EXPECT_TRUE(call(ana(), "SetDelPartida", R"(["01","0001","000001","00002"])").ok);
    // The count covers the whole batch and still reaches zero, because the batch has apportionment
    // only under the line just deleted.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM RATECCUS WHERE CDLOTE = '0001'")), "0");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = '0001' AND NRLANCLOTE = '000001'")),
              "1");
    const Reply again = call(ana(), "SetDelPartida", R"(["01","0001","000001","00002"])");
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.message.find("não encontrada"), std::string::npos) << again.message;

    EXPECT_TRUE(call(ana(), "SetDelLanc", R"(["01","0001","000007"])").ok);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = '0001' AND NRLANCLOTE = '000007'")),
              "0");
    EXPECT_FALSE(call(ana(), "SetDelLanc", R"(["01","0001","000007"])").ok);
    EXPECT_FALSE(call(ana(), "SetDelLanc", R"(["01","0003","000001"])").ok) << "released";
    EXPECT_FALSE(call(ana(), "SetDelPartida", R"(["01","0003","000001","00001"])").ok) << "released";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = '0003'")), "2");
}

// A line goes with its apportionment rows in one transaction: when a later step of the
// deletion fails (its audit record, refused here by a trigger of the test's own), the line and
// its rows are both still there.
TEST_P(EntryTest, AFailedLineDeletionKeepsTheLineAndItsApportionment) {
    const QString shares = QStringLiteral(
        "SELECT COUNT(*) FROM RATECCUS WHERE CDLOTE = '0001' AND NRLANCLOTE = '000001' AND NRSEQLANLOTE = '00002'");
    // Without apportionment rows at the start, the comparison at the end would prove nothing about
    // them.
    ASSERT_NE(scalar(shares), "0");
    const bool pg = dsn().engine == Engine::Postgres;
    // PostgreSQL needs a function for the trigger to execute, while SQLite takes the body in the
    // trigger itself. In both, the WHEN clause limits the refusal to the audit record of
    // SetDelPartida, so other audited calls still work.
    if (pg) {
        exec(
            QStringLiteral("CREATE FUNCTION ctb_test_no_audit() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN RAISE EXCEPTION 'audit refused'; END $$"));
        exec(
            QStringLiteral("CREATE TRIGGER ctb_test_no_audit BEFORE INSERT ON CTB_AUDITORIA FOR EACH ROW "
                           "WHEN (NEW.NMMETODO = 'SetDelPartida') EXECUTE FUNCTION ctb_test_no_audit()"));
    } else {
        exec(
            QStringLiteral("CREATE TRIGGER ctb_test_no_audit BEFORE INSERT ON CTB_AUDITORIA "
                           "WHEN NEW.NMMETODO = 'SetDelPartida' BEGIN SELECT RAISE(ABORT, 'audit refused'); END"));
    }
    // The guard runs on every way out of the test, a failed assertion included, so the trigger
    // cannot stay behind and disturb later tests. The trigger is dropped before the function
    // because PostgreSQL will not drop a function that a trigger still depends on.
    const auto drop = qScopeGuard([this, pg] {
        exec(pg ? QStringLiteral("DROP TRIGGER ctb_test_no_audit ON CTB_AUDITORIA")
                : QStringLiteral("DROP TRIGGER ctb_test_no_audit"));
        if (pg) exec(QStringLiteral("DROP FUNCTION ctb_test_no_audit()"));
    });
    // Taken after the trigger is in place and just before the call, so that the failed deletion is
    // the only thing between the two readings.
    const std::string before = contents();
    EXPECT_FALSE(call(ana(), "SetDelPartida", R"(["01","0001","000001","00002"])").ok);
    EXPECT_EQ(contents(), before);
    EXPECT_NE(scalar(shares), "0");
}

// One set of overview criteria and the lines it must select. The expected text fixes the order as
// well as the choice, and an empty text means that no line matches.
struct OverviewCase {
    const char* name;
    OverviewArgs args;
    const char* lines;  // NRLANCLOTE/NRSEQLANLOTE in answer order
};

// Each case starts from default arguments, so no criterion carries over from the one before. A
// range is switched on by "N" in its t field together with both bounds; a single value or a list
// is given in both fields. Lists put an underscore before, between and after the codes, as in
// "_C042_F001_".
std::vector<OverviewCase> overviewCases() {
    std::vector<OverviewCase> v;
    OverviewArgs a;
    v.push_back(
        {"everything by entry and line", a, "000001/00001,000001/00002,000007/00001,000007/00002,000007/00003"});
    a = {};
    a.tCont = "N";
    a.contIni = "1";
    a.contFim = "2";
    // The bounds are compared as text: 1.1.01.001.0001 lies between "1" and "2", while
    // 3.1.01.001.0002 comes after "2" and is left out.
    v.push_back({"account range in text order", a, "000001/00001,000007/00001,000007/00002"});
    a = {};
    a.tDt = "N";
    a.dtIni = R"("2026-01-06")";
    a.dtFim = R"("2026-01-31")";
    v.push_back({"date range", a, "000007/00001,000007/00002,000007/00003"});
    a = {};
    a.hist = "_0001_";
    a.tHist = "_0001_";
    v.push_back({"history list", a, "000001/00001,000001/00002"});
    a = {};
    a.tVr = "N";
    a.vrIni = "0.2";
    a.vrFim = "0.3";
    // The sign is ignored and both bounds are included: 0.20 and -0.30 are selected, while 0.10
    // and the two amounts of 150.25 are not.
    v.push_back({"absolute value range, exact at the cent", a, "000007/00002,000007/00003"});
    a = {};
    a.come = "_C042_F001_";
    a.tCome = a.come;
    v.push_back({"commercial code list", a, "000001/00002,000007/00001"});
    a = {};
    a.doc = "REC-3";
    a.tDoc = "REC-3";
    v.push_back({"document", a, "000007/00001,000007/00002,000007/00003"});
    a = {};
    a.lanc = "7";
    a.tLanc = "7";
    // "7" finds 000007, which a comparison as text would miss. In the next case "x7" is no number,
    // and the answer is an empty list, not an error.
    v.push_back({"entry number compared as a number", a, "000007/00001,000007/00002,000007/00003"});
    a = {};
    a.lanc = "x7";
    a.tLanc = "x7";
    v.push_back({"entry number that is no number", a, ""});
    a = {};
    a.mov = "05";
    a.tMov = "05";
    v.push_back({"movement type of the header", a, "000001/00001,000001/00002,000007/00001,000007/00002,000007/00003"});
    a = {};
    a.mov = "06";
    a.tMov = "06";
    v.push_back({"other movement type", a, ""});
    a = {};
    a.ordena = true;
    a.ordem = "1";
    v.push_back({"by account", a, "000001/00001,000007/00001,000007/00002,000001/00002,000007/00003"});
    a = {};
    a.ordena = true;
    a.ordem = "2";
    a.hist = "_0007_0001_";
    a.tHist = a.hist;
    v.push_back({"by date", a, "000001/00001,000001/00002,000007/00001,000007/00002,000007/00003"});
    a = {};
    a.ordena = false;
    a.ordem = "1";
    v.push_back(
        {"order ignored without boOrdena", a, "000001/00001,000001/00002,000007/00001,000007/00002,000007/00003"});
    a = {};
    a.batch = "0003";
    v.push_back({"another batch", a, "000001/00001,000001/00002"});
    return v;
}

TEST_P(EntryTest, OverviewCriteriaAndOrder) {
    for (const auto& c : overviewCases()) {
        const Rows r = rows(ana(), "GetLancLoteVisual", c.args.json());
        std::string got;
        // Joins the rows as entry/line pairs with commas, for example "000001/00001,000001/00002",
        // so one comparison shows missing, surplus and misplaced lines together.
        for (size_t i = 0; i < r.size(); ++i)
            got += (got.empty() ? "" : ",") + r.cell(i, "NRLANCLOTE") + "/" + r.cell(i, "NRSEQLANLOTE");
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

// The order of the fields is checked too, because the row below is compared by position and not by
// name.
TEST_P(EntryTest, OverviewRowShape) {
    OverviewArgs a;
    a.lanc = "1";
    a.tLanc = "1";
    const Rows r = rows(ana(), "GetLancLoteVisual", a.json());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.fields,
              (std::vector<std::string>{"NRLANCLOTE", "CDCONTCTBL", "DTLANCLOTE", "VRLANCLOTE", "DSHISTLOTE",
                                        "CDEMPRESA", "CDHISTPADR", "CDLOTE", "NRDOCULOTE", "NRSEQLANLOTE", "IDLLOTCOME",
                                        "NMCONTCTBL", "CDLLOTCOME", "IDTPMOVLOTE", "IDTPLANCLOTE"}));
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"000001", "3.1.01.001.0002", "2026-01-05", "-150.25",
                                                   "Aluguel, janeiro", "01", "0001", "0001", "NF-10", "00002", "F",
                                                   "Despesas de Aluguel", "F001", "05", "M"}));
    a.ordena = true;
    a.ordem = "9";
    // An unknown order is refused with -32602, the JSON-RPC code for invalid parameters, and not
    // replaced by a default order. Sorting is switched on here because the order is ignored
    // without it.
    EXPECT_EQ(call(ana(), "GetLancLoteVisual", a.json()).code, -32602);
}

// Many parts of the streamed answer, each produced while the one before is on its way: every
// row arrives once, in order, with its amount and date as stored.
TEST_P(EntryTest, ABigOverviewArrivesWholeAndInOrder) {
    constexpr int kLines = 30000;  // several times the part size of the streamed answer
    const bool pg = GetParam() == Engine::Postgres;
    // Writes the SQL that pads a number with zeros to n digits, since the two engines have
    // different functions for it.
    const auto pad = [&](const char* e, int n) {
        return pg ? QStringLiteral("lpad(CAST(%1 AS TEXT), %2, '0')").arg(QLatin1String(e)).arg(n)
                  : QStringLiteral("printf('%0") + QString::number(n) + QStringLiteral("d', ") + QLatin1String(e) + ')';
    };
    // One statement generates entries 100000 to 129999, one line each. The amount depends on i, so
    // a row mixed up with another shows: i = 3 gives -21 cents and i = 4 gives 12. The quote and
    // the final backslash in the history text must survive JSON escaping. The last arg call fills
    // its three places in one pass, so the percent signs inside the inserted SQL are not taken for
    // place markers.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDHISTPADR, "
                        "NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDCONTCTBL, IDLLOTCOME, CDLLOTCOME, IDTPLANCLOTE) "
                        "SELECT '01', '0001', %2, '00001', %3, '0001', 'NF-' || i, 'Linha \"' || i || '\\', "
                        "%4, '1.1.01.001.0001', NULL, NULL, 'M' FROM n")
             .arg(kLines - 1)
             .arg(pad("(100000 + i)", 6), pg ? QStringLiteral("DATE '2026-01-07'") : QStringLiteral("'2026-01-07'"),
                  db().dialect().fromCents(QStringLiteral("(CASE WHEN i % 2 = 1 THEN -(i * 7) ELSE i * 3 END)"))));
    const Rows r = rows(ana(), "GetLancLoteVisual", OverviewArgs{}.json());
    int seen = 0;
    for (size_t row = 0; row < r.size(); ++row) {
        const std::string entry = r.cell(row, "NRLANCLOTE");
        // The batch also holds the fixture's entries 000001 and 000007, which are passed over.
        // Comparing as text is enough because these numbers all have six digits.
        if (entry < "100000") continue;
        const int i = std::stoi(entry) - 100000;
        // The generated entries must come as 0, 1, 2 and so on, so the first row that is missing,
        // repeated or out of place stops the test at its position.
        ASSERT_EQ(i, seen) << "row " << row;
        const long long cents = i % 2 == 1 ? -(i * 7LL) : i * 3LL;
        // Rounding to whole cents removes the binary error of the parsed amount, so the comparison
        // is between exact integers.
        ASSERT_EQ(std::llround(std::stod(r.cell(row, "VRLANCLOTE")) * 100), cents) << "row " << row;
        ASSERT_EQ(r.cell(row, "DTLANCLOTE"), "2026-01-07");
        ASSERT_EQ(r.cell(row, "DSHISTLOTE"), "Linha \"" + std::to_string(i) + "\\");
        ++seen;
    }
    // An answer cut short after a complete row would pass each check in the loop; only the final
    // count reveals it.
    EXPECT_EQ(seen, kLines);
}

// Runs each test above once on SQLite and once on PostgreSQL. The last argument puts the engine's
// name into the test's name, where GoogleTest would otherwise show the index 0 or 1.
INSTANTIATE_TEST_SUITE_P(Engines, EntryTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
