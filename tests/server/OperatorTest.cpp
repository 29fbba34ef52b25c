// The operators' commands: batch locks, live sessions and the audit trail, through the real
// ctb12100-server executable on the test's database.
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "ServerTest.h"
#include "records/JsonWriter.h"
#include "server/Schema.h"
#include "server/Sessions.h"

namespace ctb::server::test {
namespace {

using Table = std::vector<std::vector<std::string>>;

// RFC 4180: quoted fields may hold commas, doubled quotes and line breaks.
Table parseCsv(const std::string& text) {
    // One character at a time, with quoted telling whether commas and line breaks belong to the
    // field. A row is stored when its line break is read, so a last line without one would be
    // missing from the result; the check at the end reports that. A carriage return is kept as
    // part of the field.
    Table out;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote stands for one, and the second is skipped by the increment. The
            // field "a ""b""" is read as a "b", the last quote closing it.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // A string that has been moved from has no defined content, so it is cleared before
            // the next field is added to it.
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            out.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
        any = true;
    }
    // Empty output passes; the order of the two conditions keeps back() from being called on an
    // empty string.
    EXPECT_TRUE(!any || text.back() == '\n') << "the last line is not ended";
    return out;
}

// Turns the times printed by the commands into seconds, so they can be compared with nowSeconds().
// An offset or Z in the text is taken into account.
int64_t secondsOf(const std::string& isoTime) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(isoTime), Qt::ISODate);
    EXPECT_TRUE(t.isValid()) << isoTime;
    return t.toSecsSinceEpoch();
}

class OperatorTest : public ServerTest {
protected:
    // Puts the test's database into the arguments, so that callers write the command alone.
    // Starting from locks release --company 01, the two inserts give locks --db X release
    // --company 01, and the move gives locks release --db X --company 01. For audit the filters
    // just follow the database.
    CommandRun run(QStringList args) {
        args.insert(1, QStringLiteral("--db"));
        args.insert(2, dsnArgument());
        // "locks release" and "sessions end": the sub-command comes before the options.
        if (args.size() > 3 && (args[0] == u"locks" || args[0] == u"sessions") && !args[3].startsWith(u"--"))
            args.move(3, 1);
        return runServerCommand(args);
    }
    // The heading is the first row, so a list without locks has size 1.
    Table lockRows() {
        const CommandRun r = run({QStringLiteral("locks")});
        EXPECT_EQ(r.exit, 0) << r.err;
        return parseCsv(r.out);
    }
    // Takes the highest number as the newest session, so it has to be called before another login
    // takes place.
    std::string lastSessionId() { return scalar(QStringLiteral("SELECT MAX(CDSESSAO) FROM CTB_SESSAO")); }
    // As with the locks, row 0 is the heading and the lines of the trail start at 1.
    Table auditRows(const QStringList& filter = {}) {
        const CommandRun r = run(QStringList{QStringLiteral("audit")} + filter);
        EXPECT_EQ(r.exit, 0) << r.err;
        return parseCsv(r.out);
    }
};

