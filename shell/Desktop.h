#pragma once
#include <QString>

namespace ctb::desktop {

// The desktop client: the shell window over the Qt backend, after the login dialog, or with
// --demo on the embedded demo logged in as "demo". Returns the exit code.
int runDesktop(int argc, char** argv);

}  // namespace ctb::desktop
