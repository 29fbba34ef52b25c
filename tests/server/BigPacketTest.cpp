// Change packets of thousands of rows: written a block at a time, yet stored, audited and refused
// as the same rows sent a few at a time.
#include <QSqlQuery>
#include <QSqlRecord>

#include "ServerTest.h"

namespace ctb::server::test {
namespace {

using BigPacketTest = ServerTest;

constexpr int kLines = 4100;  // more than two blocks of the bulk write

// Line i of a big set of entries into batch A10, two lines an entry from entry 000100 on; some
// lines leave fields out or empty, some texts carry what a bulk load must escape.
std::string bigLine(int i, const std::string& account = "1.1.01.001.0001") {
    char nr[16], seq[16];
    std::snprintf(nr, sizeof nr, "%06d", 100 + i / 2);
    std::snprintf(seq, sizeof seq, "%05d", i % 2 + 1);
    std::string s = R"({"CDEMPRESA":"01","CDLOTE":"A10","NRLANCLOTE":")" + std::string(nr) + R"(","NRSEQLANLOTE":")" +
                    seq + R"(","DTLANCLOTE":"2026-04-10","CDHISTPADR":"0001")";
    if (i % 7 != 3) s += R"(,"NRDOCULOTE":"D)" + std::to_string(i / 2) + '"';
    s += i % 11 == 5 ? R"(,"DSHISTLOTE":"tab\there, back\\slash, \"quoted\"\nnew line")"
                     : R"(,"DSHISTLOTE":"linha )" + std::to_string(i) + '"';
    s += i % 13 == 4 ? R"(,"VRLANCLOTE":null)" : std::string(R"(,"VRLANCLOTE":)") + (i % 2 ? "-" : "") + "1.5";
    return s + R"(,"CDCONTCTBL":")" + account + R"(","IDLLOTCOME":"","CDLLOTCOME":"","IDTPLANCLOTE":"M"})";
}

std::string inserts(const std::string& table, const std::vector<std::string>& rows, size_t from = 0,
                    size_t to = std::string::npos) {
    std::string s = R"([{"table":")" + table + R"(","changes":[)";
    for (size_t i = from; i < std::min(to, rows.size()); ++i)
        s += (i > from ? "," : "") + std::string(R"({"op":"insert","new":)") + rows[i] + "}";
    return s + "]}]";
}

std::vector<std::string> bigLines() {
    std::vector<std::string> out;
    for (int i = 0; i < kLines; ++i) out.push_back(bigLine(i));
    return out;
}

// Every stored field of the batch's lines, null told from empty.
std::string storedLines(Connection& c) {
    std::string out;
    QSqlQuery q(c.db());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM LANCLOTE WHERE CDLOTE = 'A10' ORDER BY 1, 2, 3, 4")));
    while (q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            out += q.isNull(i) ? std::string("<null>|") : q.value(i).toString().toStdString() + '|';
        out += '\n';
    }
    return out;
}

QString unescaped(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        out += next == QLatin1Char('n') ? QChar('\n') : next == QLatin1Char('r') ? QChar('\r') : next;
    }
    return out;
}

// The audit of the batch's lines in the order written, a line a row: who, how, its key and its
// fields with their values. A block's audit line is read back into its rows (the test's values
// hold no separator).
std::string auditedRows(Connection& c) {
    std::string out;
    QSqlQuery q(c.db());
    EXPECT_TRUE(
        q.exec(QStringLiteral("SELECT NMUSUARIO, NMMETODO, NMTABELA, DSOPERACAO, DSCHAVE, DSDETALHE FROM "
                              "CTB_AUDITORIA WHERE DSCHAVE LIKE '01/A10/%' ORDER BY CDAUDITORIA")));
    while (q.next()) {
        const std::string who = q.value(0).toString().toStdString() + '|' + q.value(1).toString().toStdString() + '|' +
                                q.value(2).toString().toStdString() + '|' + q.value(3).toString().toStdString() + '|';
        const QString key = q.value(4).toString(), detail = q.value(5).toString();
        if (!key.contains(QLatin1String(" a "))) {
            out += who + key.toStdString() + ": " + detail.toStdString() + '\n';
            continue;
        }
        QStringList lines = detail.split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.front().startsWith(QLatin1String("campos: "))) << lines.front().toStdString();
        const QStringList names = lines.takeFirst().mid(8).split(QLatin1Char(';'));
        for (const QString& line : lines) {
            const qsizetype at = line.indexOf(QLatin1String(": "));
            const QStringList values = line.mid(at + 2).split(QLatin1Char(';'));
            const bool named = values.front().contains(QLatin1Char('='));
            EXPECT_TRUE(named || values.size() == names.size()) << line.toStdString();
            QStringList fields;
            for (qsizetype i = 0; i < values.size(); ++i)
                fields << (named ? unescaped(values[i]) : names.value(i) + QLatin1Char('=') + unescaped(values[i]));
            out += who + unescaped(line.left(at)).toStdString() + ": " + fields.join(QLatin1Char(';')).toStdString() +
                   '\n';
        }
    }
    return out;
}

