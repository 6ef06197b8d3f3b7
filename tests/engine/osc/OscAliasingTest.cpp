// A band-limited saw read through the mip levels keeps its aliases far below
// the fundamental at every pitch.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/Wavetable.h"

#include "AliasProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using vxnode::CoreOscState;
constexpr double kRate = 48000.0;
constexpr int kFft = 32768;

const vxnode::Wavetable& sawTable() {
  static const std::unique_ptr<vxnode::Wavetable> table = [] {
    auto t = std::make_unique<vxnode::Wavetable>();
    std::vector<vxnode::Wavetable::Frame> frames(1);
    for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i)
      frames[0][static_cast<size_t>(i)] = 1.0f - 2.0f * static_cast<float>(i) / vxnode::Wavetable::kFrameLength;
    t->buildFromSeeds(frames, 1023, false);
    t->finalizeMips();
    return t;
  }();
  return *table;
}

// Worst component, in dB relative to the fundamental, that is neither a
// harmonic nor above 0.43 x the rate, for a saw at hz.
double worstAlias(double hz) {
  auto st = std::make_unique<CoreOscState>();
  st->prepare(kRate);
  const auto& t = sawTable();
  const float* ptrs[vxnode::Wavetable::kLevels];
  int lens[vxnode::Wavetable::kLevels];
  for (int L = 0; L < vxnode::Wavetable::kLevels; ++L) {
    ptrs[L] = t.levelFrame(L, 0);
    lens[L] = vxnode::Wavetable::levelLength(L);
  }
  std::uint8_t active[8] = {1};
  std::int32_t notes[8] = {60};
  float baseHz[8] = {static_cast<float>(hz)};
  std::uint32_t rng = 1;
  st->setOscMipTable(0, ptrs, lens, vxnode::Wavetable::kLevels, vxnode::Wavetable::kFrameLength, 1, 1023, active);
  st->uniVoices[0][0] = 1;
  st->rebuildOscSubVoices_(CoreOscState::LaneInputs{kRate, active, notes, baseHz, &rng}, 0, 0, true);
  for (auto& r : st->subOnsetRamp[0][0]) r = 1.0f;
  const CoreOscState::LaneMod none;
  std::vector<float> buf(kFft);
  for (int i = 0; i < 2048 + kFft; ++i) {
    float l = 0.0f, r = 0.0f;
    st->renderSubsScalar(0, 0, 0, none, l, r);
    if (i >= 2048) buf[static_cast<size_t>(i - 2048)] = l;
  }
  return aliasprobe::worstInharmonicDb(buf, kRate, hz, 0.43 * kRate);
}

TEST(OscAliasing, SweptSawKeepsAliasesFarBelowTheFundamental) {
  // A sweep from 20 Hz to 20 kHz, a sixth of an octave per step. Above
  // 1.25 kHz the aliases stay 100 dB down; below it the cubic read of the
  // 256-sample upper levels leaves its images near -82 dB at worst, still
  // 60 dB under what a wrong level choice lets through.
  constexpr double kHighFrom = 1250.0;
  double worstHigh = -400.0, worstLow = -400.0, atHigh = 0.0, atLow = 0.0;
  for (double hz = 20.0; hz <= 20000.0; hz *= std::exp2(1.0 / 6.0)) {
    const double db = worstAlias(hz);
    double& worst = hz >= kHighFrom ? worstHigh : worstLow;
    if (db > worst) {
      worst = db;
      (hz >= kHighFrom ? atHigh : atLow) = hz;
    }
  }
  EXPECT_LE(worstHigh, -100.0) << "at " << atHigh << " Hz";
  EXPECT_LE(worstLow, -80.0) << "at " << atLow << " Hz";
}

} // namespace
