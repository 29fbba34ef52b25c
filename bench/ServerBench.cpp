// Application server benchmarks over loopback, SQLite in a temp directory:
//   bench_server roundtrip [N]      one client, one-line SetLancLote, median and p99
//   bench_server keying [SECONDS] [CLIENTS] [one|own] [POSTGRES_URI]
//                                   CLIENTS (32) keying lines into a batch each, or all into
//                                   one batch; with a URI on PostgreSQL
//   bench_server overview [LINES] [POSTGRES_URI]
//                                   GetLancLoteVisual of one big batch into the client's record
//                                   set, against the engine's tool reading the same rows (sqlite3
//                                   selecting them, psql copying them out), and the same call
//                                   over a bare HTTP client dropping the answer (what the server
//                                   and the transport take); with a URI (a superuser's, as
//                                   CTB_TEST_PG) on PostgreSQL
//   bench_server packet [LINES] [POSTGRES_URI]
//                                   one SetLancLote of LINES new lines (100000), half of them on
//                                   a supplier's code, against a bare multi-row INSERT of the
//                                   same rows in the engine's tool (foreign keys on)
#include <QCoreApplication>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/BenchBed.h"
#include "platform/net/NetConnection.h"
#include "records/RecordSet.h"
#include "server/Database.h"
#include "server/Import.h"

// POSIX leaves this declaration to the program. overview hands it to posix_spawn so that the
// client process runs in the same environment as this one.
extern char** environ;
using namespace ctb::server;
using namespace ctb::bench;

namespace {

// The bed with one company, one account and the bench user.
struct ServerBed : Bed {
    // Company 01 and account 1.1.01.001.0001 are written out again in lineInsert and in the fill
    // of overview, so a change here has to be made there too.
    explicit ServerBed(const std::string& pgUri = {}) : Bed(pgUri, "server") {
        Connection& c = db();
        importCsv(c, QStringLiteral("EMPRESA"), "CDEMPRESA,NMEMPRESA\n01,Bench\n");
        importCsv(c, QStringLiteral("CONTCTBL"), "CDCONTCTBL,NMCONTCTBL,IDTIPOCONT\n1.1.01.001.0001,Caixa,A\n");
        addUser();
    }
    // The default serves the runs that keep few connections open; keying passes a count that grows
    // with its clients.
    void start(int threads = 64) { Bed::start(threads); }
    // The period has to contain 2026-03-10, the date that lineInsert and overview give their
    // lines.
    void batch(const QString& code) {
        importCsv(
            db(), QStringLiteral("CAPALOTE"),
            QStringLiteral("CDEMPRESA,CDLOTE,DTINICLOTE,DTFINALOTE\n01,%1,2026-01-01,2026-12-31\n").arg(code).toUtf8());
    }
};

// One logged-in session on a connection kept open, so that connecting and logging in stay out of
// the times taken around call.
struct Client {
    httplib::Client http;
    httplib::Headers headers;
    Client(int port) : http("127.0.0.1", port) {
        http.set_keep_alive(true);
        // With Nagle's algorithm on, a small request could wait for the acknowledgement of an
        // earlier segment, and that wait would be counted as server time.
        http.set_tcp_nodelay(true);
        http.set_read_timeout(60);
        // Comes after the options, so the login already runs under them.
        headers = login(http);
    }
    // The result's text, or empty on any failure (what failed in `error`).
    std::string call(const std::string& method, const std::string& params, std::string* error = nullptr) {
        // The full name reaches the free function; a bare call would find this member, which hides
        // it.
        auto r = ctb::bench::call(http, headers, method, params);
        // JSON-RPC reports an error in the body, so status 200 alone does not prove success. The
        // search is for plain text: a result holding the quoted word "error" counts as a failure
        // too.
        if (!r || r->status != 200 || r->body.find(R"("error")") != std::string::npos) {
            if (error) *error = r ? r->body : "no answer: " + httplib::to_string(r.error());
            return {};
        }
        const auto at = r->body.find(R"("result":)");
        // Cuts the raw JSON of the result out without parsing it, which relies on the result being
        // the last member. In {"id":1,"result":7} the key is found at 8, the text starts at 17,
        // and the length 19 - 8 - 10 = 1 leaves out the closing brace.
        return r->body.substr(at + 9, r->body.size() - at - 10);
    }
};

// The request for one new line. `entry` goes in as the JSON text that PrxLancLote answered, with
// whatever quotes it came with, and `value` as a bare number; only `batch` gets its quotes here.
std::string lineInsert(const std::string& batch, const std::string& entry, int seq, const std::string& value) {
    char seqText[16];  // room for any int
    // The sequence is text of at least five digits: 7 becomes "00007".
    std::snprintf(seqText, sizeof seqText, "%05d", seq);
    return R"([{"table":"LANCLOTE","changes":[{"op":"insert","new":{"CDEMPRESA":"01","CDLOTE":")" + batch +
           R"(","NRLANCLOTE":)" + entry + R"(,"NRSEQLANLOTE":")" + seqText +
           R"(","DTLANCLOTE":"2026-03-10","CDHISTPADR":"0001","NRDOCULOTE":"NF-1","DSHISTLOTE":"Lançamento de teste","VRLANCLOTE":)" +
           value + R"(,"CDCONTCTBL":"1.1.01.001.0001","IDTPLANCLOTE":"M"}}]}])";
}

