// The wavetable library: slot prefixes, indices that never move, residency
// through the loader, eviction and the liveness guarantee, broken files, keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/WavetableBank.h"
#include "framework/platform/VXPlatform.h"
#include "support/AllocCounter.h"
#include "support/TempDir.h"
#include "wavetable/LibraryScan.h"
#include "wavetable/WtFiles.h"

namespace {

namespace fs = std::filesystem;
using vxnode::WavetableBank;
using Frame = vxnode::Wavetable::Frame;

std::atomic<std::int64_t> gClock{1'000'000};
std::int64_t fakeNow() { return gClock.load(); }

Frame harmonicFrame(int h) {
  Frame f;
  for (int i = 0; i < 2048; ++i) f[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * h * i / 2048.0));
  return f;
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void writeWt(const std::string& path, int harmonic = 1, int frames = 1) {
  std::vector<Frame> f(static_cast<std::size_t>(frames), harmonicFrame(harmonic));
  writeFile(path, vxwav::wtBytes(f));
}

void writeWav(const std::string& path, int harmonic = 1) {
  const Frame f = harmonicFrame(harmonic);
  writeFile(path, vxwav::wtClmBytes(f.data(), 1, 2048));
}

// Asks for a table as an audio-thread lookup does, passes the request on as
// the idle tick does, and waits up to waitMs for the loader thread to install it.
bool requestAndWait(WavetableBank& b, int slot, int waitMs) {
  int stamp = 0;
  b.get(slot, stamp);
  b.wakeLoader();
  for (int t = 0; t < waitMs && !b.resident(slot); t += 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return b.resident(slot);
}

struct Library {
  testsupport::TempDir factory, user;
  std::unique_ptr<WavetableBank> bank;
  Library() { gClock = 1'000'000; }
  void build() {
    auto io = vxwt::libraryIo([this] { return factory.path(); }, [this] { return user.path(); });
    io.nowMs = &fakeNow;
    bank = std::make_unique<WavetableBank>(std::move(io), false);
    bank->buildAll();
  }
  std::string f(const std::string& rel) const { return factory.path() + "/" + rel; }
  std::string u(const std::string& rel) const { return user.path() + "/" + rel; }
};

TEST(WavetableLibrary, SlotPrefixesPinFactoryFilesAndTheRestFollow) {
  Library lib;
  writeWav(lib.f("00_Sine.wav"));
  writeWt(lib.f("03_SawTooth.wt"));
  writeWav(lib.f("40_Pad.wav"));
  writeWt(lib.f("Noise.wt"));
  writeWav(lib.f("22_X.wav"));
  writeWav(lib.u("05_Mine.wav"));
  lib.build();
  WavetableBank& b = *lib.bank;
  EXPECT_EQ(b.shapeName(0), "Sine");
  EXPECT_EQ(b.shapeName(3), "Saw Tooth");
  EXPECT_EQ(b.shapeName(40), "Pad");
  EXPECT_EQ(b.shapeName(22), "Editor Live");
  for (int empty : {1, 2, 4, 5, 21, 23, 39}) EXPECT_EQ(b.shapeName(empty), "") << empty;
  // Unslotted files (and every user file, its prefix ignored) follow the
  // highest slot, sorted by path: "22_X" sorts before "Noise".
  EXPECT_EQ(b.count(), 44);
  std::vector<std::string> rest{b.shapeName(41), b.shapeName(42), b.shapeName(43)};
  const auto at = [&](const char* n) { return std::find(rest.begin(), rest.end(), n) - rest.begin(); };
  EXPECT_LT(at("22_X"), at("Noise"));
  EXPECT_LT(at("Mine"), 3);
  EXPECT_TRUE(b.resident(0));
  // An index past the last table (a state from a larger library) is the
  // last table; one below the first names none.
  for (int past : {44, 45, 1000}) EXPECT_EQ(b.shapeName(past), b.shapeName(43)) << past;
  EXPECT_EQ(b.shapeName(-1), "");
  const vxnode::Wavetable* last = b.getForDisplay(43);
  EXPECT_EQ(b.getForDisplay(44), last);
}

TEST(WavetableLibrary, PrefixesAndDisplayNames) {
  struct Case {
    const char* stem;
    int slot;
    const char* name;
  } cases[] = {{"03_SawTooth", 3, "Saw Tooth"}, {"04_BigFM", 4, "Big FM"}, {"05_Saw2Lead", 5, "Saw2Lead"},
               {"007_X", 7, "X"},           {"7_X", -1, "7_X"},        {"0007_X", -1, "0007_X"},
               {"12X", -1, "12X"},          {"12_under_score", 12, "under_score"}};
  for (const Case& c : cases) {
    const vxnode::SlotPrefix p = vxnode::wtParseSlotPrefix(c.stem);
    EXPECT_EQ(p.slot, c.slot) << c.stem;
    EXPECT_EQ(p.name, c.name) << c.stem;
  }
}

TEST(WavetableLibrary, ScanAcceptsWavetablesAndSingleCyclesOnly) {
  Library lib;
  std::vector<float> cycle(2048, 0.25f), tooLong(9000, 0.25f), two(4096, 0.5f);
  // Plain WAV data without "clm ": the same writer's bytes with the clm chunk renamed.
  auto noClm = [](std::string bytes) {
    bytes.replace(36, 4, "junk");
    return bytes;
  };
  writeFile(lib.f("single.wav"), noClm(vxwav::wtClmBytes(cycle.data(), 1, 2048)));
  writeFile(lib.f("long.wav"), noClm(vxwav::wtClmBytes(tooLong.data(), 8, 1125)));
  writeFile(lib.f("two.wav"), vxwav::wtClmBytes(two.data(), 2, 2048));
  writeFile(lib.f("notes.txt"), "hello");
  writeFile(lib.f("garbage.wav"), "RIFF....WAVE");
  std::vector<vxnode::ScanCand> slotted, unslotted;
  vxwt::scanWavetableDir(lib.factory.path(), slotted, unslotted);
  std::vector<std::string> names;
  for (const auto& c : unslotted) names.push_back(fs::path(c.path).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"single.wav", "two.wav"}));
}

