#pragma once

namespace ctb {

namespace form {
class Form;
}

// Kinds of the wait indicator the windows use.
namespace avi {
inline constexpr int Conectando = 0;  // the window connects to the server
inline constexpr int Enviando = 1;    // changes are sent
inline constexpr int Carregando = 6;  // data is loaded from the server
}  // namespace avi

// Shows the wait indicator until DeactiveShowAvi. Showing it again replaces the kind;
// hiding it when it is not shown does nothing, so a failure path may hide it safely.
void ActiveShowAvi(form::Form* form, int kind);
void DeactiveShowAvi();
bool ShowAviActive();

// Shows the indicator for its lifetime, so an abandon or a failure hides it too.
class WaitIndicator {
public:
    WaitIndicator(form::Form* form, int kind) { ActiveShowAvi(form, kind); }
    ~WaitIndicator() { DeactiveShowAvi(); }
    WaitIndicator(const WaitIndicator&) = delete;
    WaitIndicator& operator=(const WaitIndicator&) = delete;
};

}  // namespace ctb
