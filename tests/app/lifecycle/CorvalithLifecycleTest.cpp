/*
 * Builds instruments from an empty InstanceInfo and checks what construction, learn map parsing,
 * destruction, a fatal signal and editor sizing leave behind. An instance lives as long as the
 * pointer makePlug returns, and the destruction and crash marker tests depend on exactly where
 * that pointer's scope ends. Some state outlives an instance: the stored preferences, a static
 * test flag, the rand sequence and files in the test documents folder. The constructor reads the
 * preferences, so a test has to store its text before it calls makePlug.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "app/Corvalith.h"
#include "app/VXCrash.h"
#include "engine/core/TestParams.h"
#include "engine/runtime/WorkerPool.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<Corvalith> makePlug() { return std::make_unique<Corvalith>(iplug::InstanceInfo{}); }

} // namespace

TEST(CorvalithConfig, CarriesTheInstrumentConfiguration) {
  auto plug = makePlug();
  // Valid parameter indices are therefore 0..1531. The learn map cases further down use 1531 as
  // the last accepted target and 1532 as the first refused one, so they change together with this
  // count.
  EXPECT_EQ(plug->NParams(), 1532);
  EXPECT_EQ(plug->NPresets(), 333);
  EXPECT_EQ(plug->GetPluginName(), "Corvalith");
  EXPECT_EQ(plug->GetProductName(), "Corvalith");
  EXPECT_EQ(plug->GetMfrName(), "Corvalith DSP");
  // The same version 1.1.1 in two packings: a byte per part in hex (0x01, 0x01, 0x01), and two
  // decimal digits per part, 1 * 10000 + 1 * 100 + 1 = 10101.
  EXPECT_EQ(plug->GetPluginVersion(false), 0x00010101);
  EXPECT_EQ(plug->GetPluginVersion(true), 10101);
  EXPECT_EQ(plug->GetPluginVersionStr(), "1.1.1");
  EXPECT_EQ(plug->GetUniqueID(), iplug::MakeFourCC('C', 'R', 'V', 'L'));
  EXPECT_EQ(plug->GetMfrID(), iplug::MakeFourCC('V', 'X', 'W', 'M'));
  EXPECT_EQ(plug->GetLatency(), 0);
  EXPECT_TRUE(plug->DoesMIDIIn());
  EXPECT_TRUE(plug->DoesMIDIOut());
  EXPECT_TRUE(plug->DoesMPE());
  EXPECT_TRUE(plug->DoesStateChunks());
  EXPECT_TRUE(plug->IsInstrument());
  EXPECT_TRUE(plug->HasUI());
  EXPECT_TRUE(plug->GetHostResizeEnabled());
  // "0-2 2-2": no input or a stereo input, always a stereo output.
  ASSERT_EQ(plug->GetIOConfigs().size(), 2u);
  EXPECT_EQ(plug->GetIOConfigs()[0].nIn, 0);
  EXPECT_EQ(plug->GetIOConfigs()[1].nIn, 2);
  EXPECT_EQ(plug->NInChannels(), 2);
  EXPECT_EQ(plug->NOutChannels(), 2);
  EXPECT_EQ(plug->GetEditorWidth(), 1590);
  EXPECT_EQ(plug->GetEditorHeight(), 906);
  // The limits are a third and three times the design size: 1590 / 3 = 530 and 906 / 3 = 302, 1590
  // * 3 = 4770 and 906 * 3 = 2718.
  EXPECT_EQ(plug->GetMinWidth(), 530);
  EXPECT_EQ(plug->GetMaxWidth(), 4770);
  EXPECT_EQ(plug->GetMinHeight(), 302);
  EXPECT_EQ(plug->GetMaxHeight(), 2718);
}

TEST(CorvalithConstruction, ParametersAtDefaultsAndOnlyTheInitPreset) {
  auto plug = makePlug();
  EXPECT_STREQ(plug->GetParam(0)->GetName(), "KeySet");
  for (int i = 0; i < plug->NParams(); ++i)
    ASSERT_EQ(plug->GetParam(i)->Value(), plug->GetParam(i)->GetDefault()) << "parameter " << i;

  const iplug::IPreset* init = plug->GetPreset(0);
  ASSERT_NE(init, nullptr);
  EXPECT_TRUE(init->mInitialized);
  EXPECT_EQ(init->mName, "Init");
  for (int k = 1; k < plug->NPresets(); ++k) ASSERT_FALSE(plug->GetPreset(k)->mInitialized) << k;
  // The preset holds the defaults: change a value, restore, and it is back.
  iplug::IParam* p = plug->GetParam(0);
  // Only parameter 0 is moved, but the loop after the restore compares them all, so a restore that
  // disturbed another parameter fails too.
  p->SetNormalized(1.0);
  ASSERT_TRUE(plug->RestorePreset(0));
  for (int i = 0; i < plug->NParams(); ++i)
    ASSERT_EQ(plug->GetParam(i)->Value(), plug->GetParam(i)->GetDefault()) << "parameter " << i;
}

TEST(CorvalithConstruction, MembersTakeTheirInitialValues) {
  // Raised beforehand so that the false expected below can only come from the constructor; the
  // flag is static and shared by all instances.
  vxnode::TestParams::sArpSoloKeep = true;
  auto plug = makePlug();
  EXPECT_FALSE(vxnode::TestParams::sArpSoloKeep);
  EXPECT_FALSE(plug->shuttingDown());
  EXPECT_EQ(plug->loadersInFlight().load(), 0);
  // Both heights agree only until an editor opens; OpensAtDesignSizeAndFollowsTheWindow sees the
  // collapsed height drop to 840.
  EXPECT_EQ(plug->editorGeometry().designHeight(), 906);
  EXPECT_EQ(plug->editorGeometry().collapsedHeight(), 906);
  // Preference defaults: keyboard shown, computer keyboard on, tooltips on.
  EXPECT_FALSE(plug->keyboardHidden());
  EXPECT_TRUE(plug->qwertyOn());
  EXPECT_TRUE(plug->tooltipsOn());
  EXPECT_EQ(plug->wheelsInverted(), 0);
  // Compared with the stored preference, not a literal, so the check holds whatever worker count
  // or quality is configured.
  EXPECT_EQ(vxpool::wanted(), vxprefs::multicoreWorkers());
  EXPECT_EQ(vxprefs::engineQualityLive.load(), vxprefs::engineQuality());

  // Oscillator custom waves are cleared to one silent frame; LFO slots stay empty.
  for (int slot = 0; slot < Corvalith::kCustomWaveSlots; ++slot)
    EXPECT_EQ(plug->displayFrameCount(slot), slot < 3 ? 1 : 0) << slot;
  EXPECT_EQ(plug->getWTSample(0, 0, 100), 0.0f);

  // Identity remap curves, attached to the matrix.
  const float* bank = plug->dsp().matrix().remapBank();
  ASSERT_NE(bank, nullptr);
  // The bank is one flat array in which curve c starts at c * kRemapPoints. Identity means point i
  // holds i / 127, so the first, the 64th and the last point of each curve must read 0, 63 / 127
  // and 1.
  for (int c = 0; c < vxnode::ModMatrix::kRemapCurves; ++c) {
    EXPECT_EQ(bank[c * vxnode::ModMatrix::kRemapPoints], 0.0f);
    EXPECT_EQ(bank[c * vxnode::ModMatrix::kRemapPoints + 63], 63.0f / 127.0f);
    EXPECT_EQ(bank[(c + 1) * vxnode::ModMatrix::kRemapPoints - 1], 1.0f);
  }
}

TEST(CorvalithConstruction, LearnMapStartsEmptyAndTakesTheStoredEntries) {
  // The map is a preference and not part of an instance, so it is emptied first to keep an earlier
  // entry from reaching this constructor.
  vxprefs::setMidiLearnMap("");
  {
    auto plug = makePlug();
    EXPECT_EQ(plug->learnArmedTarget.load(), -1);
    for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc) {
      EXPECT_EQ(plug->learnTarget[cc].load(), -1) << cc;
      EXPECT_FALSE(plug->learnToggle[cc].load()) << cc;
    }
  }
  // Entries naming no parameter or action leave their controller unmapped.
  vxprefs::setMidiLearnMap("1:34;64:65539:t;7:1532;200:5;9:-3;");
  auto plug = makePlug();
  // Cleared only after construction has read it. The expectations below still see the entries,
  // which shows that the instance works from its own tables.
  vxprefs::setMidiLearnMap("");
  EXPECT_EQ(plug->learnTarget[1].load(), 34);
  EXPECT_FALSE(plug->learnToggle[1].load());
  EXPECT_EQ(plug->learnTarget[64].load(), 65539);
  EXPECT_TRUE(plug->learnToggle[64].load());
  EXPECT_EQ(plug->learnTarget[7].load(), -1);
  EXPECT_EQ(plug->learnTarget[9].load(), -1);
}

TEST(CorvalithLearnMap, ParsesEntriesAndSkipsMalformedOnes) {
  // `cc` is the table slot to inspect, `target` is -1 where the entry must be refused, and `mode`
  // is 1 for toggle. For the refused controller 128 the slot inspected is 127, the last real one.
  struct Case {
    const char* text;
    int cc;
    std::int32_t target;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {"1:34", 1, 34, 0},
      {"64:65539:t", 64, 65539, 1},
      {"64:65539:tt", 64, 65539, 0},  // only exactly "t" is toggle mode
      {"5:10:x", 5, 10, 0},
      {"5:10;5:11", 5, 11, 0},        // a later entry replaces an earlier one
      {"0:1531", 0, 1531, 0},
      {"127:65663", 127, 65663, 0},
      {"3:1532", 3, -1, 0},           // past the last parameter
      {"3:65535", 3, -1, 0},          // between parameters and actions
      {"3:65664", 3, -1, 0},          // past the last action
      {"3:99999999999999999999", 3, -1, 0},
      {"128:5", 127, -1, 0},          // no controller 128
      {"128:5:t", 127, -1, 0},
      {":5", 0, -1, 0},               // no controller number
      {"4:", 4, -1, 0},               // no target
      {"4", 4, -1, 0},                // no colon
      {"junk;;6:7", 6, 7, 0},
  };
  for (const Case& c : cases) {
    // One guard entry past each table: nothing may be written there.
    constexpr std::int32_t kGuard = 0x5A5A5A5A;
    // Left uninitialised on purpose: the -1 and 0 expected in untouched slots must be written by
    // the parser itself.
    std::int32_t targets[Corvalith::kNumLearnCCs + 1];
    std::uint8_t modes[Corvalith::kNumLearnCCs + 1];
    targets[Corvalith::kNumLearnCCs] = kGuard;
    modes[Corvalith::kNumLearnCCs] = 0x5A;
    Corvalith::parseLearnMap_(c.text, targets, modes);
    EXPECT_EQ(targets[c.cc], c.target) << c.text;
    EXPECT_EQ(modes[c.cc], c.mode) << c.text;
    EXPECT_EQ(targets[Corvalith::kNumLearnCCs], kGuard) << c.text;
    EXPECT_EQ(modes[Corvalith::kNumLearnCCs], 0x5A) << c.text;
    // Counting the whole table catches an entry stored under the wrong controller. "5:10;5:11"
    // must count 1 and not 2, and a refused entry must count 0.
    int mapped = 0;
    for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc) mapped += targets[cc] >= 0 ? 1 : 0;
    EXPECT_EQ(mapped, c.target >= 0 ? 1 : 0) << c.text;
  }
  std::int32_t targets[Corvalith::kNumLearnCCs];
  Corvalith::parseLearnMap_("2:3:t", targets, nullptr); // modes are optional
  EXPECT_EQ(targets[2], 3);
}

TEST(CorvalithConstruction, ASecondInstanceDoesNotReseedRand) {
  auto first = makePlug(); // the process has seeded by now
  // Records the first number after seed 777, then seeds again and constructs. The next draw
  // matches only if the constructor neither calls srand nor consumes a number.
  std::srand(777);
  const int expected = std::rand();
  std::srand(777);
  auto second = makePlug();
  EXPECT_EQ(std::rand(), expected);
}

TEST(CorvalithDestruction, WaitsForARunningLoaderBeforeMembersGo) {
  auto plug = makePlug();
  std::atomic<bool> sawShutdown{false};
  std::atomic<bool> finished{false};
  // The loader needs a plain pointer because unique_ptr::reset clears the smart pointer before it
  // runs the destructor.
  Corvalith* raw = plug.get();
  // A loader following the bookkeeping: counted before its thread exists,
  // uncounted as its last action, its thread adopted into the list.
  raw->loadersInFlight().fetch_add(1);
  std::thread loader([raw, &sawShutdown, &finished] {
    while (!raw->shuttingDown()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawShutdown = true;
    // Keeps the loader busy well after the shutdown flag is seen, so a destructor that did not
    // wait would return with `finished` still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Members are still alive while the loader is counted.
    EXPECT_EQ(raw->NParams(), 1532);
    // Set before the count drops, because the destructor may go on as soon as the count reaches
    // zero and the instance must not be touched after that.
    finished = true;
    raw->loadersInFlight().fetch_sub(1);
  });
  // The instance takes over the thread; a std::thread destroyed while still joinable would
  // terminate the process.
  raw->adoptLoaderThread(std::move(loader));
  plug.reset();
  EXPECT_TRUE(sawShutdown.load());
  EXPECT_TRUE(finished.load());
}

TEST(CorvalithLifecycle, CrashMarkerLivesWhileAnInstanceDoes) {
  // The name carries the process id, so all instances in one process share a single marker. The
  // last check holds only if no other test leaves an instance alive.
  const fs::path lock = fs::path(testsupport::testFolders().documents) / "Corvalith" / "Sessions" / ("vx_" + std::to_string(::getpid()) + ".lock");
  {
    auto a = makePlug();
    ASSERT_TRUE(fs::exists(lock));
    std::ifstream in(lock);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "1.1.1");
    EXPECT_FALSE(fs::exists(lock.string() + ".tmp"));
    {
      // The second instance ends at the closing brace while the first still lives, which is the
      // case the next check needs.
      auto b = makePlug();
    }
    EXPECT_TRUE(fs::exists(lock)) << "only the last instance removes the lock";
  }
  EXPECT_FALSE(fs::exists(lock));
}

TEST(CorvalithLifecycleDeathTest, AFatalSignalLeavesAWholeCrashNote) {
  const fs::path note = fs::path(testsupport::testFolders().documents) / "Corvalith" / "crash_last.txt";
  std::error_code ec;
  // Removes a note from an earlier run, so the text read below can only come from this death. The
  // error_code form keeps a filesystem error from throwing.
  fs::remove(note, ec);
  // The statement runs in a child process, so the instance and the signal never touch this one;
  // the file is how the result gets back.
  EXPECT_DEATH(
      {
        auto plug = makePlug();
        vxcrash::crashSignal_(SIGABRT);
      },
      "");
  std::ifstream in(note);
  // A missing note reads as an empty string and fails the exact comparison below. The extra
  // parentheses keep the line from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Signal " + std::to_string(SIGABRT) + " (Corvalith standalone)\n");
  EXPECT_FALSE(fs::exists(note.string() + ".tmp"));
  fs::remove(note, ec);
}

TEST(CorvalithLifecycle, ActivationFalseChangesNothing) {
  auto plug = makePlug();
  plug->GetParam(5)->SetNormalized(1.0);
  const double before = plug->GetParam(5)->Value();
  plug->OnActivate(false);
  plug->OnActivate(true);
  EXPECT_EQ(plug->GetParam(5)->Value(), before);
}

TEST(CorvalithFactory, MakesAnAlignedInstrument) {
  std::unique_ptr<iplug::IPlugAPP> plug(iplug::MakePlug(iplug::InstanceInfo{}));
  ASSERT_NE(dynamic_cast<Corvalith*>(plug.get()), nullptr);
  // Ordinary operator new commonly guarantees only 16 bytes, so the factory has to ask for the
  // stricter alignment.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plug.get()) % 32, 0u);
}

TEST(CorvalithEditor, ConstrainsRequestedSizesToTheDesignAspect) {
  auto plug = makePlug();
  struct Case {
    int w, h, wantW, wantH;
  };
  // The scale is the smaller of w / 1590 and h / 906, held to 0.7..1.6; a zero width gives the
  // design size. 3000x1812 allows 1.887, is capped at 1.6 and gives 2544 x 1449.6, rounded to
  // 1450. 1000x2000 allows 0.629, is raised to 0.7 and gives 1113x634.
  const Case cases[] = {
      {0, 500, 1590, 906},   {2000, 906, 1590, 906}, {3000, 1812, 2544, 1450},
      {1000, 2000, 1113, 634}, {100, 50, 1113, 634},
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    // The corrected size comes back through the two reference arguments even though the result is
    // false.
    EXPECT_FALSE(plug->ConstrainEditorResize(w, h));
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

TEST(CorvalithEditor, OpensAtDesignSizeAndFollowsTheWindow) {
  auto plug = makePlug();
  plug->OnParentWindowResize(800, 600); // no editor yet: nothing happens
  iplug::igraphics::IGraphics* g = plug->OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Width(), 1590);
  EXPECT_EQ(g->Height(), 906);
  EXPECT_EQ(g->FPS(), 60);
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 1.0f);
  EXPECT_EQ(plug->editorGeometry().collapsedHeight(), 840);
  const iplug::igraphics::IFrame f = g->GetFrame();
  EXPECT_EQ(f.width, 1590);
  EXPECT_EQ(f.height, 906);

  struct Case {
    int w, h;
    float scale;
  };
  // The tighter side decides, within 0.7..1.6: 3180x906 allows 2.0 across but 1.0 down, so 1.0.
  // The last case must stay last, as the tolerance check starts from the 1.6 it leaves.
  const Case cases[] = {{530, 302, 0.7f}, {3180, 906, 1.0f}, {2385, 1359, 1.5f}, {5000, 3000, 1.6f}};
  for (const Case& c : cases) {
    plug->OnParentWindowResize(c.w, c.h);
    EXPECT_NEAR(g->GetDrawScale(), c.scale, 1e-6) << c.w << "x" << c.h;
  }
  const float s = g->GetDrawScale();
  // 1590 * 1.597 truncates to 2539, a scale of about 1.5969. That is some 0.003 below the current
  // one, too little to rescale; the height of 3000 allows 3.3 and does not decide.
  plug->OnParentWindowResize(static_cast<int>(1590 * (s - 0.003f)), 3000); // under the tolerance
  EXPECT_EQ(g->GetDrawScale(), s);
  plug->CloseWindow();
  EXPECT_EQ(plug->GetUI(), nullptr);
}

TEST(CorvalithRuntime, AControlFindsItsOwnInstrument) {
  // Two instances are needed: with one, a lookup that returned just the latest instrument would
  // pass as well.
  auto a = makePlug();
  auto b = makePlug();
  iplug::igraphics::IControl onA, onB, loose;
  onA.SetDelegate(*a);
  onB.SetDelegate(*b);
  EXPECT_EQ(vxapp::instrumentFor(&onA), a.get());
  EXPECT_EQ(vxapp::instrumentFor(&onB), b.get());
  // A control not attached to an editor has no instrument.
  EXPECT_EQ(vxapp::instrumentFor(&loose), nullptr);
}
