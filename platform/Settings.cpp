/*
 * Holds one process-wide set of client settings, filled in layers that overwrite each other.
 * load() starts from reset(), applies the ini file, then the environment, then the arguments; a
 * layer with no value for a setting leaves the earlier one standing. Server addresses from the
 * environment and the arguments go through setServer(), which splits them into host and port.
 * Locales go through setLocale(), which also passes them to the display rules.
 */
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include "records/DisplayRules.h"

namespace ctb {

namespace {

constexpr int kDefaultPort = 8612;
constexpr int kHttpsPort = 443;
const char* const kDefaultHost = "127.0.0.1";
const char* const kDefaultPicture = "9.9.99.999.9999";

QString env(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

Settings& Settings::instance() {
    static Settings s;
    return s;
}

Settings::Settings() { reset(); }

// Runs in the constructor and again at the start of load(), so values put in by setters before
// load() are lost, the file path included.
void Settings::reset() {
    filePath_ = defaultFilePath();
    operador_.clear();
    host_ = QString::fromLatin1(kDefaultHost);
    port_ = kDefaultPort;
    dsn_.clear();
    picture_ = QString::fromLatin1(kDefaultPicture);
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

QString Settings::defaultFilePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(dir.isEmpty() ? QDir::homePath() : dir).filePath(QStringLiteral("ctb12100/ctb12100.ini"));
}

bool Settings::setServer(const QString& address) {
    QString a = address.trimmed();
    // Without a scheme, QUrl would take the "localhost" of "localhost:8612" as the scheme and find
    // no host.
    if (!a.contains(QStringLiteral("://"))) a.prepend(QStringLiteral("http://"));
    const QUrl url(a, QUrl::StrictMode);
    // Nothing has been assigned yet, so a rejected address leaves host and port as they were.
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        // The scheme stays with the host, which is how the connection knows to speak TLS.
        const QString host =
            url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
        host_ = QStringLiteral("https://") + host;
        port_ = url.port(kHttpsPort);
        return true;
    }
    if (scheme != QLatin1String("http")) return false;
    host_ = url.host();
    if (url.port() > 0) port_ = url.port();
    return true;
}

QString Settings::addressText(const QString& host, int port) {
    const bool bareV6 = host.contains(QLatin1Char(':')) && !host.contains(QStringLiteral("://"));
    return (bareV6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') + QString::number(port);
}

void Settings::setLocale(const QLocale& l) {
    locale_ = l;
    setDisplayLocale(l);
}

QString Settings::dsnWithoutPassword(const QString& dsn) {
    if (!dsn.contains(QStringLiteral("://"))) return dsn;
    QUrl url(dsn);
    if (!url.isValid()) return QString();  // unreadable: nothing of it is kept
    url.setPassword(QString());
    // A URI can also carry the password as a query item, so that is removed besides the one in the
    // user part; other items stay.
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString();
}

void Settings::readFile(const QString& path) {
    if (!QFileInfo::exists(path)) return;
    QSettings ini(path, QSettings::IniFormat);
    // The current value is passed as the fallback, so a key absent from the file changes nothing.
    operador_ = ini.value(QStringLiteral("operador"), operador_).toString();
    host_ = ini.value(QStringLiteral("servidor/host"), host_).toString();
    port_ = ini.value(QStringLiteral("servidor/porta"), port_).toInt();
    dsn_ = ini.value(QStringLiteral("banco/dsn"), dsn_).toString();
    picture_ = ini.value(QStringLiteral("conta/mascara"), picture_).toString();
    const QString loc = ini.value(QStringLiteral("local/idioma")).toString();
    if (!loc.isEmpty()) setLocale(QLocale(loc));
}

void Settings::readEnvironment() {
    // An empty variable counts as unset, so the environment can replace a setting but not blank
    // it.
    if (const QString v = env("CTB_OPERADOR"); !v.isEmpty()) operador_ = v;
    if (const QString v = env("CTB_SERVER"); !v.isEmpty()) setServer(v);
    if (const QString v = env("CTB_DB"); !v.isEmpty()) dsn_ = v;
    if (const QString v = env("CTB_PICTURE"); !v.isEmpty()) picture_ = v;
    if (const QString v = env("CTB_LOCALE"); !v.isEmpty()) setLocale(QLocale(v));
}

QStringList Settings::load(const QStringList& arguments) {
    reset();
    // The file named on the command line wins over the environment's.
    QString path = env("CTB_SETTINGS");
    // The path is needed before the file is read, hence this separate pass; if the option is
    // repeated, the last one wins.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QStringLiteral("--settings")) path = arguments[i + 1];
    if (!path.isEmpty()) filePath_ = path;
    readFile(filePath_);
    readEnvironment();

    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == QStringLiteral("--settings") && hasValue) {
            // Already applied above; its value is skipped here so that it does not end up in the
            // returned list.
            ++i;
        } else if (a == QStringLiteral("--operador") && hasValue) {
            operador_ = arguments[++i];
        } else if (a == QStringLiteral("--server") && hasValue) {
            setServer(arguments[++i]);
        } else if (a == QStringLiteral("--db") && hasValue) {
            dsn_ = arguments[++i];
        } else if (a == QStringLiteral("--account-picture") && hasValue) {
            picture_ = arguments[++i];
        } else if (a == QStringLiteral("--locale") && hasValue) {
            setLocale(QLocale(arguments[++i]));
        } else {
            // A known option standing last without a value also lands here: {"--db", "x",
            // "--locale"} sets the DSN and returns {"--locale"}.
            rest << a;
        }
    }
    return rest;
}

bool Settings::save(const QString& path) const {
    const QString p = path.isEmpty() ? filePath_ : path;
    QDir().mkpath(QFileInfo(p).absolutePath());
    QSettings ini(p, QSettings::IniFormat);
    // Removes keys left from earlier contents, so that only those set below remain.
    ini.clear();
    ini.setValue(QStringLiteral("operador"), operador_);
    ini.setValue(QStringLiteral("servidor/host"), host_);
    ini.setValue(QStringLiteral("servidor/porta"), port_);
    // dsn_ itself is not altered, so the running session keeps its password.
    ini.setValue(QStringLiteral("banco/dsn"), dsnWithoutPassword(dsn_));
    ini.setValue(QStringLiteral("conta/mascara"), picture_);
    ini.setValue(QStringLiteral("local/idioma"), locale_.name());
    // Forces the write now, so that status() reports its outcome; otherwise it could happen only
    // after the result was decided.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

QString Operador() { return Settings::instance().operador(); }
QString WebURL() { return Settings::instance().webUrl(); }
int WebPort() { return Settings::instance().webPort(); }

}  // namespace ctb
