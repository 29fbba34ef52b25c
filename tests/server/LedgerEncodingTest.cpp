// The ledger chain's links against its documented encoding (server/LedgerChain.h), computed here
// apart from the server's own code and with another SHA-256: a release's and a reversal's links
// must be exactly these hashes, so that a ledger linked by one version verifies under the next.
#include <QSqlQuery>
#include <map>
#include <optional>
#include <sodium.h>

#include "ServerTest.h"
#include "StoredLinks.h"
#include "server/Import.h"
#include "server/LedgerChain.h"

namespace ctb::server::test {
namespace {

using Text = std::optional<std::string>;

void putField(std::string& out, const Text& v) {
    if (!v) {
        out.push_back('\0');
        return;
    }
    out.push_back('\1');
    const auto n = uint32_t(v->size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((n >> shift) & 0xff));
    out += *v;
}

Text textOf(const QSqlQuery& q, int column) {
    const QVariant v = q.value(column);
    if (v.isNull()) return std::nullopt;
    return v.toString().toStdString();
}

std::string hexOf(const unsigned char* h) {
    char text[65];
    sodium_bin2hex(text, sizeof text, h, 32);
    return text;
}

class LedgerEncodingTest : public ServerTest {
protected:
    void load(const char* table, const char* csv) { importCsvRows(db(), QString::fromLatin1(table), csv); }

    // One batch: an entry of two lines, one apportioned to two cost centres given in the
    // reverse of their byte order, with a history out of ASCII; an entry without a document.
    // Entries and lines are keyed in the reverse of their order: the ledger stores them in
    // line order whatever order the batch was keyed in, and the links follow what it stores.
    void addBatch() {
        Transaction tx(db());
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE CDFORNECED = 'F001'")) == "0")
            load("FORNECEDOR", "CDFORNECED,IDTPIJURFORN,NRINSJURFORN,NMRAZSOCFORN\nF001,J,1,Aluguéis SA\n");
        load("CAPALOTE",
             "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,VRTOTCRDIGI,VRTOTDBDIGI,IDTPMOVLOTE\n"
             "01,E1,C,2026-03-01,2026-03-31,Março,10.50,-10.50,05\n");
        load("LANCLOTE",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,DTLANCLOTE,CDHISTPADR,NRDOCULOTE,DSHISTLOTE,VRLANCLOTE,"
             "CDCONTCTBL,IDLLOTCOME,CDLLOTCOME,IDTPLANCLOTE\n"
             "01,E1,000002,00002,2026-03-20,0001,,Tarifa,-3.50,9.9.99.999.9999,,,M\n"
             "01,E1,000002,00001,2026-03-20,0001,,Tarifa,3.50,1.1.01.001.0001,,,M\n"
             "01,E1,000001,00002,2026-03-05,0001,NF-1,Manutenção e aluguéis,-7.00,3.1.01.001.0002,F,F001,M\n"
             "01,E1,000001,00001,2026-03-05,0001,NF-1,Manutenção e aluguéis,7.00,1.1.01.001.0001,,,M\n");
        load("RATECCUS",
             "CDEMPRESA,CDLOTE,NRLANCLOTE,NRSEQLANLOTE,CDFILIAL,CDCENTCUST,VRRATECCUS,DTCOMPRATECCUS\n"
             "01,E1,000001,00002,0002,0020,-3.00,2026-03-05\n"
             "01,E1,000001,00002,0001,0010,-4.00,2026-03-05\n");
        exec(QStringLiteral("UPDATE CAPALOTE SET QTERROLOTE = 0 WHERE CDLOTE = 'E1'"));
        tx.commit();
    }

