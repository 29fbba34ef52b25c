// The client connection against the real application server on loopback, over a SQLite file
// made with the server's own init, demo and user commands.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

#include "ChildProcess.h"

#include "platform/form/Application.h"
#include "platform/net/NetConnection.h"
#include "tests/server/RawClient.h"

using namespace ctb;
using ctb::test::ChildProcess;
using ctb::test::scaled;
using ctb::test::timeScale;
using namespace std::chrono_literals;

namespace {

const QString kServer = QStringLiteral(CTB_SERVER_EXE);

// ChildProcess takes standard strings, so the Qt arguments are turned into UTF-8 here, in their
// given order.
std::vector<std::string> arguments(const QStringList& args) {
    std::vector<std::string> v;
    for (const QString& a : args) v.push_back(a.toStdString());
    return v;
}

// A loopback port nobody listens on at the moment of the call.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel to pick a free port; getsockname below reads back the number it
    // chose.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(s);
    // The throw comes after the close, so the socket is given back on the failing path too.
    if (!bound) throw std::runtime_error("no free loopback port");
    return ntohs(a.sin_port);
}

// Runs one server subcommand to its end; the text is given on standard input. A failure ends
// the run: no case means anything without the server.
void runServerCommand(const QStringList& args, const QByteArray& input = {}) {
    ChildProcess p(kServer.toStdString(), arguments(args));
    // Input has to be written before closeInput(), which then gives the command its end of file. A
    // command without input gets an empty stream instead of waiting on the test's own.
    if (!input.isEmpty()) p.write(input.toStdString());
    p.closeInput();
    if (!p.waitForFinished(scaled(60s)) || p.exitCode() != 0)
        throw std::runtime_error(args.join(' ').toStdString() + ": " + p.errors());
}

// A database made by the server's commands and one serving process over it.
class Server {
public:
    // listen: the address to serve on, as --listen takes it, without the port.
    explicit Server(const QString& name, int port = 0, const QString& listen = "127.0.0.1")
        : port_(port ? port : freePort()), listen_(listen) {
        // The constructor runs in a fixed order: init makes the database file, demo and user fill
        // it, and only then does start() serve it. A throw in any of these steps leaves no Server
        // object, and so no destructor call.
        dsn_ = "sqlite:" + dir_.filePath(name + ".db");
        runServerCommand({"init", "--db", dsn_});
        runServerCommand({"demo", "--db", dsn_});
        // The password goes in as one line on standard input, so it does not show in the command's
        // arguments or in the error text that runServerCommand builds from them.
        runServerCommand({"user", "add", "--db", dsn_, "maria"}, "senha-da-maria\n");
        start();
    }
    ~Server() { stop(); }

    // Launches the process and returns once it accepts a connection, so a caller may log in
    // straight away. The same port and database are used however often it is called.
    void start() {
        // The server's messages go to the test's own error stream.
        proc_ = std::make_unique<ChildProcess>(
            kServer.toStdString(),
            arguments({"serve", "--db", dsn_, "--listen", QStringLiteral("%1:%2").arg(listen_).arg(port_)}),
            ChildProcess::Streams{true, false});
        NetConnection probe;
        probe.setHost(host());
        probe.setPort(port_);
        // The pauses alone add up to 400 times 25 ms, about 10 seconds before scaling by
        // timeScale(); the time spent in the open() attempts comes on top.
        for (int i = 0; i < 400 * timeScale(); ++i) {
            if (probe.open().ok) return;
            QThread::msleep(25);
        }
        throw std::runtime_error("the server does not answer");
    }
    // May be called more than once: with no running process it returns at once and leaves
    // exitCode_ alone. The destructor relies on this after a test or main() has already stopped
    // the server.
    void stop() {
        if (!proc_ || !proc_->running()) return;
        proc_->signal(SIGTERM);  // the server finishes its calls and exits
        // SIGKILL is the last resort for a server that ignores SIGTERM, so that a hung process
        // does not outlive the run and hold its port.
        if (!proc_->waitForFinished(scaled(10s))) {
            proc_->signal(SIGKILL);
            proc_->waitForFinished(5s);
        }
        exitCode_ = proc_->exitCode();
    }
    int port() const { return port_; }
    // An IPv6 address needs its brackets in --listen, where a port follows it, but NetConnection
    // takes it bare. For "[::1]", five characters long, mid(1, 3) gives "::1"; an IPv4 address
    // passes unchanged.
    QString host() const { return listen_.startsWith('[') ? listen_.mid(1, listen_.size() - 2) : listen_; }
    int exitCode() const { return exitCode_; }

private:
    // Declared ahead of proc_, so it is destroyed after it: the directory with the database file
    // is removed when the server no longer uses it.
    QTemporaryDir dir_;
    QString dsn_;
    int port_;
    QString listen_;
    std::unique_ptr<ChildProcess> proc_;
    // Stays -1 until stop() has ended a running process. A server that died on its own therefore
    // still reads as non-zero in main().
    int exitCode_ = -1;
};