TEST_P(OperatorTest, LocksAreListedWithTheirHolderAndEndedOnlyWithTheOperatorsName) {
    // Taken just before and just after the lock, so its time must lie between the two.
    const int64_t before = nowSeconds();
    ASSERT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0002",false])").result, R"("0002")");
    const int64_t after = nowSeconds();
    const Table listed = lockRows();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (std::vector<std::string>{"company", "batch", "user", "since", "session", "live"}));
    ASSERT_EQ(listed[1].size(), 6u);
    EXPECT_EQ(listed[1][0], "01");
    EXPECT_EQ(listed[1][1], "0002");
    EXPECT_EQ(listed[1][2], "bruno");
    EXPECT_GE(secondsOf(listed[1][3]), before);
    EXPECT_LE(secondsOf(listed[1][3]), after);
    EXPECT_EQ(listed[1][5], "yes");

    struct Refused {
        const char* why;
        QStringList args;
        int exit;
    };
    // The command without its --by; the cases below add a name or leave something out.
    const QStringList release{QStringLiteral("locks"), QStringLiteral("release"), QStringLiteral("--company"),
                              QStringLiteral("01"),    QStringLiteral("--batch"), QStringLiteral("0002")};
    // Exit status 2 stands for a command line that is not accepted, 1 for a complete command that
    // finds no lock to end.
    const Refused refused[] = {
        {"no --by", release, 2},
        {"an empty name", release + QStringList{QStringLiteral("--by"), QString()}, 2},
        {"blanks only", release + QStringList{QStringLiteral("--by"), QStringLiteral("   ")}, 2},
        {"a name longer than a user's", release + QStringList{QStringLiteral("--by"), QString(41, QLatin1Char('x'))},
         2},
        {"no batch", release.mid(0, 4) + QStringList{QStringLiteral("--by"), QStringLiteral("op")}, 2},
        {"a batch without a lock",
         QStringList{QStringLiteral("locks"), QStringLiteral("release"), QStringLiteral("--company"),
                     QStringLiteral("01"), QStringLiteral("--batch"), QStringLiteral("0003"), QStringLiteral("--by"),
                     QStringLiteral("op")},
         1},
    };
    const std::string audited = scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA"));
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(run(r.args).exit, r.exit);
        // While bruno's lock stands, ana gets "Capa_Bloq" in place of the batch's code. That shows
        // the refused command did not end the lock.
        EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0002",false])").result, R"("Capa_Bloq")");
        // A refused command leaves no line in the audit trail, and neither does ana's failed
        // attempt at the lock.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA")), audited);
    }

    // The name has blanks and a comma, and has to arrive in the trail as one piece.
    const CommandRun ended = run(release + QStringList{QStringLiteral("--by"), QStringLiteral("Maria, a operadora")});
    EXPECT_EQ(ended.exit, 0) << ended.err;
    EXPECT_EQ(lockRows().size(), 1u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT NMUSUARIO || '|' || NMMETODO || '|' || CDEMPRESA || '|' || CDLOTE FROM "
                                    "CTB_AUDITORIA WHERE DSOPERACAO = 'release'")),
              "Maria, a operadora|locks release|01|0002");
    // The line stands under the operator's name, so the detail is where the user who held the lock
    // is kept.
    EXPECT_NE(scalar(QStringLiteral("SELECT DSDETALHE FROM CTB_AUDITORIA WHERE DSOPERACAO = 'release'"))
                  .find("usuario=bruno"),
              std::string::npos);
    EXPECT_EQ(call(ana(), "Bloq_CapaLote", R"(["01","0002",false])").result, R"("0002")");
    // The same command succeeds a second time because it ends the lock now on the batch, whoever
    // holds it. It would give 1 only if the batch had none.
    EXPECT_EQ(run(release + QStringList{QStringLiteral("--by"), QStringLiteral("op")}).exit, 0)
        << "ana's lock, taken after, is another one";
}

TEST_P(OperatorTest, ALockOfASessionPastItsDeadlineIsListedAsNotLive) {
    // Despite the variable's name this is a new session of bruno.
    const std::string carla = login("bruno", "senha-do-bruno");
    ASSERT_EQ(call(carla, "Bloq_CapaLote", R"(["01","0003",false])").result, R"("0003")");
    // DTEXPIRA is in seconds since 1970, so 1 is long past. The row of the lock is not touched,
    // and the list still shows it, marked as not live.
    exec(QStringLiteral("UPDATE CTB_SESSAO SET DTEXPIRA = 1 WHERE CDSESSAO = %1")
             .arg(QString::fromStdString(lastSessionId())));
    const Table listed = lockRows();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1][1], "0003");
    EXPECT_EQ(listed[1][5], "no");
}

