// The effect processors heard end to end: notes in through MIDI, effect
// settings through their parameters, the instrument's output measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "framework/plugin/IParam.h"
#include "support/AllocCounter.h"
#include "support/FxSignals.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kUniDrift = 310;
constexpr int kEqBand2 = 589 + 7 * 2; // On, Type, MS, Freq, Gain, Q, Slope
constexpr int kTeslaDist = 15, kDistMix = 245, kDistAutoGain = 679;
constexpr int kCompAmount = 17, kCompThreshold = 179, kCompRatio = 182, kCompKnee = 183, kCompAutoMakeup = 436;
constexpr int kLimMix = 459, kLimCeiling = 460;
// "Master→EQ", "Master→Dist", "Master→Comp", "Master→Gate": the slot runs on the master chain.
constexpr int kMasterEq = 1356, kMasterDist = 1357, kMasterComp = 1358, kMasterGate = 1369;
constexpr int kGateMix = 1144, kGateThreshold = 1145, kGateRange = 1146, kGateHold = 1148, kGateRelease = 1149;
constexpr int kAmpRelease = 6;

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

std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// Gain in dB from `in` to `out` at hz, estimated over Hann-windowed segments
// of the same input (|sum Y X*| / sum |X|^2), so the spectrum of the source
// does not matter as long as it has energy there.
double transferDb(const std::vector<float>& in, const std::vector<float>& out, double hz, std::size_t from) {
  constexpr std::size_t kSeg = 4096;
  std::complex<double> cross = 0;
  double power = 0.0;
  for (std::size_t s = from; s + kSeg <= in.size(); s += kSeg / 2) {
    std::complex<double> x = 0, y = 0;
    for (std::size_t i = 0; i < kSeg; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kSeg);
      const std::complex<double> e = std::polar(w, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
      x += static_cast<double>(in[s + i]) * e;
      y += static_cast<double>(out[s + i]) * e;
    }
    cross += y * std::conj(x);
    power += std::norm(x);
  }
  return 20.0 * std::log10(std::abs(cross) / power);
}

TEST(FxEndToEnd, BellAtOneKilohertzRaisesItAndLeavesLowFrequenciesAlone) {
  // The noise source alone, the same noise in both renders.
  auto noise = [](OfflineRender& r) {
    set(r, 289, 1.0); // Noise Level
    set(r, 66, 0.0);  // OSC1 Level
  };
  auto bell = [&](OfflineRender& r) {
    noise(r);
    set(r, kMasterEq, 1.0);
    set(r, kEqBand2 + 0, 1.0);
    set(r, kEqBand2 + 1, 0.0); // Peak
    set(r, kEqBand2 + 3, 1000.0);
    set(r, kEqBand2 + 4, 12.0);
    set(r, kEqBand2 + 5, 4.0);
  };
  const StereoBuffer dry = play(noise, {57}, 2.0);
  const StereoBuffer wet = play(bell, {57}, 2.0);
  EXPECT_NEAR(transferDb(dry.left, wet.left, 1000.0, 24000), 12.0, 0.3);
  EXPECT_NEAR(transferDb(dry.left, wet.left, 100.0, 24000), 0.0, 0.2);
}

// The master compressor at 4:1 from -50 dB, hard knee, no make-up.
void hardCompressor(OfflineRender& r) {
  set(r, kMasterComp, 1.0);
  set(r, kCompAmount, 1.0);
  set(r, kCompThreshold, -50.0);
  set(r, kCompRatio, 0.0); // "4:1"
  set(r, kCompKnee, 0.0);
  set(r, kCompAutoMakeup, 0.0);
}

