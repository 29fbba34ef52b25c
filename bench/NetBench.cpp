// The server's HTTP side under hostile load, over loopback, SQLite in a temp directory:
//   bench_net memory [N]              the server executable's resident memory before and after
//                                     N oversized calls of each kind
//   bench_net crowd [IDLE] [SLOW] [N] a client's one-line save, N times, alone and then with IDLE
//                                     idle connections and SLOW ones trickling their heads
//   bench_net login [N]               Login time of an unknown name against a known one with a
//                                     wrong password; then 32 guessers at one name for 10 s
//   bench_net stop [ROUNDS]           SIGTERM with requests half sent: time until the exit
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "bench/BenchBed.h"
#include "server/Import.h"
#include "server/Sessions.h"
#include "tests/server/RawClient.h"

using namespace ctb::server;
using namespace ctb::bench;
using ctb::server::test::RawClient;
using namespace std::chrono_literals;

namespace {

// Lifts the soft limit on open files to the hard one. The crowd's default 1000 idle and 100 slow
// connections would not fit under a common soft limit of 1024. If either call fails the old limit
// simply stays.
void raiseFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

struct Percentiles {
    double median = 0, p99 = 0, max = 0;
    size_t count = 0;
};
// Takes the vector by value because it sorts it. The median is the upper middle of an even count,
// and p99 is an index rounded down: 20 values give size_t(19.8) = 19, the largest. No values give
// all zeros.
Percentiles percentiles(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))], v.back(), v.size()};
}

// The resident and peak memory of a process, in MB.
std::pair<double, double> memoryOf(qint64 pid) {
    // Linux only: the file is read word by word, so other lines pass by as unmatched keys. A
    // process that is gone leaves both figures at 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double rss = 0, hwm = 0;
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") status >> rss;
        else if (key == "VmHWM:") status >> hwm;
    }
    // The kernel reports both values in kB.
    return {rss / 1024.0, hwm / 1024.0};
}

// Sends head and then body until the server answers (or the body is all sent); the status.
int sendUntilAnswered(int port, const std::string& head, size_t bodySize, char fill) {
    // Polls for an answer before each 1 MB block, so a server that refuses on the head alone ends
    // the upload early. A status of 0 means that the head could not be sent.
    RawClient c(port);
    if (!c.send(head)) return 0;
    const std::string block(1 << 20, fill);
    for (size_t sent = 0; sent < bodySize; sent += block.size()) {
        const std::string answer = c.answer(0ms);
        if (!answer.empty()) return RawClient::statusOf(answer);
        // The last block is cut to what remains. A failed send only leaves the loop, because the
        // server may have answered before closing, and that answer is still read below.
        if (!c.send(std::string_view(block).substr(0, std::min(block.size(), bodySize - sent)))) break;
    }
    return c.status(30s);
}

// The length is declared, not measured, so a caller can promise more than it sends: stopping
// declares 1000 bytes and sends 16. An empty token leaves the Authorization header out.
std::string callHead(const std::string& path, size_t length, const std::string& token) {
    std::string h = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.empty()) h += "Authorization: Bearer " + token + "\r\n";
    return h + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Expects compact JSON, with no space after the colon, and takes up to 64 characters after the
// opening quote. The empty string tells the caller that no token came back.
std::string tokenOf(const std::string& loginAnswer) {
    const std::string key = R"("token":")";
    const auto at = loginAnswer.find(key);
    return at == std::string::npos ? std::string() : loginAnswer.substr(at + key.size(), 64);
}

