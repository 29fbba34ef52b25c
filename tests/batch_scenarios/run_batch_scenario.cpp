// Runs one batch-window scenario against the embedded demo: a fresh SQLite copy of the demo
// database, the application server in this process on a free loopback port, the client logged
// in as demo/demo. Exit code as the scenario runner's.
//
// Lines of the scenario read here before it runs:
//   # import TABLE FILE   loads a fixture (path relative to the scenario) after the demo data
//   # release CO/BATCH    then posts a checked batch to the ledger and marks it released, as a
//                         release does but without its checks (a batch released before its
//                         company's period moved)
//
// For a second session, the scenario opens the screen OUTRASESSAO: a modal window with its own
// server connection, logged in as the user "outro" (created here), where typing a company in
// edtEmpresa and a batch in edtLote and pressing btnBloquear asks the server for that batch's
// lock as that user; lblResposta shows the answer; typing a status in edtStatus and pressing
// btnStatus writes it straight into that batch's header in the database, as another
// application server releasing the batch would; close ends the window.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <functional>
#include <iostream>
#include <thread>

#include "CTB12100/Pkg_Ctb12100.h"
#include "platform/Consiste.h"
#include "platform/Settings.h"
#include "platform/form/Application.h"
#include "platform/form/Controls.h"
#include "platform/headless/ScenarioRunner.h"
#include "platform/net/NetConnection.h"
#include "platform/query/DbConnection.h"
#include "server/AppServer.h"
#include "server/Database.h"
#include "server/Import.h"
#include "server/Release.h"
#include "server/Schema.h"
#include "server/Sessions.h"

namespace {

using namespace ctb;

class TfrmOutraSessao : public form::Form {
public:
    explicit TfrmOutraSessao(NetConnection& net)
        : form::Form(QStringLiteral("TfrmOutraSessao"), QStringLiteral("Outra sessão")), net_(net) {
        edtEmpresa = add<form::Edit>(this, QStringLiteral("edtEmpresa"));
        edtLote = add<form::Edit>(this, QStringLiteral("edtLote"));
        btnBloquear = add<form::Button>(this, QStringLiteral("btnBloquear"));
        lblResposta = add<form::Control>(this, form::Kind::Label, QStringLiteral("lblResposta"));
        btnBloquear->onClick = [this](form::Control&) {
            const ServerAnswer a =
                net_.call(QStringLiteral("Bloq_CapaLote"), {edtEmpresa->text(), edtLote->text(), true});
            const std::string text = CheckResultServ(a, true, 0);
            lblResposta->setCaption(QString::fromStdString(text));
        };
        edtStatus = add<form::Edit>(this, QStringLiteral("edtStatus"));
        btnStatus = add<form::Button>(this, QStringLiteral("btnStatus"));
        btnStatus->onClick = [this](form::Control&) {
            if (setStatus) setStatus(edtEmpresa->text(), edtLote->text(), edtStatus->text());
        };
        onClose = [](form::Form&, form::CloseAction& action) { action = form::CloseAction::Hide; };
    }
    std::function<void(const QString&, const QString&, const QString&)> setStatus;
    form::Edit* edtStatus;
    form::Button* btnStatus;
    ~TfrmOutraSessao() override { destroyControls(); }
    form::Edit *edtEmpresa, *edtLote;
    form::Button* btnBloquear;
    form::Control* lblResposta;

private:
    NetConnection& net_;
};

int fail(const QString& text) {
    std::cerr << "run_batch_scenario: " << text.toStdString() << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    if (argc != 2) return fail(QStringLiteral("usage: run_batch_scenario FILE.scn"));
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read ") + path);
    const QString text = QString::fromUtf8(file.readAll());

    QTemporaryDir dir;
    if (!dir.isValid()) return fail(QStringLiteral("no temporary folder"));
    const QString dbPath = dir.filePath(QStringLiteral("demo.sqlite"));
    const server::Dsn dsn = server::Dsn::parse(QStringLiteral("sqlite:") + dbPath);
    try {
        server::ConnectionFactory factory(dsn);
        auto c = factory.open();
        server::migrate(*c);
        server::loadDemo(*c, QStringLiteral(CTB_DEMO_DIR));
        server::users::add(*c, QStringLiteral("outro"), QStringLiteral("outro"));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QStringList w = line.simplified().split(QLatin1Char(' '));
            if (w.size() != 4 || w[0] != u"#" || w[1] != u"import") continue;
            QFile fixture(QFileInfo(path).dir().filePath(w[3]));
            if (!fixture.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read fixture ") + w[3]);
            server::importCsv(*c, w[2], fixture.readAll());
        }
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QStringList w = line.simplified().split(QLatin1Char(' '));
            if (w.size() != 3 || w[0] != u"#" || w[1] != u"release") continue;
            const QStringList key = w[2].split(QLatin1Char('/'));
            if (key.size() != 2) return fail(QStringLiteral("# release wants CO/BATCH: ") + w[2]);
            server::Transaction tx(*c);
            server::release::post(*c, key[0], key[1], QStringLiteral("demo"), server::nowSeconds());
            tx.commit();
        }
    } catch (const std::exception& e) {
        return fail(QStringLiteral("demo database: ") + QString::fromUtf8(e.what()));
    }

    server::ServeOptions so;
    so.port = 0;
    so.log = nullptr;
    server::AppServer appServer(dsn, so);
    if (!appServer.bind()) return fail(QStringLiteral("cannot listen on loopback"));
    std::thread serving([&] { appServer.run(); });

    Settings::instance().reset();
    Settings::instance().setWebUrl(QStringLiteral("127.0.0.1"));
    Settings::instance().setWebPort(appServer.port());
    Settings::instance().setOperador(QStringLiteral("demo"));

    int code = 2;
    {
        NetConnection other;
        other.setHost(QStringLiteral("127.0.0.1"));
        other.setPort(appServer.port());
        TfrmOutraSessao outra(other);
        outra.setStatus = [&dsn](const QString& company, const QString& batch, const QString& status) {
            server::ConnectionFactory f(dsn);
            auto c = f.open();
            QSqlQuery q(c->db());
            q.prepare(QStringLiteral("UPDATE CAPALOTE SET IDLOTE = :s WHERE CDEMPRESA = :e AND CDLOTE = :l"));
            q.bindValue(QStringLiteral(":s"), status);
            q.bindValue(QStringLiteral(":e"), company);
            q.bindValue(QStringLiteral(":l"), batch);
            c->exec(q);
        };
        try {
            setModuleEnvironment({DbConnection::open(QStringLiteral("sqlite:") + dbPath), [](NetConnection& n) {
                                      return n.login(QStringLiteral("demo"), QStringLiteral("demo"));
                                  }});
            registerModuleScreens();
            form::app().registerScreen(QStringLiteral("OUTRASESSAO"), [&] {
                if (!other.loggedIn()) {
                    if (ServerAnswer a = other.open(); !a.ok) throw Failure(a.error);
                    if (ServerAnswer a = other.login(QStringLiteral("outro"), QStringLiteral("outro")); !a.ok)
                        throw Failure(a.error);
                }
                outra.showModal();
            });
            headless::ScenarioRunner runner(std::cout);
            runner.setFolder(QFileInfo(path).absolutePath());
            code = runner.run(text);
        } catch (const std::exception& e) {
            std::cerr << "run_batch_scenario: " << e.what() << '\n';
        }
        releaseModule();
        setModuleEnvironment({});
    }
    appServer.stop();
    serving.join();
    return code;
}
