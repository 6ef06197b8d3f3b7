// An unclean exit found at the next start, and the bug report that carries
// the crash note and the whole state.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "app/VXCrash.h"
#include "framework/plugin/IByteChunk.h"
#include "framework/plugin/IParam.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "prefs/VXPrefs.h"
#include "presets/VXZ.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "support/TempDir.h"
#include "ui/editor/EditorState.h"

namespace {

namespace fs = std::filesystem;

fs::path sessions() { return fs::path(testsupport::testFolders().documents) / "Corvalith" / "Sessions"; }
fs::path crashNote() { return fs::path(testsupport::testFolders().documents) / "Corvalith" / "crash_last.txt"; }

std::vector<fs::path> foreignLocks() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(sessions(), ec))
    if (e.path().filename() != "vx_" + std::to_string(::getpid()) + ".lock") out.push_back(e.path());
  return out;
}

// The desktop services, recorded instead of started.
struct Recorded {
  std::vector<std::string> revealed, copied, urls, messages;
  bool answer = false;
  int asked = 0;
  void install(Corvalith& plug) {
    vxapp::DesktopActions& a = plug.desktopActions();
    a.reveal = [this](const std::string& p) { revealed.push_back(p); };
    a.copyText = [this](const std::string& t) {
      copied.push_back(t);
      return true;
    };
    a.openUrl = [this](const std::string& u) {
      urls.push_back(u);
      return true;
    };
    a.message = [this](const std::string& t, const std::string&) { messages.push_back(t); };
    a.ask = [this](const std::string&, const std::string&, const std::function<void(bool)>& reply) {
      ++asked;
      reply(answer);
    };
  }
};

// A run killed by a signal leaves its lock and its note; the next start
// finds the lock once, and the note is read once.
TEST(CrashReportDeathTest, AKilledRunIsFoundOnceAtTheNextStart) {
  std::error_code ec;
  fs::remove_all(sessions(), ec);
  fs::remove(crashNote(), ec);
  EXPECT_EXIT(
      {
        Corvalith plug{iplug::InstanceInfo{}};
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  ASSERT_EQ(foreignLocks().size(), 1u);
  EXPECT_EQ(testsupport::readAll(crashNote()), "Signal 11 (Corvalith standalone)\n");
  EXPECT_TRUE(vxcrash::checkUncleanExit());
  EXPECT_TRUE(foreignLocks().empty());
  EXPECT_FALSE(vxcrash::checkUncleanExit());
  EXPECT_EQ(vxcrash::takeCrashInfo(), "Signal 11 (Corvalith standalone)\n");
  EXPECT_EQ(vxcrash::takeCrashInfo(), "");
}

// Only names of the exact lock form count; a live process's lock is kept.
TEST(CrashReport, OnlyStaleLocksOfTheExactFormCount) {
  std::error_code ec;
  fs::remove_all(sessions(), ec);
  fs::create_directories(sessions());
  for (const char* name : {"vx_12.lock.bak", "vx_12.locks", "vx_abc.lock", "vx_1.lock"})
    std::ofstream(sessions() / name) << "1.1.1\n";
  // Process 1 is alive and started long before its lock was written.
  EXPECT_FALSE(vxcrash::checkUncleanExit());
  EXPECT_EQ(foreignLocks().size(), 4u);
  std::ofstream(sessions() / "vx_999999999.lock") << "1.1.1\n";
  EXPECT_TRUE(vxcrash::checkUncleanExit());
  EXPECT_EQ(foreignLocks().size(), 4u);
  fs::remove_all(sessions(), ec);
}

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

// The report holds the facts, the crash note (taken once) and the state,
// which restores into a fresh instrument.
TEST(CrashReport, ReportCarriesTheCrashNoteAndAStateThatRestores) {
  constexpr int kParam = 2; // "Volume"
  auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  Recorded rec;
  rec.install(*plug);
  plug->GetParam(kParam)->Set(3.25);
  fs::create_directories(crashNote().parent_path());
  std::ofstream(crashNote()) << "Signal 11 (Corvalith standalone)\n";
  plug->sendBugReport();
  ASSERT_EQ(rec.revealed.size(), 1u);
  const fs::path report = rec.revealed[0];
  EXPECT_EQ(rec.copied, std::vector<std::string>{report.string()});
  ASSERT_EQ(rec.urls.size(), 1u);
  EXPECT_EQ(rec.urls[0].rfind("mailto:", 0), 0u);
  EXPECT_NE(rec.urls[0].find(report.filename().string()), std::string::npos);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find(report.filename().string()), std::string::npos);
  // Without a desktop folder the report goes to the documents folder, and the texts say where.
  EXPECT_EQ(report.parent_path(), fs::path(testsupport::testFolders().documents));
  EXPECT_EQ(rec.messages[0].rfind("Bug report saved to your Documents folder:\n\n    ", 0), 0u) << rec.messages[0];
  EXPECT_NE(rec.urls[0].find("%20was%20saved%20to%20your%20Documents%20folder%20(a%20window"), std::string::npos);
  EXPECT_EQ(report.filename().string().rfind("Corvalith_BugReport_", 0), 0u);

  const std::string text = testsupport::readAll(report);
  EXPECT_EQ(text.rfind("Corvalith Bug Report\n====================\nVersion: 1.1.1   Build: ", 0), 0u);
  EXPECT_NE(text.find("\n--- LAST CRASH INFO ----------------------------------------------\nSignal 11 (Corvalith standalone)\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(crashNote()));
  const std::string marker = "all settings) -----\n";
  const std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::string encoded = text.substr(at + marker.size(), text.find('\n', at + marker.size()) - at - marker.size());
  const std::vector<std::uint8_t> packed = decodeBase64(encoded);
  ASSERT_GE(packed.size(), 4u);
  EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "VXZ1");
  std::vector<std::uint8_t> raw;
  ASSERT_TRUE(vxz::expand(packed.data(), packed.size(), raw));
  iplug::IByteChunk chunk;
  chunk.PutBytes(raw.data(), static_cast<int>(raw.size()));
  auto fresh = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  ASSERT_GT(fresh->UnserializeState(chunk, 0), 0);
  EXPECT_DOUBLE_EQ(fresh->GetParam(kParam)->Value(), 3.25);

  // A second report no longer has the note.
  rec.revealed.clear();
  fs::remove(report);
  plug->sendBugReport();
  ASSERT_EQ(rec.revealed.size(), 1u);
  EXPECT_EQ(testsupport::readAll(rec.revealed[0]).find("LAST CRASH INFO"), std::string::npos);
  fs::remove(rec.revealed[0]);

  // With a desktop folder the report lies there and the texts name the desktop.
  const fs::path desktop = fs::path(testsupport::testFolders().home) / "Desktop";
  fs::create_directories(desktop);
  rec.revealed.clear();
  rec.messages.clear();
  rec.urls.clear();
  plug->sendBugReport();
  ASSERT_EQ(rec.revealed.size(), 1u);
  EXPECT_EQ(fs::path(rec.revealed[0]).parent_path(), desktop);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].rfind("Bug report saved to your Desktop:\n\n    ", 0), 0u) << rec.messages[0];
  ASSERT_EQ(rec.urls.size(), 1u);
  EXPECT_NE(rec.urls[0].find("%20was%20saved%20to%20your%20Desktop%20(a%20window"), std::string::npos);
  fs::remove_all(desktop);
}