// The server executable over the bed's database; its port, or 0 when it did not listen.
int startExecutable(Bed& bed, QProcess& server) {
    // waitForReadyRead watches only the current read channel, and the line with the port is looked
    // for on standard error.
    server.setReadChannel(QProcess::StandardError);
    // Port 0 lets the system pick a free port, which is then known only from the server's log.
    server.start(QStringLiteral(CTB_SERVER_EXE),
                 {QStringLiteral("serve"), QStringLiteral("--db"), QStringLiteral("sqlite:") + bed.dsn().path,
                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    int port = 0;
    QByteArray err;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // The 20 seconds bound each wait for more output, not the whole start. The text is accumulated
    // because the line may arrive in pieces.
    while (port == 0 && server.waitForReadyRead(20000)) {
        err += server.readAllStandardError();
        const auto m = listening.match(QString::fromUtf8(err));
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    // The log goes on being written: read it away so that the server never blocks on it.
    QObject::connect(&server, &QProcess::readyReadStandardError, [&server] { server.readAllStandardError(); });
    return port;
}

// SIGTERM while one client is halfway through its body, one halfway through its head and one
// idles: the time until the process has ended.
int stopping(int rounds) {
    // One database serves every round, but each round starts a new server process, so one stop
    // cannot affect the next.
    Bed bed;
    bed.addUser();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QProcess server;
        const int port = startExecutable(bed, server);
        if (port == 0) return 1;
        // Declared after the server, and open until the round ends, so all three connections still
        // exist when the signal arrives.
        RawClient halfBody(port), halfHead(port), idle(port);
        halfBody.send(callHead("/rpc/session", 1000, {}) + R"({"jsonrpc":"2.0")");
        // Without the blank line that closes a head, the server has to go on waiting for more.
        halfHead.send("POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Gives the server time to accept the connections and begin reading before it is told to
        // stop.
        std::this_thread::sleep_for(200ms);
        const auto t0 = Clock::now();
        server.terminate();
        // A server that outlives 30 seconds fails the whole run instead of adding a capped time to
        // the figures.
        if (!server.waitForFinished(30000)) return 1;
        times.push_back(ms(Clock::now() - t0));
    }
    const Percentiles p = percentiles(times);
    std::printf(
        "SIGTERM with a half-sent body, a half-sent head and an idle connection, %d rounds: the server "
        "ended after median %.1f ms, max %.1f ms\n",
        rounds, p.median, p.max);
    return 0;
}

// Measures a separate process so that the bench's own buffers stay out of the figures. Every kind
// of call goes to the same server, one after another, so memory kept from one kind shows in the
// rows that follow.
int memory(int n) {
    Bed bed;
    bed.addUser();
    QProcess server;
    const int port = startExecutable(bed, server);
    if (port == 0) return 1;

    RawClient login(port);
    login.send(
        RawClient::post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["bench","bench"]})"));
    const std::string token = tokenOf(login.answer(10s));
    if (token.empty()) return 1;
    // Left without its closing brace, which is added after the padding below.
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"GetDtIniFiltro","params":["01"])";

    // The expected status also picks the way of sending: 200 sends a complete valid body, anything
    // else stops at the first answer.
    struct Kind {
        const char* name;
        std::string path, token;
        size_t size;
        int status;
    };
    const size_t big = size_t(100) << 20, under = size_t(60) << 20;
    // The peak can only rise over a process's life, so the order matters: the body that is really
    // parsed comes last and cannot hide the peaks of the refused ones.
    const std::vector<Kind> kinds = {
        {"Login with a 100 MB body", "/rpc/session", {}, big, 413},
        {"call without a session, 100 MB body", "/rpc/CTB12100.rdmCapaLote", {}, big, 401},
        {"call with a session, 100 MB body (over the limit)", "/rpc/CTB12100.rdmCapaLote", token, big, 413},
        {"call with a session, 60 MB body (read and parsed)", "/rpc/CTB12100.rdmCapaLote", token, under, 200},
    };
    const auto [rss0, hwm0] = memoryOf(server.processId());
    std::printf("server at start: resident %.0f MB\n", rss0);
    int wrong = 0;
    for (const Kind& k : kinds) {
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            int status = 0;
            if (k.status == 200) {
                // Spaces before the closing brace are legal JSON, so the call stays valid at any
                // size. The lengths add up to k.size: the call, k.size - call.size() - 1 spaces,
                // and one brace.
                std::string body = call + std::string(k.size - call.size() - 1, ' ') + "}";
                RawClient c(port);
                c.send(callHead(k.path, body.size(), k.token) + body);
                status = c.status(60s);
            } else {
                status = sendUntilAnswered(port, callHead(k.path, k.size, k.token), k.size, ' ');
            }
            // No answer at all gives status 0 and is counted here too.
            if (status != k.status) ++wrong;
            // No event loop runs here, so this is what lets the slot set in startExecutable drain
            // the server's log between calls.
            QCoreApplication::processEvents();
        }
        const auto [rss, hwm] = memoryOf(server.processId());
        std::printf("after %d x %-52s resident %5.0f MB (peak so far %5.0f MB), %.1f s\n", n, k.name, rss, hwm,
                    ms(Clock::now() - t0) / 1000.0);
    }
    server.terminate();
    server.waitForFinished(10000);
    if (wrong) std::printf("%d answers with another status than expected\n", wrong);
    return wrong == 0 ? 0 : 1;
}