// Set by main() before the tests run and pointing at its local Server. The Net tests share this
// one server and its database, so what one test stores is there for the next.
Server* demoServer = nullptr;

// Gives each test its own connection, not yet opened or logged in, to the shared server. What the
// connection reports through its reporter is collected in calls, in order.
class Net : public ::testing::Test {
protected:
    void SetUp() override {
        net.setPort(demoServer->port());
        net.setReporter([this](const form::ServerCall& c) { calls.push_back(c); });
    }
    void loginDemo() {
        ASSERT_TRUE(net.open().ok);
        const ServerAnswer a = net.login("demo", "demo");
        ASSERT_TRUE(a.ok) << a.error.toStdString();
    }
    NetConnection net;
    std::vector<form::ServerCall> calls;
};

TEST_F(Net, LoginKeepsTheTokenAndCallsWithIt) {
    ASSERT_TRUE(net.open().ok);
    const ServerAnswer a = net.login("demo", "demo");
    ASSERT_TRUE(a.ok) << a.error.toStdString();
    EXPECT_TRUE(net.loggedIn());
    EXPECT_EQ(net.user(), "demo");
    // The token stays inside the connection.
    EXPECT_EQ(a.result.find("token"), std::string::npos);

    // The caller passes no token: the connection adds the one it kept from login().
    const ServerAnswer d = net.call("GetDtIniFiltro", {"01"});
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_NE(d.result.find("\"DTINICCONT\""), std::string::npos);
    EXPECT_NE(d.result.find("\"2026-01-01\""), std::string::npos);
    // One entry, although open() and login() came first: the reporter hears of method calls, not
    // of session traffic.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "GetDtIniFiltro");
    EXPECT_EQ(calls[0].argsJson, "[\"01\"]");
    EXPECT_EQ(calls[0].answer, "1 rows");
    EXPECT_FALSE(calls[0].failed);

    ASSERT_TRUE(net.logout().ok);
    EXPECT_FALSE(net.loggedIn());
    const ServerAnswer after = net.call("GetDtIniFiltro", {"01"});
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.code, NetConnection::NoSession);
    // The count goes from 1 to 2 through the refused call alone, since logout() is not reported. A
    // call without a session still reaches the reporter, with the error text as its answer.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].failed);
    EXPECT_EQ(calls[1].answer, after.error);
}