TEST(WavetableLibrary, RescanAppendsAndNeverMovesAnEntry) {
  Library lib;
  writeWav(lib.f("00_Sine.wav"));
  writeWt(lib.f("Basic/Sub/03_Saw.wt"));
  writeWt(lib.f("Zeta.wt"));
  lib.build();
  WavetableBank& b = *lib.bank;
  const int before = b.count();
  ASSERT_EQ(b.shapeName(24), "Zeta");
  EXPECT_EQ(b.shapeKey(3), "Basic/03_Saw.wt");
  EXPECT_EQ(b.shapeCategory(3), "Basic");

  writeWt(lib.f("01_New.wt"));
  writeWt(lib.f("Alpha.wt"));
  EXPECT_TRUE(b.rescan());
  EXPECT_EQ(b.count(), before + 2);
  EXPECT_EQ(b.shapeName(before), "New") << "a new slotted file is appended, not put at its slot";
  EXPECT_EQ(b.shapeName(before + 1), "Alpha");
  EXPECT_EQ(b.shapeName(1), "");
  EXPECT_EQ(b.shapeName(24), "Zeta");
  EXPECT_FALSE(b.rescan()) << "nothing changed";

  // A file that goes away keeps its index; its key is not found until it returns.
  fs::remove(lib.f("Zeta.wt"));
  EXPECT_TRUE(b.rescan());
  EXPECT_TRUE(b.missing(24));
  EXPECT_EQ(b.indexOfKey("Zeta.wt"), -1);
  writeWt(lib.f("Zeta.wt"));
  EXPECT_TRUE(b.rescan());
  EXPECT_FALSE(b.missing(24));
  EXPECT_EQ(b.indexOfKey("Zeta.wt"), 24);
  EXPECT_EQ(b.count(), before + 2);
}

