#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

namespace ctb {

// The client's settings: who the operator is, where the application server listens, the
// database the look-ups read, the account picture and the display locale.
//
// Sources, later ones win:
//   1. defaults: server 127.0.0.1:8612, picture "9.9.99.999.9999", locale pt_BR;
//   2. the settings file (ini; path from --settings, else CTB_SETTINGS, else the user's
//      configuration folder "ctb12100/ctb12100.ini"), keys
//      operador, servidor/host, servidor/porta, banco/dsn, conta/mascara, local/idioma;
//   3. environment: CTB_OPERADOR, CTB_SERVER (host:port, http://host:port or
//      https://host[:port]), CTB_DB, CTB_PICTURE, CTB_LOCALE (e.g. pt_BR);
//   4. command line: --operador NAME, --server HOST:PORT|http://HOST:PORT|https://HOST[:PORT],
//      --db DSN, --account-picture MASK, --locale NAME, --settings FILE.
// A server reached over HTTPS keeps its scheme in the host ("https://host"), port 443 unless
// one is given; the connection then checks its certificate (see NetConnection).
//
// No password or token is ever written to the file: a DSN is saved without its password,
// and the file keys above are the only ones written.
class Settings {
public:
    static Settings& instance();

    // Defaults, then the file, then the environment, then the arguments. Unknown arguments
    // are left for the caller. Returns the arguments this did not use.
    QStringList load(const QStringList& arguments = {});
    void reset();  // back to the defaults only (tests)
    // Writes the file at filePath() (or the given path).
    bool save(const QString& path = {}) const;

    QString filePath() const { return filePath_; }
    void setFilePath(const QString& p) { filePath_ = p; }

    const QString& operador() const { return operador_; }
    void setOperador(const QString& v) { operador_ = v; }
    const QString& webUrl() const { return host_; }
    void setWebUrl(const QString& v) { host_ = v; }
    int webPort() const { return port_; }
    void setWebPort(int v) { port_ = v; }
    // "host:port", "http://host:port[/]" or "https://host[:port][/]"; false and nothing changed
    // when unreadable or of another scheme.
    bool setServer(const QString& address);
    // The server as setServer reads it back: an IPv6 host in brackets, "[::1]:8612".
    QString serverText() const { return addressText(host_, port_); }
    // "host:port" for any host, in the form above.
    static QString addressText(const QString& host, int port);
    const QString& databaseDsn() const { return dsn_; }
    void setDatabaseDsn(const QString& v) { dsn_ = v; }
    const QString& accountPicture() const { return picture_; }
    void setAccountPicture(const QString& v) { picture_ = v; }
    const QLocale& locale() const { return locale_; }
    void setLocale(const QLocale& l);  // also the locale numbers are displayed with

    static QString defaultFilePath();
    // A DSN as it may be written or shown: the password of a URI removed.
    static QString dsnWithoutPassword(const QString& dsn);

private:
    Settings();
    void readFile(const QString& path);
    void readEnvironment();
    QString filePath_;
    QString operador_;
    QString host_;
    int port_ = 0;
    QString dsn_;
    QString picture_;
    QLocale locale_;
};

// The framework's settings functions.
QString Operador();
QString WebURL();
int WebPort();

}  // namespace ctb
