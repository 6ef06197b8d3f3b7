// The wavetable library over a file system of the test's own: slots, keys and
// names, requests from the audio thread served by loader passes, broken files,
// residency released on the last detach, rescans, and retired tables kept
// live for their grace time. The injected clock decides every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/library/WavetableBank.h"
#include "support/TempDir.h"

namespace {

using vxnode::ScanCand;
using vxnode::WavetableBank;

std::atomic<std::int64_t> gClock{5'000'000};
std::int64_t fakeNow() { return gClock.load(); }

// Files the scan finds (real, empty files, so a rescan sees them exist) and
// a reader that makes a small table of any of them but the broken ones.
struct Files {
  testsupport::TempDir dir;
  std::vector<ScanCand> slotted, unslotted;
  std::set<std::string> broken;
  std::vector<std::string> reads;

  std::string add(int slot, const std::string& file, const std::string& category = "") {
    const std::string path = dir.path() + "/" + file;
    std::ofstream(path) << "x";
    (slot >= 0 ? slotted : unslotted).push_back({slot, path, category});
    return path;
  }
  WavetableBank::Io io() {
    WavetableBank::Io io;
    io.scan = [this](const std::string& root, std::vector<ScanCand>& s, std::vector<ScanCand>& u) {
      if (root != "factory") return;
      s.insert(s.end(), slotted.begin(), slotted.end());
      u.insert(u.end(), unslotted.begin(), unslotted.end());
    };
    io.load = [this](const std::string& path) -> WavetableBank::TablePtr {
      reads.push_back(path);
      if (broken.count(path)) return nullptr;
      auto t = std::make_unique<vxnode::Wavetable>();
      std::array<vxnode::Wavetable::Frame, 1> f{};
      f[0][1] = 1.0f;
      t->buildFromSeeds(f, 8, false);
      return t;
    };
    io.factoryDir = [] { return std::string("factory"); };
    io.userDir = [] { return std::string("user"); };
    io.nowMs = &fakeNow;
    return io;
  }
};

// A library without a loader thread: the test runs the loader's passes.
std::unique_ptr<WavetableBank> build(Files& files) {
  auto b = std::make_unique<WavetableBank>(files.io(), false);
  b->buildAll();
  return b;
}

// Asks for a table as the audio thread does and runs one loader pass.
const vxnode::Wavetable* askAndPass(WavetableBank& b, int shape) {
  int stamp = 0;
  b.get(shape, stamp);
  b.loaderPass();
  return b.get(shape, stamp);
}

TEST(WavetableBank, SlotsNamesAndKeys) {
  const struct {
    const char* stem;
    int slot;
    const char* name;
  } prefixes[] = {{"07_X", 7, "X"},         {"123_warmPadLow", 123, "warm Pad Low"}, {"7_X", -1, "7_X"},
                  {"1234_X", -1, "1234_X"}, {"12X", -1, "12X"},                     {"ab_X", -1, "ab_X"}};
  for (const auto& p : prefixes) {
    const vxnode::SlotPrefix got = vxnode::wtParseSlotPrefix(p.stem);
    EXPECT_EQ(got.slot, p.slot) << p.stem;
    EXPECT_EQ(got.name, p.name) << p.stem;
  }

  Files files;
  files.add(3, "003_WarmPad.wav", "Pads");
  files.add(22, "022_Other.wav");
  files.add(-1, "Noise.wav");
  auto b = build(files);
  EXPECT_TRUE(b->built());
  EXPECT_EQ(b->count(), 25) << "the unslotted file follows the reserved slots";
  EXPECT_EQ(b->shapeName(3), "Warm Pad");
  EXPECT_EQ(b->shapeKey(3), "Pads/003_WarmPad.wav");
  EXPECT_EQ(b->shapeKey(24), "Noise.wav");
  EXPECT_EQ(b->shapeKey(5), "") << "an empty slot has no key";
  EXPECT_EQ(b->indexOfKey("Pads/003_WarmPad.wav"), 3);
  EXPECT_EQ(b->indexOfKey("Moved/003_WarmPad.wav"), 3) << "the same file in another category";
  EXPECT_EQ(b->indexOfKey("Noise.wav"), 24);
  EXPECT_EQ(b->indexOfKey("Gone.wav"), -1);
  EXPECT_TRUE(b->hasExactKey("Pads/003_WarmPad.wav"));
  EXPECT_FALSE(b->hasExactKey("Moved/003_WarmPad.wav"));

  // Index 22 is the editor's live table whatever file claims it; entry 0
  // without a file is the built-in sine, and no read asked for a path-less entry.
  int stamp = 0;
  EXPECT_EQ(b->get(22, stamp), &b->editorLiveTable());
  EXPECT_EQ(stamp, WavetableBank::kEditorLiveGeneration);
  EXPECT_EQ(b->shapeName(22), "Editor Live");
  EXPECT_EQ(b->shapeName(0), "Sine");
  EXPECT_TRUE(b->resident(0));
  EXPECT_TRUE(files.reads.empty());
}

TEST(WavetableBank, BeforeTheBuildNothingIsThere) {
  Files files;
  WavetableBank b(files.io(), false);
  int stamp = 7;
  EXPECT_EQ(b.get(3, stamp), nullptr);
  EXPECT_EQ(stamp, 0);
  EXPECT_EQ(b.getForDisplay(3), nullptr);
  EXPECT_EQ(b.getForDisplay(-1), nullptr);
  EXPECT_FALSE(b.resident(0));
  EXPECT_FALSE(b.wanted(0));
  EXPECT_FALSE(b.broken(0));
  EXPECT_EQ(b.generation(0), 0);
  EXPECT_EQ(b.lastUsePass(0), 0);
}

// "Editor Live" without a table of the editor's own plays the placeholder:
// one frame, and every mip level a pure sine starting at zero and rising, so
// the highest note sounds the same tone as the lowest. Made at construction,
// it is there before any build.
TEST(WavetableBank, ThePlaceholderIsOnePureSineOnEveryLevel) {
  Files files;
  WavetableBank b(files.io(), false);
  const vxnode::Wavetable& live = b.editorLiveTable();
  ASSERT_EQ(live.frameCount, 1);
  for (int level = 0; level < vxnode::Wavetable::kLevels; ++level) {
    SCOPED_TRACE(level);
    const float* d = live.levelFrame(level, 0);
    ASSERT_NE(d, nullptr) << "every level is built";
    const int n = vxnode::Wavetable::levelLength(level);
    double worst = 0.0, mean = 0.0;
    for (int i = 0; i < n; ++i) {
      worst = std::max(worst, std::fabs(d[i] - std::sin(2.0 * M_PI * i / n)));
      mean += d[i] / n;
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_LT(std::fabs(mean), 1e-6);
  }
}

TEST(WavetableBank, TheAudioThreadsRequestIsReadByTheNextPass) {
  Files files;
  files.add(3, "003_Saw.wav");
  auto b = build(files);
  int stamp = -1;
  const vxnode::Wavetable* fallback = b->get(0, stamp);
  EXPECT_EQ(b->get(3, stamp), fallback) << "the sine stands in until the table is read";
  EXPECT_TRUE(b->wanted(3));
  EXPECT_FALSE(b->resident(3));
  EXPECT_TRUE(files.reads.empty()) << "the lookup itself never reads";
  EXPECT_TRUE(b->loaderPass()) << "an installing pass is followed at once by the next";
  EXPECT_FALSE(b->loaderPass()) << "with nothing to install the loader rests between passes";
  const vxnode::Wavetable* saw = b->get(3, stamp);
  EXPECT_TRUE(b->resident(3));
  EXPECT_NE(saw, fallback);
  EXPECT_EQ(stamp, b->generation(3));
  EXPECT_TRUE(b->isLivePointer(saw));
  EXPECT_EQ(b->getForDisplay(3), saw) << "a resident table is not read again";
  EXPECT_EQ(files.reads.size(), 1u);
}

TEST(WavetableBank, ABrokenFileIsTriedThreeTimesThenLeftAloneUntilARescan) {
  Files files;
  files.broken.insert(files.add(5, "005_Bad.wav"));
  auto b = build(files);
  int stamp = 0;
  b->get(5, stamp);
  EXPECT_EQ(b->getForDisplay(5), b->get(0, stamp)) << "a failed read shows the fallback";
  EXPECT_TRUE(b->wanted(5)) << "and leaves the audio thread's request to the loader";
  b->loaderPass();
  EXPECT_FALSE(b->wanted(5)) << "the loader drops a request it could not serve";
  EXPECT_FALSE(b->broken(5));
  askAndPass(*b, 5);
  EXPECT_TRUE(b->broken(5));
  EXPECT_EQ(files.reads.size(), 3u);
  askAndPass(*b, 5);
  b->getForDisplay(5);
  EXPECT_FALSE(b->wanted(5));
  EXPECT_EQ(files.reads.size(), 3u) << "a broken file is not read again";

  b->rescan();
  EXPECT_FALSE(b->broken(5));
  askAndPass(*b, 5);
  askAndPass(*b, 5);
  EXPECT_FALSE(b->broken(5)) << "a rescan gives it three fresh tries";
  askAndPass(*b, 5);
  EXPECT_TRUE(b->broken(5));
}

TEST(WavetableBank, TheLastDetachReleasesTablesAndRequests) {
  Files files;
  files.add(3, "003_Saw.wav");
  files.add(4, "004_Square.wav");
  auto b = build(files);
  b->instanceAttach();
  b->instanceAttach();
  askAndPass(*b, 3);
  int stamp = 0;
  b->get(4, stamp);
  b->instanceDetach();
  EXPECT_TRUE(b->resident(3)) << "one instance still plays";
  b->instanceDetach();
  EXPECT_EQ(b->attachCount(), 0);
  EXPECT_FALSE(b->resident(3));
  EXPECT_FALSE(b->wanted(4));
  EXPECT_TRUE(b->resident(0)) << "the fallback stays";
  b->loaderPass();
  EXPECT_FALSE(b->resident(4)) << "no request outlived the release";
}

TEST(WavetableBank, ARescanAppendsNewFilesAndMarksVanishedOnes) {
  Files files;
  const std::string pad = files.add(-1, "Pad.wav");
  auto b = build(files);
  ASSERT_EQ(b->count(), 25);
  EXPECT_FALSE(b->rescan()) << "nothing changed";
  files.add(-1, "Later.wav");
  std::filesystem::remove(pad);
  EXPECT_TRUE(b->rescan());
  ASSERT_EQ(b->count(), 26);
  EXPECT_EQ(b->shapeName(24), "Pad") << "an existing entry never moves";
  EXPECT_TRUE(b->missing(24));
  EXPECT_EQ(b->indexOfKey("Pad.wav"), -1) << "a vanished file answers no key";
  EXPECT_EQ(b->shapeName(25), "Later");
  EXPECT_FALSE(b->resident(25));
  askAndPass(*b, 25);
  EXPECT_TRUE(b->resident(25)) << "the new entry loads like any other";
}

// Tables nobody looked up for 150 passes are retired, up to sixteen in a
// pass and down to twelve resident; each stays a live pointer for 750 ms
// and is freed after 1.5 s.
TEST(WavetableBank, RetiredTablesStayLiveForTheirGraceTime) {
  gClock = 5'000'000;
  Files files;
  for (int i = 0; i < 30; ++i) files.add(-1, "T" + std::to_string(100 + i) + ".wav");
  auto b = build(files);
  std::vector<const vxnode::Wavetable*> tables;
  for (int s = 24; s < 54; ++s) tables.push_back(askAndPass(*b, s));
  for (int s = 24; s < 54; ++s) {
    ASSERT_TRUE(b->resident(s)) << s;
    b->touch(s);
  }
  for (int p = 0; p < WavetableBank::kEvictAfterPasses; ++p) b->loaderPass();
  EXPECT_EQ(b->retiredCount(), 16);
  int resident = 0;
  for (int s = 24; s < 54; ++s) resident += b->resident(s);
  EXPECT_EQ(resident, 14);
  for (const auto* t : tables) EXPECT_TRUE(b->isLivePointer(t)) << "every retired table is still live at first";
  gClock += 750;
  int live = 0;
  for (const auto* t : tables) live += b->isLivePointer(t);
  EXPECT_EQ(live, 14) << "the retired ones are no longer live after 750 ms";
  gClock += 750;
  b->loaderPass();
  EXPECT_EQ(b->retiredCount(), 0) << "freed after 1.5 s";
}

// Twelve resident tables are all kept however long nobody looks them up;
// past twelve a pass retires the unused ones down to twelve, but never one
// that is still looked up (as every playing voice's table is).
TEST(WavetableBank, TwelveTablesStayResidentAndTheRestRetireDownToThem) {
  const struct {
    int tables;
    bool inUse;
    int retired;
  } cases[] = {{12, false, 0}, {13, false, 1}, {13, true, 0}};
  for (const auto& [tables, inUse, retired] : cases) {
    SCOPED_TRACE(testing::Message() << tables << (inUse ? " in use" : " unused"));
    gClock = 5'000'000;
    Files files;
    for (int i = 0; i < tables; ++i) files.add(-1, "T" + std::to_string(100 + i) + ".wav");
    auto b = build(files);
    for (int s = 24; s < 24 + tables; ++s) ASSERT_NE(askAndPass(*b, s), nullptr);
    for (int p = 0; p < 2 * WavetableBank::kEvictAfterPasses; ++p) {
      if (inUse)
        for (int s = 24; s < 24 + tables; ++s) b->touch(s);
      b->loaderPass();
    }
    EXPECT_EQ(b->retiredCount(), retired);
    int resident = 0;
    for (int s = 24; s < 24 + tables; ++s) resident += b->resident(s);
    EXPECT_EQ(resident, tables - retired);
  }
}

} // namespace
