/*
 * Asks the user for a file or folder through choosers outside the program, without blocking while
 * the dialog is open. The chain is the desktop portal over D-Bus, then zenity, then kdialog; a
 * step that cannot start, fails or stays silent too long is noted in mSkipped and the next one
 * begins. The constructor starts the first step that works, and the caller must then keep calling
 * Poll, which is what reads answers and checks the time limits. HelperProcess runs one program and
 * collects what it prints, while Portal holds one bus connection and one request. A cancelled
 * dialog ends the chain, since the user has answered.
 */
#include "framework/platform/FileChooser.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "framework/platform/OwnEnvironment.h"
#include "framework/platform/SortedDir.h"
#include "framework/platform/VXPlatform.h"

namespace vxchooser {

namespace {

constexpr std::size_t kMaxHelperOutput = 1 << 16;
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// The portal's Response codes.
constexpr dbus_uint32_t kResponseOk = 0;
constexpr dbus_uint32_t kResponseCancelled = 1;

// The order of the values is the order of trying: StartStep_ counts upwards from the portal and
// gives up at kStepCount.
enum EStep { kPortalStep, kZenityStep, kKdialogStep, kStepCount };

// A steady clock, so setting the system time neither cuts a wait short nor stretches it.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Upper(std::string s) {
  // The cast matters for bytes above 127: toupper is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "folder/" so that a chooser opens inside it, with the proposed name on Save.
std::string StartPath(const Request& r) {
  std::string p = r.folder;
  if (!p.empty() && p.back() != '/') p += '/';
  if (r.kind == Request::EKind::Save) p += r.name;
  return p;
}

// Turns {"wav", "aif"} into "*.wav *.aif", the form both helper programs are given.
std::string Patterns(const std::vector<std::string>& exts) {
  std::string s;
  for (const std::string& e : exts) s += (s.empty() ? "*." : " *.") + e;
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// Reads lists such as "*.wav; .aif" into {"wav", "aif"}: separators end a word, stars are dropped,
// and so is a dot before the first letter. Empty words are not stored, so doubled separators do no
// harm.
std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  const auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (const char c : list) {
    if (c == ' ' || c == ',' || c == ';' || c == '\t') flush();
    else if (c == '.' && cur.empty()) continue;
    else if (c != '*') cur += c;
  }
  // The last word has no separator after it.
  flush();
  return out;
}

std::string PathFromUri(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.compare(0, kScheme.size(), kScheme) != 0) return {};
  std::size_t at = kScheme.size();
  // "file://localhost/..." names this machine too.
  if (uri.compare(at, 9, "localhost") == 0) at += 9;
  if (at >= uri.size() || uri[at] != '/') return {};
  std::string out;
  for (std::size_t i = at; i < uri.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it is, so "50%" at the end of a
    // name survives.
    if (uri[i] == '%' && i + 2 < uri.size() && HexDigit(uri[i + 1]) >= 0 && HexDigit(uri[i + 2]) >= 0) {
      const char c = static_cast<char>(HexDigit(uri[i + 1]) * 16 + HexDigit(uri[i + 2]));
      // A NUL cannot stand in a path.
      if (c == '\0') return {};
      out += c;
      // Steps over the two digits; the loop itself steps over the percent sign.
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

std::string FilterCaption(const std::vector<std::string>& exts) {
  std::string s;
  for (const std::string& e : exts) s += (s.empty() ? "" : ", ") + Upper(e);
  return s + " files";
}

bool HasExtension(const std::string& name, const std::vector<std::string>& exts) {
  const std::size_t dot = name.rfind('.');
  // A name such as ".wav" is a hidden file without an extension, so a dot in first place does not
  // count.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = Upper(name.substr(dot + 1));
  for (const std::string& e : exts)
    if (Upper(e) == ext) return true;
  return false;
}

// Replaces the content of out with the folder's visible entries. It returns false, with the reason
// in why, only when the folder cannot be opened; an error later ends the list early and keeps what
// was read.
bool ListFolder(const std::string& folder, const std::vector<std::string>& exts, bool allFiles, bool foldersOnly,
                std::vector<Entry>& out, std::string& why) {
  namespace fs = std::filesystem;
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(vxfile::u8ToPath(folder), fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    Entry e;
    e.name = it->path().filename().string();
    if (e.name.empty() || e.name[0] == '.') continue;
    std::error_code sec;
    // Links count as what they point at.
    e.folder = it->is_directory(sec);
    if (!e.folder) {
      // Devices, sockets and links that lead nowhere are left out. The queries take an error code,
      // so an entry that vanishes meanwhile does not throw.
      if (foldersOnly || !it->is_regular_file(sec)) continue;
      // An empty extension list means no filter, the same as allFiles.
      if (!allFiles && !exts.empty() && !HasExtension(e.name, exts)) continue;
      e.size = it->file_size(sec);
    }
    struct stat st{};
    if (::stat(it->path().c_str(), &st) == 0) e.modified = st.st_mtime;
    out.push_back(std::move(e));
  }
  // Folders come first, then names by the NTFS comparison. Names equal under it fall back to byte
  // order, so the result does not depend on the order in which the disk returned them.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    const int c = vxfs::ntfsCompareNames(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return true;
}

// ---- helper programs ------------------------------------------------------------

HelperProcess::~HelperProcess() { Kill(); }

// Runs one program with its output going to a pipe that Poll reads. Any earlier child is killed
// first, since the object keeps track of a single process; on failure why says what went wrong.
bool HelperProcess::Start(const std::vector<std::string>& args, std::string& why) {
  Kill();
  mOut.clear();
  mStatus = -1;
  if (args.empty()) return false;
  int fds[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile, which would otherwise
  // hold the pipe open. The child still gets its output, because the duplicate made on standard
  // output does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // These pointers reach into args, which must stay unchanged until the spawn call returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  std::vector<char*> env = vxmac::childEnvironment();
  const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // Our copy of the write end is gone by now; while it was open, reading could never reach the end
  // of the output.
  if (rc != 0) {
    ::close(fds[0]);
    why = args[0] + (rc == ENOENT ? " is not installed" : std::string(": ") + std::strerror(rc));
    return false;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  mPid = pid;
  mFd = fds[0];
  return true;
}

// Takes whatever is in the pipe and returns at once, since the read end is non-blocking.
void HelperProcess::Drain_() {
  if (mFd < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(mFd, buf, sizeof buf);
    if (n > 0) {
      // Output past the limit is still read, so the child does not stall on a full pipe, but it is
      // thrown away. The size is tested before adding, so up to 65535 + 4096 = 69631 bytes can be
      // kept.
      if (mOut.size() < kMaxHelperOutput) mOut.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero means that no writer is left. Other failures, such as having no data yet, leave the
    // pipe open for the next call.
    if (n == 0) {
      ::close(mFd);
      mFd = -1;
    }
    return;
  }
}

// Returns true once the child has ended, and also when none was started. Only then are the status
// and the trimmed output final.
bool HelperProcess::Poll() {
  if (mPid < 0) return true;
  // Read before asking about the child, since one blocked on a full pipe would never end.
  Drain_();
  int status = 0;
  const pid_t r = ::waitpid(mPid, &status, WNOHANG);
  if (r == 0) return false;
  mPid = -1;
  // A child that left the pipe open to its own children keeps it: read what
  // has come, then let it go.
  Drain_();
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
  // A child ended by a signal has no exit code and is given -1, which PollHelper_ reports as
  // killed.
  mStatus = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!mOut.empty() && (mOut.back() == '\n' || mOut.back() == '\r')) mOut.pop_back();
  return true;
}

void HelperProcess::Kill() {
  // The test guards more than an idle object: kill with -1 would signal every process we may
  // signal.
  if (mPid > 0) {
    // A dialog has nothing to save; a helper that ignores a polite signal
    // must still not hold the editor.
    ::kill(mPid, SIGKILL);
    int status = 0;
    // Waiting collects the dead child so that no zombie stays behind; a signal arriving meanwhile
    // only restarts the wait.
    while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  mPid = -1;
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

// ---- the portal ------------------------------------------------------------------

struct FileChooser::Portal {
  DBusConnection* conn = nullptr;
  // The serial of our call, until its reply came.
  dbus_uint32_t serial = 0;
  bool pending = false;
  // The path of the request object whose Response counts as ours: first the one we predict, later
  // the one the portal names if it differs.
  std::string handle;
  // True from the portal's reply until its Response, that is, while there may be a dialog to
  // close.
  bool gotHandle = false;

  ~Portal() {
    if (conn) {
      // A dialog still open when the caller gave up is closed with it.
      if (gotHandle) {
        if (DBusMessage* m =
                dbus_message_new_method_call(kPortalName, handle.c_str(), kRequestInterface, "Close")) {
          dbus_connection_send(conn, m, nullptr);
          // The message must leave before the connection is closed just below, or the dialog would
          // stay on screen.
          dbus_connection_flush(conn);
          dbus_message_unref(m);
        }
      }
      // A private connection has to be closed by its owner before the last reference is dropped.
      dbus_connection_close(conn);
      dbus_connection_unref(conn);
    }
  }

  static std::string BusAddress() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    // Without the variable only the usual socket is tried: libdbus would
    // otherwise start a bus of its own for us.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
      const std::string sock = std::string(run) + "/bus";
      struct stat st{};
      if (::stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + sock;
    }
    return {};
  }

  // Adds one {key: variant} pair. The value is passed by address as libdbus wants it, so for a
  // string it is the address of the char pointer, and sig must describe the same type as type.
  static void AppendEntry(DBusMessageIter* dict, const char* key, int type, const char* sig, const void* value) {
    DBusMessageIter entry, var;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, sig, &var);
    dbus_message_iter_append_basic(&var, type, value);
    // Containers close in the reverse order of opening, the variant before its entry.
    dbus_message_iter_close_container(&entry, &var);
    dbus_message_iter_close_container(dict, &entry);
  }

  // One filter: (caption, [(0, "*.ext"), ...]).
  static void AppendFilter(DBusMessageIter* into, const std::string& caption, const std::vector<std::string>& globs) {
    DBusMessageIter st, arr;
    dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &st);
    const char* c = caption.c_str();
    dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &c);
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "(us)", &arr);
    for (const std::string& g : globs) {
      DBusMessageIter pat;
      const dbus_uint32_t glob = 0;
      const char* p = g.c_str();
      dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &pat);
      dbus_message_iter_append_basic(&pat, DBUS_TYPE_UINT32, &glob);
      dbus_message_iter_append_basic(&pat, DBUS_TYPE_STRING, &p);
      dbus_message_iter_close_container(&arr, &pat);
    }
    dbus_message_iter_close_container(&st, &arr);
    dbus_message_iter_close_container(into, &st);
  }

  // Offers the wanted extensions first and then all files, so the user can still reach a file with
  // an unusual name.
  static void AppendFilters(DBusMessageIter* dict, const std::vector<std::string>& exts) {
    std::vector<std::string> globs;
    for (const std::string& e : exts) globs.push_back("*." + e);
    const char* key = "filters";
    DBusMessageIter entry, var, arr;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &var);
    dbus_message_iter_open_container(&var, DBUS_TYPE_ARRAY, "(sa(us))", &arr);
    AppendFilter(&arr, FilterCaption(exts), globs);
    AppendFilter(&arr, "All files", {"*"});
    dbus_message_iter_close_container(&var, &arr);
    dbus_message_iter_close_container(&entry, &var);
    dbus_message_iter_close_container(dict, &entry);
  }

