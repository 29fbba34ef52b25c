#pragma once
#include <QString>
#include <functional>
#include <memory>
#include "platform/ServerAnswer.h"

namespace ctb {

class DbConnection;
class NetConnection;
class TfrmCapaLote;

// What the shell hands the module before a screen is opened: the suite's database for the
// look-ups, and how a window's server connection logs in (the shell keeps the credentials; the
// module never sees a password).
struct ModuleEnvironment {
    std::shared_ptr<DbConnection> db;
    std::function<ServerAnswer(NetConnection&)> login;
};
void setModuleEnvironment(ModuleEnvironment env);
const ModuleEnvironment& moduleEnvironment();

// The screens of the module, registered with the application: "CTB12100" calls IniProc,
// "CTB12160" opens the FCONT tool over the batch window.
void registerModuleScreens();

// The module's entry operation: creates the batch window or brings it to the front.
void IniProc();
void CriaCapaLote();

// The one batch window, or null; bostCriado is true while it exists (not closed).
TfrmCapaLote* frmCapaLote();
extern bool bostCriado;

// Frees the batch window (the shell calls it when it ends).
void releaseModule();

}  // namespace ctb