// The first line where two texts differ, both ways; empty when they are the same.
std::string firstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    if (at == a.size() && at == b.size()) return {};
    const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return a.substr(from, a.find('\n', at) - from) + "\n against \n" + b.substr(from, b.find('\n', at) - from);
}

TEST_P(BigPacketTest, ABigPacketIsStoredAndAuditedAsItsRowsSentAFewAtATime) {
    const std::vector<std::string> lines = bigLines();
    const std::string before = scalar(QStringLiteral("SELECT NRVERSAO FROM CTB_VERSAOLOTE WHERE CDLOTE = 'A10'"));
    const Reply big = call(ana(), "SetLancLote", inserts("LANCLOTE", lines));
    ASSERT_TRUE(big.ok) << big.body.substr(0, 300);
    // Every write gives the batch a new version, so no cached conference answer outlives it.
    EXPECT_NE(scalar(QStringLiteral("SELECT NRVERSAO FROM CTB_VERSAOLOTE WHERE CDLOTE = 'A10'")), before);
    const std::string stored = storedLines(db()), audited = auditedRows(db());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCLOTE WHERE CDLOTE = 'A10'")), std::to_string(kLines));
    // One audit line a block, named by its first and last rows.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_AUDITORIA WHERE DSCHAVE LIKE '01/A10/%'")), "3");
    EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(DSCHAVE) FROM CTB_AUDITORIA WHERE DSCHAVE LIKE '01/A10/%'")),
              "01/A10/000100/00001 a 01/A10/001099/00002 (2000 linhas)");

    exec(QStringLiteral("DELETE FROM LANCLOTE WHERE CDLOTE = 'A10'"));
    exec(QStringLiteral("DELETE FROM CTB_AUDITORIA WHERE DSCHAVE LIKE '01/A10/%'"));
    for (size_t from = 0; from < lines.size(); from += 15)
        ASSERT_TRUE(call(ana(), "SetLancLote", inserts("LANCLOTE", lines, from, from + 15)).ok) << from;
    EXPECT_EQ(firstDifference(storedLines(db()), stored), "");
    EXPECT_EQ(firstDifference(auditedRows(db()), audited), "");
}

