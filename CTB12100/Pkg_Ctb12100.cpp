/*
 * Holds the module's single batch window and the environment set by the shell, and creates, shows
 * or frees that window on request.
 */
#include "Pkg_Ctb12100.h"
#include "Cli_Ctb12100.h"
#include "Cli_Ctb12160.h"
#include "platform/form/Application.h"

namespace ctb {

bool bostCriado = false;

namespace {
ModuleEnvironment& env() {
    static ModuleEnvironment e;
    return e;
}
std::unique_ptr<TfrmCapaLote>& window() {
    static std::unique_ptr<TfrmCapaLote> w;
    return w;
}
}  // namespace

void setModuleEnvironment(ModuleEnvironment e) { env() = std::move(e); }
const ModuleEnvironment& moduleEnvironment() { return env(); }

// The flag decides, not the pointer: a closed window's object can linger until the next opening.
TfrmCapaLote* frmCapaLote() { return bostCriado ? window().get() : nullptr; }

void registerModuleScreens() {
    form::app().registerScreen(QStringLiteral("CTB12100"), [] { IniProc(); });
    form::app().registerScreen(QStringLiteral("CTB12160"), [] { CriaCadFCont(); });
}

void IniProc() { CriaCapaLote(); }

void CriaCapaLote() {
    auto& backend = form::app().backend();
    backend.busyCursor(true);
    // The destructor puts the cursor back even when creating the window throws.
    struct Restore {
        form::Backend& b;
        ~Restore() { b.busyCursor(false); }
    } restore{backend};
    if (!bostCriado) {
        // A closed window cannot free itself inside its own close handler: it goes here.
        window().reset();
        // Stored and flagged after FormCreate succeeds; if it throws, the next call starts afresh.
        auto w = std::make_unique<TfrmCapaLote>();
        w->FormCreate();
        window() = std::move(w);
        bostCriado = true;
    }
    window()->show();
}

void releaseModule() {
    window().reset();
    bostCriado = false;
}

}  // namespace ctb
