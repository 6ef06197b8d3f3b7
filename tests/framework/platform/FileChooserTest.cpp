// The desktop choosers asked in turn: fake zenity and kdialog programs on
// PATH and a fake portal on a private session bus answer, cancel, fail or
// hang, and each fall-through lands on the next chooser. The clock that
// decides a hang is the test's own.
#include "framework/platform/FileChooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

using vxchooser::EState;
using vxchooser::FileChooser;
using vxchooser::Request;

// Polls until the chooser settles; the bound only keeps a broken run from
// spinning for ever.
EState Settle(FileChooser& c) {
  // Polls once before any sleep, so a settled chooser costs no wait. The loop then allows 20000
  // waits of 1 ms, about 20 seconds; after that Running is returned and the caller's comparison
  // fails.
  EState s = c.Poll();
  for (int i = 0; i < 20000 && s == EState::Running; ++i) {
    ::usleep(1000);
    s = c.Poll();
  }
  return s;
}

// Returns an empty string for a file that does not exist, which the portal test uses to wait for
// its log.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A folder of fake helpers put first on PATH; a chooser not written there
// is missing (PATH holds nothing else).
class FakeHelpers {
public:
  FakeHelpers() : mPath("PATH", mDir.path().c_str()), mBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus") {}

  // answer, cancel, fail or hang; every run writes its arguments beside it.
  void Write(const std::string& name, const std::string& mode) {
    const std::string file = mDir.path() + "/" + name;
    std::ofstream out(file);
    // Uses only the shell's own commands, because PATH holds nothing but this folder. Each run
    // overwrites the .args file, so it shows the latest one.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
    if (mode == "answer") out << "echo \"/picked/by " << name << ".wav\"\nexit 0\n";
    // Exit code 1 is the user's own cancel and ends the search, while the 255 below is a failure
    // and sends the chooser on to the next helper.
    if (mode == "cancel") out << "exit 1\n";
    if (mode == "fail") out << "exit 255\n";
    // sleep needs its full path because of the bare PATH. exec puts it in the shell's place, so
    // ending the helper's process ends the sleep too.
    if (mode == "hang") out << "exec /bin/sleep 1000\n";
    // "print:TEXT": answers TEXT as printf writes it (\n and \r spelled so).
    if (mode.rfind("print:", 0) == 0) out << "printf '" << mode.substr(6) << "'\nexit 0\n";
    // Closed before anything runs it: the text may still sit in the stream's buffer, and Linux
    // refuses to execute a file that is open for writing.
    out.close();
    ::chmod(file.c_str(), 0755);
  }
  std::string Args(const std::string& name) const { return ReadAll(mDir.path() + "/" + name + ".args"); }
  const std::string& Dir() const { return mDir.path(); }

private:
  // Must stay the first member: the constructor takes PATH from it, and as members go in reverse
  // order, PATH is restored before the folder is removed.
  testsupport::TempDir mDir;
  testsupport::ScopedEnv mPath, mBus;
};

// The title, folder and name contain spaces on purpose, so an argument split at a space shows up
// in the tests.
Request SaveRequest() {
  Request r;
  r.kind = Request::EKind::Save;
  r.title = "Save Envelope Shape";
  r.folder = "/home/u/Documents/Corvalith/ENV Shapes";
  r.name = "My Shape.vxenv";
  r.exts = {"vxenv"};
  return r;
}

