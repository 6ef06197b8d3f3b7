#pragma once
// How the rest of the program reaches the operating system: well-known
// folders, free memory, thread classes, text conversion, the double-click
// interval, processes, the clipboard, the file manager, the screen around the
// editor and paths from UTF-8 text. Every function is stateless, never throws
// and answers empty, 0 or false when the system cannot.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vxmac {

// Folders. HOME when set and not empty, else the account record's home.
std::string homeDir();
// $XDG_CACHE_HOME when absolute, else home + "/.cache"; empty without a home.
std::string cachesDir();
// $XDG_CONFIG_HOME when absolute, else home + "/.config"; empty without a home.
std::string configDir();
// $XDG_DATA_HOME when absolute, else home + "/.local/share"; empty without a home.
std::string dataDir();
// $XDG_DOCUMENTS_DIR when set, else home + "/Documents"; empty without a home.
std::string documentsDir();
// TMPDIR, then TEMP, else "/tmp"; never ends with '/' (except "/").
std::string tempDir();
// Shared data of every user on this machine.
std::string machineSupportDir();
// The folder of the program's own binary; empty when it cannot be told or
// the binary lies directly in the root folder.
std::string moduleBinaryDir();

// System values.
// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t availPhysBytes();
// The same from the text of a meminfo file (for tests and other sources).
std::uint64_t availPhysBytesFrom(const std::string& meminfo);
// Puts the calling thread in the batch class (below normal, above idle);
// a refusal is ignored.
void setThreadBackgroundQos();
// Real-time FIFO scheduling at the priority for the calling thread when the
// system permits; false (and normal priority kept) otherwise.
bool setThreadRealtime(int priority);
// The desktop's double-click interval in milliseconds: GTK's
// "gtk-double-click-time" from the user's settings when it lies strictly
// between 50 and 5000 ms, else 500.
int doubleClickTimeMs();
// The interval rule itself for a value in seconds (NaN: no value).
int doubleClickTimeFromSeconds(double seconds);
// Mac OS Roman bytes as UTF-8; empty for empty input or a failed conversion.
std::string macRomanToUtf8(const std::string& bytes);

// Processes.
int processId();
// True when the process exists, also when it belongs to another user.
bool processAlive(int pid);
// Start time in seconds since 1970 (microsecond resolution); 0 when unknown.
double processStartUnix(int pid);

// Desktop services (UI thread).
// False for text that is not valid UTF-8 or when the clipboard refuses.
bool setClipboardText(const std::string& utf8);
// Shows the item selected in the desktop's file manager (its FileManager1
// service, called through dbus-send); where none answers, opens the item's
// folder with xdg-open; a missing item opens the folder it would be in.
// Nothing for an empty path. Argument vectors only, never a shell.
void revealInFinder(const std::string& path);
// Opens a file or folder with the desktop's default program through xdg-open
// (an argument vector, never a shell); false when it cannot be started.
bool openWithDesktop(const std::string& path);
// The editor view (an SDL window) measured against its display's usable area:
// the view's size, and the room left for it once the window's borders (at
// most 400 units each way) are taken off. False without a window or display.
bool viewScreenFit(void* view, int& viewWidth, int& viewHeight, int& availWidth, int& availHeight);
// The room for the view on its display, as viewScreenFit measures it; a
// window not shown yet has no borders to measure, so room for a title bar is
// kept. False without a window or display.
bool viewWorkArea(void* view, int& availWidth, int& availHeight);
// Moves the view's window, borders included, inside its display's usable
// area where it fits there; nothing when it is inside already.
void keepViewOnScreen(void* view);
// The measuring rule on plain numbers, as the window system reports them.
bool screenFit(double viewW, double viewH, double windowW, double windowH, double visibleW, double visibleH,
               int& viewWidth, int& viewHeight, int& availWidth, int& availHeight);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(const std::string& text);

} // namespace vxmac

namespace vxfile {

// The bytes up to the terminating zero as a path; empty for null.
std::filesystem::path u8ToPath(const char* text);
// The string's bytes up to its first zero byte as a path.
std::filesystem::path u8ToPath(const std::string& text);
// The folder of a file's own path with its trailing '/', or empty. Only '/'
// separates here: a backslash or colon in a file's name is part of the name.
std::string folderOfFile(const std::string& path);

} // namespace vxfile
