/*
 * Tracks the open forms, newest or last raised at the end, and works out from that order which one
 * is in front. Opening and closing change the list first and then tell the backend. Screens start
 * by code, and a user's action runs through one function that turns exceptions into messages.
 * Without a backend the tracking still works, but messages are dropped.
 */
#include "Application.h"
#include <algorithm>
#include <stdexcept>
#include "records/Abandon.h"

namespace ctb::form {

Application& Application::instance() {
    static Application a;
    return a;
}

// Only the pointer is kept, so the backend must stay alive as long as it is set.
void Application::setBackend(Backend* b) { backend_ = b; }

Backend& Application::backend() const {
    if (!backend_) throw std::logic_error("no user-interface backend is set");
    return *backend_;
}

void Application::registerScreen(const QString& code, std::function<void()> open) {
    // Lookups convert to upper case as well, so "ctb12100" opens "CTB12100". Registering a code
    // again replaces its function.
    screens_[code.toUpper()] = std::move(open);
}

bool Application::hasScreen(const QString& code) const { return screens_.count(code.toUpper()) > 0; }

void Application::openScreen(const QString& code) {
    auto it = screens_.find(code.toUpper());
    if (it == screens_.end()) throw Failure(QString("Tela %1 não disponível.").arg(code));
    it->second();
}

Form* Application::activeForm() const {
    if (Form* m = topModal()) return m;
    if (active_ && active_->shown() && !active_->closed()) return active_;
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        if ((*it)->shown() && !(*it)->closed()) return *it;
    return nullptr;
}

Form* Application::topModal() const {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        if ((*it)->modal() && (*it)->shown() && !(*it)->closed()) return *it;
    return nullptr;
}

Form* Application::findForm(const QString& className) const {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        if ((*it)->className().compare(className, Qt::CaseInsensitive) == 0) return *it;
    return nullptr;
}

// The one place the abandon exception ends: its message was shown where it was thrown.
bool Application::userAction(const std::function<void()>& action) {
    // Handlers are tried in order, so Abandon comes first and ends silently before a more general
    // one could show a text.
    try {
        action();
        return true;
    } catch (const Abandon&) {
        return false;
    } catch (const Failure& f) {
        if (backend_) backend_->message(MsgKind::Error, f.text());
        return false;
    } catch (const std::exception& e) {
        if (backend_) backend_->message(MsgKind::Error, QString::fromUtf8(e.what()));
        return false;
    }
}

void Application::formOpened(Form* f) {
    bool known = std::find(forms_.begin(), forms_.end(), f) != forms_.end();
    if (known) {
        // Brought to the front.
        std::erase(forms_, f);
        forms_.push_back(f);
        if (backend_) backend_->formRaised(*f);
        return;
    }
    forms_.push_back(f);
    if (backend_) backend_->formOpened(*f);
}

void Application::formClosed(Form* f) {
    if (std::find(forms_.begin(), forms_.end(), f) == forms_.end()) return;
    std::erase(forms_, f);
    // Activity passes to the newest remaining form that is not modal, or to none.
    if (active_ == f) {
        active_ = nullptr;
        for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
            if (!(*it)->modal()) {
                active_ = *it;
                break;
            }
    }
    if (backend_) backend_->formClosed(*f);
}

void Application::formDestroyed(Form* f) {
    std::erase(forms_, f);
    if (active_ == f) active_ = nullptr;
}

void Application::setActive(Form* f) { active_ = f; }

}  // namespace ctb::form
