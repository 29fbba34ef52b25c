/*
 * Asks for server, user and password and closes as accepted only once a trial login has worked.
 * The constructor fills the fields from the shared settings; accept() writes the typed address
 * there, passes it to the replaceable check, and then either saves address and user or puts the
 * old address back.
 */
#include "LoginDialog.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "platform/Settings.h"
#include "platform/net/NetConnection.h"

namespace ctb::desktop {

QString tryLogin(const QString& host, int port, const QString& user, const QString& password) {
    NetConnection net;
    // Host, port and timeout are set before open(), which connects with them.
    net.setHost(host);
    net.setPort(port);
    net.setTimeout(std::chrono::seconds(10));
    if (ServerAnswer a = net.open(); !a.ok) return a.error;
    if (ServerAnswer a = net.login(user, password); !a.ok) return a.error;
    // The session served only as a test, so it is ended here; the caller has to log in again with
    // the accepted values.
    net.logout();
    return {};
}

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Contabilidade - Entrar"));
    auto* lay = new QVBoxLayout(this);
    auto* formLay = new QFormLayout;
    server_ = new QLineEdit(Settings::instance().serverText(), this);
    server_->setObjectName(QStringLiteral("edtServidor"));
    // A remembered user moves the initial focus on to the password, which starts empty.
    user_ = new QLineEdit(Operador(), this);
    user_->setObjectName(QStringLiteral("edtUsuario"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("edtSenha"));
    password_->setEchoMode(QLineEdit::Password);
    formLay->addRow(QStringLiteral("&Servidor:"), server_);
    formLay->addRow(QStringLiteral("&Usuário:"), user_);
    formLay->addRow(QStringLiteral("S&enha:"), password_);
    lay->addLayout(formLay);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lblErro"));
    error_->setStyleSheet(QStringLiteral("color: #b00000"));
    error_->setWordWrap(true);
    error_->hide();
    lay->addWidget(error_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnEntrar"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
    (user_->text().isEmpty() ? user_ : password_)->setFocus();
    // Set during construction, so a caller replaces it afterwards and before the dialog is
    // accepted.
    check = tryLogin;
    resize(420, sizeHint().height());
}

QString LoginDialog::server() const { return server_->text().trimmed(); }
QString LoginDialog::user() const { return user_->text().trimmed(); }
// Not trimmed, unlike the other two: " ana " as user becomes "ana", but spaces in a password
// count.
QString LoginDialog::password() const { return password_->text(); }

void LoginDialog::accept() {
    Settings& s = Settings::instance();
    // Kept because setServer() changes the shared settings before the login is tried, and check
    // gets its host and port from them.
    const QString oldHost = s.webUrl();
    const int oldPort = s.webPort();
    QString why;
    if (user().isEmpty()) why = QStringLiteral("Usuário deve ser informado.");
    else if (!s.setServer(server()))
        why = QStringLiteral("Endereço do servidor inválido: use HOST:PORTA ou https://HOST[:PORTA].");
    else why = check(s.webUrl(), s.webPort(), user(), password());
    // Each refusal ends here, with the dialog still open and the previous address back in the
    // settings.
    if (!why.isEmpty()) {
        s.setWebUrl(oldHost);
        s.setWebPort(oldPort);
        error_->setText(why);
        error_->show();
        password_->selectAll();
        password_->setFocus();
        return;
    }
    // Reached only after a successful check, so a refused user name never replaces the remembered
    // one.
    s.setOperador(user());
    s.save();  // address and operator only: the settings never hold a password
    QDialog::accept();
}

}  // namespace ctb::desktop