TEST_F(Net, RefusedLoginLeavesNoSession) {
    // The three refusals differ: a wrong password, an unknown user, and a real user with somebody
    // else's password.
    for (auto [user, password] :
         {std::pair{"demo", "errada"}, std::pair{"ninguem", "demo"}, std::pair{"maria", "demo"}}) {
        const ServerAnswer a = net.login(user, password);
        EXPECT_FALSE(a.ok) << user;
        EXPECT_FALSE(a.error.isEmpty());
        EXPECT_FALSE(a.error.contains(password)) << a.error.toStdString();
        EXPECT_FALSE(net.loggedIn());
    }
    // The refusals must leave the connection usable: the same object logs in without being reset
    // or replaced.
    EXPECT_TRUE(net.login("maria", "senha-da-maria").ok);
    EXPECT_EQ(net.user(), "maria");
    EXPECT_TRUE(calls.empty());  // session calls carry secrets and are never reported
}

TEST_F(Net, AnswersInTheirShortForms) {
    loginDemo();
    // Two null dates and two zeros are among the arguments to pin how they travel: the check on
    // argsJson below expects null for the dates and a plain 0 for the numbers.
    const ServerAnswer headers = net.call("GetCapaLote", {"01", "", "", "", "T", QDate(), QDate(), 0, 0, "T", "", "T"});
    ASSERT_TRUE(headers.ok) << headers.error.toStdString();
    const ServerAnswer free = net.call("getVdLoteLiberado", {"01", "0001"});
    ASSERT_TRUE(free.ok) << free.error.toStdString();
    const ServerAnswer released = net.call("getVdLoteLiberado", {"01", "0006"});
    ASSERT_TRUE(released.ok) << released.error.toStdString();
    const ServerAnswer lock = net.call("Bloq_CapaLote", {"01", "0007", false});
    ASSERT_TRUE(lock.ok) << lock.error.toStdString();

    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].argsJson, R"(["01","","","","T",null,null,0,0,"T","","T"])");
    EXPECT_EQ(calls[0].answer, "8 rows");
    // The short form depends on the result: a data packet becomes its row count, false stays
    // "false", and a string keeps its JSON quotes, as the lock's "0007" shows.
    EXPECT_EQ(calls[1].answer, "ok");
    EXPECT_EQ(released.result, "false");
    EXPECT_EQ(calls[2].answer, "false");
    EXPECT_EQ(calls[3].argsJson, R"(["01","0007",false])");
    EXPECT_EQ(calls[3].answer, "\"0007\"");
}

TEST_F(Net, ServerRefusalsComeBackAsFailedAnswers) {
    loginDemo();
    struct Case {
        const char* method;
        RpcParams params;
    };
    // Each case has the server refuse for another reason: an unknown method, too few arguments, a
    // wrong type, a missing entry, and an update whose old values do not match the stored row.
    const std::vector<Case> cases = {
        {"NaoExiste", {"01"}},
        {"GetDtIniFiltro", {}},                    // missing argument
        {"GetDtIniFiltro", {1.5}},                 // wrong type
        {"SetDelLanc", {"01", "0001", "999999"}},  // no such entry
        {"SetCapaLote",
         {RpcParam::json(R"({"table":"CAPALOTE","changes":[{"op":"update",)"
                         R"("old":{"CDEMPRESA":"01","CDLOTE":"0001","DSOBSELOTE":"outra"},)"
                         R"("new":{"CDEMPRESA":"01","CDLOTE":"0001","DSOBSELOTE":"x"}}]})")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Emptied for each case, so that calls[0] below is the report of this very call.
        calls.clear();
        const ServerAnswer a = net.call(c.method, c.params);
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.code, 0);
        EXPECT_FALSE(a.error.isEmpty());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].failed);
        EXPECT_EQ(calls[0].answer, a.error);
    }
    EXPECT_TRUE(net.loggedIn());  // refusals are not session failures
}

TEST_F(Net, ManyCallsOverOneConnection) {
    loginDemo();
    for (int i = 0; i < 50; ++i) {
        // Odd rounds ask for "0001" and expect one row, even rounds for "9999" and expect none.
        // Because neighbouring answers differ, an answer that belonged to the previous call would
        // be noticed.
        const ServerAnswer a = net.call("GetPesqLote", {"01", i % 2 ? "0001" : "9999"});
        ASSERT_TRUE(a.ok) << i << ": " << a.error.toStdString();
        EXPECT_EQ(NetConnection::shortAnswer(a), i % 2 ? "1 rows" : "0 rows");
    }
}