// The library holds 2,048 entries: files sorted past the last one are left
// out by the build and by every rescan, and nothing is written past the end.
TEST(WavetableLibrary, AFullLibraryTakesNoMoreFiles) {
  Library lib;
  constexpr int kFiles = WavetableBank::kEntries - WavetableBank::kReservedSlots + 3;
  char name[16];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "T%04d.wt", i);
    writeFile(lib.f(name), "x");
  }
  lib.build();
  WavetableBank& b = *lib.bank;
  EXPECT_EQ(b.count(), WavetableBank::kEntries);
  std::snprintf(name, sizeof name, "T%04d", WavetableBank::kEntries - 1 - WavetableBank::kReservedSlots);
  EXPECT_EQ(b.shapeName(WavetableBank::kEntries - 1), name) << "the last entry holds the last file that fits";
  EXPECT_EQ(b.indexOfKey("T0000.wt"), WavetableBank::kReservedSlots);
  std::snprintf(name, sizeof name, "T%04d.wt", kFiles - 1);
  EXPECT_EQ(b.indexOfKey(name), -1);
  writeFile(lib.f("A.wt"), "x");
  EXPECT_FALSE(b.rescan()) << "a full library takes no new file";
  EXPECT_EQ(b.count(), WavetableBank::kEntries);
  EXPECT_EQ(b.indexOfKey("A.wt"), -1);
}

// The factory folder is the first candidate that is a folder: the variable's
// Wavetables folder, then beside the program, then the machine's library.
TEST(WavetableLibrary, TheFactoryFolderIsTheFirstCandidateThatIsAFolder) {
  const std::string bin = vxmac::moduleBinaryDir();
  ASSERT_FALSE(bin.empty());
  const std::vector<std::string> besides = {
      bin + "/../Resources/Library/Wavetables", bin + "/Resources/Library/Wavetables", bin + "/Library/Wavetables",
      bin + "/../../Resources/Library/Wavetables", bin + "/../../Library/Wavetables",
      "/usr/share/Corvalith/Library/Wavetables"};
  std::string firstFolder;
  for (const std::string& c : besides) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) {
      firstFolder = c;
      break;
    }
  }
  {
    const testsupport::ScopedEnv unset(vxwt::kLibraryEnv, "");
    EXPECT_EQ(vxwt::factoryDirCandidates(), besides) << "an empty variable names no folder";
    EXPECT_EQ(vxwt::findFactoryDir(), firstFolder);
  }
  testsupport::TempDir dir;
  const testsupport::ScopedEnv env(vxwt::kLibraryEnv, dir.path().c_str());
  std::vector<std::string> withVariable = besides;
  withVariable.insert(withVariable.begin(), dir.path() + "/Wavetables");
  EXPECT_EQ(vxwt::factoryDirCandidates(), withVariable);
  EXPECT_EQ(vxwt::findFactoryDir(), firstFolder) << "a folder without Wavetables inside is passed over";
  fs::create_directories(dir.path() + "/Wavetables");
  EXPECT_EQ(vxwt::findFactoryDir(), dir.path() + "/Wavetables");
}

TEST(WavetableLibrary, KeysFindAFileMovedToAnotherCategory) {
  Library lib;
  writeWt(lib.f("Basic/Sub/03_Saw.wt"));
  lib.build();
  WavetableBank& b = *lib.bank;
  EXPECT_EQ(b.indexOfKey("Basic/03_Saw.wt"), 3);
  EXPECT_TRUE(b.hasExactKey("Basic/03_Saw.wt"));
  EXPECT_EQ(b.indexOfKey("Other/03_Saw.wt"), 3);
  EXPECT_FALSE(b.hasExactKey("Other/03_Saw.wt"));
  EXPECT_EQ(b.indexOfKey(""), -1);
  EXPECT_EQ(b.shapeKey(1), "");
  EXPECT_EQ(b.shapeKey(5000), "");
}