TEST_P(OperatorTest, SessionsAreListedWithoutTheirTokenAndEndedWithTheirLocks) {
    bruno();  // logged in before the list is taken
    const int64_t before = nowSeconds();
    const std::string carla = login("ana", "senha-da-ana");
    // Read right after the login, while this session is the newest.
    const std::string id = lastSessionId();
    ASSERT_EQ(call(carla, "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")");
    const std::string hash = scalar(
        QStringLiteral("SELECT DSHASHTOKEN FROM CTB_SESSAO WHERE CDSESSAO = %1").arg(QString::fromStdString(id)));

    const CommandRun listed = run({QStringLiteral("sessions")});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    // Neither the token nor the hash stored for it may show up anywhere in the output.
    EXPECT_EQ(listed.out.find(carla), std::string::npos);
    EXPECT_EQ(listed.out.find(hash), std::string::npos);
    const Table t = parseCsv(listed.out);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], (std::vector<std::string>{"id", "user", "since", "last_call", "address", "expires"}));
    // The heading is searched as well but cannot match, as its first field is the word id.
    const auto mine = std::find_if(t.begin(), t.end(), [&](const auto& row) { return row.at(0) == id; });
    ASSERT_NE(mine, t.end());
    EXPECT_EQ((*mine)[1], "ana");
    EXPECT_GE(secondsOf((*mine)[2]), before);
    // The session has made a call since its login, so its last call may not be earlier than its
    // start.
    EXPECT_GE(secondsOf((*mine)[3]), secondsOf((*mine)[2]));
    EXPECT_EQ((*mine)[4], "127.0.0.1");
    EXPECT_GT(secondsOf((*mine)[5]), nowSeconds());

    const QStringList end{QStringLiteral("sessions"), QStringLiteral("end"), QString::fromStdString(id)};
    // Without a name the command is refused, and the call after it shows that the session still
    // works.
    EXPECT_EQ(run(end).exit, 2) << "without --by";
    EXPECT_TRUE(call(carla, "GetDtIniFiltro", R"(["01"])").ok);
    // A number that belongs to no session gives 1, as a batch without a lock does.
    EXPECT_EQ(run({QStringLiteral("sessions"), QStringLiteral("end"), QStringLiteral("999999"), QStringLiteral("--by"),
                   QStringLiteral("op")})
                  .exit,
              1);
    const CommandRun ended = run(end + QStringList{QStringLiteral("--by"), QStringLiteral("op")});
    EXPECT_EQ(ended.exit, 0) << ended.err;
    // The token is refused at its next call.
    EXPECT_EQ(call(carla, "GetDtIniFiltro", R"(["01"])").http, 401);
    EXPECT_EQ(call(bruno(), "Bloq_CapaLote", R"(["01","0001",false])").result, R"("0001")") << "its lock went";
    // One session fewer than before. This holds because bruno was logged in before the first list;
    // a login made in between would have filled the gap.
    EXPECT_EQ(parseCsv(run({QStringLiteral("sessions")}).out).size(), t.size() - 1);
    // Two lines under the operator's name: one for the lock that went with the session, found by
    // its batch, and one for the session, found by its number as key.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE NMMETODO = 'sessions end' AND "
                                    "NMUSUARIO = 'op' AND ((CDLOTE = '0001' AND DSOPERACAO = 'release') OR "
                                    "(NMTABELA = 'CTB_SESSAO' AND DSCHAVE = '%1'))")
                         .arg(QString::fromStdString(id))),
              "2");
    // Ending a session twice is not accepted silently: the second time there is none to end.
    EXPECT_EQ(run(end + QStringList{QStringLiteral("--by"), QStringLiteral("op")}).exit, 1) << "ended already";
}

