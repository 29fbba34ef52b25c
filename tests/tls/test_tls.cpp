// HTTPS between the real server and the real client connection, over certificates the openssl
// command makes for the run: a test authority, a server certificate for 127.0.0.1 and
// localhost, an expired one, one for another name, a key under a passphrase.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <httplib.h>
#include <memory>
#include <optional>
#include <thread>

#include "ChildProcess.h"

#include "platform/net/NetConnection.h"
#include "server/AppServer.h"
#include "tests/server/RawClient.h"
#include "tests/server/ServerProcess.h"

using namespace ctb;
using ctb::server::test::RawClient;
using ctb::server::test::ServerProcess;
using ctb::server::test::SilentListener;
using ctb::test::ChildProcess;
using ctb::test::scaled;
using namespace std::chrono_literals;

namespace {

const std::string kServer = CTB_SERVER_EXE;

// Runs a program to its end; a failure ends the run, since no case means anything without it.
void run(const std::string& program, const std::vector<std::string>& args, const std::string& input = {}) {
    ChildProcess p(program, args);
    if (!input.empty()) p.write(input);
    p.closeInput();
    if (!p.waitForFinished(scaled(60s)) || p.exitCode() != 0)
        throw std::runtime_error(program + " " + (args.empty() ? "" : args[0]) + ": " + p.errors());
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A test authority and what it signs, in a folder of the run.
class Pki {
public:
    Pki() {
        writeFile(at("req.cnf"),
                  "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = x\n"
                  "[authority]\nbasicConstraints = critical,CA:TRUE\n"
                  "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n");
        authority("ca", "CTB Teste CA");
        authority("outra-ca", "Outra CA");
        // openssl ca, unlike openssl x509, takes dates in the past: for the expired certificate.
        writeFile(at("ca.cnf"), ("[ca]\ndefault_ca = test\n[test]\ndir = " + dir_.path() +
                                 "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir\ncertificate = $dir/ca.pem\n"
                                 "private_key = $dir/ca.key\nserial = $dir/serial\ndefault_md = sha256\n"
                                 "policy = any\nunique_subject = no\n[any]\ncommonName = supplied\n"
                                 "[loopback]\nsubjectAltName = IP:127.0.0.1,DNS:localhost\nbasicConstraints = "
                                 "CA:FALSE\nextendedKeyUsage = serverAuth\n"
                                 "[elsewhere]\nsubjectAltName = DNS:outro.exemplo\nbasicConstraints = CA:FALSE\n"
                                 "extendedKeyUsage = serverAuth\n")
                                    .toUtf8());
        writeFile(at("index.txt"), "");
        writeFile(at("serial"), "01\n");
        leaf("servidor", "localhost", "loopback", {"-days", "60"});
        leaf("vencido", "localhost", "loopback", {"-startdate", "20250101000000Z", "-enddate", "20250201000000Z"});
        leaf("outro-nome", "outro.exemplo", "elsewhere", {"-days", "2"});
        run("openssl",
            {"pkey", "-in", path("servidor.key"), "-aes256", "-passout", "pass:segredo", "-out", path("trancada.key")});
        writeFile(at("lixo.pem"), "isto não é PEM\n");
    }
    std::string path(const char* name) const { return at(name).toStdString(); }

private:
    QString at(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    static std::vector<std::string> newKey(const std::string& key) {
        return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key};
    }
    void authority(const std::string& name, const std::string& cn) {
        std::vector<std::string> args{"req",         "-x509",     "-config", path("req.cnf"),
                                      "-extensions", "authority", "-subj",   "/CN=" + cn,
                                      "-days",       "2",         "-out",    path((name + ".pem").c_str())};
        for (auto& a : newKey(path((name + ".key").c_str()))) args.push_back(a);
        run("openssl", args);
    }
    void leaf(const std::string& name, const std::string& cn, const std::string& extensions,
              const std::vector<std::string>& validity) {
        const std::string csr = path((name + ".csr").c_str());
        std::vector<std::string> req{"req", "-new", "-config", path("req.cnf"), "-subj", "/CN=" + cn, "-out", csr};
        for (auto& a : newKey(path((name + ".key").c_str()))) req.push_back(a);
        run("openssl", req);
        std::vector<std::string> sign{"ca",
                                      "-batch",
                                      "-config",
                                      path("ca.cnf"),
                                      "-extensions",
                                      extensions,
                                      "-notext",
                                      "-in",
                                      csr,
                                      "-out",
                                      path((name + ".pem").c_str())};
        for (auto& a : validity) sign.push_back(a);
        run("openssl", sign);
    }
    QTemporaryDir dir_;
};

// The demo database with a batch large enough that its overview is streamed in many parts.
class Database {
public:
    Database() {
        dsn_ = "sqlite:" + dir_.filePath("tls.db").toStdString();
        run(kServer, {"init", "--db", dsn_});
        run(kServer, {"demo", "--db", dsn_});
        QByteArray csv = "Documento;Data do Lançamento;Conta Contábil;Hist.;Nome do Histórico;Valor\n";
        for (int i = 1; i <= 20000; ++i)
            csv += QStringLiteral(
                       "D%1;05/06/2026;1.1.01.003.0002;0001;Lançamento %1;%1,00\n"
                       "D%1;05/06/2026;1.1.01.001.0001;0001;Lançamento %1;-%1,00\n")
                       .arg(i)
                       .toUtf8();
        const QString file = dir_.filePath("grande.csv");
        writeFile(file, csv);
        run(kServer, {"import-batch", "--db", dsn_, "--company", "01", "--batch", "0007", file.toStdString()});
    }
    const std::string& dsn() const { return dsn_; }

private:
    QTemporaryDir dir_;
    std::string dsn_;
};

// Logins the server logged so far, whatever their outcome.
int logins(ServerProcess& server) {
    const std::string log = server.errors();
    int n = 0;
    for (size_t at = log.find("method=Login"); at != std::string::npos; at = log.find("method=Login", at + 1)) ++n;
    return n;
}

struct World {
    Pki pki;
    Database db;
    ServerProcess https{db.dsn(), {"--tls-cert", pki.path("servidor.pem"), "--tls-key", pki.path("servidor.key")}};
    ServerProcess expired{db.dsn(), {"--tls-cert", pki.path("vencido.pem"), "--tls-key", pki.path("vencido.key")}};
    ServerProcess otherName{db.dsn(),
                            {"--tls-cert", pki.path("outro-nome.pem"), "--tls-key", pki.path("outro-nome.key")}};
    ServerProcess plain{db.dsn()};
};
World* world = nullptr;

// CTB_CA_FILE for one case; the connection reads it when it first connects.
class CaFile {
public:
    explicit CaFile(const std::optional<std::string>& path) {
        if (path) setenv("CTB_CA_FILE", path->c_str(), 1);
        else unsetenv("CTB_CA_FILE");
    }
    ~CaFile() { unsetenv("CTB_CA_FILE"); }
};

std::unique_ptr<NetConnection> connection(const QString& host, int port) {
    auto net = std::make_unique<NetConnection>();
    net->setHost(host);
    net->setPort(port);
    net->setReporter([](const form::ServerCall&) {});
    return net;
}

// GetLancLoteVisual's arguments for the whole of batch 01/0007, every criterion off.
RpcParams wholeBatch() {
    return {"01", "0007", "",  "",  "T", QDate(), QDate(), "T", "T", "T",   0, 0,
            "T",  "T",    "T", "T", "T", "T",     "T",     "",  "T", false, ""};
}

TEST(Https, LoginCallsAndAStreamedAnswerGoThroughUnderTheTestAuthority) {
    CaFile ca(world->pki.path("ca.pem"));
    auto plain = connection("127.0.0.1", world->plain.port());
    ASSERT_TRUE(plain->login("demo", "demo").ok);
    const ServerAnswer inClear = plain->call("GetLancLoteVisual", wholeBatch());
    ASSERT_TRUE(inClear.ok) << inClear.error.toStdString();
    ASSERT_GT(inClear.result.size(), size_t(4) << 20) << "too small to be streamed in many parts";

    // The address in both forms the certificate names: its IP address and its DNS name.
    for (const QString& host : {QStringLiteral("https://127.0.0.1"), QStringLiteral("https://localhost")}) {
        SCOPED_TRACE(host.toStdString());
        auto net = connection(host, world->https.port());
        ASSERT_TRUE(net->open().ok);
        const ServerAnswer login = net->login("demo", "demo");
        ASSERT_TRUE(login.ok) << login.error.toStdString();
        const ServerAnswer d = net->call("GetDtIniFiltro", {"01"});
        ASSERT_TRUE(d.ok) << d.error.toStdString();
        EXPECT_NE(d.result.find("\"2026-01-01\""), std::string::npos) << d.result;
        const ServerAnswer big = net->call("GetLancLoteVisual", wholeBatch());
        ASSERT_TRUE(big.ok) << big.error.toStdString();
        EXPECT_TRUE(big.result == inClear.result) << "the streamed answer differs from the one in clear";
        EXPECT_TRUE(net->logout().ok);
    }
}

// Every refusal is told apart, the session is never opened and nothing reaches a server: the
// connection checks the certificate before it sends anything, and never falls back to http.
TEST(Https, CertificatesThatCannotBeTrustedAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        ServerProcess& server;
        QString host;
        std::optional<std::string> caFile;
        const char* message;
    };
    const std::string ours = world->pki.path("ca.pem");
    const std::vector<Case> cases = {
        {"unknown authority", world->https, "https://127.0.0.1", world->pki.path("outra-ca.pem"),
         "não foi emitido por uma autoridade certificadora confiável"},
        {"the system's authorities", world->https, "https://127.0.0.1", std::nullopt,
         "não foi emitido por uma autoridade certificadora confiável"},
        {"another name", world->otherName, "https://127.0.0.1", ours,
         "foi emitido para outro nome, não para 127.0.0.1"},
        {"expired", world->expired, "https://localhost", ours, "está vencido"},
        {"authorities unreadable", world->https, "https://127.0.0.1", "/nao/existe/ca.pem",
         "Não foi possível ler as autoridades certificadoras de CTB_CA_FILE (/nao/existe/ca.pem)"},
        {"server in clear", world->plain, "https://127.0.0.1", ours, "A conexão segura (TLS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaFile ca(c.caFile);
        const int before = logins(c.server);
        auto net = connection(c.host, c.server.port());
        const ServerAnswer o = net->open();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.code, NetConnection::NetworkFailure);
        EXPECT_TRUE(o.error.contains(QString::fromUtf8(c.message))) << o.error.toStdString();
        const ServerAnswer l = net->login("demo", "demo");
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error.toStdString(), o.error.toStdString());
        EXPECT_FALSE(net->loggedIn());
        std::this_thread::sleep_for(100ms);  // a login that got through would be in the log by now
        EXPECT_EQ(logins(c.server), before);
    }
}

