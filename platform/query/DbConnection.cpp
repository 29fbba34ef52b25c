#include "DbConnection.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace ctb {

namespace {

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("ctb-lookup-%1").arg(++counter);
}

QString connectFailure(const QString& what, const QSqlError& e) {
    QString text = QStringLiteral("Não foi possível conectar ao banco de dados %1.").arg(what);
    const QString detail = e.text().trimmed();
    if (!detail.isEmpty()) text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

}  // namespace

std::shared_ptr<DbConnection> DbConnection::open(const QString& dsn) {
    std::shared_ptr<DbConnection> c(new DbConnection);
    c->name_ = nextConnectionName();

    if (dsn.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        const QString path = dsn.mid(7);
        c->engine_ = Engine::SQLite;
        c->display_ = path;
        if (path.isEmpty()) throw QueryError(QStringLiteral("Banco de dados não informado."));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->name_);
        db.setDatabaseName(path);
        // Read-only also means a missing file is an error instead of a new empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            const QSqlError e = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(c->name_);
            c->name_.clear();
            throw QueryError(connectFailure(path, e));
        }
        return c;
    }

    const QUrl url(dsn, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        throw QueryError(QStringLiteral("Endereço de banco de dados inválido: %1.")
                             .arg(url.isValid() ? url.toString(QUrl::RemovePassword) : QStringLiteral("?")));

    c->engine_ = Engine::PostgreSQL;
    c->display_ = url.toString(QUrl::RemovePassword | QUrl::RemoveQuery);
    const QUrlQuery query(url);
    c->role_ = query.hasQueryItem(QStringLiteral("role"))
                   ? query.queryItemValue(QStringLiteral("role"), QUrl::FullyDecoded)
                   : QString::fromLatin1(kDefaultReadRole);
    // SET ROLE takes an identifier, not a parameter: only plain role names are accepted.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!plainName.match(c->role_).hasMatch())
        throw QueryError(QStringLiteral("Papel de leitura inválido no endereço do banco de dados."));

    QStringList options;
    for (const char* key : {"sslmode", "connect_timeout", "sslrootcert"}) {
        const QString k = QString::fromLatin1(key);
        if (!query.hasQueryItem(k)) continue;
        const QString v = query.queryItemValue(k, QUrl::FullyDecoded);
        static const QRegularExpression plainValue(QStringLiteral("^[A-Za-z0-9_./-]+$"));
        if (!plainValue.match(v).hasMatch())
            throw QueryError(QStringLiteral("Opção %1 inválida no endereço do banco de dados.").arg(k));
        options << k + QLatin1Char('=') + v;
    }
    if (!query.hasQueryItem(QStringLiteral("connect_timeout"))) options << QStringLiteral("connect_timeout=10");

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), c->name_);
    db.setHostName(url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host());
    db.setPort(url.port(5432));
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    db.setConnectOptions(options.join(QLatin1Char(';')));

    auto fail = [&](const QSqlError& e) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name_);
        c->name_.clear();
        throw QueryError(connectFailure(c->display_, e));
    };
    if (!db.open()) fail(db.lastError());
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) fail(q.lastError());
        const QString role = db.driver()->escapeIdentifier(c->role_, QSqlDriver::TableName);
        if (!q.exec(QStringLiteral("SET ROLE %1").arg(role))) fail(q.lastError());
    }
    return c;
}

DbConnection::~DbConnection() {
    if (name_.isEmpty()) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase DbConnection::database() const { return QSqlDatabase::database(name_, false); }

}  // namespace ctb