  static void AppendFolder(DBusMessageIter* dict, const std::string& folder) {
    // A byte string with its terminating NUL.
    const char* key = "current_folder";
    DBusMessageIter entry, var, arr;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &var);
    dbus_message_iter_open_container(&var, DBUS_TYPE_ARRAY, "y", &arr);
    const char* bytes = folder.c_str();
    // The length counts the NUL, so "/tmp" is sent as 5 bytes.
    dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &bytes, static_cast<int>(folder.size() + 1));
    dbus_message_iter_close_container(&var, &arr);
    dbus_message_iter_close_container(&entry, &var);
    dbus_message_iter_close_container(dict, &entry);
  }

  void Watch(const std::string& path) {
    handle = path;
    const std::string rule = "type='signal',interface='" + std::string(kRequestInterface) +
                             "',member='Response',path='" + path + "'";
    // Without an error argument the call does not wait for the bus to answer, so it cannot hold up
    // the editor.
    dbus_bus_add_match(conn, rule.c_str(), nullptr);
  }

  bool Start(const Request& r, std::string& why) {
    const std::string address = BusAddress();
    if (address.empty()) {
      why = "no session bus";
      return false;
    }
    DBusError err;
    dbus_error_init(&err);
    // Private, so that closing it later cannot disturb other users of libdbus in this process.
    conn = dbus_connection_open_private(address.c_str(), &err);
    if (conn) {
      // Losing the bus must not end the program; Poll reports it as a failed step instead.
      dbus_connection_set_exit_on_disconnect(conn, FALSE);
      if (!dbus_bus_register(conn, &err)) {
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
        // Cleared because the connection is already released here and the destructor would release
        // it again.
        conn = nullptr;
      }
    }
    if (!conn) {
      why = std::string("session bus: ") + (err.message ? err.message : "cannot connect");
      dbus_error_free(&err);
      return false;
    }
    // The portal answers on a request object named after our bus name and a
    // token of ours; watching it before asking misses no early answer.
    static std::atomic<unsigned> sToken{0};
    // The process number and a counter keep requests apart, even with two choosers in one process.
    const std::string token = "corvalith" + std::to_string(::getpid()) + "_" + std::to_string(++sToken);
    std::string sender = dbus_bus_get_unique_name(conn);
    // The bus name ":1.42" becomes "1_42", the form it takes inside the request's path.
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.') c = '_';
    Watch("/org/freedesktop/portal/desktop/request/" + sender + "/" + token);

    const bool save = r.kind == Request::EKind::Save;
    DBusMessage* m = dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface,
                                                  save ? "SaveFile" : "OpenFile");
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(m, &args);
    const char* parent = "";
    const char* title = r.title.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char* tok = token.c_str();
    // D-Bus booleans are 32 bits wide in libdbus, so a C++ bool could not be passed by address
    // here.
    const dbus_bool_t yes = TRUE;
    AppendEntry(&dict, "handle_token", DBUS_TYPE_STRING, "s", &tok);
    AppendEntry(&dict, "modal", DBUS_TYPE_BOOLEAN, "b", &yes);
    if (r.kind == Request::EKind::Folder) AppendEntry(&dict, "directory", DBUS_TYPE_BOOLEAN, "b", &yes);
    if (save && !r.name.empty()) {
      const char* name = r.name.c_str();
      AppendEntry(&dict, "current_name", DBUS_TYPE_STRING, "s", &name);
    }
    if (!r.folder.empty()) AppendFolder(&dict, r.folder);
    if (!r.exts.empty() && r.kind != Request::EKind::Folder) AppendFilters(&dict, r.exts);
    dbus_message_iter_close_container(&args, &dict);
    // The reply is picked from the incoming messages by its serial, beside
    // the signal; our own clock decides when the portal took too long.
    const bool sent = dbus_connection_send(conn, m, &serial);
    pending = sent;
    dbus_message_unref(m);
    if (!sent) {
      why = "session bus: cannot send";
      return false;
    }
    dbus_connection_flush(conn);
    return true;
  }

  // Reads (u response, a{sv} results) into a state and the first URI's path.
  static EState ReadResponse(DBusMessage* m, std::string& path, std::string& why) {
    DBusMessageIter it;
    dbus_uint32_t code = 2;
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
      why = "portal: malformed answer";
      return EState::Unavailable;
    }
    dbus_message_iter_get_basic(&it, &code);
    if (code == kResponseCancelled) return EState::Cancelled;
    // Any code other than chosen or cancelled counts as a failure, which lets the chain go on to
    // the next program.
    if (code != kResponseOk) {
      why = "portal: the chooser failed";
      return EState::Unavailable;
    }
    if (dbus_message_iter_next(&it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
      DBusMessageIter dict;
      dbus_message_iter_recurse(&it, &dict);
      for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, var, uris;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&entry, &key);
        // Other results, such as the filter the user picked, are passed over.
        if (std::strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry)) continue;
        dbus_message_iter_recurse(&entry, &var);
        if (dbus_message_iter_get_arg_type(&var) != DBUS_TYPE_ARRAY) continue;
        dbus_message_iter_recurse(&var, &uris);
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) continue;
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        // Only the first URI is used, even if the list holds more.
        path = PathFromUri(uri);
        if (path.empty()) {
          why = std::string("portal: not a local file: ") + uri;
          // A remote file cannot be opened by path, so the step counts as failed, not as
          // cancelled.
          return EState::Unavailable;
        }
        return EState::Chosen;
      }
    }
    // Chosen with nothing in hand: as if cancelled.
    return EState::Cancelled;
  }

  // The call's reply: the request object's path, or the portal's error.
  bool ReadHandle(DBusMessage* reply, std::string& why) {
    // Points into the reply, so it is valid only until the caller releases that message; Watch
    // makes its own copy.
    const char* obj = nullptr;
    DBusError err;
    dbus_error_init(&err);
    const bool ok = !dbus_set_error_from_message(&err, reply) &&
                    dbus_message_get_args(reply, &err, DBUS_TYPE_OBJECT_PATH, &obj, DBUS_TYPE_INVALID);
    if (ok) {
      gotHandle = true;
      // Older portals name the request themselves.
      if (handle != obj) Watch(obj);
    } else {
      why = std::string("portal: ") + (err.message ? err.message : "no answer");
    }
    dbus_error_free(&err);
    return ok;
  }

  // Handles the messages that have come so far and never waits. Running means that no Response to
  // our request was among them.
  EState Poll(std::string& path, std::string& why) {
    if (!dbus_connection_read_write(conn, 0)) {
      why = "portal: the session bus went away";
      return EState::Unavailable;
    }
    while (DBusMessage* m = dbus_connection_pop_message(conn)) {
      // Once the reply is in, pending is false and the serial is no longer compared.
      if (pending && dbus_message_get_reply_serial(m) == serial) {
        pending = false;
        const bool ok = ReadHandle(m, why);
        dbus_message_unref(m);
        if (!ok) return EState::Unavailable;
        continue;
      }
      const bool ours = dbus_message_is_signal(m, kRequestInterface, "Response") && dbus_message_get_path(m) &&
                        handle == dbus_message_get_path(m);
      EState s = EState::Running;
      if (ours) s = ReadResponse(m, path, why);
      // Released only after reading, since the strings read from a message live inside it.
      dbus_message_unref(m);
      if (ours) {
        // The request has ended with its Response, so the destructor must not ask for it to be
        // closed.
        gotHandle = false;
        return s;
      }
    }
    return EState::Running;
  }
};

