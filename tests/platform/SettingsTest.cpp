#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include "platform/Settings.h"
#include "records/DisplayRules.h"

using namespace ctb;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : vars) unsetenv(v);
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("ctb12100.ini");
    }
    void TearDown() override {
        for (const char* v : vars) unsetenv(v);
        Settings::instance().reset();
    }
    void writeFile() {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("operador", "arquivo");
        ini.setValue("servidor/host", "10.0.0.5");
        ini.setValue("servidor/porta", 9000);
        ini.setValue("banco/dsn", "sqlite:/tmp/arquivo.db");
        ini.setValue("conta/mascara", "9.99.999");
        ini.setValue("local/idioma", "en_US");
    }
    static constexpr const char* vars[] = {"CTB_SETTINGS", "CTB_OPERADOR", "CTB_SERVER",
                                           "CTB_DB",       "CTB_PICTURE",  "CTB_LOCALE"};
    QTemporaryDir dir;
    QString path;
    Settings& s = Settings::instance();
};

TEST_F(SettingsTest, Defaults) {
    s.load({"--settings", dir.filePath("nenhum.ini")});
    EXPECT_EQ(WebURL(), "127.0.0.1");
    EXPECT_EQ(WebPort(), 8612);
    EXPECT_EQ(s.accountPicture(), "9.9.99.999.9999");
    EXPECT_EQ(s.locale().name(), "pt_BR");
    EXPECT_EQ(Operador(), "");
}

TEST_F(SettingsTest, FileThenEnvironmentThenArguments) {
    writeFile();
    setenv("CTB_SETTINGS", path.toUtf8().constData(), 1);
    s.load();
    EXPECT_EQ(Operador(), "arquivo");
    EXPECT_EQ(WebURL(), "10.0.0.5");
    EXPECT_EQ(WebPort(), 9000);
    EXPECT_EQ(s.databaseDsn(), "sqlite:/tmp/arquivo.db");
    EXPECT_EQ(s.accountPicture(), "9.99.999");
    EXPECT_EQ(formatAmount(1234.5), "1,234.50");  // the locale reaches the display rules

    setenv("CTB_OPERADOR", "ambiente", 1);
    setenv("CTB_SERVER", "servidor.local:8700", 1);
    setenv("CTB_DB", "sqlite:/tmp/ambiente.db", 1);
    s.load();
    EXPECT_EQ(Operador(), "ambiente");
    EXPECT_EQ(WebURL(), "servidor.local");
    EXPECT_EQ(WebPort(), 8700);
    EXPECT_EQ(s.databaseDsn(), "sqlite:/tmp/ambiente.db");

    const QStringList rest = s.load({"--script", "x.txt", "--operador", "linha", "--server", "http://127.0.0.1:9999",
                                     "--db", "sqlite:/tmp/linha.db", "--locale", "pt_BR"});
    EXPECT_EQ(rest, (QStringList{"--script", "x.txt"}));
    EXPECT_EQ(Operador(), "linha");
    EXPECT_EQ(WebURL(), "127.0.0.1");
    EXPECT_EQ(WebPort(), 9999);
    EXPECT_EQ(s.databaseDsn(), "sqlite:/tmp/linha.db");
    EXPECT_EQ(formatAmount(1234.5), "1.234,50");
}

TEST_F(SettingsTest, ServerAddressForms) {
    s.reset();
    EXPECT_TRUE(s.setServer("host.exemplo:1234"));
    EXPECT_EQ(s.webUrl(), "host.exemplo");
    EXPECT_EQ(s.webPort(), 1234);
    EXPECT_TRUE(s.setServer("http://10.1.1.1:80/"));
    EXPECT_EQ(s.webPort(), 80);
    EXPECT_FALSE(s.setServer(":::"));
    EXPECT_EQ(s.webUrl(), "10.1.1.1");

    // HTTPS keeps its scheme with the host, for the connection to see; 443 unless a port is given.
    struct Case {
        const char* address;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"https://servidor.exemplo", "https://servidor.exemplo", 443},
                          Case{"HTTPS://servidor.exemplo:8443/", "https://servidor.exemplo", 8443},
                          Case{"https://[::1]:9443", "https://[::1]", 9443}, Case{"10.2.2.2:81", "10.2.2.2", 81}}) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(s.setServer(c.address));
        EXPECT_EQ(s.webUrl(), c.host);
        EXPECT_EQ(s.webPort(), c.port);
    }
    // The shown form reads back as the same server: the login dialog depends on it.
    for (const Case& c : {Case{"[::1]:8612", "::1", 8612}, Case{"https://[::1]:9443", "https://[::1]", 9443},
                          Case{"https://servidor.exemplo:8443", "https://servidor.exemplo", 8443}}) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(s.setServer(c.address));
        EXPECT_EQ(s.webUrl(), c.host);
        ASSERT_TRUE(s.setServer(s.serverText()));
        EXPECT_EQ(s.webUrl(), c.host);
        EXPECT_EQ(s.webPort(), c.port);
    }
    // Messages and the status bar name a server the same way.
    EXPECT_EQ(Settings::addressText("::1", 8612), "[::1]:8612");
    EXPECT_EQ(Settings::addressText("10.2.2.2", 81), "10.2.2.2:81");
    EXPECT_FALSE(s.setServer("ftp://servidor.exemplo:21"));
    EXPECT_EQ(s.webUrl(), "https://servidor.exemplo");
}

TEST_F(SettingsTest, SavedFileHoldsNoPassword) {
    s.reset();
    s.setOperador("maria");
    s.setDatabaseDsn("postgresql://ctb_leitura:segredo@127.0.0.1:5432/ctb?password=outro&sslmode=disable");
    ASSERT_TRUE(s.save(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("segredo")) << text.constData();
    EXPECT_FALSE(text.contains("outro")) << text.constData();
    EXPECT_TRUE(text.contains("maria"));

    s.load({"--settings", path});
    EXPECT_EQ(s.databaseDsn(), "postgresql://ctb_leitura@127.0.0.1:5432/ctb?sslmode=disable");
    EXPECT_EQ(Operador(), "maria");
}

}  // namespace