TEST_F(Net, ChangePacketTravelsRaw) {
    loginDemo();
    ASSERT_EQ(net.call("Bloq_CapaLote", {"01", "0007", true}).result, "\"0007\"");
    // The new text holds escaped quotes on purpose. If the packet were parsed and written again,
    // or escaped as a string, the reported arguments would no longer be the same bytes inside one
    // pair of brackets.
    const std::string packet =
        R"({"table":"CAPALOTE","changes":[{"op":"update",)"
        R"("old":{"CDEMPRESA":"01","CDLOTE":"0007","IDLOTE":"D","QTERROLOTE":0,"DTINICLOTE":"2026-06-01",)"
        R"("DTFINALOTE":"2026-06-30","DSOBSELOTE":"Lançamentos diversos junho/2026","VRTOTCRDIGI":0,)"
        R"("VRTOTDBDIGI":0,"VRTOTAINFO":0,"IDTPMOVLOTE":"05"},)"
        R"("new":{"CDEMPRESA":"01","CDLOTE":"0007","DSOBSELOTE":"Diversos \"junho\""}}]})";
    const ServerAnswer a = net.call("SetCapaLote", {RpcParam::json(packet)});
    ASSERT_TRUE(a.ok) << a.error.toStdString();
    EXPECT_EQ(calls.back().argsJson, "[" + packet + "]");
    EXPECT_EQ(calls.back().answer, "1 rows") << "the header as stored";
    const ServerAnswer back = net.call("GetLote", {"01", "0007"});
    ASSERT_TRUE(back.ok);
    // The raw string keeps the backslashes: the stored quotes come back escaped, as JSON text must
    // have them.
    EXPECT_NE(back.result.find(R"(Diversos \"junho\")"), std::string::npos) << back.result;
}

TEST(NetFailures, NobodyListening) {
    const int port = freePort();
    NetConnection net;
    net.setPort(port);
    std::vector<form::ServerCall> calls;
    net.setReporter([&](const form::ServerCall& c) { calls.push_back(c); });
    const QString text = QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1.").arg(port);
    const ServerAnswer o = net.open();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, text);
    EXPECT_FALSE(net.isOpen());
    // login() after a failed open() tries to connect by itself, so it ends in the same message,
    // address and port included, rather than in one about a missing session.
    const ServerAnswer l = net.login("demo", "demo");
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.error, text);
}

TEST(NetFailures, SilentPeerTimesOut) {
    const ctb::server::test::SilentListener peer;
    ASSERT_NE(peer.port(), 0);

    NetConnection net;
    net.setPort(peer.port());
    // The limit is set before open(), which has to give up by itself against this peer. The 3
    // second bound is ten times the limit, leaving room for a slow machine.
    net.setTimeout(300ms);
    const auto started = std::chrono::steady_clock::now();
    const ServerAnswer o = net.open();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, NetConnection::NetworkFailure);
    EXPECT_LT(took, 3s);
}