TEST(FileChooser, EachHelperThatIsMissingFailsOrHangsFallsThroughToTheNext) {
  // A null helper is not written at all and so counts as not installed. When no chooser is left,
  // the state is Unavailable and via and path are empty.
  const struct {
    const char* zenity;
    const char* kdialog;
    bool hangs;
    EState state;
    const char* via;
    const char* path;
  } kCases[] = {
      {"answer", "answer", false, EState::Chosen, "zenity", "/picked/by zenity.wav"},
      {"cancel", "answer", false, EState::Cancelled, "zenity", ""},
      {"fail", "answer", false, EState::Chosen, "kdialog", "/picked/by kdialog.wav"},
      {nullptr, "answer", false, EState::Chosen, "kdialog", "/picked/by kdialog.wav"},
      {"hang", "answer", true, EState::Chosen, "kdialog", "/picked/by kdialog.wav"},
      {"fail", "cancel", false, EState::Cancelled, "kdialog", ""},
      {nullptr, nullptr, false, EState::Unavailable, "", ""},
      {"fail", "hang", true, EState::Unavailable, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zenity ? c.zenity : "none") + " / " + (c.kdialog ? c.kdialog : "none"));
    FakeHelpers fakes;
    if (c.zenity) fakes.Write("zenity", c.zenity);
    if (c.kdialog) fakes.Write("kdialog", c.kdialog);
    // Time stands still until the test adds to it, so a hang is decided without real waiting. The
    // chooser's clock refers to this variable, which therefore has to be declared before it.
    double now = 0.0;
    FileChooser chooser(SaveRequest(), [&] { return now; });
    EState s = EState::Running;
    if (c.hangs) {
      // A hung helper is waited for until its time is up, then passed over.
      for (int i = 0; i < 50; ++i) ASSERT_EQ(chooser.Poll(), EState::Running);
      now += FileChooser::kAnswerSeconds + 1.0;
      s = chooser.Poll();
      // When zenity fails and kdialog hangs, kdialog's own wait may start only after the first
      // jump in time, so a second jump is needed. Each row with hangs set names a kdialog, so the
      // pointer is not null here.
      if (s == EState::Running && std::string(c.kdialog) == "hang") {
        for (int i = 0; i < 20; ++i) chooser.Poll();
        now += FileChooser::kAnswerSeconds + 1.0;
      }
    }
    // Polls again even if the end was already seen above, so a settled chooser must keep reporting
    // the same state.
    s = Settle(chooser);
    EXPECT_EQ(s, c.state);
    EXPECT_EQ(chooser.Via(), c.via);
    EXPECT_EQ(chooser.Path(), c.path);
    // The portal, never reachable here, is always the first passed over.
    ASSERT_FALSE(chooser.Skipped().empty());
    EXPECT_NE(chooser.Skipped().front().find("session bus"), std::string::npos) << chooser.Skipped().front();
    // A helper not on the path is named as such.
    const auto said = [&](const std::string& why) {
      return std::find(chooser.Skipped().begin(), chooser.Skipped().end(), why) != chooser.Skipped().end();
    };
    if (!c.zenity) {
      EXPECT_TRUE(said("zenity is not installed"));
    }
    if (!c.kdialog) {
      EXPECT_TRUE(said("kdialog is not installed"));
    }
  }
}

// What a helper prints is the path up to its first line end, whichever line
// end it writes; spaces are a path's own, at its end too; a bare line end
// chooses nothing.
TEST(FileChooser, AChosenPathIsTheHelpersFirstLineWithoutItsLineEnd) {
  // The doubled backslash puts \n into the script as two characters, which the shell's printf
  // turns into a real line end.
  const struct {
    const char* prints;
    EState state;
    const char* path;
  } kCases[] = {
      {"/a/b c.wav\\n", EState::Chosen, "/a/b c.wav"},
      {"/a/b.wav\\r\\n", EState::Chosen, "/a/b.wav"},
      {"/a/b.wav", EState::Chosen, "/a/b.wav"},
      {"/a/first.wav\\n/a/second.wav\\n", EState::Chosen, "/a/first.wav"},
      {"/a/ends in space \\n", EState::Chosen, "/a/ends in space "},
      {"\\n", EState::Cancelled, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prints);
    FakeHelpers fakes;
    fakes.Write("zenity", std::string("print:") + c.prints);
    // No clock is passed, so the chooser uses its own; no helper hangs here, so no time limit
    // comes into play.
    FileChooser chooser(SaveRequest());
    EXPECT_EQ(Settle(chooser), c.state);
    EXPECT_EQ(chooser.Path(), c.path);
  }
}