// The bed with one company, one account, one batch and the bench user.
void keyingBed(Bed& bed) {
    // The company goes in before the batch that names it. The batch's period covers 2026-03-10,
    // the date oneLine writes, and the account is the one it posts to.
    Connection& c = bed.db();
    importCsv(c, QStringLiteral("EMPRESA"), "CDEMPRESA,NMEMPRESA\n01,Bench\n");
    importCsv(c, QStringLiteral("CONTCTBL"), "CDCONTCTBL,NMCONTCTBL,IDTIPOCONT\n1.1.01.001.0001,Caixa,A\n");
    importCsv(c, QStringLiteral("CAPALOTE"), "CDEMPRESA,CDLOTE,DTINICLOTE,DTFINALOTE\n01,RT,2026-01-01,2026-12-31\n");
    bed.addUser();
}

// The entry is pasted in as raw JSON, so it must bring its own quotes if it is a string. The
// sequence is padded to five digits, 7 becoming "00007", and odd numbers are -10.25 and even ones
// 10.25, so each such pair balances.
std::string oneLine(const std::string& entry, int seq) {
    char seqText[16];
    std::snprintf(seqText, sizeof seqText, "%05d", seq % 100000);
    return R"([{"table":"LANCLOTE","changes":[{"op":"insert","new":{"CDEMPRESA":"01","CDLOTE":"RT","NRLANCLOTE":)" +
           entry + R"(,"NRSEQLANLOTE":")" + seqText +
           R"(","DTLANCLOTE":"2026-03-10","CDHISTPADR":"0001","NRDOCULOTE":"NF-1","DSHISTLOTE":"Teste","VRLANCLOTE":)" +
           (seq % 2 ? "-10.25" : "10.25") + R"(,"CDCONTCTBL":"1.1.01.001.0001","IDTPLANCLOTE":"M"}}]}])";
}