TEST(NetFailures, SessionUnknownToARestartedServerIs401) {
    // Both servers must sit on the same port, so it is chosen here once and handed to each of
    // them.
    const int port = freePort();
    NetConnection net;
    net.setPort(port);
    std::vector<form::ServerCall> calls;
    net.setReporter([&](const form::ServerCall& c) { calls.push_back(c); });
    {
        // The braces end this server before the next one starts: its destructor stops the process
        // and so frees the port. The connection lives on outside them with its token.
        Server first("primeiro", port);
        ASSERT_TRUE(net.login("demo", "demo").ok);
        ASSERT_TRUE(net.call("GetPesqLote", {"01", "0001"}).ok);
    }
    // Another database behind the same address: the token means nothing there.
    Server second("segundo", port);
    // The connection still believes it is logged in and sends the old token. The 401 makes it drop
    // the session, and a new login on the same object then works.
    const ServerAnswer a = net.call("GetPesqLote", {"01", "0001"});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.code, NetConnection::Unauthorized);
    EXPECT_FALSE(a.error.isEmpty());
    EXPECT_FALSE(net.loggedIn());
    ASSERT_TRUE(net.login("demo", "demo").ok);
    EXPECT_TRUE(net.call("GetPesqLote", {"01", "0001"}).ok);
    // A server not there is named as the address is written.
    NetConnection nobody;
    // The host is given bare; the message is expected to add the brackets, so that the port stays
    // apart from the address.
    nobody.setHost("::1");
    nobody.setPort(freePort());
    EXPECT_TRUE(nobody.open().error.contains("[::1]:")) << nobody.open().error.toStdString();
}

