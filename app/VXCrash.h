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
// True when an earlier run ended without removing its lock: a lock of
// another process that is gone, or whose id now belongs to a process started
// after the lock was written. Removes every such lock, so the same crash is
// found once. UI thread.
bool checkUncleanExit();
// The crash note's text, read once: the note is deleted after reading.
// Empty when there is none.
std::string takeCrashInfo();
// "<docs root>/crash_last.txt"; empty without a documents root.
std::string crashNotePath();

} // namespace vxcrash
