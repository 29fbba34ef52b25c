/*
 * Opens database connections, runs their SQL and wraps it in transactions. A factory gives each
 * thread its own connection, which keeps prepared statements for reuse. SQL text passes the ledger
 * check before it first reaches the engine, and engine errors are thrown as DatabaseError with the
 * class the dialect gives them. A Transaction borrows its connection, so it must end before that
 * connection is closed.
 */
#include "server/Database.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <fcntl.h>
#include <unistd.h>
#include <QThread>
#include <atomic>
#include <map>
#include <mutex>

#include "server/Errors.h"

namespace ctb::server {
namespace {
std::atomic<int> connectionCounter{0};

// The ledger only grows: a statement that would change or remove its rows is never sent. The
// FCONT class of a released line, a tag for a report, is the one column that may be set later.
void refuseLedgerChange(const QString& sql) {
    static const QRegularExpression change(
        QStringLiteral("^\\s*(UPDATE|DELETE\\s+FROM|TRUNCATE(\\s+TABLE)?)\\s+\"?("
                       "CTB_RAZAO|CTB_RAZAORATEIO|CTB_RAZAOELO|CTB_RAZAOELOBLOCO|CTB_LIBERACAO)\"?(\\s|$)"),
        QRegularExpression::CaseInsensitiveOption);
    // Exactly one column set from a named placeholder, then WHERE: a second assignment breaks the
    // match, and the statement is refused.
    static const QRegularExpression tag(
        QStringLiteral("^\\s*UPDATE\\s+CTB_RAZAO\\s+SET\\s+IDFCONTLANCLOTE\\s*=\\s*:\\w+\\s+WHERE\\s"),
        QRegularExpression::CaseInsensitiveOption);
    if (change.match(sql).hasMatch() && !tag.match(sql).hasMatch())
        throw ServerError(rpc_code::Internal,
                          QStringLiteral("O razão não aceita alteração nem exclusão: os lançamentos contábeis só são "
                                         "acrescentados."));
}
std::atomic<uint64_t> factoryCounter{1};

// A new database file is readable by its owner only: it holds the password hashes and the
// ledger. SQLite gives its journal and WAL files the permissions of the database file.
void createPrivately(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("file:"))) return;
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes this fail when the file exists, so an existing database keeps its content and
    // permissions. SQLite takes the empty file as a new database.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

Connection::Connection(const Dsn& dsn, std::shared_ptr<const Dialect> dialect)
    : dsn_(dsn), dialect_(std::move(dialect)) {
    const Dialect& d = *dialect_;
    // Qt registers connections by name and replaces one added under a name in use, so the counter
    // makes each name unique in the process.
    name_ = QStringLiteral("ctb_server_%1").arg(connectionCounter.fetch_add(1));
    db_ = QSqlDatabase::addDatabase(d.driverName(), name_);
    if (dsn.engine == Engine::Sqlite) {
        createPrivately(dsn.path);
        db_.setDatabaseName(dsn.path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db_.setHostName(dsn.host);
        db_.setPort(dsn.port);
        db_.setDatabaseName(dsn.database);
        db_.setUserName(dsn.user);
        db_.setPassword(dsn.password);
        if (!dsn.options.isEmpty()) db_.setConnectOptions(dsn.options);
    }
    if (!db_.open()) {
        const QSqlError e = db_.lastError();
        // The destructor does not run when the constructor throws, so the name is unregistered
        // here. The handle goes first, since Qt expects no live copy at removal.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw DatabaseError(DbErrorClass::Connection, e.text());
    }
    d.prepareConnection(db_);
}

Connection::~Connection() {
    // The queries use the connection's driver, so they go before it closes.
    statements_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

QSqlQuery& Connection::prepare(const QString& sql) {
    // One text gives one shared query object: running it again discards the rows of its previous
    // run.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return *it->second;
    refuseLedgerChange(sql);
    auto q = std::make_unique<QSqlQuery>(db_);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) fail(q->lastError(), sql);
    // Stored only once prepared, so a failed text is tried afresh next time. The pointer keeps
    // returned references valid when the map rehashes.
    return *statements_.emplace(sql, std::move(q)).first->second;
}

void Connection::exec(const QString& sql) {
    refuseLedgerChange(sql);
    QSqlQuery q(db_);
    if (!q.exec(sql)) fail(q.lastError(), sql);
}

void Connection::exec(QSqlQuery& query) {
    if (!query.exec()) fail(query.lastError(), query.lastQuery());
}

void Connection::fail(const QSqlError& error, const QString& sql) {
    throw DatabaseError(dialect_->classify(error), error.text() + QStringLiteral(" [") + sql + QStringLiteral("]"));
}

Transaction::Transaction(Connection& c, Kind kind) : c_(c) {
    const Dialect& d = c_.dialect();
    c_.exec(kind == Kind::Write ? d.beginWrite() : kind == Kind::Read ? d.beginRead() : d.beginQueued());
    open_ = true;
}

Transaction::~Transaction() {
    if (!open_) return;
    // A query of its own, as Connection::exec() throws and this may run while another exception
    // unwinds.
    QSqlQuery q(c_.db());
    q.exec(QStringLiteral("ROLLBACK"));
}

void Transaction::commit() {
    c_.exec(QStringLiteral("COMMIT"));
    // Reached only if COMMIT succeeded; after a failure the destructor still rolls back.
    open_ = false;
}

ConnectionFactory::ConnectionFactory(const Dsn& dsn)
    : dsn_(dsn), dialect_(Dialect::create(dsn.engine)), id_(factoryCounter.fetch_add(1)) {}

std::unique_ptr<Connection> ConnectionFactory::open() const { return std::make_unique<Connection>(dsn_, dialect_); }

namespace {
// One map per thread: several factories (tests run two engines) may serve one thread.
std::map<uint64_t, std::unique_ptr<Connection>>& threadConnections() {
    thread_local std::map<uint64_t, std::unique_ptr<Connection>> mine;
    return mine;
}
}  // namespace

void ConnectionFactory::closeForThisThread() { threadConnections().erase(id_); }

Connection& ConnectionFactory::forThisThread() {
    auto& slot = threadConnections()[id_];
    // Replacing a closed connection ends references handed out earlier. If open() throws, the slot
    // stays empty and the next call tries again.
    if (slot && !slot->db().isOpen()) slot.reset();
    if (!slot) slot = open();
    return *slot;
}

}  // namespace ctb::server