// A client halfway through its body, one halfway through its head and one idling on its
// connection do not hold up the stop: the server ends within a few seconds of SIGTERM.
TEST(NetStop, HalfSentRequestsDoNotHoldUpTheStop) {
    // A server of its own, because the test stops it and the shared one is still needed by other
    // tests.
    Server s("parada");
    ctb::server::test::RawClient halfBody(s.port()), halfHead(s.port()), idle(s.port());
    // The head announces 1000 bytes of body but 16 are sent, so the server is left waiting for the
    // other 984.
    ASSERT_TRUE(
        halfBody.send("POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: 1000\r\n\r\n{\"jsonrpc\":\"2.0\""));
    // The blank line that would end the head is left out, so this request stays unfinished as
    // well.
    ASSERT_TRUE(halfHead.send("POST /rpc/session HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // Gives the server time to take up the connections; without the pause SIGTERM could arrive
    // before it had begun to read them.
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    s.stop();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 5s) << "the stop took " << std::chrono::duration<double>(took).count() << " s";
    // Together with the 5 second bound, zero shows that the server ended by itself: stop() turns
    // to SIGKILL only after its longer wait for SIGTERM to work.
    EXPECT_EQ(s.exitCode(), 0);
    EXPECT_TRUE(halfBody.closedWithin(1s));
}

// A database the server creates holds the password hashes and the ledger: it is its owner's
// alone, whatever the umask would give.
TEST(NetServerFiles, ANewDatabaseIsTheOwnersAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("novo.db");
    // With 022 a file created with the usual 0666 would end up as 0644, so 0600 can come only from
    // the server itself. The child inherits the umask, hence it is set before the command runs and
    // put back after it.
    const mode_t old = umask(022);
    runServerCommand({"init", "--db", "sqlite:" + path});
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
}

// What serve says on standard error until it listens (then it is stopped) or gives up.
QString serveMessages(const QString& listen) {
    QTemporaryDir dir;
    const QString dsn = "sqlite:" + dir.filePath("escuta.db");
    runServerCommand({"init", "--db", dsn});
    ChildProcess p(kServer.toStdString(), arguments({"serve", "--db", dsn, "--listen", listen}));
    // Waits for either outcome: a listening server is stopped below, while one that refused its
    // address has ended by itself and the block is skipped. Its messages are read after that.
    p.waitForErrors([](const std::string& err) { return err.find("listening on") != std::string::npos; }, scaled(10s));
    if (p.running()) {
        p.signal(SIGTERM);
        p.waitForFinished(scaled(10s));
    }
    return QString::fromStdString(p.errors());
}

// The IPv6 loopback can be listened on and called; an address beyond loopback is refused in
// the clear, since the calls, passwords and tokens would travel in clear text.
TEST(NetListen, IPv6LoopbackServesAndOtherAddressesAreRefusedInTheClear) {
    // Port 0 has the Server pick a free port; the brackets are needed because the port is appended
    // to the address.
    Server v6("ipv6", 0, "[::1]");
    NetConnection net;
    net.setHost("::1");
    net.setPort(v6.port());
    ASSERT_TRUE(net.login("demo", "demo").ok);
    EXPECT_TRUE(net.call("GetPesqLote", {"01", "0001"}).ok);

    // Loopback addresses must start without the clear text warning, in both address families.
    EXPECT_FALSE(serveMessages(QStringLiteral("127.0.0.1:%1").arg(freePort())).contains("clear text"));
    EXPECT_FALSE(serveMessages(QStringLiteral("[::1]:%1").arg(freePort())).contains("clear text"));
    // An address of the documentation range, which no machine has: refused before binding.
    const QString beyond = serveMessages("192.0.2.1:8612");
    EXPECT_TRUE(beyond.contains("refusing to listen on 192.0.2.1:8612 without TLS")) << beyond.toStdString();
}

// A peer that answers every call with the parts of one scripted body, whole (with its
// length) or chunked; a chunked one may stop before its end, as a server failing midway.
class ScriptedPeer {
public:
    struct Script {
        std::vector<std::string> parts;
        bool chunked = false;
        bool failsAfterParts = false;        // the connection ends without the closing chunk
        std::chrono::milliseconds delay{0};  // before the answer starts
    };
    ScriptedPeer() {
        http_.Post("/rpc/session", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"jsonrpc":"2.0","id":1,"result":{"token":"t","user":"u"}})", "application/json");
        });
        // Registered after the session route, which httplib therefore tries first. Login gets its
        // fixed token whatever the script says, and the other calls fall through to this pattern.
        http_.Post(R"(/rpc/.*)", [this](const httplib::Request&, httplib::Response& res) {
            // A copy taken under the lock, so neither the delay nor the sending holds up
            // setScript(), and a later script does not change an answer under way.
            const Script s = script();
            std::this_thread::sleep_for(s.delay);
            if (!s.chunked) {
                std::string body;
                for (const auto& p : s.parts) body += p;
                res.set_content(body, "application/json");
                return;
            }
            // httplib calls the provider again and again, so the position has to outlive one call.
            // The shared counter keeps it, and each call sends one part as a chunk of its own.
            auto next = std::make_shared<size_t>(0);
            res.set_chunked_content_provider("application/json", [s, next](size_t, httplib::DataSink& sink) {
                if (*next == s.parts.size()) {
                    // Returning false breaks the connection off without the closing chunk; done()
                    // in the other branch sends that chunk and completes the body.
                    if (s.failsAfterParts) return false;
                    sink.done();
                    return true;
                }
                const std::string& p = s.parts[(*next)++];
                return sink.write(p.data(), p.size());
            });
        });
        // Bound here rather than in the thread, so that port() is right as soon as the constructor
        // returns.
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
    }
    ~ScriptedPeer() {
        // stop() makes listen_after_bind() return; without it the join would wait forever, and
        // without the join the destruction of a running thread would end the program.
        http_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    // The server's threads read the script while the test sets the next one.
    void setScript(Script s) {
        std::lock_guard lock(mutex_);
        script_ = std::move(s);
    }
    Script script() const {
        std::lock_guard lock(mutex_);
        return script_;
    }

private:
    mutable std::mutex mutex_;
    Script script_;
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
};