TEST(WavetableLibrary, LookupsBeforeAndAfterTheBuild) {
  Library lib;
  writeWt(lib.f("05_Five.wt"), 5);
  auto io = vxwt::libraryIo([&] { return lib.factory.path(); }, [] { return std::string(); });
  WavetableBank b(std::move(io), false);
  int stamp = -1;
  EXPECT_EQ(b.get(5, stamp), nullptr);
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(b.shapeName(5), "");
  b.buildAll();

  const vxnode::Wavetable* first = b.get(0, stamp);
  const int firstStamp = stamp;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(b.get(5, stamp), first) << "not resident yet: entry 0 answers";
  EXPECT_EQ(stamp, firstStamp);
  EXPECT_TRUE(b.wanted(5));
  const int gen = b.generation(5);
  EXPECT_TRUE(b.loaderPass());
  const vxnode::Wavetable* five = b.get(5, stamp);
  EXPECT_NE(five, first);
  EXPECT_EQ(stamp, gen + 1);
  EXPECT_TRUE(five->isLevelBuilt(vxnode::Wavetable::kLevels - 1)) << "installed with every mip level";

  EXPECT_EQ(b.get(22, stamp), &b.editorLiveTable());
  EXPECT_EQ(stamp, WavetableBank::kEditorLiveGeneration);
  EXPECT_EQ(b.get(-3, stamp), first);
  EXPECT_EQ(b.get(5000, stamp), b.get(b.count() - 1, stamp));
}

TEST(WavetableLibrary, AFileThatFailsThreeTimesIsBrokenUntilARescan) {
  Library lib;
  writeFile(lib.f("07_Bad.wt"), "TWXV not a table at all");
  lib.build();
  WavetableBank& b = *lib.bank;
  int stamp = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(b.broken(7));
    b.get(7, stamp);
    EXPECT_TRUE(b.wanted(7));
    b.loaderPass();
  }
  EXPECT_TRUE(b.broken(7));
  b.get(7, stamp);
  EXPECT_FALSE(b.wanted(7)) << "a broken entry is no longer asked for";
  EXPECT_EQ(b.getForDisplay(7), b.get(0, stamp)) << "nor read for display";
  writeWt(lib.f("07_Bad.wt"), 7);
  b.rescan();
  EXPECT_FALSE(b.broken(7));
  EXPECT_NE(b.getForDisplay(7), b.get(0, stamp));
}

TEST(WavetableLibrary, UnusedTablesAreRetiredStayLiveAndAreFreedLater) {
  Library lib;
  for (int i = 1; i <= 13; ++i) writeWt(lib.f((i < 10 ? "0" : "") + std::to_string(i) + "_T.wt"), i);
  lib.build();
  WavetableBank& b = *lib.bank;
  for (int i = 1; i <= 13; ++i) ASSERT_NE(b.getForDisplay(i), nullptr);
  // All 13 used recently: nothing goes.
  for (int p = 0; p < 10; ++p) b.loaderPass();
  EXPECT_EQ(b.retiredCount(), 0);
  // Keep 2..13 in use for 150 passes; entry 1 goes unused.
  int stamp = 0;
  const vxnode::Wavetable* one = b.get(1, stamp);
  for (int p = 0; p < WavetableBank::kEvictAfterPasses + 1; ++p) {
    for (int i = 2; i <= 13; ++i) b.touch(i);
    b.loaderPass();
  }
  EXPECT_FALSE(b.resident(1));
  EXPECT_TRUE(b.resident(0)) << "the fallback is never evicted";
  EXPECT_EQ(b.retiredCount(), 1);
  EXPECT_TRUE(b.isLivePointer(one));
  gClock += WavetableBank::kLiveAfterRetireMs - 1;
  EXPECT_TRUE(b.isLivePointer(one));
  gClock += 1;
  EXPECT_FALSE(b.isLivePointer(one));
  b.loaderPass();
  EXPECT_EQ(b.retiredCount(), 1) << "not freed before 1.5 s";
  gClock += WavetableBank::kFreeAfterRetireMs;
  b.loaderPass();
  EXPECT_EQ(b.retiredCount(), 0);
  // Asked for again, it comes back.
  b.get(1, stamp);
  b.loaderPass();
  EXPECT_TRUE(b.resident(1));
}

