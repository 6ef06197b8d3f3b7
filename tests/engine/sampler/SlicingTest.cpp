// Onsets and tempo on synthetic clicks and beats, and the slice plans of
// every chop mode on signals whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/sampler/Slicing.h"
#include "engine/sampler/Transients.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kHop = 256;

// A short percussive hit: noise decaying by 60 dB in about 30 ms.
void addClick(std::vector<float>& x, std::int64_t at, float amp = 0.8f) {
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(at);
  for (int i = 0; i < 1500 && at + i < static_cast<std::int64_t>(x.size()); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    x[static_cast<std::size_t>(at + i)] += amp * noise * std::exp(-i / 220.0f);
  }
}

std::vector<float> clickTrack(double bpm, double seconds, double rate = kRate) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
  const double period = 60.0 / bpm * rate;
  for (double t = 0.0; t < static_cast<double>(x.size()) - 2000; t += period) addClick(x, static_cast<std::int64_t>(t));
  return x;
}

TEST(Transients, ClicksAreFoundOnceEachJustBeforeTheirAttack) {
  const std::vector<std::int64_t> hits = {24000, 52800, 91200, 124800, 158400};
  std::vector<float> x(static_cast<std::size_t>(4 * kRate), 0.0f);
  for (auto h : hits) addClick(x, h);
  std::vector<std::int32_t> cuts;
  vxnode::detectTransients(x.data(), static_cast<int>(x.size()), kRate, 0.5f, cuts, 50.0f);
  ASSERT_EQ(cuts.size(), hits.size() + 1);
  EXPECT_EQ(cuts[0], 0);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // The slice starts at the quiet frame before the attack: never after it,
    // at most two analysis hops (10.7 ms) before.
    EXPECT_LE(cuts[i + 1], hits[i]) << "hit " << i;
    EXPECT_GE(cuts[i + 1], hits[i] - 2 * kHop) << "hit " << i;
  }
}

TEST(Transients, TooLittleOrSilentInputGivesOnlyTheStart) {
  std::vector<float> silent(static_cast<std::size_t>(kRate), 0.0f);
  std::vector<float> shortClick(2303, 0.0f);
  addClick(shortClick, 1000);
  std::vector<std::int32_t> cuts{7, 8, 9};
  for (auto [data, n, rate] : {std::tuple{silent.data(), static_cast<int>(silent.size()), kRate},
                               std::tuple{shortClick.data(), 2303, kRate},
                               std::tuple{static_cast<float*>(nullptr), 48000, kRate},
                               std::tuple{silent.data(), static_cast<int>(silent.size()), 0.0}}) {
    vxnode::detectTransients(data, n, rate, 0.5f, cuts, 50.0f);
    EXPECT_EQ(cuts, std::vector<std::int32_t>{0});
  }
}

TEST(Transients, AHitTooNearTheStartIsDroppedAndTheGapKeepsOnlyTheFirstOfTwo) {
  std::vector<float> x(static_cast<std::size_t>(2 * kRate), 0.0f);
  addClick(x, 1200);  // within the 50 ms gap of the leading 0
  addClick(x, 48000);
  addClick(x, 48000 + 1400); // 29 ms later: inside the gap
  std::vector<std::int32_t> cuts;
  vxnode::detectTransients(x.data(), static_cast<int>(x.size()), kRate, 0.9f, cuts, 50.0f);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_NEAR(cuts[1], 48000, 2 * kHop);
}

TEST(Tempo, ClickTracksGiveTheirTempo) {
  struct Case {
    double bpm, seconds, expect;
  };
  // 100 BPM over 5 s is 8.3 beats: no bar count fits, the scan answers.
  // 119.6 BPM over 4 s is 7.97 beats: two bars of 4, snapped to 120. The
  // lags are read at 10 ms steps, so tempi whose beat is a whole number of
  // steps are the ones known to half a BPM.
  for (const Case c : {Case{100.0, 5.0, 100.0}, Case{125.0, 6.1, 125.0}, Case{119.6, 4.0, 120.0},
                       Case{90.0, 10.0, 90.0}}) {
    const auto x = clickTrack(c.bpm, c.seconds);
    double conf = -1.0;
    const double bpm = vxnode::estimateTempo(x.data(), static_cast<int>(x.size()), kRate, &conf);
    EXPECT_NEAR(bpm, c.expect, 0.5) << c.bpm << " BPM over " << c.seconds << " s";
    EXPECT_GT(conf, 1.0);
  }
}