TEST(NetAnswers, EnvelopesWholeChunkedAndCutShort) {
    ScriptedPeer peer;
    NetConnection net;
    net.setPort(peer.port());
    net.setReporter([](const form::ServerCall&) {});
    ASSERT_TRUE(net.login("u", "p").ok);
    // Builds a JSON array with a single string of 3 MiB, brackets and quotes included.
    const std::string big = "[" + std::string(3u << 20, 'x').insert(0, 1, '"') + "\"]";  // past the checked size
    std::string escaped = "[\"";  // quotes and backslashes all through, past the checked size too
    // Each round adds six characters, an escaped quote and an escaped backslash among them, for
    // 1,200,000 in all.
    for (int i = 0; i < 200000; ++i) escaped += R"(x\"y\\)";
    // The second string is a lone bracket inside quotes: taking it for the end of the array would
    // cut the result short.
    escaped += "\",\"]\"]";
    struct Case {
        const char* what;
        ScriptedPeer::Script script;
        bool ok;
        std::string result;  // or the failure's code, as text
    };
    const std::string head = R"({"jsonrpc":"2.0","id":1,"result":)";
    // The parts show where an answer may be split, for instance right after a backslash, so escape
    // state must carry over. A complete but malformed envelope gives -3 and a broken-off transfer
    // -1, even when its text looks whole; the server's own code, here -32601, passes through.
    const std::vector<Case> cases = {
        {"object", {{head, R"({"a":[1,"x}\"]"],"b":{}})", "}"}}, true, R"({"a":[1,"x}\"]"],"b":{}})"},
        {"chunked in pieces", {{head, R"(["a",)", R"("b"])", "}"}, true}, true, R"(["a","b"])"},
        {"scalar, blanks", {{R"({ "id" : 1 , "result" :  12 })"}}, true, "12"},
        {"result before id", {{R"({"result":[1,2],"id":1})"}, true}, true, "[1,2]"},
        {"string", {{head, R"("a\"]}")", "}"}, true}, true, R"("a\"]}")"},
        {"big, chunked", {{head, big.substr(0, 1000), big.substr(1000), "}"}, true}, true, big},
        {"escapes split across parts",
         {{head, R"(["a\)", R"("b\)", R"(\","}\\)", R"("]})"}, true},
         true,
         R"(["a\"b\\","}\\"])"},
        {"big with escapes, chunked",
         {{head, escaped.substr(0, 1001), escaped.substr(1001, 7), escaped.substr(1008), "}"}, true},
         true,
         escaped},
        {"error", {{R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Nada"}})"}}, false, "-32601"},
        {"no closing brace", {{head, "[1,2]"}}, false, "-3"},
        {"no closing brace, chunked", {{head, "[1,2]"}, true}, false, "-3"},
        {"malformed result", {{head, "[1 2]}"}}, false, "-3"},
        {"unclosed result", {{head, "[[1,2]}"}, true}, false, "-3"},
        {"junk after", {{head, "1}x"}}, false, "-3"},
        {"cut short after whole-looking text", {{head, "[1,2]", "}"}, true, true}, false, "-1"},
        {"big, cut short", {{head, big}, true, true}, false, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.setScript(c.script);
        const ServerAnswer a = net.call("Qualquer");
        ASSERT_EQ(a.ok, c.ok) << a.error.toStdString();
        if (c.ok) {
            // Compared with == because EXPECT_EQ would print both texts in full on a failure,
            // megabytes of them; the message shows the first 200 characters.
            EXPECT_TRUE(a.result == c.result) << a.result.substr(0, 200);
        } else {
            EXPECT_EQ(std::to_string(a.code), c.result) << a.error.toStdString();
        }
        // A failed case may leave the connection closed. Only the connection is opened again:
        // there is no new login, so the cases that follow rely on the session having been kept.
        if (!net.isOpen()) {
            ASSERT_TRUE(net.open().ok);
        }
    }
}