// ---- the chain -------------------------------------------------------------------

FileChooser::FileChooser(Request request, Clock clock) : mRequest(std::move(request)), mClock(std::move(clock)) {
  // A caller can pass its own clock, in seconds, to steer the time limits; an empty one means the
  // steady clock.
  if (!mClock) mClock = SteadySeconds;
  mStep = 0;
  StartStep_();
}

// Defined here, where Portal is a complete type, as the owning pointer needs to destroy it.
FileChooser::~FileChooser() = default;

std::vector<std::string> FileChooser::ZenityArguments(const Request& r) {
  std::vector<std::string> a{"zenity", "--file-selection"};
  if (!r.title.empty()) a.push_back("--title=" + r.title);
  if (r.kind == Request::EKind::Save) a.insert(a.end(), {"--save", "--confirm-overwrite"});
  if (r.kind == Request::EKind::Folder) a.push_back("--directory");
  // For a folder the text ends in a slash, which makes zenity open inside it instead of selecting
  // it in its parent.
  if (const std::string start = StartPath(r); !start.empty()) a.push_back("--filename=" + start);
  if (!r.exts.empty() && r.kind != Request::EKind::Folder) {
    // For {"wav", "aif"} this reads "WAV, AIF files | *.wav *.aif", with the caption before the
    // patterns.
    a.push_back("--file-filter=" + FilterCaption(r.exts) + " | " + Patterns(r.exts));
    a.push_back("--file-filter=All files | *");
  }
  return a;
}