TEST(Tempo, NoTempoForShortSilentOrMissingInput) {
  const auto shortTrack = clickTrack(120.0, 1.49);
  std::vector<float> silent(static_cast<std::size_t>(4 * kRate), 0.0f);
  for (auto [data, n] : {std::pair{shortTrack.data(), static_cast<int>(shortTrack.size())},
                         std::pair{static_cast<const float*>(silent.data()), static_cast<int>(silent.size())},
                         std::pair{static_cast<const float*>(nullptr), 96000}}) {
    double conf = 5.0;
    EXPECT_EQ(vxnode::estimateTempo(data, n, kRate, &conf), 0.0);
    EXPECT_EQ(conf, 0.0);
  }
}

using vxnode::ChopPlan;
using vxnode::SliceRange;

std::vector<SliceRange> plan(const std::vector<float>& x, float s, const ChopPlan& p, double rate = kRate) {
  return vxnode::planSlices(x.data(), static_cast<int>(x.size()), rate, s, 50.0f, p, 99u);
}

TEST(SlicePlans, EqualPiecesAndFixedLengths) {
  const std::vector<float> tenPointOne(static_cast<std::size_t>(10.1 * kRate), 0.1f);
  // Sensitivity -16 asks for 16 equal pieces that tile the sample.
  const auto eq = plan(tenPointOne, -16.0f, ChopPlan{});
  ASSERT_EQ(eq.size(), 16u);
  EXPECT_EQ(eq.front().first, 0);
  EXPECT_EQ(eq.back().second, static_cast<std::int32_t>(tenPointOne.size()));
  for (std::size_t i = 1; i < eq.size(); ++i) EXPECT_EQ(eq[i].first, eq[i - 1].second);

  ChopPlan fixed;
  fixed.kind = ChopPlan::kFixedLength;
  fixed.lenSec = 1.0;
  const auto secs = plan(tenPointOne, 0.5f, fixed);
  ASSERT_EQ(secs.size(), 10u) << "the 0.1 s remainder joins the last piece";
  EXPECT_EQ(secs[9].first, 9 * 48000);
  EXPECT_EQ(secs[9].second, static_cast<std::int32_t>(tenPointOne.size()));

  const std::vector<float> minute(static_cast<std::size_t>(60 * kRate), 0.1f);
  fixed.lenSec = 0.25;
  const auto quarters = plan(minute, 0.5f, fixed);
  ASSERT_EQ(quarters.size(), 128u);
  EXPECT_EQ(quarters.back().second, 128 * 12000) << "only the first 32 s";
}

TEST(SlicePlans, RandomPiecesAreRepeatableForASeed) {
  auto x = clickTrack(120.0, 3.0); // a few transients: the grid fills the candidates
  ChopPlan r;
  r.kind = ChopPlan::kRandomPieces;
  r.count = 8;
  r.seed = 4242;
  const auto a = plan(x, 0.5f, r), b = plan(x, 0.5f, r);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a.front().first, 0);
  EXPECT_EQ(a.back().second, static_cast<std::int32_t>(x.size()));
  for (std::size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i].first, a[i - 1].second);
  r.seed = 7;
  EXPECT_NE(plan(x, 0.5f, r), a);
}

TEST(SlicePlans, GivenCutsSnapToNearbyTransients) {
  std::vector<float> x(static_cast<std::size_t>(3 * kRate), 0.0f);
  addClick(x, 60000);
  std::vector<std::int32_t> found;
  vxnode::detectTransients(x.data(), static_cast<int>(x.size()), kRate, 0.6f, found, 35.0f);
  ASSERT_EQ(found.size(), 2u);
  ChopPlan c;
  c.kind = ChopPlan::kGivenCuts;
  // 1,000 frames is within 40 ms of the leading 0; 60,900 near the click;
  // 100,000 near nothing.
  c.cuts = {1000, 60900, 100000};
  const auto snapped = plan(x, 0.5f, c);
  const std::vector<SliceRange> want{{0, found[1]}, {found[1], 100000}, {100000, static_cast<std::int32_t>(x.size())}};
  EXPECT_EQ(snapped, want);
  c.snap = false;
  const auto raw = plan(x, 0.5f, c);
  EXPECT_EQ(raw.front(), (SliceRange{1000, 60900}));
}

TEST(SlicePlans, TransientPiecesLoseTheirSilentTails) {
  std::vector<float> x(static_cast<std::size_t>(3 * kRate), 0.0f);
  addClick(x, 24000);
  addClick(x, 96000);
  const auto p = plan(x, 0.5f, ChopPlan{});
  ASSERT_EQ(p.size(), 3u);
  // The click's tail falls below -40 dB of its peak after about 1,000
  // frames; 20 ms of tail (960 frames) is kept after that.
  const std::int32_t firstHit = p[1].first;
  EXPECT_LT(p[1].second, 24000 + 1100 + 960);
  EXPECT_GT(p[1].second, 24000 + 900 + 960);
  EXPECT_LT(p[1].second, p[2].first);
  EXPECT_EQ(p[0].first, 0);
  EXPECT_LE(firstHit, 24000);
}

} // namespace
