#pragma once

namespace ctb {

// Registers the module's screens with form::app().registerScreen ("CTB12100", "CTB12160").
// Defined by the module's library; the shell calls it once at start when the module is built.
void registerModuleScreens();

}  // namespace ctb