TEST(FxEndToEnd, CompressorAtFourToOneQuartersLevelChangesAboveThreshold) {
  auto comp = [](double level) {
    return [level](OfflineRender& r) {
      set(r, 66, level); // OSC1 Level
      hardCompressor(r);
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

// "Comp Key" on "External SC" keys the compressor from the live input: a
// silent input leaves the note alone, a loud one pulls it down.
TEST(FxEndToEnd, AnExternalKeyCompressesTheNotesByTheLiveInput) {
  constexpr int kCompKey = 489;
  auto comp = [](int key, double inputLevel) {
    return [key, inputLevel](OfflineRender& r) {
      set(r, 66, 2.0); // OSC1 Level
      hardCompressor(r);
      set(r, kCompKey, key);
      std::vector<float> in(frames(1.0));
      for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(inputLevel * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
      r.setInput(in, in);
    };
  };
  const double plain = testsupport::rms(play([](OfflineRender& r) { set(r, 66, 2.0); }, {57}, 1.0).left, 24000);
  const double internal = testsupport::rms(play(comp(0, 0.5), {57}, 1.0).left, 24000);
  const double quietKey = testsupport::rms(play(comp(1, 0.0), {57}, 1.0).left, 24000);
  const double loudKey = testsupport::rms(play(comp(1, 0.5), {57}, 1.0).left, 24000);
  EXPECT_LT(db(internal / plain), -6.0) << "the note keys itself";
  EXPECT_NEAR(db(quietKey / plain), 0.0, 0.5) << "a silent key leaves the note alone";
  // The input sits about 17 dB above the note: 4:1 takes the note that much
  // further down than its own level would (measured -33 dB against -20 dB).
  EXPECT_LT(db(loudKey / internal), -10.0) << "a loud key pulls it down further";
}

// The limiter holds a chord under its ceiling between samples too: a loud
// chord under a low ceiling, and the default patch's eight-note chord at
// velocity 100 (which peaks above full scale without it) under the default
// ceiling, so that switching the limiter on keeps normal playing below 0 dBFS.
TEST(FxEndToEnd, LimiterKeepsALoudChordUnderItsCeilingBetweenSamplesToo) {
  struct Case {
    const char* what;
    double oscLevel, ceilingDb;
    std::vector<int> notes;
    double maxLossDb; // how far the limited chord's level may fall below the open one's
  };
  const Case cases[] = {{"six notes at OSC1 Level 10, ceiling -6 dB", 10.0, -6.0, {48, 55, 60, 64, 67, 72}, 12.0},
                        {"default patch, eight notes", -1.0, -0.3, {48, 52, 55, 60, 64, 67, 72, 76}, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto setup = [&c](bool limit) {
      return [&c, limit](OfflineRender& r) {
        if (c.oscLevel > 0.0) set(r, 66, c.oscLevel);
        if (!limit) return;
        set(r, kLimMix, 1.0);
        set(r, kLimCeiling, c.ceilingDb);
      };
    };
    const StereoBuffer open = play(setup(false), c.notes, 1.5);
    const StereoBuffer out = play(setup(true), c.notes, 1.5);
    ASSERT_GT(fxtest::truePeak4x(open.left, 2400), std::pow(10.0, c.ceilingDb / 20.0)) << "nothing to limit";
    for (const std::vector<float>* x : {&out.left, &out.right}) {
      EXPECT_GT(testsupport::peak(*x, 2400), 0.3);
      EXPECT_LE(fxtest::truePeak4x(*x, 2400), std::pow(10.0, c.ceilingDb / 20.0) * 1.02);
    }
    // Limiting, not ducking the whole chord.
    EXPECT_GT(db(testsupport::rms(out.left, 24000) / testsupport::rms(open.left, 24000)), -c.maxLossDb);
  }
}

// Bright sampled material, whose peaks between samples the limiter's
// half-band prepass alone underrates by up to 1.3 dB: a full-scale burst of
// noise as a recording at 48 kHz holds it (flat to 20 kHz, nothing above 22
// kHz, where no interpolator reads peaks alike) and a full-scale naive saw
// at C7, each hit
// twice (the second on a running limiter), under a low and the default
// ceiling, the release heard out so that the measure ends in silence.
TEST(FxEndToEnd, LimiterKeepsBrightSampledHitsUnderItsCeilingBetweenSamples) {
  testsupport::TempDir dir;
  std::vector<float> noise(48000), saw(48000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> white(noise.size());
  for (float& w : white) w = u(rng);
  // A 21 kHz low-pass: a Blackman-windowed sinc of 127 taps.
  constexpr int kHalf = 63;
  double top = 0.0;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    double acc = 0.0;
    for (int k = -kHalf; k <= kHalf; ++k) {
      const auto j = static_cast<std::ptrdiff_t>(i) + k;
      if (j < 0 || j >= static_cast<std::ptrdiff_t>(white.size())) continue;
      const double x = 2.0 * 21000.0 / kRate * k;
      const double sinc = k == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double t = std::numbers::pi * (k + kHalf) / kHalf;
      acc += white[static_cast<std::size_t>(j)] * 2.0 * 21000.0 / kRate * sinc * (0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
    }
    noise[i] = static_cast<float>(acc);
    top = std::max(top, std::fabs(acc));
    saw[i] = static_cast<float>(2.0 * std::fmod(2093.0 * static_cast<double>(i) / kRate, 1.0) - 1.0);
  }
  for (float& v : noise) v = static_cast<float>(v / top);
  const std::string sounds[] = {testsupport::writeWav(dir.path() + "/noise.wav", noise, {}, 60),
                                testsupport::writeWav(dir.path() + "/saw.wav", saw, {}, 60)};
  for (const std::string& sound : sounds)
    for (const double ceilingDb : {-6.0, -0.3}) {
      SCOPED_TRACE(testing::Message() << sound << ", ceiling " << ceilingDb << " dB");
      OfflineRender r(kRate, 64);
      for (int p : {1337, 1338, 1339}) set(r, p, 0.0); // the oscillators off
      ASSERT_TRUE(r.plug().loadSamplerFromWav(sound, false));
      set(r, 292, 1.0); // "Sampler On"
      set(r, kLimMix, 1.0);
      set(r, kLimCeiling, ceilingDb);
      for (const double t : {0.1, 0.6}) {
        r.noteOn(static_cast<std::int64_t>(t * kRate), 60, 127);
        r.noteOff(static_cast<std::int64_t>((t + 0.3) * kRate), 60);
      }
      const StereoBuffer out = r.render(static_cast<std::int64_t>(1.6 * kRate));
      ASSERT_LT(testsupport::peak(out.left, frames(1.5)), 1e-4) << "the render ends in silence";
      for (const std::vector<float>* x : {&out.left, &out.right}) {
        EXPECT_GT(testsupport::peak(*x), 0.3);
        EXPECT_LE(db(fxtest::truePeak4x(*x)), ceilingDb + 0.1);
        // Read at 16 times the rate too: the ceiling holds between the 4x points.
        EXPECT_LE(testsupport::truePeak16xDb(*x), ceilingDb + 0.02);
      }
    }
}

TEST(FxEndToEnd, GateShutsAQuietNoteAndDistortionAddsIntermodulation) {
  auto level = [](double osc, bool gate) {
    return [osc, gate](OfflineRender& r) {
      set(r, 66, osc); // OSC1 Level
      if (!gate) return;
      set(r, kMasterGate, 1.0);
      set(r, kGateMix, 100.0);
      set(r, kGateThreshold, -30.0);
      set(r, kGateRange, 80.0);
    };
  };
  // A note near -55 dBFS stays under the -30 dB threshold: the gate shuts it.
  const StereoBuffer quietOpen = play(level(0.05, false), {57}, 1.0);
  const StereoBuffer quietGated = play(level(0.05, true), {57}, 1.0);
  ASSERT_GT(testsupport::rms(quietOpen.left, 24000), 3e-4);
  EXPECT_LT(testsupport::rms(quietGated.left, 24000), 0.01 * testsupport::rms(quietOpen.left, 24000));
  // A note at the patch's level passes whole.
  const StereoBuffer loudOpen = play(level(7.0, false), {57}, 1.0);
  const StereoBuffer loudGated = play(level(7.0, true), {57}, 1.0);
  EXPECT_NEAR(db(testsupport::rms(loudGated.left, 24000) / testsupport::rms(loudOpen.left, 24000)), 0.0, 0.1);

  // Two saws a fifth apart (110 and 164.8 Hz): 2 x 110 - 164.8 = 55.2 Hz only
  // exists once the sum is bent.
  auto dist = [](bool autoGain) {
    return [autoGain](OfflineRender& r) {
      set(r, kMasterDist, 1.0);
      set(r, kDistMix, 1.0);
      set(r, kTeslaDist, 0.8);
      set(r, kDistAutoGain, autoGain ? 1.0 : 0.0);
    };
  };
  const StereoBuffer clean = play([](OfflineRender&) {}, {45, 52}, 1.0);
  const StereoBuffer bent = play(dist(false), {45, 52}, 1.0);
  const double im = 2.0 * 110.0 - 164.81;
  EXPECT_GT(db(amp(bent, im, 0.5, 0.4) / amp(bent, 110.0, 0.5, 0.4)), db(amp(clean, im, 0.5, 0.4) / amp(clean, 110.0, 0.5, 0.4)) + 20.0);
  // Auto gain: a chord comes out at the level it went in.
  const StereoBuffer chord = play([](OfflineRender&) {}, {60, 64, 67}, 1.0);
  const StereoBuffer matched = play(dist(true), {60, 64, 67}, 1.0);
  EXPECT_NEAR(db(testsupport::rms(matched.left, 24000) / testsupport::rms(chord.left, 24000)), 0.0, 1.0);
}

// The gate's release is the time it takes to close by 60 dB: its gain, the
// gated output against the same render ungated, falls from its first step
// down to -60 dB in the set time, on a note's slow tail.
TEST(FxEndToEnd, GateClosesSixtyDecibelsInItsReleaseTime) {
  for (const double releaseMs : {120.0, 400.0}) {
    SCOPED_TRACE(testing::Message() << releaseMs << " ms");
    auto setup = [releaseMs](bool gate) {
      return [releaseMs, gate](OfflineRender& r) {
        set(r, kAmpRelease, 3000.0); // a slow tail the gate cuts
        if (!gate) return;
        set(r, kMasterGate, 1.0);
        set(r, kGateMix, 100.0);
        set(r, kGateThreshold, -16.0);
        set(r, kGateRange, 80.0);
        set(r, kGateHold, 50.0);
        set(r, kGateRelease, releaseMs);
      };
    };
    const StereoBuffer open = play(setup(false), {57}, 3.0, 0.3);
    const StereoBuffer gated = play(setup(true), {57}, 3.0, 0.3);
    constexpr std::size_t kWin = 48; // 1 ms
    std::size_t closing = 0, closed = 0;
    for (std::size_t w = frames(0.3); w + kWin < open.size() && !closed; w += kWin) {
      const double gain = db(testsupport::rms(gated.left, w, w + kWin) / testsupport::rms(open.left, w, w + kWin));
      if (!closing && gain < -0.5) closing = w;
      if (closing && gain < -60.0) closed = w;
    }
    ASSERT_GT(closing, 0u) << "the gate closes";
    ASSERT_GT(closed, 0u) << "by 60 dB";
    const double ms = 1000.0 * static_cast<double>(closed - closing) / kRate;
    EXPECT_NEAR(ms, releaseMs, 0.1 * releaseMs) << "60 dB closed after " << ms << " ms";
  }
}

} // namespace