// Times the same save twice, first alone and then among idle and slow connections, against one
// server and one batch. The exit code depends on failed saves only, not on how much slower they
// became.
int crowd(int idleCount, int slowCount, int n) {
    raiseFileLimit();
    Bed bed;
    keyingBed(bed);
    bed.start();
    httplib::Client http("127.0.0.1", bed.port());
    // Saves reuse one connection, so connecting is not part of their times; turning Nagle's delay
    // off keeps small requests from being held back.
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(30);
    const httplib::Headers auth = login(http);
    auto next = call(http, auth, "PrxLancLote", R"(["01","RT"])");
    const auto at = next ? next->body.find(R"("result":)") : std::string::npos;
    if (at == std::string::npos) throw std::runtime_error("PrxLancLote");
    // Skips the 9 characters of "result": and drops the final brace, so the result must be the
    // last member. For {"result":"000001"} the match is at 1 and the size 19, which gives 8
    // characters from position 10, quotes included.
    const std::string entry = next->body.substr(at + 9, next->body.size() - at - 10);
    // Shared by the warm-up and both measurements and never reset, so that each save inserts a new
    // line number.
    int seq = 0;
    // At least count saves, and for at least `lasting`.
    auto saves = [&](int count, int& failed, Clock::duration lasting = {}) {
        std::vector<double> times;
        const auto until = Clock::now() + lasting;
        // Both conditions must be met before it stops, with a cap of a million calls. Failed calls
        // are timed as well as counted.
        for (int i = 0; (i < count || Clock::now() < until) && i < 1000000; ++i) {
            const auto t0 = Clock::now();
            auto r = call(http, auth, "SetLancLote", oneLine(entry, ++seq));
            times.push_back(ms(Clock::now() - t0));
            if (!r || r->status != 200 || r->body.find(R"("error")") != std::string::npos) ++failed;
        }
        return percentiles(times);
    };
    int failedAlone = 0, failedCrowd = 0;
    // These times are thrown away, but a failure among them still fails the run.
    saves(100, failedAlone);  // warm up
    const Percentiles alone = saves(n, failedAlone);

    // Opened only after the first measurement, so that it is a true baseline.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < idleCount; ++i) idle.push_back(std::make_unique<RawClient>(bed.port()));
    std::atomic<bool> done{false};
    std::atomic<int> slowCut{0};
    std::thread slow([&] {
        // The head stops inside a header value, and each further "x" only lengthens that value, so
        // the request never completes.
        const std::string head = "POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ";
        std::vector<std::unique_ptr<RawClient>> s;
        for (int i = 0; i < slowCount; ++i) {
            s.push_back(std::make_unique<RawClient>(bed.port()));
            s.back()->send(head);
        }
        // One byte each every half second; one cut off at its deadline comes back at once.
        for (int round = 0; !done && round < 100000; ++round) {
            for (auto& c : s) {
                // A cut connection is replaced at once, which keeps the number of slow ones
                // constant; without this the load would fade during the measurement.
                if (!c->send("x") || c->closedWithin(0ms)) {
                    ++slowCut;
                    c = std::make_unique<RawClient>(bed.port());
                    c->send(head);
                }
            }
            std::this_thread::sleep_for(500ms);
        }
    });
    // Lets the slow thread open its connections before timing begins.
    std::this_thread::sleep_for(2s);
    const auto t0 = Clock::now();
    // Long enough for the slow ones to reach their deadline and come back.
    const Percentiles crowded = saves(n, failedCrowd, 15s);
    const double crowdSeconds = ms(Clock::now() - t0) / 1000.0;
    // Must come before the join, or the thread would run on through its rounds; it notices within
    // about half a second. After the join slowCut is final.
    done = true;
    slow.join();
    int idleOpen = 0;
    for (auto& c : idle) idleOpen += c->closedWithin(0ms) ? 0 : 1;
    std::printf("SetLancLote one line, SQLite, %d calls: alone median %.3f ms, p99 %.3f ms, max %.3f ms\n", n,
                alone.median, alone.p99, alone.max);
    std::printf(
        "with %d idle and %d slow connections: median %.3f ms, p99 %.3f ms, max %.3f ms, %zu calls, %d failed "
        "(%.1f s; %d idle still open at the end, %d slow ones cut off at their deadline and reopened)\n",
        idleCount, slowCount, crowded.median, crowded.p99, crowded.max, crowded.count, failedCrowd, crowdSeconds,
        idleOpen, int(slowCut));
    return failedAlone == 0 && failedCrowd == 0 ? 0 : 1;
}

// One Login from a loopback address of its own (so that no address is throttled): ms, status.
std::pair<double, int> timedLogin(int port, int k, const std::string& user, const std::string& password) {
    const std::string from = "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(2 + k % 250);
    RawClient c(port, "127.0.0.1", from);
    const auto t0 = Clock::now();
    c.send(RawClient::post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":[")" + user + R"(",")" +
                                               password + R"("]})"));
    const int status = c.status(30s);
    return {ms(Clock::now() - t0), status};
}

