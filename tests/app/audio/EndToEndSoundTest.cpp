// The instrument plays from MIDI: the default patch through the instrument's
// MIDI and block entries only, at three sample rates and three host block
// sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

struct Setup {
  double rate;
  int block;
};

class DefaultPatch : public ::testing::TestWithParam<Setup> {
protected:
  double rate() const { return GetParam().rate; }
  std::size_t frames(double seconds) const { return static_cast<std::size_t>(seconds * rate()); }
};

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// "Uni Drift" (5 ct by default) lets every copy of an oscillator wander, a
// single one too. The tests that measure pitch and level to the cent switch
// it off; DriftWandersWithinItsDepth covers the drift itself.
constexpr int kUniDriftParam = 310;
void holdPitch(OfflineRender& r) { r.plug().GetParam(kUniDriftParam)->Set(0.0); }

// The amplifier envelope as the patch sets it: linear attack to 1, linear
// decay to the sustain level, linear release from it (curves are 0).
struct AmpEnvelope {
  double attack, decay, sustain, release, noteOff;
  double at(double t) const {
    if (t <= 0.0) return 0.0;
    if (t >= noteOff) {
      const double held = at(std::nextafter(noteOff, 0.0));
      return std::max(0.0, held * (1.0 - (t - noteOff) / release));
    }
    if (t < attack) return t / attack;
    if (t < attack + decay) return 1.0 - (1.0 - sustain) * (t - attack) / decay;
    return sustain;
  }
};

TEST_P(DefaultPatch, Note69SoundsA440WithinOneCent) {
  OfflineRender r(rate(), GetParam().block);
  holdPitch(r);
  r.noteOn(0, 69);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.0)));
  ASSERT_TRUE(testsupport::allFinite(out.left));
  ASSERT_GT(testsupport::rms(out.left, frames(0.3)), 1e-3) << "the note does not sound";
  for (const std::vector<float>* ch : {&out.left, &out.right}) {
    const double f = testsupport::dominantFrequency(*ch, rate(), 400.0, 480.0, frames(0.3), frames(0.6));
    EXPECT_NEAR(cents(f, 440.0), 0.0, 1.0) << f << " Hz";
  }
}

// The level of the tone follows attack, decay, sustain and release to within
// 1 ms: at every probe the measured level lies between the envelope 1 ms
// earlier and 1 ms later.
TEST_P(DefaultPatch, LevelFollowsTheAmplifierEnvelopeWithin1ms) {
  OfflineRender r(rate(), GetParam().block);
  holdPitch(r);
  Corvalith& plug = r.plug();
  constexpr double kMs = 0.001;
  AmpEnvelope env{plug.GetParam(3)->Value() * kMs, plug.GetParam(4)->Value() * kMs, plug.GetParam(5)->Value() * 0.01,
                  plug.GetParam(6)->Value() * kMs, 0.5};
  const std::int64_t off = static_cast<std::int64_t>(env.noteOff * rate());
  r.noteOn(0, 69);
  r.noteOff(off, 69);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.7)));
  // One period of 440 Hz, the measuring window around each probe.
  const std::size_t period = static_cast<std::size_t>(std::lround(rate() / 440.0));
  auto level = [&](double t) {
    const std::size_t centre = static_cast<std::size_t>(t * rate());
    return testsupport::toneAmplitude(out.left, rate(), 440.0, centre - period / 2, period);
  };
  const double scale = level(0.4) / env.sustain;
  ASSERT_GT(scale, 1e-3) << "the note does not sound";
  const double edges[] = {0.0, env.attack, env.attack + env.decay, env.noteOff, env.noteOff + env.release};
  for (double t = 0.002; t < env.noteOff + env.release + 0.01; t += 0.0005) {
    bool nearEdge = false;
    for (double e : edges) nearEdge = nearEdge || std::fabs(t - e) < 0.0015;
    if (nearEdge) continue;
    const double a = env.at(t - kMs), b = env.at(t + kMs);
    // The one-period window is not a whole number of samples (100.23 at
    // 44.1 kHz), which biases the measured level by up to about 0.2 %.
    constexpr double kSlack = 0.015;
    const double lo = std::min(a, b) - kSlack, hi = std::max(a, b) + kSlack;
    const double got = level(t) / scale;
    EXPECT_TRUE(got >= lo && got <= hi) << "at " << t * 1000.0 << " ms: " << got << " not in [" << lo << ", " << hi << "]";
  }
}

