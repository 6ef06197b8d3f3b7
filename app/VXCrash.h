#pragma once
// Crash markers (kept below the developer harness because the instrument
// object calls them): a session lock file per running process and a crash note
// written from the fatal-signal handler, so the next start can tell that the
// previous run ended uncleanly.
#include <string>

namespace vxcrash {

// Only the first live instance of the process acts: it creates
// "<docs root>/Sessions", writes this process's lock file holding the version
// text ("?" when none) and, when asked, installs the crash-signal handlers
// once per process. Failures are silent.
void begin(const char* version, bool installHandlers);
// Only the last live instance acts: removes this process's lock file.
void end();
// "<docs root>/Sessions/vx_<pid>.lock"; empty without a documents root.
std::string lockPath_(int pid);
// The fatal-signal handler: writes the crash note, then lets the signal end
// the process as it would have without the handler.
void crashSignal_(int sig);

} // namespace vxcrash
