// Per-call costs against the size of the batch they touch: the next entry number, a one-field
// header save, and another user's one-line save in a small batch while one user keys into the
// big one. Each should cost the same at every size:
//   bench_scaling [SIZES] [POSTGRES_URI]      SIZES: lines, comma-separated (10000,100000,1000000)
// Without a URI it runs on SQLite in a temporary file; with one (a superuser's, as CTB_TEST_PG)
// in a new PostgreSQL database.
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <simdjson.h>
#include <thread>
#include <vector>

#include "bench/BenchBed.h"
#include "server/Database.h"
#include "server/Import.h"

using namespace ctb::server;
using namespace ctb::bench;

namespace {

// Two batches: BIG with `lines` lines in entries of two, and S1, empty, for the other user.
void generate(Bed& bed, long lines) {
    Connection& c = bed.db();
    // Company 01, account A00 and history 0001 are the codes used by the generated lines and by
    // lineInsert, so they have to change together.
    importCsv(c, QStringLiteral("EMPRESA"), "CDEMPRESA,NMEMPRESA\n01,Bench\n");
    importCsv(c, QStringLiteral("CONTOPECTBL"),
              "CDEMPRESA,DTINICLANC,DTFINALANC,IDCONTCOME,IDCONTGERE,DTINICCONT,DTFINACONT\n"
              "01,2026-01-01,2026-12-31,N,N,2026-01-01,2026-12-31\n");
    importCsv(c, QStringLiteral("CONTCTBL"),
              "CDCONTCTBL,NMCONTCTBL,IDCONTCCUS,IDTIPOCOME,IDTIPOCONT\nA00,Caixa,O,,A\n");
    importCsv(c, QStringLiteral("HISTPADR"), "CDHISTPADR,DSHISTPADR\n0001,Historico\n");
    // The text "Bench" of BIG matters: run() swaps it for another word of five letters.
    importCsv(c, QStringLiteral("CAPALOTE"),
              "CDEMPRESA,CDLOTE,IDLOTE,DTINICLOTE,DTFINALOTE,DSOBSELOTE,IDTPMOVLOTE\n"
              "01,BIG,D,2026-01-01,2026-12-31,Bench,05\n01,S1,D,2026-01-01,2026-12-31,Outro,05\n");
    bed.addUser();
    Transaction tx(c);
    for (int side : {1, 2}) {
        c.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDHISTPADR, "
                           "NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDCONTCTBL, IDTPLANCLOTE) "
                           "SELECT '01', 'BIG', SUBSTR(CAST(1000000 + i AS TEXT), 2, 6), '0000%2', %3, '0001', "
                           "'D' || i, 'Historico do lancamento', %4, 'A00', 'M' FROM n")
                .arg(lines / 2)
                .arg(side)
                .arg(bed.pg() ? QStringLiteral("DATE '2026-03-10'") : QStringLiteral("'2026-03-10'"),
                     c.dialect().fromCents(QStringLiteral("(%1 * (i % 1000 + 1))").arg(side == 1 ? 1 : -1))));
    }
    tx.commit();
    // Refreshes the planner statistics on either engine after the bulk load, so the timed calls do
    // not run on plans made for empty tables.
    c.exec(QStringLiteral("ANALYZE"));
}

struct Client {
    httplib::Client http;
    httplib::Headers auth;
    explicit Client(int port) : http("127.0.0.1", port) {
        // Keeps the connection open between calls, so that connecting again is not part of each
        // measured time.
        http.set_keep_alive(true);
        // Without this, Nagle's algorithm could hold back small packets and add a delay that has
        // nothing to do with the server.
        http.set_tcp_nodelay(true);
        http.set_read_timeout(600);
        auth = login(http);
    }
    // The result's JSON text; throws on a failure, so a refused call is never timed as a fast one.
    std::string call(const std::string& method, const std::string& params) {
        auto r = ctb::bench::call(http, auth, method, params);
        const auto at = r ? r->body.find(R"("result":)") : std::string::npos;
        if (!r || r->status != 200 || at == std::string::npos)
            throw std::runtime_error(method + " failed: " + (r ? r->body.substr(0, 300) : std::string("no answer")));
        // Skips the nine characters of the key and drops the closing brace: {"result":"000001"}
        // gives "000001" with its quotes. This needs the result to be the last member of the
        // answer.
        return r->body.substr(at + 9, r->body.size() - at - 10);
    }
    // Includes the search for the result in the answer, a small cost on top of the request.
    double timed(const std::string& method, const std::string& params) {
        const auto t0 = Clock::now();
        call(method, params);
        return ms(Clock::now() - t0);
    }
};

// entryJson is inserted as it stands, because the result of PrxLancLote already is JSON with its
// own quotes. The sequence number is padded to five digits and wraps, so 100000 gives 00000.
std::string lineInsert(const std::string& batch, const std::string& entryJson, int seq, const char* value) {
    char seqText[16];
    std::snprintf(seqText, sizeof seqText, "%05d", seq % 100000);
    return R"([{"table":"LANCLOTE","changes":[{"op":"insert","new":{"CDEMPRESA":"01","CDLOTE":")" + batch +
           R"(","NRLANCLOTE":)" + entryJson + R"(,"NRSEQLANLOTE":")" + seqText +
           R"(","DTLANCLOTE":"2026-03-10","CDHISTPADR":"0001","NRDOCULOTE":"NF-1","DSHISTLOTE":"Teste","VRLANCLOTE":)" +
           value + R"(,"CDCONTCTBL":"A00","IDTPLANCLOTE":"M"}}]}])";
}