TEST(WavetableLibrary, LastDetachLeavesOnlyTheFallbackResident) {
  Library lib;
  writeWt(lib.f("05_Five.wt"), 5);
  auto io = vxwt::libraryIo([&] { return lib.factory.path(); }, [] { return std::string(); });
  WavetableBank b(std::move(io), true);
  b.instanceAttach();
  b.buildAll();
  EXPECT_TRUE(b.loaderRunning());
  EXPECT_TRUE(requestAndWait(b, 5, 1000)) << "the loader thread installed the wanted table";
  b.instanceDetach();
  EXPECT_FALSE(b.loaderRunning());
  EXPECT_FALSE(b.resident(5));
  EXPECT_TRUE(b.resident(0));
  EXPECT_TRUE(b.resident(22));
  b.instanceAttach();
  EXPECT_TRUE(b.loaderRunning());
  EXPECT_TRUE(requestAndWait(b, 5, 1000));
  b.instanceDetach();
}

// With nothing asked for the loader thread sleeps instead of passing every
// 20 ms; a lookup's request reaches it through the idle tick's wakeLoader.
TEST(WavetableLibrary, AnIdleLoaderSleepsUntilTheIdleTickPassesOnARequest) {
  Library lib;
  writeWt(lib.f("05_Five.wt"), 5);
  auto io = vxwt::libraryIo([&] { return lib.factory.path(); }, [] { return std::string(); });
  WavetableBank b(std::move(io), true);
  b.instanceAttach();
  b.buildAll();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int before = b.passCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(b.passCounter() - before, 1) << "an idle loader passed " << b.passCounter() - before << " times";
  EXPECT_TRUE(requestAndWait(b, 5, 500)) << "woken, the loader installs the table well before its own time-out";
  b.instanceDetach();
  EXPECT_FALSE(b.loaderRunning());
}

// The build starts the loader while instances come and go and a rescan runs:
// every path takes the entries lock before the thread lock, which
// ThreadSanitizer's lock-order check confirms.
TEST(WavetableLibrary, BuildAttachDetachAndRescanTakeTheLocksInOneOrder) {
  Library lib;
  writeWt(lib.f("05_Five.wt"), 5);
  auto io = vxwt::libraryIo([&] { return lib.factory.path(); }, [] { return std::string(); });
  WavetableBank b(std::move(io), true);
  std::thread instances([&] {
    for (int i = 0; i < 30; ++i) {
      b.instanceAttach();
      std::this_thread::yield();
      b.instanceDetach();
    }
  });
  b.buildAll();
  b.rescan();
  instances.join();
  b.instanceAttach();
  EXPECT_TRUE(b.loaderRunning());
  b.instanceDetach();
  EXPECT_FALSE(b.loaderRunning());
  EXPECT_EQ(b.attachCount(), 0);
}