// The first row at fault refuses the packet with the message it has alone, wherever it lies and
// whatever comes after it; nothing of the packet stays.
TEST_P(BigPacketTest, ABigPacketIsRefusedAtItsFirstFaultyRow) {
    exec(QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED) VALUES ('F001')"));
    ASSERT_TRUE(call(ana(), "SetLancLote", inserts("LANCLOTE", {bigLine(kLines + 2)})).ok);
    const auto withSupplier = [](int i, const char* code) {
        const std::string none = R"("IDLLOTCOME":"","CDLLOTCOME":"")";
        std::string l = bigLine(i);
        l.replace(l.find(none), none.size(), std::string(R"("IDLLOTCOME":"F","CDLLOTCOME":")") + code + '"');
        return l;
    };
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;  // rows put in place of the packet's own
        std::string message;
    } cases[] = {
        {"a line already stored",
         {{3001, bigLine(kLines + 2)}},
         "Registro já cadastrado: LANCLOTE 01/A10/002151/00001."},
        {"a line twice in the packet", {{3500, bigLine(10)}}, "Registro já cadastrado: LANCLOTE 01/A10/000105/00001."},
        {"an unknown account",
         {{2999, bigLine(2999, "9.9")}},
         "Lançamento 001599, partida 00002: conta contábil 9.9 não cadastrada no plano de contas."},
        {"an unknown supplier after a known one",
         {{17, withSupplier(17, "F001")}, {4050, withSupplier(4050, "F404")}},
         "Lançamento 002125, partida 00001: fornecedor F404 não cadastrado."},
        {"a released batch",
         {{4090, R"({"CDEMPRESA":"01","CDLOTE":"0003","NRLANCLOTE":"000002","NRSEQLANLOTE":"00001",)"
                 R"("CDCONTCTBL":"1.1.01.001.0001","VRLANCLOTE":1})"}},
         "Lançamentos com status liberado não podem ser alterados."},
        {"a duplicate before an unknown account",
         {{1200, bigLine(1)}, {3000, bigLine(3000, "9.9")}},
         "Registro já cadastrado: LANCLOTE 01/A10/000100/00002."},
        {"an unknown account before a duplicate",
         {{1200, bigLine(1200, "9.9")}, {3000, bigLine(1)}},
         "Lançamento 000700, partida 00001: conta contábil 9.9 não cadastrada no plano de contas."},
    };
    const std::string stored = contents();
    for (const auto& c : cases) {
        std::vector<std::string> lines = bigLines();
        for (const auto& [at, row] : c.rows) lines[size_t(at)] = row;
        const Reply r = call(ana(), "SetLancLote", inserts("LANCLOTE", lines));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(contents(), stored) << c.name;
    }
}

// Apportionment rows in thousands: a row on a line that is not there is found by the engine and
// named as a row sent alone is; a cost centre not linked to its branch is refused before that.
TEST_P(BigPacketTest, ABigApportionmentPacketIsRefusedAtItsFirstFaultyRow) {
    ASSERT_TRUE(call(ana(), "SetLancLote", inserts("LANCLOTE", bigLines())).ok);
    const auto share = [](int i, const char* branch = "0001", const char* centre = "0010") {
        char nr[16], seq[16];
        std::snprintf(nr, sizeof nr, "%06d", 100 + i / 2);
        std::snprintf(seq, sizeof seq, "%05d", i % 2 + 1);
        return R"({"CDEMPRESA":"01","CDLOTE":"A10","NRLANCLOTE":")" + std::string(nr) + R"(","NRSEQLANLOTE":")" + seq +
               R"(","CDFILIAL":")" + branch + R"(","CDCENTCUST":")" + centre +
               R"(","VRRATECCUS":1.5,"DTCOMPRATECCUS":"2026-04-10"})";
    };
    std::vector<std::string> shares;
    for (int i = 0; i < kLines; ++i) shares.push_back(share(i));
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;
        std::string message;
    } cases[] = {
        {"a line that is not there", {{2600, share(kLines + 1)}}, "Partida 002150/00002 não cadastrada no lote."},
        {"a cost centre of another branch",
         {{1900, share(1900, "0001", "0020")}},
         "Lançamento 001050, partida 00001: centro de custo 0020 não cadastrado para a filial 0001."},
        {"a share twice", {{4000, share(20)}}, "Registro já cadastrado: RATECCUS 01/A10/000110/00001/0001/0010."},
    };
    const std::string stored = contents();
    for (const auto& c : cases) {
        std::vector<std::string> rows = shares;
        for (const auto& [at, row] : c.rows) rows[size_t(at)] = row;
        const Reply r = call(ana(), "SetRateCCusto", inserts("RATECCUS", rows));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(contents(), stored) << c.name;
    }
    const Reply whole = call(ana(), "SetRateCCusto", inserts("RATECCUS", shares));
    ASSERT_TRUE(whole.ok) << whole.body.substr(0, 300);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM RATECCUS WHERE CDLOTE = 'A10'")), std::to_string(kLines));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, BigPacketTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& i) { return engineName(i.param); });

}  // namespace ctb::server::test