TEST_P(OperatorTest, TheAuditTrailIsCsvFilteredByCompanyBatchAndDay) {
    exec(QStringLiteral("DELETE FROM CTB_AUDITORIA"));  // the fixture's own import lines
    // A comma, quotes and a line break, the three things a CSV field must be quoted for. Reading
    // the text back unchanged tests the command's quoting.
    const std::string note = "obs, \"entre aspas\"\nsegunda linha";
    const std::string header = storedRow("CAPALOTE", {"01", "0001"});
    JsonWriter w;
    // The writer escapes the quotes and the line break, so that the note can be part of the JSON
    // sent.
    w.string(note);
    const std::string changed = R"({"DSOBSELOTE":)" + w.take() + "}";
    ASSERT_TRUE(call(ana(), "SetCapaLote", "[" + packet("CAPALOTE", "update", header, changed) + "]").ok);
    ASSERT_TRUE(call(ana(), "SetDelPartida", R"(["01","0001","000001","00001"])").ok);
    ASSERT_TRUE(call(bruno(), "SetDelLanc", R"(["01","0001","000007"])").ok);
    // A renamed batch: the rename is in the history of the old code and of the new one.
    const std::string a10 = storedRow("CAPALOTE", {"01", "A10"});
    ASSERT_TRUE(call(bruno(), "SetCapaLote", "[" + packet("CAPALOTE", "update", a10, R"({"CDLOTE":"A11"})") + "]").ok);

    const Table all = auditRows();
    // The heading and five lines. The first three calls write one each and the rename writes two,
    // one under A10 and one under A11.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], (std::vector<std::string>{"when", "user", "method", "company", "batch", "table", "operation",
                                                "key", "detail"}));
    for (size_t i = 1; i < all.size(); ++i) {
        ASSERT_EQ(all[i].size(), 9u) << i;
        // The times are compared with the present with two minutes to spare in either direction,
        // enough for a slow run.
        EXPECT_LE(std::abs(secondsOf(all[i][0]) - nowSeconds()), 120) << i;
    }
    EXPECT_EQ(all[1][1], "ana");
    EXPECT_EQ(all[1][2], "SetCapaLote");
    EXPECT_EQ(all[1][6], "update");
    EXPECT_NE(all[1][8].find(note), std::string::npos) << all[1][8];

    const std::string tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate).toStdString();
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    struct Case {
        QStringList filter;
        std::string methods;  // of the rows listed, in order
    };
    // The rename is found under either code. The day given to --since is itself included: today
    // lists all five lines and tomorrow none.
    const Case cases[] = {
        {{QStringLiteral("--company"), QStringLiteral("01"), QStringLiteral("--batch"), QStringLiteral("0001")},
         "SetCapaLote,SetDelPartida,SetDelLanc"},
        {{QStringLiteral("--batch"), QStringLiteral("A10")}, "SetCapaLote"},
        {{QStringLiteral("--batch"), QStringLiteral("A11")}, "SetCapaLote"},
        {{QStringLiteral("--company"), QStringLiteral("02")}, ""},
        {{QStringLiteral("--since"), QString::fromStdString(today)},
         "SetCapaLote,SetDelPartida,SetDelLanc,SetCapaLote,SetCapaLote"},
        {{QStringLiteral("--since"), QString::fromStdString(tomorrow)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.join(QLatin1Char(' ')).toStdString());
        const Table t = auditRows(c.filter);
        // The heading is printed even when no line matches, so an empty table would mean the
        // command printed nothing.
        ASSERT_FALSE(t.empty());
        std::vector<std::string> methods;
        for (size_t i = 1; i < t.size(); ++i) methods.push_back(t[i][2]);
        EXPECT_EQ(joined(methods), c.methods);
    }
    // A day in another form is refused with status 2 and not taken as no filter.
    EXPECT_EQ(run({QStringLiteral("audit"), QStringLiteral("--since"), QStringLiteral("18/12/2026")}).exit, 2);

    // The batch window's history reads the same lines of one batch.
    const Rows history = rows(bruno(), "GetHistLote", R"(["01","0001"])");
    EXPECT_EQ(joined(history.column("NMMETODO")), "SetCapaLote,SetDelPartida,SetDelLanc");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.cell(0, "NMUSUARIO"), "ana");
    // The note, line break included, comes through this call as it does through the CSV.
    EXPECT_NE(history.cell(0, "DSDETALHE").find(note), std::string::npos);
    EXPECT_EQ(history.cell(2, "DSCHAVE"), "01/0001/000007");
    // The time names itself as UTC, so a client can show it in its own zone without guessing.
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(history.cell(0, "DTEVENTO")), Qt::ISODate).timeSpec(),
              Qt::UTC);
    EXPECT_EQ(rows(bruno(), "GetHistLote", R"(["01",""])").size(), 0u) << "no batch reads no trail";
    // Batch 0001 has lines under company 01 only; the same code in another company finds none of
    // them.
    EXPECT_EQ(rows(bruno(), "GetHistLote", R"(["02","0001"])").size(), 0u);
    // Without a session the history is refused.
    EXPECT_EQ(call("", "GetHistLote", R"(["01","0001"])").http, 401);
}