// First compares how long a refusal takes for names that exist and names that do not, since a gap
// would reveal which ones exist. Then it puts one name under parallel guessing and tries its right
// password.
int logins(int n) {
    Bed bed;
    // One account per round, so no known name is guessed twice and a delay on repeated failures
    // stays out of the comparison.
    for (int i = 0; i < n; ++i) users::add(bed.db(), QStringLiteral("conhecido%1").arg(i), QStringLiteral("certa"));
    bed.addUser();
    bed.start();
    std::vector<double> unknown, known;
    int unexpected = 0;
    for (int i = 0; i < n; ++i) {
        // The two kinds alternate, so a drift in the machine's speed touches both alike; 2 * i and
        // 2 * i + 1 keep their addresses apart.
        const auto [u, us] = timedLogin(bed.port(), 2 * i, "ninguem" + std::to_string(i), "errada");
        const auto [k, ks] = timedLogin(bed.port(), 2 * i + 1, "conhecido" + std::to_string(i), "errada");
        unknown.push_back(u);
        known.push_back(k);
        // Each comparison adds 0 or 1, so a round can add up to 2.
        unexpected += (us != 401) + (ks != 401);
    }
    const Percentiles pu = percentiles(unknown), pk = percentiles(known);
    std::printf(
        "Login refused, %d each: unknown name median %.1f ms (p99 %.1f), known name with a wrong password "
        "median %.1f ms (p99 %.1f)\n",
        n, pu.median, pu.p99, pk.median, pk.p99);

    // 32 guessers at one name over 32 connections for 10 s, then the right password at once.
    std::atomic<int> checked{0}, delayed{0};
    const auto end = Clock::now() + 10s;
    std::vector<std::thread> guessers;
    for (int g = 0; g < 32; ++g) {
        guessers.emplace_back([&, g] {
            for (int i = 0; Clock::now() < end && i < 100000; ++i) {
                // A new connection for each guess, all from the default address, unlike the logins
                // above.
                RawClient c(bed.port());
                c.send(RawClient::post("/rpc/session",
                                       R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["bench","palpite)" +
                                           std::to_string(g * 100000 + i) + R"("]})"));
                // Guesses never repeat, as i stays under 100000: guesser 3 at i = 7 sends
                // palpite300007. A reply with the throttling text counts as delayed and any other
                // as checked.
                const std::string body = RawClient::bodyOf(c.answer(30s));
                if (body.find("Muitas tentativas") != std::string::npos) ++delayed;
                else ++checked;
            }
        });
    }
    // All guessing has ended before the right password is tried, so its status shows what the
    // name's owner meets just afterwards.
    for (auto& t : guessers) t.join();
    RawClient right(bed.port());
    right.send(
        RawClient::post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["bench","bench"]})"));
    const int rightStatus = right.status(30s);
    std::printf(
        "32 guessers at one name for 10 s: %d guesses checked, %d turned away by the delay; the right "
        "password right after: HTTP %d\n",
        int(checked), int(delayed), rightStatus);
    // The guessing phase is only reported; the exit code rests on the refusals above having been
    // 401.
    return unexpected == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Arguments are positional: SLOW can be given only after IDLE, and a missing one takes the
    // default of its mode.
    auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
    try {
        if (mode == "memory") return memory(arg(2, 100));
        if (mode == "crowd") return crowd(arg(2, 1000), arg(3, 100), arg(4, 2000));
        if (mode == "login") return logins(arg(2, 20));
        if (mode == "stop") return stopping(arg(2, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // An unknown or absent mode exits with 2, apart from the 1 of a run that failed.
    std::fprintf(stderr, "usage: bench_net memory [N] | crowd [IDLE] [SLOW] [N] | login [N] | stop [ROUNDS]\n");
    return 2;
}