TEST(FileChooser, HelpersGetTheKindStartFolderProposedNameAndFilterAsArguments) {
  FakeHelpers fakes;
  // zenity has to fail, not cancel, or kdialog would not be asked and would record no arguments.
  // kdialog's cancel then ends the run.
  fakes.Write("zenity", "fail");
  fakes.Write("kdialog", "cancel");
  FileChooser chooser(SaveRequest());
  ASSERT_EQ(Settle(chooser), EState::Cancelled);
  // One argument per line: spaces inside names stay inside their argument.
  EXPECT_EQ(fakes.Args("zenity"), "--file-selection\n--title=Save Envelope Shape\n--save\n--confirm-overwrite\n"
                                  "--filename=/home/u/Documents/Corvalith/ENV Shapes/My Shape.vxenv\n"
                                  "--file-filter=VXENV files | *.vxenv\n--file-filter=All files | *\n");
  EXPECT_EQ(fakes.Args("kdialog"), "--getsavefilename\n/home/u/Documents/Corvalith/ENV Shapes/My Shape.vxenv\n"
                                   "*.vxenv|VXENV files\n*|All files\n--title\nSave Envelope Shape\n");

  // Only the folder and extensions are set, so no title, save or overwrite argument may appear.
  // The folder is passed with a / at its end, which marks it as a folder and not a proposed file
  // name.
  Request open;
  open.folder = "/w";
  open.exts = vxchooser::SplitExtensions("wav mp3 flac");
  EXPECT_EQ(FileChooser::ZenityArguments(open),
            (std::vector<std::string>{"zenity", "--file-selection", "--filename=/w/",
                                      "--file-filter=WAV, MP3, FLAC files | *.wav *.mp3 *.flac",
                                      "--file-filter=All files | *"}));
  Request folder;
  // Choosing a folder takes no file filters, so the start folder is the last argument.
  folder.kind = Request::EKind::Folder;
  folder.folder = "/w";
  EXPECT_EQ(FileChooser::KdialogArguments(folder), (std::vector<std::string>{"kdialog", "--getexistingdirectory", "/w/"}));
}

TEST(FileChooser, UrisBecomeLocalPathsAndOthersAreRefused) {
  // The host must be empty or localhost. A % without two hex digits after it stays as it is, while
  // %00 makes the whole URI refused, since a zero byte would end the path early.
  const struct {
    const char* uri;
    const char* path;
  } kCases[] = {
      {"file:///home/u/a%20b.wav", "/home/u/a b.wav"},
      {"file://localhost/tmp/x%3Ay%5Cz.sfz", "/tmp/x:y\\z.sfz"},
      {"file:///tmp/100%", "/tmp/100%"},
      {"file:///tmp/a%00b", ""},
      {"sftp://host/tmp/a", ""},
      {"file://otherhost/tmp/a", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(vxchooser::PathFromUri(c.uri), c.path) << c.uri;
  // Spaces, commas and semicolons all separate, and a leading "." or "*." is dropped.
  EXPECT_EQ(vxchooser::SplitExtensions(".wav, *.mp3;flac"), (std::vector<std::string>{"wav", "mp3", "flac"}));
}

TEST(FileChooser, AListingShowsFoldersFirstThenMatchingFilesByName) {
  testsupport::TempDir d;
  for (const char* f : {"b.vxenv", "A.VXENV", "c.txt", ".hidden.vxenv"}) std::ofstream(d.path() + "/" + f) << "x";
  for (const char* f : {"zeta", "Alpha", ".git"}) std::filesystem::create_directory(d.path() + "/" + f);
  std::vector<vxchooser::Entry> out;
  std::string why;
  // Reads out afresh at each call, with a / after folder names so that they can be told from
  // files.
  const auto names = [&] {
    std::string s;
    for (const auto& e : out) s += e.name + (e.folder ? "/ " : " ");
    return s;
  };
  // The extension and the order both ignore case, so A.VXENV matches and comes before b.vxenv;
  // names with a leading dot are left out.
  ASSERT_TRUE(vxchooser::ListFolder(d.path(), {"vxenv"}, false, false, out, why));
  EXPECT_EQ(names(), "Alpha/ zeta/ A.VXENV b.vxenv ");
  EXPECT_EQ(out.back().size, 1u);
  // The first flag lets files of any extension in, which adds c.txt. The second, used below, keeps
  // folders only. The same vector is passed each time, so a listing must replace the old entries
  // and not add to them.
  ASSERT_TRUE(vxchooser::ListFolder(d.path(), {"vxenv"}, true, false, out, why));
  EXPECT_EQ(names(), "Alpha/ zeta/ A.VXENV b.vxenv c.txt ");
  ASSERT_TRUE(vxchooser::ListFolder(d.path(), {}, false, true, out, why));
  EXPECT_EQ(names(), "Alpha/ zeta/ ");
  EXPECT_FALSE(vxchooser::ListFolder(d.path() + "/nope", {}, false, false, out, why));
  EXPECT_FALSE(why.empty());
}

// ---- the portal on a private bus -----------------------------------------------------------

constexpr const char* kFakePortal = R"PY(
import sys, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
mode, log, uri = sys.argv[1], sys.argv[2], sys.argv[3]
bus = dbus.SessionBus()
IFACE = 'org.freedesktop.portal.Request'

class Req(dbus.service.Object):
    @dbus.service.signal(IFACE, signature='ua{sv}')
    def Response(self, code, results):
        pass
    @dbus.service.method(IFACE)
    def Close(self):
        pass

class Portal(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='sender')
    def OpenFile(self, parent, title, options, sender):
        return self.ask('OpenFile', title, options, sender)
    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}', out_signature='o',
                         sender_keyword='sender')
    def SaveFile(self, parent, title, options, sender):
        return self.ask('SaveFile', title, options, sender)
    def ask(self, method, title, options, sender):
        with open(log, 'w') as f:
            f.write('%s %s\n' % (method, title))
            if 'current_name' in options: f.write('name %s\n' % options['current_name'])
            if 'current_folder' in options: f.write('folder %s\n' % bytes(options['current_folder']).rstrip(b'\0').decode())
            for caption, pats in options.get('filters', []):
                f.write('filter %s %s\n' % (caption, ' '.join(p for _, p in pats)))
        if mode == 'fail':
            raise dbus.exceptions.DBusException('no chooser here', name='org.freedesktop.portal.Error.Failed')
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), options['handle_token'])
        req = Req(bus, path)
        def answer():
            if mode == 'answer':
                req.Response(dbus.UInt32(0), dbus.Dictionary({'uris': dbus.Array([uri], signature='s')}, signature='sv'))
            elif mode == 'cancel':
                req.Response(dbus.UInt32(1), dbus.Dictionary({}, signature='sv'))
            return False
        if mode != 'hang':
            GLib.idle_add(answer)
        return dbus.ObjectPath(path)

