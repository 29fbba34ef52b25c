#pragma once
#include <QHash>
#include <QMainWindow>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QAction;

namespace ctb::form {
class Form;
}
namespace ctb::qt {
class QtBackend;
}

namespace ctb::desktop {

// The suite's shell window: the module's windows are its MDI children; its menu opens the
// module's screens; the status bar names the operator and the server.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(qt::QtBackend& backend, QWidget* parent = nullptr);
    ~MainWindow() override;

    QMdiArea* area() const { return area_; }
    QAction* batchAction() const { return batch_; }
    QAction* fcontAction() const { return fcont_; }
    form::Form* formOf(QMdiSubWindow* sub) const { return forms_.value(sub); }
    void openScreen(const QString& code);
    void refreshStatus();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void fillWindowMenu();
    qt::QtBackend& backend_;
    QMdiArea* area_;
    QMenu* windowMenu_;
    QAction *batch_, *fcont_;
    QLabel *operator_, *server_, *wait_;
    QHash<QString, QLabel*> places_;  // the status bar's lines by place
    QHash<QMdiSubWindow*, form::Form*> forms_;
};

}  // namespace ctb::desktop
