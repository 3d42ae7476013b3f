// Keeps a test program away from the machine it runs on: its own HOME, XDG folders and TMPDIR,
// all inside one private folder that goes when the program ends.
#pragma once

#include <string>

namespace orrery::testing {

// Makes the private folder <TMPDIR or /tmp>/orrery-tests-XXXXXX with home/, tmp/ and the XDG
// folders below it, and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME, XDG_RUNTIME_DIR (mode 0700) and TMPDIR there. Fixtures made afterwards
// (TempFolder, the window's chart fixture) then lie one level below the program's own tmp/,
// so listing a fixture's parent shows nothing but this program's fixtures. Call it first
// thing in main, before any thread starts; later calls do nothing.
void IsolateFromTheMachine();

// The HOME that IsolateFromTheMachine set.
const std::string& IsolatedHome();

}  // namespace orrery::testing
