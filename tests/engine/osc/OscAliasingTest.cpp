// A band-limited saw read through the mip levels keeps its aliases far below
// the fundamental at every pitch.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/Wavetable.h"

#include "framework/dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using vxnode::CoreOscState;
constexpr double kRate = 48000.0;
constexpr int kFft = 32768;
constexpr double kKaiserBeta = 18.0;
constexpr int kGuardBins = 12;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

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
    if (i >= 2048) {
      const int n = i - 2048;
      const double x = 2.0 * n / (kFft - 1) - 1.0;
      const double w = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) / besselI0(kKaiserBeta);
      buf[static_cast<size_t>(n)] = static_cast<float>(l * w);
    }
  }
  VX_fft_init();
  WDL_real_fft(buf.data(), kFft, 0);
  std::vector<double> mag(kFft / 2, 0.0);
  for (int k = 1; k < kFft / 2; ++k) {
    const int p = WDL_fft_permute(kFft / 2, k);
    mag[static_cast<size_t>(k)] = std::hypot(buf[static_cast<size_t>(2 * p)], buf[static_cast<size_t>(2 * p + 1)]);
  }
  const double binHz = kRate / kFft;
  const int f0 = static_cast<int>(std::lround(hz / binHz));
  double fundamental = 0.0;
  for (int k = std::max(1, f0 - 3); k <= f0 + 3; ++k) fundamental = std::max(fundamental, mag[static_cast<size_t>(k)]);
  double worst = 0.0;
  const int top = static_cast<int>(0.43 * kRate / binHz);
  for (int k = 1; k < top; ++k) {
    const double f = k * binHz;
    const double h = std::round(f / hz);
    if (h >= 1.0 && std::fabs(f - h * hz) <= kGuardBins * binHz) continue; // a harmonic
    if (f < hz - kGuardBins * binHz && k < 4) continue;                      // DC leakage
    worst = std::max(worst, mag[static_cast<size_t>(k)]);
  }
  return 20.0 * std::log10(std::max(worst, 1e-30) / fundamental);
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