std::vector<std::string> FileChooser::KdialogArguments(const Request& r) {
  std::vector<std::string> a{"kdialog"};
  const std::string start = StartPath(r);
  switch (r.kind) {
    // The start folder is a positional argument, so an empty one is replaced by "." to keep its
    // place filled.
    case Request::EKind::Folder: a.insert(a.end(), {"--getexistingdirectory", start.empty() ? "." : start}); break;
    case Request::EKind::Open:
    case Request::EKind::Save:
      a.push_back(r.kind == Request::EKind::Save ? "--getsavefilename" : "--getopenfilename");
      a.push_back(start.empty() ? "." : start);
      // The order is the reverse of zenity's, patterns before the caption, with one filter to a
      // line.
      if (!r.exts.empty()) a.push_back(Patterns(r.exts) + "|" + FilterCaption(r.exts) + "\n*|All files");
      break;
  }
  if (!r.title.empty()) a.insert(a.end(), {"--title", r.title});
  return a;
}

// Tries the steps from mStep on until one starts, and leaves the state alone in that case. When
// none is left the chain ends as Unavailable, which can happen as early as the constructor.
void FileChooser::StartStep_() {
  for (; mStep < kStepCount; ++mStep) {
    // Each step gets its own time limits, so a slow portal takes nothing from the helpers.
    mStepStarted = mClock();
    std::string why;
    if (mStep == kPortalStep) {
      mPortal = std::make_unique<Portal>();
      if (mPortal->Start(mRequest, why)) return;
      mPortal.reset();
    } else {
      const auto args = mStep == kZenityStep ? ZenityArguments(mRequest) : KdialogArguments(mRequest);
      if (mHelper.Start(args, why)) return;
    }
    mSkipped.push_back(why);
  }
  mState = EState::Unavailable;
}