// Every call adds one more line to the same entry, sequence 1 to n + 100, so each insert is a new
// key in a batch that keeps growing. One failed call ends the run, as its time would mean nothing.
int roundtrip(int n) {
    ServerBed bed;
    bed.batch(QStringLiteral("RT"));
    bed.start();
    Client c(bed.port());
    const std::string entry = c.call("PrxLancLote", R"(["01","RT"])");
    std::vector<double> times;
    for (int i = 0; i < n + 100; ++i) {
        const auto t0 = Clock::now();
        // The amounts alternate between 10.25 and -10.25, so the batch total stays at 10.25 or
        // zero however long the run is.
        if (c.call("SetLancLote", lineInsert("RT", entry, i + 1, i % 2 ? "-10.25" : "10.25")).empty()) {
            std::fprintf(stderr, "call %d failed\n", i);
            return 1;
        }
        if (i >= 100) times.push_back(ms(Clock::now() - t0));  // the first 100 warm up
    }
    std::sort(times.begin(), times.end());
    std::printf("SetLancLote one line, one client, SQLite, %d calls: median %.3f ms, p99 %.3f ms, max %.3f ms\n", n,
                times[times.size() / 2], times[size_t(double(times.size()) * 0.99)], times.back());
    // The run passes on its p99, not on its median: 5 ms or more gives exit status 1. With 5000
    // calls the p99 is element 4950 of the sorted times.
    return times[size_t(double(times.size()) * 0.99)] < 5.0 ? 0 : 1;
}

