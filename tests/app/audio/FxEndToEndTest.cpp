// The effect processors heard end to end: notes in through MIDI, effect
// settings through their parameters, the instrument's output measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "framework/plugin/IParam.h"
#include "support/AllocCounter.h"
#include "support/FxSignals.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kUniDrift = 310;
constexpr int kEqBand2 = 589 + 7 * 2; // On, Type, MS, Freq, Gain, Q, Slope
constexpr int kTeslaDist = 15, kDistMix = 245, kDistAutoGain = 679;
constexpr int kCompAmount = 17, kCompThreshold = 179, kCompRatio = 182, kCompKnee = 183, kCompAutoMakeup = 436;
constexpr int kLimMix = 459, kLimCeiling = 460;
constexpr int kGateMix = 1144, kGateThreshold = 1145, kGateRange = 1146, kGateHold = 1148, kGateRelease = 1149;

void set(OfflineRender& r, int index, double value) { r.plug().GetParam(index)->Set(value); }

StereoBuffer play(const std::function<void(OfflineRender&)>& setup, std::vector<int> notes, double seconds,
                  double releaseAt = -1.0) {
  OfflineRender r(kRate, 64);
  set(r, kUniDrift, 0.0);
  setup(r);
  for (int n : notes) r.noteOn(0, n);
  if (releaseAt > 0)
    for (int n : notes) r.noteOff(static_cast<std::int64_t>(releaseAt * kRate), n);
  return r.render(static_cast<std::int64_t>(seconds * kRate));
}

double amp(const StereoBuffer& b, double hz, double from, double len) {
  return testsupport::toneAmplitude(b.left, kRate, hz, static_cast<std::size_t>(from * kRate), static_cast<std::size_t>(len * kRate));
}

double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

TEST(FxEndToEnd, BellAtOneKilohertzRaisesItAndLeavesLowFrequenciesAlone) {
  auto bell = [](OfflineRender& r) {
    set(r, kEqBand2 + 0, 1.0);
    set(r, kEqBand2 + 1, 0.0); // Peak
    set(r, kEqBand2 + 3, 1000.0);
    set(r, kEqBand2 + 4, 12.0);
    set(r, kEqBand2 + 5, 4.0);
  };
  // A 110 Hz saw: its 9th harmonic sits at 990 Hz, where a Q 4 bell at 1 kHz gives 11.97 dB.
  const StereoBuffer dry = play([](OfflineRender&) {}, {45}, 1.0);
  const StereoBuffer wet = play(bell, {45}, 1.0);
  EXPECT_NEAR(db(amp(wet, 990.0, 0.5, 0.4) / amp(dry, 990.0, 0.5, 0.4)), 11.97, 0.3);
  EXPECT_NEAR(db(amp(wet, 110.0, 0.5, 0.4) / amp(dry, 110.0, 0.5, 0.4)), 0.0, 0.2);
}

TEST(FxEndToEnd, CompressorAtFourToOneQuartersLevelChangesAboveThreshold) {
  auto comp = [](double level) {
    return [level](OfflineRender& r) {
      set(r, 66, level); // OSC1 Level
      set(r, kCompAmount, 1.0);
      set(r, kCompThreshold, -50.0);
      set(r, kCompRatio, 0.0); // "4:1"
      set(r, kCompKnee, 0.0);
      set(r, kCompAutoMakeup, 0.0);
    };
  };
  auto plain = [](double level) { return [level](OfflineRender& r) { set(r, 66, level); }; };
  const double inLo = testsupport::rms(play(plain(2.0), {57}, 1.0).left, 24000);
  const double inHi = testsupport::rms(play(plain(8.0), {57}, 1.0).left, 24000);
  const double outLo = testsupport::rms(play(comp(2.0), {57}, 1.0).left, 24000);
  const double outHi = testsupport::rms(play(comp(8.0), {57}, 1.0).left, 24000);
  ASSERT_GT(db(inHi / inLo), 6.0);
  EXPECT_NEAR(db(outHi / outLo), db(inHi / inLo) / 4.0, 0.5);
}

TEST(FxEndToEnd, LimiterKeepsALoudChordUnderItsCeilingBetweenSamplesToo) {
  auto lim = [](OfflineRender& r) {
    set(r, 66, 10.0);
    set(r, kLimMix, 1.0);
    set(r, kLimCeiling, -6.0);
  };
  const StereoBuffer out = play(lim, {48, 55, 60, 64, 67, 72}, 1.5);
  const std::vector<float>& x = out.left;
  const double peak = fxtest::truePeak4x(x, 2400);
  EXPECT_GT(testsupport::peak(x, 2400), 0.3);
  EXPECT_LE(peak, std::pow(10.0, -6.0 / 20.0) * 1.02);
}

TEST(FxEndToEnd, GateClosesOnTheReleaseTailAndDistortionAddsIntermodulation) {
  auto gate = [](OfflineRender& r) {
    set(r, kGateMix, 100.0);
    set(r, kGateThreshold, -30.0);
    set(r, kGateRange, 80.0);
    set(r, kGateHold, 0.0);
    set(r, kGateRelease, 5.0);
  };
  const StereoBuffer open = play([](OfflineRender&) {}, {57}, 3.0, 0.5);
  const StereoBuffer gated = play(gate, {57}, 3.0, 0.5);
  EXPECT_GT(testsupport::rms(gated.left, 12000, 22000), 0.01);
  // Where the plain tail is still audible but quiet, the gate has shut.
  std::size_t quiet = 0;
  for (std::size_t i = 24000; i + 480 < open.left.size(); i += 480)
    if (testsupport::rms(open.left, i, i + 480) < 0.02 && testsupport::rms(open.left, i, i + 480) > 1e-4) {
      quiet = i;
      break;
    }
  ASSERT_GT(quiet, 0u) << "the tail never gets quiet";
  EXPECT_LT(testsupport::peak(gated.left, quiet + 4800, quiet + 9600), 1e-5);

  // Two saws a fifth apart (110 and 164.8 Hz): 2 x 110 - 164.8 = 55.2 Hz only
  // exists once the sum is bent.
  auto dist = [](bool autoGain) {
    return [autoGain](OfflineRender& r) {
      set(r, kDistMix, 1.0);
      set(r, kTeslaDist, 0.8);
      set(r, kDistAutoGain, autoGain ? 1.0 : 0.0);
    };
  };
  const StereoBuffer clean = play([](OfflineRender&) {}, {45, 52}, 1.0);
  const StereoBuffer bent = play(dist(false), {45, 52}, 1.0);
  const double im = 2.0 * 110.0 - 164.81;
  EXPECT_GT(db(amp(bent, im, 0.5, 0.4) / amp(bent, 110.0, 0.5, 0.4)), db(amp(clean, im, 0.5, 0.4) / amp(clean, 110.0, 0.5, 0.4)) + 20.0);
  const StereoBuffer matched = play(dist(true), {45, 52}, 1.0);
  EXPECT_NEAR(db(testsupport::rms(matched.left, 24000) / testsupport::rms(clean.left, 24000)), 0.0, 1.0);
}

} // namespace