void FileChooser::Next_(const std::string& why) {
  mSkipped.push_back(why);
  // Whatever the failed step still has open is closed before the next begins, so the user does not
  // face two dialogs.
  mPortal.reset();
  mHelper.Kill();
  ++mStep;
  StartStep_();
}

EState FileChooser::PollPortal_() {
  std::string why;
  const EState s = mPortal->Poll(mPath, why);
  if (s == EState::Running) {
    const double waited = mClock() - mStepStarted;
    // Two limits apply: a short one for the portal to accept the call, and a longer one for the
    // user to answer. Next_ runs before mState is read, so the state returned is that of the step
    // now running, or Unavailable.
    if (!mPortal->gotHandle && mPortal->pending && waited > kPortalReplySeconds) return Next_("portal: no reply"), mState;
    if (waited > kAnswerSeconds) return Next_("portal: no answer"), mState;
    return EState::Running;
  }
  if (s == EState::Unavailable) return Next_(why), mState;
  mVia = "portal";
  mPortal.reset();
  return mState = s;
}

EState FileChooser::PollHelper_() {
  const char* name = mStep == kZenityStep ? "zenity" : "kdialog";
  if (!mHelper.Poll()) {
    // After a timeout the state is still Running if another helper could be started.
    if (mClock() - mStepStarted > kAnswerSeconds) Next_(std::string(name) + ": no answer");
    return mState;
  }
  const int status = mHelper.Status();
  // Both answer 0 with the path, 1 when the user cancelled.
  if (status == 0 && !mHelper.Output().empty()) {
    mPath = mHelper.Output();
    // Only the first line: a path never holds a line end from a chooser.
    if (const std::size_t nl = mPath.find('\n'); nl != std::string::npos) mPath.resize(nl);
    mVia = name;
    return mState = EState::Chosen;
  }
  // Success without any output carries no path, so it is taken as a cancel too.
  if (status == 0 || status == 1) {
    mVia = name;
    return mState = EState::Cancelled;
  }
  // Leaves a reason such as "zenity failed with status 5" in mSkipped.
  Next_(std::string(name) + (status < 0 ? " was killed" : " failed with status " + std::to_string(status)));
  return mState;
}

EState FileChooser::Poll() {
  // The outcome is final: later calls return it without touching the portal or a helper.
  if (mState != EState::Running) return mState;
  return mStep == kPortalStep ? PollPortal_() : PollHelper_();
}

} // namespace vxchooser