// `clients` sessions keying entries of two lines for `seconds`, each into a batch of its own or
// all into one; none takes the batch lock, as the server lets writers do while nobody holds it.
int keying(int seconds, int clients, bool oneBatch, const std::string& pgUri) {
    ServerBed bed(pgUri);
    // With a batch each, client 7 gets "K07"; with one batch everybody gets "K00". Two digits are
    // a minimum, so client 100 gets "K100" and the codes stay distinct.
    auto code = [&](int i) { return QStringLiteral("K%1").arg(oneBatch ? 0 : i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < (oneBatch ? 1 : clients); ++i) bed.batch(code(i));
    // Each session keeps its connection open for the whole run, so the server gets a thread for
    // every client and eight to spare.
    bed.start(clients + 8);
    // All the client threads add to these counters, hence the atomics. `lines` counts accepted
    // inserts only, `calls` every request and `errors` the ones that failed.
    std::atomic<long> lines{0}, errors{0}, calls{0};
    // One slot per client, sized before the threads start. A thread touches only its own slot, so
    // neither this nor firstError needs a lock.
    std::vector<std::vector<std::string>> entries(static_cast<size_t>(clients));
    std::vector<std::unique_ptr<Client>> sessions;
    // The logins are done before the deadline is set and so take nothing from the measured
    // seconds.
    for (int i = 0; i < clients; ++i) sessions.push_back(std::make_unique<Client>(bed.port()));
    std::vector<std::string> firstError(static_cast<size_t>(clients));
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // `i` is copied because the loop goes on changing it. The rest is taken by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            const std::string batch = code(i).toStdString();
            Client& c = *sessions[size_t(i)];
            auto call = [&](const std::string& method, const std::string& params) {
                ++calls;
                std::string error;
                std::string result = c.call(method, params, &error);
                if (result.empty()) {
                    ++errors;
                    if (firstError[size_t(i)].empty()) firstError[size_t(i)] = method + ": " + error;
                }
                return result;
            };
            // The deadline is looked at between entries only, so an entry begun in time still gets
            // both its lines and the run may last slightly longer than `seconds`.
            while (Clock::now() < end) {
                const std::string entry = call("PrxLancLote", R"(["01",")" + batch + R"("])");
                // Without a number there is nothing to key. The failure is already counted, and
                // the client asks again until the deadline.
                if (entry.empty()) continue;
                entries[size_t(i)].push_back(entry);
                // The two lines of an entry, 99.99 and -99.99, cancel out. If one of them is lost
                // or stored twice, the total of the table is no longer zero.
                for (int seq = 1; seq <= 2; ++seq)
                    if (!call("SetLancLote", lineInsert(batch, entry, seq, seq == 1 ? "99.99" : "-99.99")).empty())
                        ++lines;
            }
        });
    }
    // The vectors are not atomic; they may be read only once every thread has ended.
    for (auto& t : threads) t.join();
    Connection& db = bed.db();
    QSqlQuery q(db.db());
    // Counts what the database really holds, past the server, to set it against what the clients
    // were told. The batch is part of the distinct key because different batches may hand out the
    // same number.
    q.exec(
        QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT CDLOTE || '/' || NRLANCLOTE), SUM(VRLANCLOTE) FROM LANCLOTE"));
    q.next();
    const long stored = q.value(0).toLongLong(), storedEntries = q.value(1).toLongLong();
    const long long sum = q.value(2).toLongLong();
    q.finish();
    long handedOut = 0;
    std::set<std::string> distinct;
    for (int i = 0; i < clients; ++i) {
        handedOut += long(entries[size_t(i)].size());
        // Keyed by batch and number, as in the query. With one batch all clients share the prefix,
        // so a number given to two of them falls together: three numbers handed out with two alike
        // leave two in the set, and one duplicate.
        for (const auto& e : entries[size_t(i)]) distinct.insert(code(i).toStdString() + "/" + e);
    }
    const long duplicates = handedOut - long(distinct.size());
    // The failure rate divides by at least 1, so a run without a single call prints 0 % instead of
    // dividing by zero.
    std::printf(
        "%d clients into %s, %d s, %s: %ld lines keyed (%.0f lines/s), %ld failed calls of %ld (%.2f %%); "
        "stored %ld lines (lost %ld), %ld entries for %ld numbers handed out, %ld duplicate numbers, "
        "sum %lld cents\n",
        clients, oneBatch ? "one batch" : "a batch each", seconds, bed.engine(), long(lines), double(lines) / seconds,
        long(errors), long(calls), 100.0 * double(errors) / double(std::max(1L, long(calls))), stored,
        long(lines) - stored, storedEntries, handedOut, duplicates, sum);
    // Prints one message only: that of the lowest-numbered client that had a failure, which need
    // not be the earliest in time.
    for (const auto& e : firstError)
        if (!e.empty()) {
            std::printf("first failure: %s\n", e.c_str());
            break;
        }
    // Passes only if no call failed, every accepted line is stored, no number was given twice,
    // every number handed out has a stored line, and the debits and credits cancel.
    return errors == 0 && stored == lines && duplicates == 0 && storedEntries == handedOut && sum == 0 ? 0 : 1;
}

