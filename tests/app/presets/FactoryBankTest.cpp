// The shipped factory bank: at least 64 program presets across the usual
// categories; every one loads, sounds (finite, audible, below full scale)
// and sounds unlike every other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/FactoryBankWriter.h"
#include "presets/FactoryBank.h"
#include "presets/PresetLibrary.h"
#include "presets/ProgramPreset.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr std::int64_t kFrames = 48000;
constexpr double kAudible = 1e-3;
constexpr double kLimit = 1.0;

struct Render {
  std::string name;
  std::vector<float> left;
};

// A chord held for 0.6 s, then released, through the instrument's own entries.
std::vector<float> play(const std::string& path) {
  OfflineRender r(kRate, 64);
  r.plug().setQuietLoad(true);
  EXPECT_TRUE(r.plug().loadVxwpFile(path.c_str())) << path << ": " << r.plug().lastLoadError();
  for (int note : {48, 55, 60}) {
    r.noteOn(0, note);
    r.noteOff(static_cast<std::int64_t>(0.6 * kRate), note);
  }
  return r.render(kFrames).left;
}

// What a listener tells apart: the level (dB) and the brightness (zero
// crossings per sample) of 50 ms windows. Random start phases do not move them.
struct Features {
  std::vector<double> db, zcr;
};

Features featuresOf(const std::vector<float>& x) {
  constexpr std::size_t kWindow = 2400;
  Features f;
  for (std::size_t at = 0; at + kWindow <= x.size(); at += kWindow) {
    const double level = testsupport::rms(x, at, at + kWindow);
    f.db.push_back(20.0 * std::log10(std::max(level, 1e-6)));
    int crossings = 0;
    for (std::size_t i = at + 1; i < at + kWindow; ++i) crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    f.zcr.push_back(static_cast<double>(crossings) / kWindow);
  }
  return f;
}

// Mean level difference in dB plus the brightness difference scaled so that
// 0.01 crossings per sample weigh like 1 dB.
double distance(const Features& a, const Features& b) {
  constexpr double kZcrWeight = 100.0;
  double sum = 0.0;
  const std::size_t n = std::min(a.db.size(), b.db.size());
  for (std::size_t i = 0; i < n; ++i) sum += std::fabs(a.db[i] - b.db[i]) + kZcrWeight * std::fabs(a.zcr[i] - b.zcr[i]);
  return n ? sum / static_cast<double>(n) : 0.0;
}

} // namespace

TEST(FactoryBank, ShipsTheRecipesInEveryCategory) {
  const auto entries = vxpresets::scanLibrary(vxpresets::factoryBankDir());
  std::map<std::string, int> perCategory;
  for (const auto& e : entries)
    if (!e.path.empty()) ++perCategory[e.category];
  EXPECT_GE(entries.size() - 1, 64u);
  for (const std::string& c : vxfactorybank::categories()) EXPECT_GE(perCategory[c], 3) << c;
  EXPECT_EQ(entries.size() - 1, vxfactorybank::recipes().size()) << "the shipped files match the recipes: rebuild the bank";
  for (const auto& e : entries) {
    if (e.path.empty()) continue;
    vxmeta::PresetMeta meta;
    ASSERT_TRUE(vxpreset::readClearMeta(e.path, meta)) << e.path;
    EXPECT_EQ(meta.category, e.category) << e.path;
    EXPECT_EQ(meta.author, vxfactorybank::kAuthor);
  }
}

TEST(FactoryBank, EveryPresetLoadsSoundsAndDiffersFromEveryOther) {
  std::vector<Render> renders;
  for (const auto& e : vxpresets::scanLibrary(vxpresets::factoryBankDir())) {
    if (e.path.empty()) continue;
    Render r{e.category + "/" + e.name, play(e.path)};
    ASSERT_TRUE(testsupport::allFinite(r.left)) << r.name;
    EXPECT_GT(testsupport::rms(r.left), kAudible) << r.name << " is silent";
    EXPECT_LT(testsupport::peak(r.left), kLimit) << r.name << " reaches full scale";
    renders.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < renders.size(); ++i)
    for (std::size_t j = i + 1; j < renders.size(); ++j)
      EXPECT_GT(distance(featuresOf(renders[i].left), featuresOf(renders[j].left)), 1.0)
          << renders[i].name << " sounds like " << renders[j].name;
}

// The writer's output is the shipped bank: the same files, each carrying the
// same state and the same clear metadata (the sealed bytes differ run to run,
// so each file is compared by what it opens to).
TEST(FactoryBank, WriterRebuildsTheShippedBankStateForState) {
  testsupport::TempDir dir;
  std::string error;
  const int n = vxfactorybank::writeBank(dir.path(), error);
  ASSERT_EQ(n, static_cast<int>(vxfactorybank::recipes().size())) << error;
  const auto written = vxpresets::scanLibrary(dir.path());
  const auto shipped = vxpresets::scanLibrary(vxpresets::factoryBankDir());
  ASSERT_EQ(written.size(), shipped.size()) << "rebuild the bank with scripts/make-factory-presets";
  auto chunkOf = [](const std::string& path) {
    std::vector<std::uint8_t> bytes, chunk;
    std::string err;
    EXPECT_TRUE(vxpreset::readFileBytes(path, 1u << 24, bytes, err)) << path << ": " << err;
    EXPECT_TRUE(vxpreset::programChunkOf(bytes, chunk, err)) << path << ": " << err;
    return chunk;
  };
  for (std::size_t i = 1; i < written.size(); ++i) {
    ASSERT_EQ(written[i].category + "/" + written[i].name, shipped[i].category + "/" + shipped[i].name);
    EXPECT_TRUE(chunkOf(written[i].path) == chunkOf(shipped[i].path))
        << shipped[i].path << " differs from its recipe: rebuild the bank with scripts/make-factory-presets";
    vxmeta::PresetMeta a, b;
    ASSERT_TRUE(vxpreset::readClearMeta(written[i].path, a));
    ASSERT_TRUE(vxpreset::readClearMeta(shipped[i].path, b));
    EXPECT_EQ(a.category, b.category) << shipped[i].path;
    EXPECT_EQ(a.author, b.author) << shipped[i].path;
    EXPECT_EQ(a.tags, b.tags) << shipped[i].path;
    EXPECT_EQ(a.desc, b.desc) << shipped[i].path;
  }
}