TEST_P(DefaultPatch, AChordHoldsThreeFundamentals) {
  OfflineRender r(rate(), GetParam().block);
  holdPitch(r);
  for (int note : {60, 64, 67}) r.noteOn(0, note);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.0)));
  const double expected[] = {261.6255653, 329.6275569, 391.9954360};
  double amps[3];
  for (int k = 0; k < 3; ++k) {
    const double hz = expected[k];
    const double f = testsupport::dominantFrequency(out.left, rate(), hz * 0.97, hz * 1.03, frames(0.3), frames(0.6));
    EXPECT_NEAR(cents(f, hz), 0.0, 1.0) << hz;
    amps[k] = testsupport::toneAmplitude(out.left, rate(), f, frames(0.3), frames(0.6));
  }
  // Three voices of one patch and velocity sound alike.
  EXPECT_GT(*std::min_element(amps, amps + 3), 0.5 * *std::max_element(amps, amps + 3));
}

TEST_P(DefaultPatch, SilentAndVoicesFreeAfterTheRelease) {
  OfflineRender r(rate(), GetParam().block);
  r.noteOn(0, 69);
  r.noteOff(static_cast<std::int64_t>(frames(0.3)), 69);
  r.skip(static_cast<std::int64_t>(frames(0.2)));
  EXPECT_TRUE(r.plug().dsp().voices().anyActive()) << "the note was not taken";
  const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(1.3)));
  EXPECT_TRUE(testsupport::allFinite(out.left));
  EXPECT_LE(testsupport::peak(out.left, frames(1.1)), 1e-5);
  EXPECT_LE(testsupport::peak(out.right, frames(1.1)), 1e-5);
  EXPECT_FALSE(r.plug().dsp().voices().anyActive());
}

// The default drift: the 5 ct of "Uni Drift" make the one copy of
// oscillator 1 wander by up to 5 cents around its pitch, on a slow triangle,
// and by most of that depth.
TEST(DefaultPatchDrift, DriftWandersWithinItsDepth) {
  constexpr double kRate = 48000.0;
  OfflineRender r(kRate, 64);
  r.noteOn(0, 69);
  const StereoBuffer out = r.render(static_cast<std::int64_t>(3.0 * kRate));
  double lowest = 1e9, highest = -1e9;
  for (double t = 0.2; t + 0.25 <= 3.0; t += 0.25) {
    const auto from = static_cast<std::size_t>(t * kRate);
    const double f = testsupport::dominantFrequency(out.left, kRate, 400.0, 480.0, from, 12000);
    lowest = std::min(lowest, cents(f, 440.0));
    highest = std::max(highest, cents(f, 440.0));
  }
  EXPECT_GT(highest - lowest, 5.0) << "the pitch wanders";
  EXPECT_GT(lowest, -5.5);
  EXPECT_LT(highest, 5.5);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, DefaultPatch,
                         ::testing::Values(Setup{44100.0, 37}, Setup{44100.0, 64}, Setup{44100.0, 512}, Setup{48000.0, 37},
                                           Setup{48000.0, 64}, Setup{48000.0, 512}, Setup{96000.0, 37},
                                           Setup{96000.0, 64}, Setup{96000.0, 512}),
                         [](const ::testing::TestParamInfo<Setup>& info) {
                           return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
                                  std::to_string(info.param.block) + "frames";
                         });

} // namespace