// A call its caller names as going through a whole batch may take the server minutes before it
// answers: its wait is the long one, while any other call gives up at the ordinary limit.
TEST(NetAnswers, WholeBatchCallsWaitLonger) {
    ScriptedPeer peer;
    NetConnection net;
    net.setPort(peer.port());
    net.setReporter([](const form::ServerCall&) {});
    // The delay of 1200 ms below lies between the two limits: past the ordinary 300 ms, well
    // within the long 5 s. Login is unaffected, as its route has no delay.
    net.setTimeout(300ms);
    net.setLongTimeout(5s);
    net.setLongMethods({"Liberar", "ReverteLote", "GetConfRatcCus", "GetLancLoteVisual"});
    ASSERT_TRUE(net.login("u", "p").ok);
    ScriptedPeer::Script slow{{R"({"jsonrpc":"2.0","id":1,"result":"Lote liberado."})"}};
    slow.delay = 1200ms;
    peer.setScript(slow);
    const ServerAnswer quick = net.call("GetCapaLote");
    EXPECT_FALSE(quick.ok);
    EXPECT_EQ(quick.code, NetConnection::NetworkFailure);
    // The same connection goes on after the timed-out call, with neither open() nor login() in
    // between, so a timeout must cost neither the session nor the next call.
    for (const char* method : {"Liberar", "ReverteLote", "GetConfRatcCus", "GetLancLoteVisual"}) {
        SCOPED_TRACE(method);
        const ServerAnswer a = net.call(QString::fromLatin1(method));
        ASSERT_TRUE(a.ok) << a.error.toStdString();
        EXPECT_EQ(a.result, R"("Lote liberado.")");
    }
}

TEST(NetShape, ParamsAsSent) {
    const std::string packet = R"({"table":"RATECCUS","changes":[]})";
    // An empty string stays "", while a null date and an empty Value both become null. The packet
    // is spliced in as it stands, without quotes around it.
    EXPECT_EQ(NetConnection::paramsJson({"01", "", "ação \"x\"", 150.25, 0, -0.5, true, false, QDate(2026, 12, 1),
                                         QDate(), Value(), RpcParam::json(packet)}),
              R"(["01","","ação \"x\"",150.25,0,-0.5,true,false,"2026-12-01",null,null,)" + packet + "]");
    EXPECT_EQ(NetConnection::paramsJson({}), "[]");
}

TEST(NetShape, ShortAnswers) {
    auto ok = [](std::string r) {
        ServerAnswer a;
        a.ok = true;
        a.result = std::move(r);
        return a;
    };
    EXPECT_EQ(NetConnection::shortAnswer(ok("null")), "ok");
    EXPECT_EQ(NetConnection::shortAnswer(ok("true")), "ok");
    EXPECT_EQ(NetConnection::shortAnswer(ok("false")), "false");
    EXPECT_EQ(NetConnection::shortAnswer(ok("\"Capa_Bloq\"")), "\"Capa_Bloq\"");
    EXPECT_EQ(NetConnection::shortAnswer(ok("\"000007\"")), "\"000007\"");
    // It takes both "fields" and "rows" to count as a data packet; the three inner arrays give "3
    // rows".
    EXPECT_EQ(NetConnection::shortAnswer(ok(R"({"fields":[{"name":"CDLOTE","type":"text","size":20}],)"
                                            R"("rows":[["0001"],["0002"],["0003"]]})")),
              "3 rows");
    EXPECT_EQ(NetConnection::shortAnswer(ok(R"({"fields":[],"rows":[]})")), "0 rows");
    // An object that is not a data packet is shown as it stands.
    EXPECT_EQ(NetConnection::shortAnswer(ok(R"({"rows":[1]})")), R"({"rows":[1]})");
    // Left with ok unset, so the short form is the error text and not the empty result.
    ServerAnswer failed;
    failed.error = "Registro alterado por outro usuário.";
    EXPECT_EQ(NetConnection::shortAnswer(failed), failed.error);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 1;
    try {
        // Built inside the try block because its constructor throws when a command fails or the
        // server does not answer; that is reported below and ends the run with 1.
        Server demo("demo");
        demoServer = &demo;
        rc = RUN_ALL_TESTS();
        // Stopped by hand, as the exit code is known only after stop(). A server that ends badly
        // fails the run even when every test passed.
        demo.stop();
        if (demo.exitCode() != 0) {
            fprintf(stderr, "server exited with %d after SIGTERM\n", demo.exitCode());
            rc = 1;
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "server fixture: %s\n", e.what());
        return 1;
    }
    return rc;
}