// A client that speaks plain HTTP to the HTTPS port is told to use HTTPS, and its call is not run.
TEST(Https, PlainHttpToTheTlsPortIsNotServed) {
    const int before = logins(world->https);
    RawClient raw(world->https.port());
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send(
        RawClient::post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["demo","demo"]})")));
    const std::string answer = raw.answer(scaled(5s));
    EXPECT_EQ(RawClient::statusOf(answer), 400) << answer;
    EXPECT_NE(answer.find("HTTPS"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("token"), std::string::npos) << answer;
    EXPECT_TRUE(raw.closedWithin(scaled(5s)));

    // The client, given the address without https://, shows the server's reason.
    auto net = connection("127.0.0.1", world->https.port());
    const ServerAnswer l = net->login("demo", "demo");
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.error.contains("HTTPS")) << l.error.toStdString();
    EXPECT_FALSE(net->loggedIn());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(logins(world->https), before);
}

// A peer that takes the connection and never answers the handshake: the wait is the
// connection's own time-out, as in the clear.
TEST(Https, SilentPeerTimesOut) {
    const SilentListener peer;
    ASSERT_NE(peer.port(), 0);
    CaFile ca(world->pki.path("ca.pem"));
    auto net = connection("https://127.0.0.1", peer.port());
    net->setTimeout(300ms);
    const auto started = std::chrono::steady_clock::now();
    const ServerAnswer o = net->open();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, NetConnection::NetworkFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// What serve says and how it ends when it is given these options.
struct Start {
    int exitCode;
    std::string errors;
};
Start serve(const std::vector<std::string>& options) {
    std::vector<std::string> args{"serve", "--db", world->db.dsn()};
    args.insert(args.end(), options.begin(), options.end());
    ChildProcess p(kServer, args);
    p.closeInput();  // a server that asked for a passphrase would get none
    if (!p.waitForFinished(scaled(20s))) {
        p.signal(SIGKILL);
        p.waitForFinished(5s);
        return {-1, p.errors()};
    }
    return {p.exitCode(), p.errors()};
}

// A pair that cannot serve stops the start with its reason; beyond loopback the server speaks
// TLS, or in the clear only when told so. 192.0.2.1 is of the documentation range, which no
// machine has: a start that gets past the checks fails at listening.
TEST(HttpsStart, RefusalsSayWhy) {
    const Pki& k = world->pki;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int exitCode;
        const char* message;
        const char* absent = "listening on 127";
    };
    const std::string loopback = "127.0.0.1:0", beyond = "192.0.2.1:8612";
    const std::vector<Case> cases = {
        {"no certificate file",
         {"--listen", loopback, "--tls-cert", "/nao/existe.pem", "--tls-key", k.path("servidor.key")},
         1,
         "cannot read the TLS certificate /nao/existe.pem: No such file or directory"},
        {"no key file",
         {"--listen", loopback, "--tls-cert", k.path("servidor.pem"), "--tls-key", "/nao/existe.key"},
         1,
         "cannot read the TLS key /nao/existe.key"},
        {"certificate not PEM",
         {"--listen", loopback, "--tls-cert", k.path("lixo.pem"), "--tls-key", k.path("servidor.key")},
         1,
         "holds no PEM certificate"},
        {"key not PEM",
         {"--listen", loopback, "--tls-cert", k.path("servidor.pem"), "--tls-key", k.path("servidor.pem")},
         1,
         "holds no PEM private key"},
        {"key under a passphrase",
         {"--listen", loopback, "--tls-cert", k.path("servidor.pem"), "--tls-key", k.path("trancada.key")},
         1,
         "is protected by a passphrase"},
        {"key of another certificate",
         {"--listen", loopback, "--tls-cert", k.path("servidor.pem"), "--tls-key", k.path("outro-nome.key")},
         1,
         "is not the key of the certificate"},
        {"certificate without its key", {"--listen", loopback, "--tls-cert", k.path("servidor.pem")}, 2, "go together"},
        {"beyond loopback in the clear", {"--listen", beyond}, 2, "refusing to listen on 192.0.2.1:8612 without TLS"},
        {"beyond loopback, clear text allowed",
         {"--listen", beyond, "--allow-plain-http"},
         1,
         "warning: listening on 192.0.2.1:8612, which is not a loopback address"},
        {"beyond loopback over TLS",
         {"--listen", beyond, "--tls-cert", k.path("servidor.pem"), "--tls-key", k.path("servidor.key")},
         1,
         "cannot listen on 192.0.2.1:8612",
         "clear text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Start s = serve(c.options);
        EXPECT_EQ(s.exitCode, c.exitCode) << s.errors;
        EXPECT_NE(s.errors.find(c.message), std::string::npos) << s.errors;
        EXPECT_EQ(s.errors.find(c.absent), std::string::npos) << s.errors;
    }
}

// The operator hears of a certificate that clients refuse, or soon will, as the server starts.
TEST(HttpsStart, CertificateDatesAreWarnedAbout) {
    struct Case {
        const char* what;
        ServerProcess& server;
        const char* warning;  // nullptr: none
    };
    for (const Case& c : {Case{"valid for 60 days", world->https, nullptr},
                          Case{"expired", world->expired, "vencido.pem expired on 2025-02-01: clients refuse it"},
                          Case{"valid for 2 days", world->otherName, "outro-nome.pem expires on "}}) {
        SCOPED_TRACE(c.what);
        const std::string err = c.server.errors();
        const std::string start = err.substr(0, err.find("listening on"));
        if (c.warning) {
            EXPECT_NE(start.find("warning: the TLS certificate /"), std::string::npos) << start;
            EXPECT_NE(start.find(c.warning), std::string::npos) << start;
        } else {
            EXPECT_EQ(start.find("warning"), std::string::npos) << start;
        }
    }
}

// The transport's protections hold under TLS: a handshake that never ends is cut at the head's
// deadline, a newcomer past the connection limit is answered over TLS, and half-made
// connections do not hold up the stop.
TEST(HttpsTransport, HandshakesAreBoundedAndTheLimitHolds) {
    server::ServeOptions o;
    o.port = 0;
    o.log = nullptr;
    o.threads = 2;
    o.maxConnections = 2;
    o.headerDeadline = 500ms;
    o.tlsCert = world->pki.path("servidor.pem");
    o.tlsKey = world->pki.path("servidor.key");
    server::AppServer server(server::Dsn::parse(QString::fromStdString(world->db.dsn())), o);
    ASSERT_TRUE(server.bind());
    std::thread loop([&] { server.run(); });

    {
        // Silent from the start, and a hello's first bytes without the rest.
        RawClient silent(server.port()), halfHello(server.port());
        ASSERT_TRUE(halfHello.send(std::string("\x16\x03\x01\x00\xc8\x01", 6)));
        EXPECT_FALSE(halfHello.closedWithin(200ms)) << "closed before the deadline";
        EXPECT_TRUE(silent.closedWithin(scaled(3s)));
        EXPECT_TRUE(halfHello.closedWithin(scaled(3s)));
    }

    // Both places held by handshakes that stall: the newcomer hears why, over TLS.
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(stalled.back()->send(std::string("\x16\x03\x01", 3)));
    }
    std::this_thread::sleep_for(100ms);
    httplib::SSLClient newcomer("127.0.0.1", server.port());
    newcomer.enable_server_certificate_verification(true);
    newcomer.set_ca_cert_path(world->pki.path("ca.pem"));
    auto r = newcomer.Post("/rpc/session", R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["demo","demo"]})",
                           "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(r->body.find("Servidor ocupado"), std::string::npos) << r->body;

    const auto started = std::chrono::steady_clock::now();
    server.stop();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(3s));
    for (auto& s : stalled) EXPECT_TRUE(s->closedWithin(1s));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    try {
        World w;
        world = &w;
        const int rc = RUN_ALL_TESTS();
        for (ServerProcess* s : {&w.https, &w.expired, &w.otherName, &w.plain})
            if (s->stop() != 0) {
                std::fprintf(stderr, "a server did not end cleanly after SIGTERM\n");
                return 1;
            }
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fixture: %s\n", e.what());
        return 1;
    }
}
