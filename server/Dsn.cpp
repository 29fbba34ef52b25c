#include "server/Dsn.h"

#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>

namespace ctb::server {

Dsn Dsn::parse(const QString& text) {
    Dsn d;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        d.engine = Engine::Sqlite;
        d.path = text.mid(7);
        if (d.path.startsWith(QLatin1String("//"))) d.path = d.path.mid(2);
        if (d.path.isEmpty()) throw std::invalid_argument("sqlite DSN without a file path");
        return d;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        throw std::invalid_argument("DSN must be sqlite:PATH or postgresql://user@host:port/db");
    d.engine = Engine::Postgres;
    d.host = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
    d.port = url.port(5432);
    d.user = url.userName();
    d.password = url.password();
    d.database = url.path().mid(1);
    if (d.database.isEmpty()) d.database = d.user.isEmpty() ? QStringLiteral("postgres") : d.user;
    QStringList opts;
    for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) opts << k + QLatin1Char('=') + v;
    d.options = opts.join(QLatin1Char(';'));
    return d;
}

QString Dsn::display() const {
    if (engine == Engine::Sqlite) return QStringLiteral("sqlite:") + path;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

}  // namespace ctb::server