// What the engine's tool runs as the yardstick. Company 01 and batch BIG are the ones overview
// fills, and the left join keeps lines whose account is not in CONTCTBL.
const char* kOverviewSql =
    "SELECT L.NRLANCLOTE, L.CDCONTCTBL, L.DTLANCLOTE, L.VRLANCLOTE, L.DSHISTLOTE, L.CDEMPRESA, "
    "L.CDHISTPADR, L.CDLOTE, L.NRDOCULOTE, L.NRSEQLANLOTE, L.IDLLOTCOME, C.NMCONTCTBL, L.CDLLOTCOME, "
    "H.IDTPMOVLOTE, L.IDTPLANCLOTE FROM LANCLOTE L JOIN CAPALOTE H ON H.CDEMPRESA = L.CDEMPRESA AND "
    "H.CDLOTE = L.CDLOTE LEFT JOIN CONTCTBL C ON C.CDCONTCTBL = L.CDCONTCTBL WHERE L.CDEMPRESA = '01' "
    "AND L.CDLOTE = 'BIG' ORDER BY L.NRLANCLOTE, L.NRSEQLANLOTE";

// The same call over a bare HTTP client that drops the answer as it comes: what the server and
// the transport take, without the client's keeping of it.
double droppedCall(int port) {
    httplib::Client http("127.0.0.1", port);
    // Long enough for a big batch, where the server may work a good while before the first byte
    // comes.
    http.set_read_timeout(std::chrono::minutes(5));
    auto login = http.Post("/rpc/session", R"({"jsonrpc":"2.0","method":"Login","params":["bench","bench"],"id":1})",
                           "application/json");
    if (!login || login->status != 200) return -1;
    const std::string& b = login->body;
    const size_t at = b.find("\"token\":\"");
    if (at == std::string::npos) return -1;
    // The token starts nine characters on, the length of "token":" with its quotes and colon, and
    // runs up to the next quote.
    const size_t from = at + 9, to = b.find('"', from);
    const httplib::Headers headers{{"Authorization", "Bearer " + b.substr(from, to - from)}};
    // These have to stay the same arguments, in the same order, as `args` in overviewClient;
    // otherwise the two times would measure different queries.
    const std::string call =
        R"({"jsonrpc":"2.0","method":"GetLancLoteVisual","params":["01","BIG","","","T",null,null,"T","T","T",)"
        R"(0,0,"T","T","T","T","T","T","T","","T",false,""],"id":2})";
    size_t bytes = 0;
    // Taken after the login, so only the call itself is timed.
    const auto t0 = Clock::now();
    httplib::Request req;
    req.method = "POST";
    req.path = "/rpc/CTB12100.rdmCapaLote";
    req.headers = headers;
    req.body = call;
    req.set_header("Content-Type", "application/json");
    // With a receiver set, httplib hands over the body piece by piece instead of gathering it in
    // the response. Returning true asks for the next piece.
    req.content_receiver = [&](const char*, size_t n, uint64_t, uint64_t) {
        bytes += n;
        return true;
    };
    auto res = http.send(req);
    const double took = ms(Clock::now() - t0);
    if (!res || res->status != 200) return -1;
    // An answer without a body is a failure too, as its time would say nothing about sending the
    // rows.
    return bytes > 0 ? took : -1;
}

