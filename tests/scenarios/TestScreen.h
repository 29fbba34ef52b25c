#pragma once

namespace ctb::testing {

// Registers the screen "TESTE01": a small window with the kinds of controls and handlers the
// module's windows use, for the form-model scenarios.
void registerTestScreen();

}  // namespace ctb::testing
