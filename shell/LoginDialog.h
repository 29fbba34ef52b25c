#pragma once
#include <QDialog>

class QLineEdit;
class QLabel;

namespace ctb::desktop {

// Server address, user and password. Entrar logs in on the server (the dialog stays open with
// the server's answer when it refuses); on success the address and the user are remembered in
// the settings. The password is only handed to the caller, in memory: it is never stored.
class LoginDialog : public QDialog {
public:
    explicit LoginDialog(QWidget* parent = nullptr);

    QString server() const;
    QString user() const;
    QString password() const;

    // Checks the login against the server; the default asks the server itself.
    std::function<QString(const QString& host, int port, const QString& user, const QString& password)> check;

    void accept() override;

private:
    QLineEdit *server_, *user_, *password_;
    QLabel* error_;
};

// Logs in once on the server at host:port; the empty text when it worked, else why not.
QString tryLogin(const QString& host, int port, const QString& user, const QString& password);

}  // namespace ctb::desktop