// The client side, in a process of its own so that its peak memory is its own.
int overviewClient(int port, long expected, double tool) {
    // The median of three, as for the tool.
    std::vector<double> drops;
    // Run before the client's own call, which therefore meets a server that has already answered
    // the same query three times.
    for (int i = 0; i < 3; ++i) drops.push_back(droppedCall(port));
    std::sort(drops.begin(), drops.end());
    // A failed call gives -1, which sorts to the front, so looking at the first value tells
    // whether any of the three failed. Each failure in this function has an exit code of its own,
    // from 2 to 5.
    if (drops.front() < 0) return 5;
    const double dropped = drops[1];
    ctb::NetConnection net;
    net.setHost(QStringLiteral("127.0.0.1"));
    net.setPort(port);
    net.setTimeout(std::chrono::minutes(5));
    if (!net.open().ok || !net.login(QStringLiteral("bench"), QStringLiteral("bench")).ok) return 2;
    const auto t0 = Clock::now();
    using ctb::Value;
    // The arguments below repeat the JSON parameters of droppedCall one for one, with Value()
    // standing where that has null.
    const QString t = QStringLiteral("T"), e;
    ctb::RpcParams args{QStringLiteral("01"),
                        QStringLiteral("BIG"),
                        e,
                        e,
                        t,
                        Value(),
                        Value(),
                        t,
                        t,
                        t,
                        0.0,
                        0.0,
                        t,
                        t,
                        t,
                        t,
                        t,
                        t,
                        t,
                        e,
                        t,
                        false,
                        e};
    ctb::ServerAnswer a = net.call(QStringLiteral("GetLancLoteVisual"), args);
    const auto t1 = Clock::now();
    if (!a.ok) {
        std::fprintf(stderr, "client: the call failed: %s\n", a.error.toUtf8().constData());
        return 3;
    }
    auto rs = ctb::RecordSet::fromPacket(QStringLiteral("cdsLancLoteVisual"), a.result);
    // Gives the packet's memory back, where clear() would normally keep the buffer. It happens
    // before t2 and so counts as part of the load.
    a.result = std::string();
    const auto t2 = Clock::now();
    // The printed ratios are against the tool: a call of 900 ms and a load of 300 ms against a
    // tool of 600 ms print as 1.50x for the call and 2.00x for both.
    const double call = ms(t1 - t0), load = ms(t2 - t1);
    std::printf(
        "the answer read and dropped as it came (server and transport) %.0f ms = %.2fx the tool; the client's "
        "call %.0f ms = %.2fx; load into the record set %.0f ms; call and load %.2fx; %d rows\n",
        dropped, dropped / tool, call, call / tool, load, (call + load) / tool, rs->recordCount());
    // Fewer or more rows than were inserted fail the run, however fast it was.
    return rs->recordCount() == expected ? 0 : 4;
}

