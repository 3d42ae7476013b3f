// The window program from its command line to the end of its event loop: what `orrery` runs,
// and what the start-up tests run in-process.
#pragma once

#include <functional>

namespace orrery {

class TfrmMain;

// Reads the command line before Qt starts (--help, --version and usage errors need no
// display), then runs the window. `started`, when given, is called once the window is shown
// and a FOLDER's "Open" is queued; tests check the window from there and quit the loop.
// Returns the program's exit status.
int RunOrrery(int argc, char** argv, const std::function<void(TfrmMain&)>& started = {});

}  // namespace orrery