// The header row as a change packet's object: every field of the packet with its value.
std::string headerObject(Client& c, const std::string& batch) {
    const std::string packet =
        c.call("GetCapaLote", R"(["01","",")" + batch + R"(",")" + batch + R"(","N",null,null,0,0,"T","","T"])");
    // The parser owns the memory behind doc, fields and row, so it has to live until the object is
    // built.
    simdjson::dom::parser parser;
    const simdjson::dom::element doc = parser.parse(packet);
    const simdjson::dom::array fields = doc["fields"];
    const simdjson::dom::array row = doc["rows"].at(0);
    std::string out = "{";
    size_t i = 0;
    // Values are paired with field names by position. minify writes each one back as JSON, so
    // strings keep their quotes and escapes.
    for (simdjson::dom::element value : row) {
        const std::string_view name = fields.at(i++)["name"];
        if (out.size() > 1) out += ',';
        out += '"' + std::string(name) + "\":" + simdjson::minify(value);
    }
    return out + '}';
}

struct Figures {
    double median, p99;
};
// Sorts its own copy, which must not be empty. With 200 samples the p99 is index 198, the second
// largest; with 50 it is index 49, the largest.
Figures figures(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[std::min(t.size() - 1, size_t(double(t.size()) * 0.99))]};
}

// One user takes numbers and saves lines into BIG for `seconds` while `other` saves lines into S1.
std::vector<double> othersSaves(Client& other, Client* keyer, double seconds, int& seq) {
    // Shared by the two threads, which is why it is atomic: the keyer checks it before each new
    // entry.
    std::atomic<bool> done{false};
    std::thread keying;
    if (keyer)
        keying = std::thread([&] {
            // Each round asks for a new entry number and saves one line under it, so BIG keeps
            // growing during the measurement. The thread uses only its own client.
            int s = 1;
            while (!done) {
                const std::string entry = keyer->call("PrxLancLote", R"(["01","BIG"])");
                keyer->call("SetLancLote", lineInsert("BIG", entry, s++, "1.00"));
            }
        });
    // Fetched outside the timing; all the timed lines go under this one entry and differ by seq,
    // which the caller keeps so that a second run continues the numbering.
    const std::string entry = other.call("PrxLancLote", R"(["01","S1"])");
    std::vector<double> t;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) t.push_back(other.timed("SetLancLote", lineInsert("S1", entry, seq++, "2.00")));
    done = true;
    // Waits for the call in progress, so the keyer's client is free again when this returns.
    if (keying.joinable()) keying.join();
    return t;
}

void run(long lines, const std::string& pg) {
    Bed bed(pg, "scaling");
    generate(bed, lines);
    bed.start(8);
    Client keyer(bed.port()), other(bed.port());

    std::vector<double> next;
    // Only asks for numbers and saves no line, so BIG still has its generated size when the header
    // saves begin.
    for (int i = 0; i < 200; ++i) next.push_back(keyer.timed("PrxLancLote", R"(["01","BIG"])"));

    std::vector<double> header;
    for (int i = 0; i < 50; ++i) {
        // Read again in each round, outside the timing, because the previous save changed the row.
        const std::string old = headerObject(keyer, "BIG");
        std::string changed = old;
        // Round 0 turns "Bench" into "Hcneb" and round 1 turns it back, so each save really
        // changes the field. Both words have five letters, which the replace below relies on.
        const std::string from = R"("DSOBSELOTE":")", mark = i % 2 ? "Bench" : "Hcneb";
        const size_t at = changed.find(from);
        changed.replace(at + from.size(), 5, mark);
        header.push_back(keyer.timed("SetCapaLote", R"([{"table":"CAPALOTE","changes":[{"op":"update","old":)" + old +
                                                        R"(,"new":)" + changed + "}]}]"));
    }

    int seq = 1;
    // Same client, batch and duration in both runs, so the gap between the two figures is what the
    // keyer costs the other user.
    const Figures alone = figures(othersSaves(other, nullptr, 3, seq));
    const Figures beside = figures(othersSaves(other, &keyer, 3, seq));
    const Figures n = figures(next), h = figures(header);
    std::printf(
        "%s %8ld lines: PrxLancLote median %.2f ms p99 %.2f ms | SetCapaLote one field median %.2f ms p99 %.2f ms "
        "| other user's one-line save p99 alone %.2f ms, beside a keyer %.2f ms\n",
        bed.engine(), lines, n.median, n.p99, h.median, h.p99, alone.p99, beside.p99);
    // Shows each size as soon as it is done, even when output goes to a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<long> sizes{10000, 100000, 1000000};
    // A list on the command line replaces the default sizes. An item that is not a number becomes
    // 0, as toLong does.
    if (argc > 1) {
        sizes.clear();
        for (const QString& s : QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','))) sizes.push_back(s.toLong());
    }
    const std::string pg = argc > 2 ? argv[2] : "";
    try {
        // Each size gets its own bed and server. The first failure ends the program with 1 and
        // skips the sizes after it.
        for (long lines : sizes) run(lines, pg);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scaling: %s\n", e.what());
        return 1;
    }
    return 0;
}