// Fills the batch straight through SQL, times the engine's tool on it, then starts this same
// program again as the client and passes it the port, the expected rows and the tool's time. The
// exit status depends on the client's alone; the ratios are only printed.
int overview(long lines, const char* self, const std::string& pgUri) {
    ServerBed bed(pgUri);
    bed.batch(QStringLiteral("BIG"));
    {
        Connection& c = bed.db();
        const Dialect& d = c.dialect();
        // SQL that turns a number into zero-padded text: 3 at width 6 gives '000003'. The SQLite
        // form is joined with + because its "%06d" would look like a placeholder to QString::arg.
        const auto pad = [&](const QString& e, int n) {
            return bed.pg() ? QStringLiteral("lpad(CAST(%1 AS TEXT), %2, '0')").arg(e).arg(n)
                            : QStringLiteral("printf('%0") + QString::number(n) + QStringLiteral("d', ") + e + ')';
        };
        Transaction tx(c);
        c.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO LANCLOTE (CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDHISTPADR, "
                           "NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, CDCONTCTBL, IDLLOTCOME, CDLLOTCOME, IDTPLANCLOTE) "
                           "SELECT '01', 'BIG', %2, %3, %4, '0001', 'NF-' || (i / 4), "
                           "'Venda conforme nota fiscal ' || (i / 4), %5, '1.1.01.001.0001', 'C', 'C042', 'M' FROM n")
                .arg(lines - 1)
                .arg(pad(QStringLiteral("(i / 4 + 1)"), 6), pad(QStringLiteral("(i % 4 + 1)"), 5),
                     bed.pg() ? QStringLiteral("DATE '2026-03-10'") : QStringLiteral("'2026-03-10'"),
                     d.fromCents(QStringLiteral(
                         "(CASE WHEN i % 2 = 1 THEN -(i * 7 % 100000) ELSE (i + 1) * 7 % 100000 END)"))));
        // The tool and the server read over connections of their own and see the rows only once
        // they are committed.
        tx.commit();
        // Gives the planner statistics on the rows just inserted, so that neither the tool nor the
        // server is timed on a plan made for an empty table.
        if (bed.pg()) c.exec(QStringLiteral("ANALYZE"));
    }
    bed.start();
    // psql copies the rows out as COPY does, the fastest way it has to send them.
    // Under load one run says little: the median of three.
    std::vector<double> tools;
    for (int i = 0; i < 3; ++i)
        tools.push_back(bed.tool(bed.pg() ? "COPY (" + std::string(kOverviewSql) + ") TO STDOUT;\n"
                                          : std::string(kOverviewSql) + ";\n"));
    std::sort(tools.begin(), tools.end());
    const double tool = tools[1];
    std::printf("GetLancLoteVisual of %ld lines, %s: the engine's tool %.0f ms (median of 3)\n", lines, bed.engine(),
                tool);
    // The client writes to the same output. When that is a file or a pipe, the line above would
    // otherwise stay in the buffer and come out after the client's.
    std::fflush(stdout);
    const std::string toolText = std::to_string(tool);
    rusage before{};
    // The peak of a process never goes down, and this one has already filled the table. The
    // reading before the calls shows how much of the later peak was there already.
    getrusage(RUSAGE_SELF, &before);

    const std::string port = std::to_string(bed.port()), count = std::to_string(lines);
    // The order is the one main reads for "overview-client". The strings behind the pointers are
    // locals that live past the spawn, and the null pointer ends the list.
    char* argv[] = {
        const_cast<char*>(self),          const_cast<char*>("overview-client"), const_cast<char*>(port.c_str()),
        const_cast<char*>(count.c_str()), const_cast<char*>(toolText.c_str()),  nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this one child along with its status. Linux gives
    // ru_maxrss in kilobytes, hence the division by 1024 below.
    wait4(pid, &status, 0, &usage);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // On SQLite each call may run on another worker, whose connection keeps a page cache of its own.
    std::printf("client peak memory %.0f MB; server process peak memory %.0f MB (%.0f MB before the calls)\n",
                double(usage.ru_maxrss) / 1024.0, double(after.ru_maxrss) / 1024.0, double(before.ru_maxrss) / 1024.0);
    // A client killed by a signal has no exit status to read, so WIFEXITED comes first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// The order has to match the values in sqlTuple, which are matched to these columns by position.
const char* kPacketColumns =
    "CDEMPRESA, CDLOTE, NRLANCLOTE, NRSEQLANLOTE, DTLANCLOTE, CDHISTPADR, NRDOCULOTE, DSHISTLOTE, VRLANCLOTE, "
    "CDCONTCTBL, IDLLOTCOME, CDLLOTCOME, IDTPLANCLOTE";

// One insert in the form SetLancLote takes, with the same values as sqlTuple gives for the same
// line; the final comparison of rows depends on the two agreeing.
std::string packetInsert(const BenchLine& l) {
    std::string out = R"({"op":"insert","new":{"CDEMPRESA":"01","CDLOTE":"B1","NRLANCLOTE":")" + l.number +
                      R"(","NRSEQLANLOTE":")" + l.seq + R"(","DTLANCLOTE":")" + l.date +
                      R"(","CDHISTPADR":"0001","NRDOCULOTE":")" + l.document + R"(","DSHISTLOTE":")" + l.history +
                      R"(","VRLANCLOTE":)" + decimalText(l.cents) + R"(,"CDCONTCTBL":")" + l.account + '"';
    // A line without a kind leaves both keys out, where the SQL tuple writes NULL.
    if (!l.kind.empty()) out += R"(,"IDLLOTCOME":")" + l.kind + R"(","CDLLOTCOME":")" + l.code + '"';
    return out + R"(,"IDTPLANCLOTE":"M"}})";
}

// The same row as an SQL tuple; amounts in cents on SQLite, as it stores them.
std::string sqlTuple(const BenchLine& l, bool pg) {
    const auto text = [](const std::string& v) { return v.empty() ? std::string("NULL") : "'" + v + "'"; };
    return "('01','B1','" + l.number + "','" + l.seq + "','" + l.date + "','0001','" + l.document + "','" + l.history +
           "'," + (pg ? decimalText(l.cents) : std::to_string(l.cents)) + ",'" + l.account + "'," + text(l.kind) + "," +
           text(l.code) + ",'M')";
}