name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
Portal(bus, '/org/freedesktop/portal/desktop')
print('ready', flush=True)
GLib.MainLoop().run()
)PY";

// A child with its standard output read line by line; stopped at the end.
class Child {
public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    // If this fails, mPid stays -1 and mOut null: Line() then returns an empty string and the
    // destructor has nothing to stop.
    if (::pipe(fds) != 0) return;
    mPid = ::fork();
    if (mPid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      // The pointers borrow from args, which lives until the exec replaces the process. execvp
      // needs the null pointer at the end.
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that dies early gives end of file, so Line()
    // returns an empty string instead of waiting for ever.
    mOut = ::fdopen(fds[0], "r");
  }
  // Waits for the child after the signal, so that it is really gone, and leaves no zombie, before
  // the next one starts.
  ~Child() {
    if (mPid > 0) {
      ::kill(mPid, SIGTERM);
      ::waitpid(mPid, nullptr, 0);
    }
    if (mOut) std::fclose(mOut);
  }
  // Blocks until the child prints a line, which lets a test use it to wait for a child to be
  // ready. A line longer than the buffer comes back in pieces.
  std::string Line() {
    char buf[1024];
    if (!mOut || !std::fgets(buf, sizeof buf, mOut)) return {};
    std::string s = buf;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

private:
  pid_t mPid = -1;
  FILE* mOut = nullptr;
};

// The system's Python, where Debian's D-Bus bindings are.
constexpr const char* kPython = "/usr/bin/python3";

bool HasProgram(const char* shellTest) { return std::system(shellTest) == 0; }

TEST(FileChooser, ThePortalAnswersFirstAndFallsThroughWhenItFailsOrHangs) {
  // Checked while PATH is still the real one; inside the loop it holds only the fake zenity.
  if (!HasProgram("command -v dbus-daemon >/dev/null 2>&1 && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null"))
    GTEST_SKIP() << "dbus-daemon or python3-dbus is not installed";
  testsupport::TempDir d;
  // The bus's socket in a short folder of its own: under a long temporary
  // folder its path would pass a socket's limit.
  testsupport::TempDir socketDir("/tmp");
  ASSERT_FALSE(socketDir.path().empty());
  const std::string config = d.path() + "/bus.conf";
  // A bus of our own that starts no services: only the fake portal answers.
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << socketDir.path()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                           "<allow own=\"*\"/><allow receive_sender=\"*\"/><allow user=\"*\"/></policy></busconfig>";
  std::ofstream(d.path() + "/portal.py") << kFakePortal;
  // The bus prints its address on standard output, which Line() reads. An empty answer means that
  // it did not start.
  Child bus({"dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=1"});
  const std::string address = bus.Line();
  ASSERT_FALSE(address.empty());
  // The fake portal inherits this variable and the chooser reads it, so both meet on the private
  // bus.
  testsupport::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address.c_str());