// After an unclean exit the next opening asks inside the editor and blocks
// nothing: the question is the topmost control when the opening returns, the
// editor draws it, and a script answers through the editor's own clicks. No
// takes the crash note; Yes writes the report (its desktop services here
// recorded). Either way the question is gone and asks nothing more.
TEST(CrashReport, TheQuestionAfterACrashIsAskedInsideTheDrawnEditor) {
  using iplug::igraphics::IQuestionControl;
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    testsupport::OpenEditor ed(false);
    ed.plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    Recorded rec;
    rec.install(*ed.plug);
    ed.plug->desktopActions().ask = vxapp::DesktopActions::system(*ed.plug).ask;
    const fs::path sessions = vxprefs::joinRoot("Sessions");
    fs::create_directories(sessions);
    std::ofstream(sessions / "vx_999999999.lock") << "1.1.1\n";
    std::ofstream(vxcrash::crashNotePath()) << "Signal 11 (Corvalith standalone)\n";
    ed.g = ed.plug->OpenWindow(nullptr);
    ASSERT_NE(ed.g, nullptr);
    const auto question = [&ed]() -> IQuestionControl* {
      for (int i = 0; i < ed.g->NControls(); ++i)
        if (auto* q = dynamic_cast<IQuestionControl*>(ed.g->GetControl(i))) return q;
      return nullptr;
    };
    IQuestionControl* q = question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ed.g->GetControl(ed.g->NControls() - 1), q);
    EXPECT_EQ(q->Caption(), "Corvalith \xE2\x80\x94 Send Bug Report?");
    EXPECT_TRUE(ed.g->Draw());
    const iplug::igraphics::IRECT button = yes ? q->YesRect() : q->NoRect();
    testsupport::RunScript(*ed.plug, ed.dir.path(), testsupport::ScriptLine("CLICK", button.MW(), button.MH()));
    EXPECT_EQ(question(), nullptr);
    EXPECT_FALSE(fs::exists(vxcrash::crashNotePath()));
    EXPECT_EQ(rec.revealed.size(), yes ? 1u : 0u);
    EXPECT_EQ(rec.urls.size(), yes ? 1u : 0u);
    for (const std::string& path : rec.revealed) fs::remove(path);
    EXPECT_FALSE(vxcrash::checkUncleanExit());
  }
}

// Only the first opening looks: a rebuilt editor (a theme or skin change)
// opens again, and a lock another copy of the program has left since then is
// kept for that copy's next start instead of asking in the middle of a session.
TEST(CrashReport, TheQuestionIsAskedOnceThoughTheEditorIsRebuilt) {
  testsupport::OpenEditor ed(false);
  ed.plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  Recorded rec;
  rec.install(*ed.plug);
  const fs::path sessions = vxprefs::joinRoot("Sessions");
  fs::create_directories(sessions);
  std::ofstream(sessions / "vx_999999999.lock") << "1.1.1\n";
  ed.g = ed.plug->OpenWindow(nullptr);
  ASSERT_NE(ed.g, nullptr);
  EXPECT_EQ(rec.asked, 1);
  EXPECT_FALSE(fs::exists(sessions / "vx_999999999.lock"));
  std::ofstream(sessions / "vx_999999998.lock") << "1.1.1\n";
  vxui::rebuildEditor(*ed.plug, *ed.g);
  EXPECT_EQ(rec.asked, 1);
  EXPECT_TRUE(fs::exists(sessions / "vx_999999998.lock"));
}

// A report that cannot be written says so and opens nothing.
TEST(CrashReport, AnUnwritableReportOpensNothing) {
  auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  Recorded rec;
  rec.install(*plug);
  const testsupport::ScopedEnv home("HOME", "/proc/no-such-home");
  const testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", "/proc/no-such-folder");
  plug->sendBugReport();
  EXPECT_TRUE(rec.revealed.empty());
  EXPECT_TRUE(rec.urls.empty());
  EXPECT_EQ(rec.messages, std::vector<std::string>{"Could not write the bug report file to your Desktop."});
}

} // namespace