// Stores the same generated lines twice, first with the engine's tool and then through the server,
// emptying the table in between, and compares a fingerprint of each result. Different rows fail
// the run; missing the time target is only printed.
int bigPacket(long lines, const std::string& pgUri) {
    Bed bed(pgUri, "packet");
    checkedBatchOverTwentyAccounts(bed, true);
    importCsv(bed.db(), QStringLiteral("FORNECEDOR"), benchSuppliersCsv());
    std::string sql = bed.pg() ? "BEGIN;\n" : "PRAGMA foreign_keys = ON;\nBEGIN;\n";
    std::string params = R"([{"table":"LANCLOTE","changes":[)";
    for (long i = 0; i < lines; ++i) {
        const BenchLine l = benchLine(i);
        // A new INSERT starts every 1000 rows, and the one before is closed first: 2500 lines make
        // statements of 1000, 1000 and 500 rows, all in one transaction.
        sql += (i % 1000 == 0 ? std::string(i ? ";\n" : "") + "INSERT INTO LANCLOTE (" + kPacketColumns + ") VALUES\n"
                              : std::string(",\n")) +
               sqlTuple(l, bed.pg());
        if (i) params += ',';
        params += packetInsert(l);
    }
    sql += ";\nCOMMIT;\n";
    params += "]}]";
    // VACUUM clears away what the deleted rows leave behind, so the server does not start on a
    // bloated table. It cannot run inside a transaction, hence no BEGIN here.
    const std::string empty =
        bed.pg() ? "DELETE FROM LANCLOTE;\nVACUUM ANALYZE LANCLOTE;\n" : "DELETE FROM LANCLOTE;\nVACUUM;\n";

    const double bareMs = bed.tool(sql);
    // Has to be read before the table is emptied for the server's turn.
    const std::string bare = linesFingerprint(bed);
    bed.tool(empty);

    bed.start();
    httplib::Client http("127.0.0.1", bed.port());
    // The answer comes only when the whole packet has been dealt with, so the client waits up to
    // an hour for it, and up to ten minutes while sending.
    http.set_read_timeout(3600);
    http.set_write_timeout(600);
    const httplib::Headers auth = login(http);
    const auto t0 = Clock::now();
    const auto r = ctb::bench::call(http, auth, "SetLancLote", params);
    const double ours = ms(Clock::now() - t0);
    if (!r || r->status != 200 || r->body.find(R"("error")") != std::string::npos) {
        std::fprintf(stderr, "SetLancLote failed: %s\n", r ? r->body.substr(0, 400).c_str() : "no answer");
        return 1;
    }
    const std::string mine = linesFingerprint(bed);
    std::printf(
        "SetLancLote of %ld new lines, %s: %.0f ms through the server, bare multi-row INSERT %.0f ms: %.2fx "
        "(target: within 2x); %s\n",
        lines, bed.engine(), ours, bareMs, ours / bareMs,
        mine == bare ? "same rows" : ("DIFFERENT rows: " + mine + " against " + bare).c_str());
    return mine == bare ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt loads its SQL drivers as plugins and needs an application object for that, even with no
    // event loop running.
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "roundtrip") return roundtrip(argc > 2 ? std::atoi(argv[2]) : 5000);
        if (mode == "keying") {
            const int seconds = argc > 2 ? std::atoi(argv[2]) : 10, clients = argc > 3 ? std::atoi(argv[3]) : 32;
            // Only the exact word "one" puts everybody into one batch; any other word, or none,
            // gives a batch each.
            return keying(seconds, clients, argc > 4 && std::string(argv[4]) == "one", argc > 5 ? argv[5] : "");
        }
        if (mode == "overview")
            return overview(argc > 2 ? std::atol(argv[2]) : 1000000, "/proc/self/exe", argc > 3 ? argv[3] : "");
        if (mode == "packet") return bigPacket(argc > 2 ? std::atol(argv[2]) : 100000, argc > 3 ? argv[3] : "");
        // Not in the usage text: overview starts this mode itself and supplies all three
        // arguments.
        if (mode == "overview-client")
            return overviewClient(std::atoi(argv[2]), std::atol(argv[3]), std::atof(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: bench_server roundtrip [N] | keying [SECONDS] [CLIENTS] [one|own] [POSTGRES_URI] | "
                 "overview [LINES] [POSTGRES_URI] | packet [LINES] [POSTGRES_URI]\n");
    return 2;
}