  // A null mode starts no portal at all: the bus is there, but nothing on it answers, and zenity
  // takes over.
  const struct {
    const char* mode;
    bool hangs;
    EState state;
    const char* via;
    const char* path;
  } kCases[] = {
      {"answer", false, EState::Chosen, "portal", "/tmp/My Shape.vxenv"},
      {"cancel", false, EState::Cancelled, "portal", ""},
      {"fail", false, EState::Chosen, "zenity", "/picked/by zenity.wav"},
      {"hang", true, EState::Chosen, "zenity", "/picked/by zenity.wav"},
      {nullptr, false, EState::Chosen, "zenity", "/picked/by zenity.wav"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode ? c.mode : "no portal");
    const std::string log = d.path() + "/portal.log";
    // The hang case waits for this file to fill, and text from the row before would end that wait
    // too soon.
    std::remove(log.c_str());
    // Lives for one row: its destructor stops the portal, so the bus name is free for the next.
    std::unique_ptr<Child> portal;
    if (c.mode) {
      portal = std::make_unique<Child>(std::vector<std::string>{kPython, d.path() + "/portal.py", c.mode, log,
                                                                "file:///tmp/My%20Shape.vxenv"});
      // Printed once the portal owns its name and object; a chooser started earlier could find no
      // portal and fall through.
      ASSERT_EQ(portal->Line(), "ready");
    }
    // The bus variable set above survives the helpers' own.
    testsupport::TempDir bin;
    // Set only after the portal has started. From here on the fake zenity is the one helper that
    // can be found.
    testsupport::ScopedEnv path("PATH", bin.path().c_str());
    {
      std::ofstream z(bin.path() + "/zenity");
      z << "#!/bin/sh\necho '/picked/by zenity.wav'\n";
    }
    ::chmod((bin.path() + "/zenity").c_str(), 0755);
    double now = 0.0;
    FileChooser chooser(SaveRequest(), [&] { return now; });
    // The filled log proves that the portal got the request, so the jump in time tests a missing
    // answer and not a slow start.
    if (c.hangs) {
      // Asked, answered with a request, and then nothing: up to the time limit.
      for (int i = 0; i < 2000 && ReadAll(log).empty(); ++i) {
        ASSERT_EQ(chooser.Poll(), EState::Running);
        ::usleep(1000);
      }
      ASSERT_EQ(chooser.Poll(), EState::Running);
      now += FileChooser::kAnswerSeconds + 1.0;
    }
    EXPECT_EQ(Settle(chooser), c.state);
    EXPECT_EQ(chooser.Via(), c.via);
    EXPECT_EQ(chooser.Path(), c.path);
    // The portal logs the call before it acts on its mode, so the same text is expected for fail
    // and hang too. It shows that title, name, folder and filters all reached the portal.
    if (c.mode) {
      EXPECT_EQ(ReadAll(log), "SaveFile Save Envelope Shape\nname My Shape.vxenv\n"
                              "folder /home/u/Documents/Corvalith/ENV Shapes\n"
                              "filter VXENV files *.vxenv\nfilter All files *\n");
    }
  }
}

} // namespace