// An audio-like reader looks tables up and checks what it plays, without a
// single allocation, while the loader installs and retires tables and
// instances come and go; under ThreadSanitizer this also shows the locks
// are taken in one order.
TEST(WavetableLibrary, TheAudioSideNeverWaitsWhileTablesComeAndGo) {
  Library lib;
  for (int i = 1; i <= 20; ++i) writeWt(lib.f((i < 10 ? "0" : "") + std::to_string(i) + "_T.wt"), i);
  lib.build();
  WavetableBank& b = *lib.bank;
  b.instanceAttach(); // the audio side's own instance
  std::atomic<bool> stop{false};
  std::atomic<int> window{0};
  std::atomic<std::uint64_t> spins{0};
  std::atomic<std::uint64_t> audioAllocs{0};
  std::thread audio([&] {
    testsupport::AllocationScope scope;
    int k = 0, stamp = 0;
    const vxnode::Wavetable* playing = nullptr;
    while (!stop.load()) {
      spins.fetch_add(1);
      const vxnode::Wavetable* t = b.get(1 + window.load() * 10 + k, stamp);
      if (t && t->frameCount > 0) playing = t;
      if (playing && b.isLivePointer(playing)) {
        const float* d = playing->levelFrame(0, 0);
        if (d) (void)d[0];
      }
      k = (k + 1) % 10;
    }
    audioAllocs = scope.count();
  });
  std::thread attach([&] {
    for (int i = 0; i < 50; ++i) {
      b.instanceAttach();
      b.instanceDetach();
    }
  });
  int retiredSeen = 0;
  for (int p = 0; p < 800; ++p) {
    window = (p / 200) % 2;
    // Each pass waits for the reader to have looked a few tables up.
    const std::uint64_t seen = spins.load();
    for (int w = 0; w < 10000 && spins.load() < seen + 20; ++w) std::this_thread::yield();
    b.loaderPass();
    retiredSeen = std::max(retiredSeen, b.retiredCount());
    gClock += 10;
  }
  attach.join();
  stop = true;
  audio.join();
  b.instanceDetach();
  EXPECT_GT(retiredSeen, 0) << "tables were retired meanwhile";
  EXPECT_EQ(audioAllocs.load(), 0u);
}

// While the program starts a table is read on a worker: the caller goes on,
// the audio side meanwhile gets entry 0 (complete), a display that asks for
// the entry waits for that read instead of reading the file again, and the
// table arrives with every mip level.
TEST(WavetableLibrary, ATableReadAheadIsWaitedForAndReadOnce) {
  Library lib;
  writeWt(lib.f("05_Five.wt"), 5);
  writeFile(lib.f("07_Bad.wt"), "TWXV not a table at all");
  std::atomic<int> reads{0};
  std::atomic<bool> gate{false};
  auto io = vxwt::libraryIo([&] { return lib.factory.path(); }, [] { return std::string(); });
  const auto load = io.load;
  io.load = [&, load](const std::string& path) {
    while (!gate.load()) std::this_thread::yield();
    reads.fetch_add(1);
    return load(path);
  };
  gate = true;  // the fallback is read by the build
  WavetableBank b(std::move(io), false);
  b.buildAll();
  reads = 0;
  gate = false;

  b.loadAhead(5);
  b.loadAhead(5);  // already on its way
  int stamp = 0;
  const vxnode::Wavetable* first = b.get(0, stamp);
  EXPECT_FALSE(b.resident(5)) << "the caller does not wait for the read";
  EXPECT_EQ(b.get(5, stamp), first);
  // The read is let go while the display waits (most often; either way one read).
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate = true;
  });
  const vxnode::Wavetable* five = b.getForDisplay(5);
  opener.join();
  ASSERT_NE(five, first);
  EXPECT_TRUE(b.resident(5));
  EXPECT_TRUE(five->isLevelBuilt(vxnode::Wavetable::kLevels - 1));
  EXPECT_EQ(reads.load(), 1);

  // Resident, the placeholder and a pathless entry are left alone; a file
  // that fails is a failure like any other read's, and entry 0 answers.
  b.loadAhead(5);
  b.loadAhead(WavetableBank::kEditorLive);
  b.loadAhead(3);
  b.loadAhead(7);
  b.settleAhead();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_FALSE(b.resident(7));
  EXPECT_FALSE(b.broken(7));
  EXPECT_EQ(b.get(7, stamp), first);
}

} // namespace