// Lines written before audit lines named their batch are found by it after the upgrade; a
// session open across it has its start as its last call.
TEST_P(OperatorTest, AnUpgradeNamesTheBatchOfTheAuditLinesWrittenBefore) {
    const std::unique_ptr<Connection> c = scratchDatabase("audit_upgrade");
    // Stops at version 8, before the trail had columns for company and batch, so that the lines
    // below are written the old way.
    ASSERT_EQ(migrate(*c, 8), 8);
    struct Before {
        const char* table;
        const char* key;  // null: none
        const char* named;
    };
    // Company and batch are the first two parts of the key, however many follow:
    // 02/A10/000001/00002/0001/0010 gives 02 and A10. The table decides whether the key is read
    // so: CTB12110/padrao has a slash too but names no batch, and both columns stay empty.
    const Before lines[] = {
        {"CAPALOTE", "01/0004", "01|0004"},
        {"LANCLOTE", "01/0004/000001/00002", "01|0004"},
        {"RATECCUS", "02/A10/000001/00002/0001/0010", "02|A10"},
        {"CTB_BLOQLOTE", "01/0007", "01|0007"},
        {"CTB_RAZAO", "01/0003", "01|0003"},
        {"CTB_OPCSALVA", "CTB12110/padrao", "|"},
        {"LANCLOTE", nullptr, "|"},
    };
    QSqlQuery q(c->db());
    for (const Before& b : lines) {
        q.prepare(
            QStringLiteral("INSERT INTO CTB_AUDITORIA (DTEVENTO, NMUSUARIO, NMMETODO, NMTABELA, DSOPERACAO, "
                           "DSCHAVE) VALUES (1, 'ana', 'm', :t, 'o', :k)"));
        q.bindValue(QStringLiteral(":t"), QString::fromLatin1(b.table));
        // An empty QVariant is stored as NULL, which is the case of a line without a key.
        q.bindValue(QStringLiteral(":k"), b.key ? QVariant(QString::fromLatin1(b.key)) : QVariant());
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(
        q.exec(QStringLiteral("INSERT INTO CTB_USUARIO (NMUSUARIO, DSHASHSENHA, DTCRIACAO) VALUES ('ana', 'x', 1)")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO CTB_SESSAO (DSHASHTOKEN, NMUSUARIO, DTINICIO, DTEXPIRA) VALUES ('h', 'ana', 100, 200)")));

    EXPECT_EQ(migrate(*c), latestSchemaVersion());
    // In SQL, joining NULL to a text gives NULL, so both columns are turned into empty text first;
    // a line without a batch then reads as a bare bar. The lines come back in the order they were
    // inserted, which is how the loop below pairs them.
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT COALESCE(CDEMPRESA, '') || '|' || COALESCE(CDLOTE, '') FROM "
                              "CTB_AUDITORIA ORDER BY CDAUDITORIA")));
    for (const Before& b : lines) {
        SCOPED_TRACE(b.key ? b.key : "no key");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString().toStdString(), b.named);
    }
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT DTULTIMA FROM CTB_SESSAO")));
    ASSERT_TRUE(q.next());
    // 100 is the start given above and not the 200 of its deadline.
    EXPECT_EQ(q.value(0).toLongLong(), 100);
}

// Each test runs on both engines, the upgrade included.
INSTANTIATE_TEST_SUITE_P(Engines, OperatorTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace
}  // namespace ctb::server::test