    // Entry number -> {entry before it, hex hash}, as the documentation says to compute them
    // from the stored postings and apportionment rows.
    std::map<int64_t, std::pair<int64_t, std::string>> documentedLinks() {
        const Dialect& d = db().dialect();
        std::map<std::string, std::vector<std::string>> shares;  // by batch, entry, line, release
        {
            QSqlQuery q(db().db());
            EXPECT_TRUE(
                q.exec(QStringLiteral("SELECT CDLOTE, NRLANCLOTE, NRSEQLANLOTE, NRLIBERACAO, CDFILIAL, "
                                      "CDCENTCUST, %1, %2 FROM CTB_RAZAORATEIO WHERE CDEMPRESA = '01'")
                           .arg(d.cents(QStringLiteral("VRRATECCUS")), d.dateText(QStringLiteral("DTCOMPRATECCUS")))));
            while (q.next()) {
                std::string s = "R";
                for (int c = 4; c < 8; ++c) putField(s, textOf(q, c));
                shares[*textOf(q, 0) + "/" + *textOf(q, 1) + "/" + *textOf(q, 2) + "/" + *textOf(q, 3)].push_back(s);
            }
        }
        QSqlQuery q(db().db());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT NRLANCCONT, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, %1, CDCONTCTBL, "
                                          "CDHISTPADR, NRDOCULOTE, DSHISTLOTE, %2, CDLLOTCOME, NRLIBERACAO, NMUSUARIO, "
                                          "DTLIBERACAO, NRLANCESTORNO FROM CTB_RAZAO WHERE CDEMPRESA = '01' "
                                          "ORDER BY NRLANCCONT, CDRAZAO")
                               .arg(d.dateText(QStringLiteral("DTLANCLOTE")), d.cents(QStringLiteral("VRLANCLOTE")))));
        std::map<int64_t, std::string> postings;  // the 'P' and 'R' parts of each entry
        while (q.next()) {
            std::string& p = postings[q.value(0).toLongLong()];
            p.push_back('P');
            for (int c = 1; c <= 14; ++c) putField(p, textOf(q, c));
            std::vector<std::string> mine =
                shares[*textOf(q, 1) + "/" + *textOf(q, 2) + "/" + *textOf(q, 3) + "/" + *textOf(q, 11)];
            std::sort(mine.begin(), mine.end());
            for (const std::string& s : mine) p += s;
        }
        std::map<int64_t, std::pair<int64_t, std::string>> out;
        unsigned char previous[32] = {};
        int64_t before = 0;
        for (const auto& [entry, body] : postings) {
            std::string bytes("ctb-razao-elo-1\0", 16);
            bytes.append(reinterpret_cast<const char*>(previous), sizeof previous);
            putField(bytes, "01");
            putField(bytes, std::to_string(entry));
            putField(bytes, std::to_string(before));
            bytes += body;
            bytes.push_back('E');
            crypto_hash_sha256(previous, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            out[entry] = {before, hexOf(previous)};
            before = entry;
        }
        return out;
    }
};

TEST_P(LedgerEncodingTest, EveryLinkIsTheDocumentedHashOfItsEntry) {
    ASSERT_EQ(sodium_init() < 0, false);
    addBatch();
    for (const char* m : {"Liberar", "ReverteLote", "Liberar"}) {
        const std::string params =
            std::string(m) == "Liberar" ? R"(["01","E1","1","ana"])" : std::string(R"(["01","E1"])");
        const Reply r = call(ana(), m, params);
        ASSERT_TRUE(r.ok) << m << ": " << r.body;
    }
    const auto documented = documentedLinks();
    // The fixture's entry, two released, two countered (with both apportionment rows) and two
    // released again.
    ASSERT_GE(documented.size(), 7u);
    EXPECT_EQ(storedLinks(db()), documented);
    EXPECT_EQ(scalar(QStringLiteral("SELECT NRLANCCONT || ' ' || DSHASH FROM CTB_RAZAOCADEIA WHERE CDEMPRESA = '01'")),
              std::to_string(documented.rbegin()->first) + " " + documented.rbegin()->second.second);
    const chain::Verdict v = chain::verify(db(), QStringLiteral("01"));
    EXPECT_FALSE(v.finding) << v.finding->second.toStdString();
    EXPECT_EQ(v.lastHash.toStdString(), documented.rbegin()->second.second);
    // Every apportionment row hashed: the release's two, the reversal's two, the second release's.
    const std::string shares = scalar(QStringLiteral("SELECT COUNT(*) FROM CTB_RAZAORATEIO WHERE CDEMPRESA = '01'"));
    EXPECT_GE(std::stoi(shares), 6);
    EXPECT_EQ(std::to_string(v.shares), shares);
}

INSTANTIATE_TEST_SUITE_P(Engines, LedgerEncodingTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return engineName(info.param); });

}  // namespace
}  // namespace ctb::server::test
