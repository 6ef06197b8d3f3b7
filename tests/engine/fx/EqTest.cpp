// The eight-band equaliser and its slot: band responses against their analog
// prototypes, linear phase (same magnitude, symmetric impulse response, the
// Nyquist bin), phase switching, tilt, auto gain and the aligned dry path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/EqSlot.h"
#include "engine/fx/MultibandEq.h"
#include "support/AllocCounter.h"

namespace {

using vxnode::EqSlot;
using vxnode::FxParams;
using vxnode::MultibandEq;

constexpr double kRate = 48000.0;

std::unique_ptr<MultibandEq> eqWith(int type, float freq, float gain, float q, int slope = 1) {
  auto eq = std::make_unique<MultibandEq>();
  eq->prepare(kRate);
  auto& b = eq->bands[0];
  b.enabled = 1;
  b.type = type;
  b.freq = freq;
  b.gainDb = gain;
  b.q = q;
  b.slope = slope;
  eq->updateBand(0);
  return eq;
}

// Impulse response of the equaliser (left channel), n samples.
std::vector<float> impulse(MultibandEq& eq, int n, int at = 0) {
  std::vector<float> l(static_cast<std::size_t>(n), 0.0f), r(static_cast<std::size_t>(n), 0.0f);
  l[static_cast<std::size_t>(at)] = r[static_cast<std::size_t>(at)] = 1.0f;
  for (int off = 0; off < n; off += 128) eq.processBlock(l.data() + off, r.data() + off, std::min(128, n - off));
  return l;
}

double responseDb(const std::vector<float>& h, double hz, std::size_t from = 0) {
  std::complex<double> acc = 0;
  for (std::size_t i = from; i < h.size(); ++i)
    acc += static_cast<double>(h[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i - from) / kRate);
  return 20.0 * std::log10(std::abs(acc));
}

// Squared magnitude of the analog prototypes at x = f / fc.
double prototype(int type, double x, double gainDb, double q) {
  const double A = std::pow(10.0, gainDb / 40.0), G = A * A, x2 = x * x, iq2 = 1.0 / (q * q);
  const double u = A / (q * q);
  switch (type) {
  case 0:
    return ((1 - x2) * (1 - x2) + G * G * x2 * iq2) / ((1 - x2) * (1 - x2) + x2 * iq2);
  case 1:
    return A * A * ((A - x2) * (A - x2) + u * x2) / ((1 - A * x2) * (1 - A * x2) + u * x2);
  case 2:
    return A * A * ((1 - A * x2) * (1 - A * x2) + u * x2) / ((A - x2) * (A - x2) + u * x2);
  case 3:
    return 1.0 / ((1 - x2) * (1 - x2) + x2 * iq2);
  case 4:
    return x2 * x2 / ((1 - x2) * (1 - x2) + x2 * iq2);
  default:
    return (x2 * iq2) / ((1 - x2) * (1 - x2) + x2 * iq2);
  }
}

struct BandCase {
  int type;
  float freq, gain, q;
};
const BandCase kBands[] = {{0, 1000.0f, 12.0f, 1.0f}, {0, 3000.0f, -9.0f, 4.0f}, {1, 300.0f, 6.0f, 0.707f},
                           {2, 4000.0f, -6.0f, 0.707f}, {3, 2000.0f, 0.0f, 0.707f}, {4, 500.0f, 0.0f, 1.2f},
                           {6, 1500.0f, 0.0f, 2.0f}};

std::vector<double> twentyFrequencies() {
  std::vector<double> f;
  for (int i = 0; i < 20; ++i) f.push_back(30.0 * std::pow(500.0, i / 19.0)); // 30 Hz .. 15 kHz
  return f;
}

TEST(MultibandEq, MinimumPhaseBandsFollowTheirAnalogResponses) {
  for (const BandCase& c : kBands) {
    auto eq = eqWith(c.type, c.freq, c.gain, c.q);
    const auto h = impulse(*eq, 16384);
    for (double f : twentyFrequencies()) {
      // A band-pass band is two sections deep.
      const double want = (c.type == 6 ? 20.0 : 10.0) * std::log10(prototype(c.type, f / c.freq, c.gain, c.q));
      if (want < -24.0) continue; // stop bands are steep; their depth is checked elsewhere
      EXPECT_NEAR(responseDb(h, f), want, 0.1) << "type " << c.type << " at " << f;
      EXPECT_NEAR(eq->bandMagnitudeDb(0, static_cast<float>(f)), want, 0.1) << "type " << c.type << " at " << f;
    }
  }
}

TEST(MultibandEq, SteepCutsAreThreeDecibelsDownAtTheirFrequency) {
  for (int slope : {2, 4, 8}) {
    auto eq = eqWith(3, 1000.0f, 0.0f, 1.0f, slope);
    EXPECT_EQ(eq->bands[0].stages, slope);
    EXPECT_NEAR(eq->bandMagnitudeDb(0, 1000.0f), -3.01, 0.02) << slope;
    // 12 dB per octave per section, far above the corner.
    EXPECT_NEAR(eq->bandMagnitudeDb(0, 8000.0f) - eq->bandMagnitudeDb(0, 4000.0f), -12.0 * slope, 1.0 * slope);
  }
}

// What the band plays is what it reports: the steepest cut and band-pass
// run all their sections and no more, and a cut made gentler keeps only its
// own once the crossfade ends.
TEST(MultibandEq, ThePlayedResponseMatchesTheReportedOneAtEverySlope) {
  const struct {
    int type, fromSlope, slope;
  } cases[] = {{3, 8, 2}, {3, 1, 8}, {6, 1, 8}, {4, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " slope " + std::to_string(c.fromSlope) + " -> " +
                 std::to_string(c.slope));
    auto eq = eqWith(c.type, 1000.0f, 0.0f, 1.0f, c.fromSlope);
    impulse(*eq, 4096);
    eq->bands[0].slope = c.slope;
    eq->updateBand(0);
    impulse(*eq, 48000);  // the crossfade runs out on silence
    const auto h = impulse(*eq, 16384);
    for (double f : {700.0, 900.0, 1000.0, 1100.0, 1400.0}) {
      const double want = eq->bandMagnitudeDb(0, static_cast<float>(f));
      if (want < -40.0) continue;
      EXPECT_NEAR(responseDb(h, f), want, 0.1) << f;
    }
  }
}

// Switches an equaliser to linear phase with enough history that it primes.
void toLinear(MultibandEq& eq) {
  std::vector<float> z(128, 0.0f), z2(128, 0.0f);
  for (int i = 0; i < 20; ++i) eq.processBlock(z.data(), z2.data(), 128);
  eq.phaseTarget = 1;
  for (int i = 0; i < 10; ++i) eq.processBlock(z.data(), z2.data(), 128);
  ASSERT_EQ(eq.phaseMode, 1);
}

TEST(MultibandEq, LinearPhaseKeepsTheMagnitudeWithASymmetricImpulseResponse) {
  const BandCase c{0, 1000.0f, 12.0f, 1.0f};
  auto eq = eqWith(c.type, c.freq, c.gain, c.q);
  toLinear(*eq);
  const int N = eq->fftSize;
  constexpr int kAt = 700;
  const auto h = impulse(*eq, 8192, kAt);
  const int centre = kAt + N;
  double peak = 0.0;
  for (int d = 1; d < N / 2; ++d) {
    EXPECT_NEAR(h[static_cast<std::size_t>(centre + d)], h[static_cast<std::size_t>(centre - d)], 1e-5) << d;
    peak = std::max(peak, static_cast<double>(std::fabs(h[static_cast<std::size_t>(centre + d)])));
  }
  EXPECT_GT(peak, 0.01);
  std::vector<float> tail(h.begin() + (centre - N / 2), h.begin() + (centre + N / 2));
  for (double f : {100.0, 500.0, 800.0, 1000.0, 1300.0, 2000.0, 5000.0, 12000.0}) {
    std::complex<double> acc = 0;
    for (std::size_t i = 0; i < tail.size(); ++i)
      acc += static_cast<double>(tail[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * (static_cast<double>(i) - N / 2) / kRate);
    const double want = 10.0 * std::log10(prototype(c.type, f / c.freq, c.gain, c.q));
    EXPECT_NEAR(20.0 * std::log10(std::abs(acc)), want, 0.2) << f;
  }
}

TEST(MultibandEq, LinearPhaseScalesTheNyquistBinOnce) {
  // A +12 dB high shelf reaches the Nyquist frequency at its full gain; a
  // tone at the Nyquist frequency must come out 12 dB up, not 24.
  auto eq = eqWith(2, 8000.0f, 12.0f, 0.707f);
  toLinear(*eq);
  const double want = std::sqrt(std::pow(10.0, eq->bandMagnitudeDb(0, 24000.0f) / 10.0));
  std::vector<float> l(8192), r(8192);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = (i % 2 ? -0.05f : 0.05f);
  for (int off = 0; off < 8192; off += 128) eq->processBlock(l.data() + off, r.data() + off, 128);
  EXPECT_NEAR(fxtest::peakOf(l, 6000) / 0.05, want, 0.02 * want);
}

TEST(MultibandEq, PhaseSwitchPrimesWithHistoryAndMutesWithout) {
  // Without history: fade out, N plus the rest of the block muted, fade in.
  {
    auto eq = eqWith(0, 1000.0f, 0.0f, 1.0f);
    eq->phaseTarget = 1;
    std::vector<float> l(4096, 0.5f), r(4096, 0.5f);
    for (int off = 0; off < 4096; off += 128) eq->processBlock(l.data() + off, r.data() + off, 128);
    int zeros = 0;
    for (float v : l) zeros += v == 0.0f;
    EXPECT_GE(zeros, eq->fftSize);
  }
  // With history: a crossfade into the primed linear path, no gap.
  {
    auto eq = eqWith(0, 1000.0f, 0.0f, 1.0f);
    std::vector<float> l(8192, 0.5f), r(8192, 0.5f);
    for (int off = 0; off < 8192; off += 128) {
      if (off == 4096) eq->phaseTarget = 1;
      eq->processBlock(l.data() + off, r.data() + off, 128);
    }
    EXPECT_EQ(eq->phaseMode, 1);
    EXPECT_GT(*std::min_element(l.begin() + 3000, l.end()), 0.49f);
  }
}

FxParams bellAt(float gainDb) {
  FxParams fx;
  fx.eqBandOn[2] = 1;
  fx.eqBandType[2] = 0;
  fx.eqBandFreqHz[2] = 1000.0f;
  fx.eqBandGainDb[2] = gainDb;
  fx.eqBandQ[2] = 4.0f;
  return fx;
}

std::vector<float> runSlot(EqSlot& s, const FxParams& fx, std::vector<float> x, vxnode::FxSlotContext ctx = {true, false, false}) {
  std::vector<float> r = x;
  for (std::size_t off = 0; off < x.size(); off += 64) {
    s.process(fx, ctx, x.data() + off, r.data() + off, 64);
    ctx.afterReset = false;
  }
  return x;
}

TEST(EqSlot, BellRaisesItsFrequencyAndLeavesOthersAlone) {
  for (int phase : {0, 1}) {
    EqSlot s;
    s.prepare(kRate);
    FxParams fx = bellAt(12.0f);
    fx.eqPhase = phase;
    const auto x1k = runSlot(s, fx, fxtest::sineWave(1000.0, kRate, 48000, 0.05f));
    // Linear phase samples the response on its frame's bins: within 0.15 dB between them.
    EXPECT_NEAR(fxtest::db(fxtest::toneAmp(x1k, kRate, 1000.0, 24000, 9600) / 0.05), 12.0, phase ? 0.15 : 0.05) << phase;
    const auto x100 = runSlot(s, fx, fxtest::sineWave(100.0, kRate, 48000, 0.05f));
    EXPECT_NEAR(fxtest::db(fxtest::toneAmp(x100, kRate, 100.0, 24000, 9600) / 0.05), 0.0, 0.1) << phase;
  }
}

// Each slope of the band's menu ("12dB" to "96dB") falls at its own rate an
// octave out.
TEST(EqSlot, EachSlopeFallsAtItsNamedRate) {
  for (int index = 0; index < 4; ++index) {
    EqSlot s;
    s.prepare(kRate);
    FxParams fx;
    fx.eqBandOn[0] = 1;
    fx.eqBandType[0] = 3;
    fx.eqBandFreqHz[0] = 1000.0f;
    fx.eqBandQ[0] = 0.707f;
    fx.eqBandSlope[0] = index;
    runSlot(s, fx, std::vector<float>(4800, 0.0f));
    const double perOctave = 12.0 * (1 << index);
    EXPECT_NEAR(s.eq.bandMagnitudeDb(0, 8000.0f) - s.eq.bandMagnitudeDb(0, 4000.0f), -perOctave, 0.1 * perOctave) << index;
  }
}

TEST(EqSlot, GainGlidesToWithinAHundredthOfADecibelAndStops) {
  EqSlot s;
  s.prepare(kRate);
  FxParams fx = bellAt(0.0f);
  std::vector<float> z(128, 0.0f), z2(128, 0.0f);
  s.process(fx, {true, false, false}, z.data(), z2.data(), 128);
  fx.eqBandGainDb[2] = 12.0f;
  int blocks = 0;
  while (s.eq.bands[2].gainDb < 11.99f && blocks < 1000) {
    s.process(fx, {}, z.data(), z2.data(), 128);
    ++blocks;
  }
  EXPECT_NEAR(blocks, 139, 2);
  for (int i = 0; i < 50; ++i) s.process(fx, {}, z.data(), z2.data(), 128);
  EXPECT_LT(s.eq.bands[2].gainDb, 12.0f);
  EXPECT_GT(s.eq.bands[2].gainDb, 11.99f);
}

// The slot's bits over runs of settings that settle, move and settle again,
// against the bits it gave before settled bands and tilt stopped slewing:
// gains, frequencies and Qs moving one band at a time, bands switching on
// and off and changing type and slope, a pivot moving under a tilt of -0, then
// through -3 dB and back, a reset while settled, settings that are not
// finite, linear phase, and automatic gain.
TEST(EqSlot, SettledSettingsKeepTheirBits) {
  using Edit = void (*)(FxParams&);
  struct Step {
    Edit edit;
    bool reset;
  };
  struct Case {
    const char* what;
    Edit start;
    std::vector<Step> steps;
    unsigned long long hash;
  };
  auto eightBells = [](FxParams& fx) {
    for (int b = 0; b < 8; ++b) {
      fx.eqBandOn[b] = 1;
      fx.eqBandGainDb[b] = b % 2 ? 6.0f : -6.0f;
    }
  };
  const Case cases[] = {
      {"one band moves at a time",
       eightBells,
       {{[](FxParams& fx) { fx.eqBandGainDb[3] = -9.0f; }, false},
        {[](FxParams& fx) { fx.eqBandFreqHz[5] = 3000.0f; }, false},
        {[](FxParams& fx) { fx.eqBandQ[1] = 4.0f; }, false},
        {[](FxParams&) {}, false}},
       0x73d6be4bb2434365ull},
      {"bands switch, change type and slope",
       eightBells,
       {{[](FxParams& fx) { fx.eqBandOn[2] = 0; }, false},
        {[](FxParams& fx) { fx.eqBandType[4] = 3; fx.eqBandSlope[4] = 2; }, false},
        {[](FxParams& fx) { fx.eqBandOn[2] = 1; fx.eqBandMs[6] = 1; }, false}},
       0xb2edb40ed36226aeull},
      {"tilt from -0 through -3 dB, pivot moves",
       [](FxParams& fx) { fx.eqBandOn[0] = 1; fx.eqTiltDb = -0.0f; },
       {{[](FxParams& fx) { fx.eqPivotHz = 300.0f; }, false},
        {[](FxParams& fx) { fx.eqTiltDb = -3.0f; }, false},
        {[](FxParams& fx) { fx.eqPivotHz = 2000.0f; }, false},
        {[](FxParams& fx) { fx.eqTiltDb = 0.0f; }, false}},
       0x1c93eb02484ff49dull},
      {"reset while settled",
       eightBells,
       {{[](FxParams&) {}, true},
        {[](FxParams& fx) { fx.eqBandGainDb[0] = 12.0f; }, true},
        {[](FxParams&) {}, false}},
       0x8bbfa6010ccd7c17ull},
      {"settings that are not finite",
       eightBells,
       {{[](FxParams& fx) { fx.eqBandGainDb[1] = std::nanf(""); fx.eqBandFreqHz[2] = INFINITY; }, false},
        {[](FxParams& fx) { fx.eqBandQ[3] = -INFINITY; fx.eqTiltDb = std::nanf(""); }, false},
        {[](FxParams& fx) { fx.eqBandGainDb[1] = 3.0f; fx.eqTiltDb = 2.0f; }, false}},
       0xb3acbc3105a79bfull},
      {"linear phase",
       [](FxParams& fx) { fx.eqBandOn[3] = 1; fx.eqBandGainDb[3] = 6.0f; fx.eqPhase = 1; },
       {{[](FxParams& fx) { fx.eqBandGainDb[3] = -6.0f; fx.eqTiltDb = 2.0f; }, false},
        {[](FxParams&) {}, false}},
       0x24752e224b696e19ull},
      {"automatic gain",
       [](FxParams& fx) { fx.eqBandOn[3] = 1; fx.eqBandGainDb[3] = 9.0f; fx.eqAutoGain = 1; },
       {{[](FxParams& fx) { fx.eqBandGainDb[3] = -9.0f; }, false},
        {[](FxParams&) {}, false}},
       0xeaa7f7a2e1cde977ull},
  };
  for (const Case& c : cases) {
    EqSlot s;
    s.prepare(kRate);
    FxParams fx;
    c.start(fx);
    std::uint32_t seed = 7u;
    unsigned long long h = 1469598103934665603ull;
    vxnode::FxSlotContext ctx{true, false, false};
    auto run = [&](int blocks) {
      std::vector<float> l(64), r(64);
      for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 64; ++i) {
          seed = seed * 1664525u + 1013904223u;
          l[static_cast<std::size_t>(i)] = static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
          r[static_cast<std::size_t>(i)] = 0.5f * l[static_cast<std::size_t>(i)];
        }
        s.process(fx, ctx, l.data(), r.data(), 64);
        ctx.afterReset = false;
        for (int i = 0; i < 64; ++i)
          for (float v : {l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]}) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
          }
      }
    };
    run(400);
    for (const Step& step : c.steps) {
      if (step.reset) {
        s.reset();
        ctx.afterReset = true;
      }
      step.edit(fx);
      run(400);
    }
    EXPECT_EQ(h, c.hash) << c.what << ": got 0x" << std::hex << h;
  }
}

TEST(EqSlot, TiltPivotsAndAutoGainMatchesTheInputLevel) {
  EqSlot s;
  s.prepare(kRate);
  FxParams fx;
  fx.eqTiltDb = 6.0f;
  fx.eqPivotHz = 1000.0f;
  runSlot(s, fx, std::vector<float>(4800, 0.0f));
  EXPECT_NEAR(s.tiltMagDb(1000.0f), 0.0, 0.05);
  EXPECT_NEAR(s.tiltMagDb(20000.0f), 3.0, 0.1);
  EXPECT_NEAR(s.tiltMagDb(30.0f), -3.0, 0.1);

  EqSlot ag;
  ag.prepare(kRate);
  FxParams g = bellAt(12.0f);
  g.eqAutoGain = 1;
  const auto out = runSlot(ag, g, fxtest::sineWave(1000.0, kRate, 96000, 0.05f));
  EXPECT_NEAR(fxtest::db(fxtest::rmsOf(out, 80000) / fxtest::rmsOf(fxtest::sineWave(1000.0, kRate, 9600, 0.05f))), 0.0, 0.3);
}

// A band switched on, given a new type or slope, or moved to another stereo
// mode while a tone plays glides from the old response to the new one: a
// change of type or slope over eight periods of the band's frequency (8 to
// 40 ms), one of stereo mode over 15 ms for the whole equaliser. No sample
// steps further than the old or the new response make on their own.
TEST(EqSlot, StructureChangesWhilePlayingGlideWithoutAClick) {
  using Edit = void (*)(FxParams&);
  struct Case {
    const char* what;
    float hz;
    Edit start, change;
    int bandGlide, wholeGlide;
  };
  const Case cases[] = {
      {"peak to high-pass at 250 Hz", 250.0f, [](FxParams&) {}, [](FxParams& fx) { fx.eqBandType[2] = 4; }, 1536, 1},
      {"peak to high-pass at 100 Hz", 100.0f, [](FxParams&) {}, [](FxParams& fx) { fx.eqBandType[2] = 4; }, 1920, 1},
      {"peak to notch at 2 kHz", 2000.0f, [](FxParams&) {}, [](FxParams& fx) { fx.eqBandType[2] = 5; }, 384, 1},
      {"low-pass 12 to 48 dB", 250.0f, [](FxParams& fx) { fx.eqBandType[2] = 3; },
       [](FxParams& fx) { fx.eqBandSlope[2] = 2; }, 1536, 1},
      {"switched on", 250.0f, [](FxParams& fx) { fx.eqBandOn[2] = 0; }, [](FxParams& fx) { fx.eqBandOn[2] = 1; }, 1536,
       1},
      {"stereo to mid", 250.0f, [](FxParams&) {}, [](FxParams& fx) { fx.eqBandMs[2] = 1; }, 1, 720},
  };
  // The change falls where no tone stands at a zero crossing.
  constexpr std::size_t kAt = 24064, kFrames = 48000;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EqSlot s;
    s.prepare(kRate);
    FxParams fx = bellAt(12.0f);
    fx.eqBandFreqHz[2] = k.hz;
    fx.eqBandQ[2] = 1.0f;
    k.start(fx);
    // The right channel is the left one inverted, so that the mid and side
    // modes hear different signals.
    std::vector<float> l = fxtest::sineWave(k.hz, kRate, static_cast<int>(kFrames), 0.2f), r(l);
    for (float& v : r) v = -v;
    vxnode::FxSlotContext ctx{true, false, false};
    for (std::size_t off = 0; off < kFrames; off += 64) {
      if (off == kAt) {
        k.change(fx);
        s.process(fx, ctx, l.data() + off, r.data() + off, 64);
        EXPECT_EQ(s.eq.bands[2].xfLength, k.bandGlide);
        EXPECT_EQ(s.eq.snapshotLength, k.wholeGlide);
        continue;
      }
      s.process(fx, ctx, l.data() + off, r.data() + off, 64);
      ctx.afterReset = false;
    }
    const double before = fxtest::maxStep(l, kAt - 4800, kAt), after = fxtest::maxStep(l, kFrames - 4800, kFrames);
    EXPECT_LT(fxtest::maxStep(l, kAt, kAt + 2400), 1.1 * std::max(before, after)) << before << " " << after;
    EXPECT_GT(std::fabs(fxtest::db(fxtest::toneAmp(l, kRate, k.hz, kFrames - 9600, 9600) /
                                   fxtest::toneAmp(l, kRate, k.hz, kAt - 9600, 9600))),
              1.0);
  }
}

// The tilt is heard as drawn on both channels in either phase mode: in
// minimum phase through the slot's own shelves, in linear phase through the
// equaliser's, which the slot keeps in line with the smoothed tilt.
TEST(EqSlot, TiltIsHeardAsDrawnOnBothChannelsInEitherPhase) {
  for (int phase : {0, 1}) {
    for (double hz : {40.0, 1000.0, 12000.0}) {
      SCOPED_TRACE(testing::Message() << "phase " << phase << ", " << hz << " Hz");
      EqSlot s;
      s.prepare(kRate);
      FxParams fx;
      fx.eqPhase = phase;
      fx.eqTiltDb = 6.0f;
      fx.eqPivotHz = 1000.0f;
      std::vector<float> l = fxtest::sineWave(hz, kRate, 48000, 0.05f), r = l;
      vxnode::FxSlotContext ctx{true, false, false};
      for (std::size_t off = 0; off < l.size(); off += 64) {
        s.process(fx, ctx, l.data() + off, r.data() + off, 64);
        ctx.afterReset = false;
      }
      const double want = s.tiltMagDb(static_cast<float>(hz));
      EXPECT_NEAR(want, hz < 1000.0 ? -3.0 : (hz > 1000.0 ? 3.0 : 0.0), 0.25);
      for (const auto* ch : {&l, &r})
        EXPECT_NEAR(fxtest::db(fxtest::toneAmp(*ch, kRate, hz, 24000, 9600) / 0.05), want, 0.15);
    }
  }
}

TEST(EqSlot, LinearPhaseDelaysByExactlyItsReportedLatency) {
  EqSlot s;
  s.prepare(kRate);
  FxParams fx;
  fx.eqPhase = 1;
  std::vector<float> x(16384);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * static_cast<float>(std::sin(0.001 * i * i)) + (i % 97) * 0.001f;
  const auto out = runSlot(s, fx, x);
  const int N = s.latency();
  ASSERT_EQ(N, 1024);
  for (int i = 4096; i < 16384; i += 7) EXPECT_NEAR(out[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i - N)], 2e-5) << i;
}

// Restarts while linear phase plays (slot resets) hold the aligned dry for
// the equaliser's latency and fade back in: after each 5 ms glide from the
// undelayed input the output is the input delayed by exactly N again, over
// a run long enough for the dry ring to wrap around more than once.
TEST(EqSlot, RestartsInLinearPhaseHoldTheInputDelayedByItsLatency) {
  EqSlot s;
  s.prepare(kRate);
  FxParams fx;
  fx.eqPhase = 1;
  constexpr int kTotal = 45056, kEvery = 2048, kGlide = 240;
  std::vector<float> x(kTotal);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i % 20011);
    x[i] = 0.3f * static_cast<float>(std::sin(0.0007 * t * t));
  }
  std::vector<float> l = x, r = x;
  vxnode::FxSlotContext ctx{true, false, false};
  for (int off = 0; off < kTotal; off += 64) {
    if (off >= 2 * kEvery && off % kEvery == 0) s.restart = true;
    s.process(fx, ctx, l.data() + off, r.data() + off, 64);
    ctx.afterReset = false;
  }
  const int N = s.latency();
  ASSERT_EQ(N, 1024);
  double err = 0.0;
  for (int i = 2 * kEvery; i < kTotal; ++i)
    if (i % kEvery >= kGlide)
      err = std::max(err, static_cast<double>(std::fabs(l[static_cast<std::size_t>(i)] -
                                                        x[static_cast<std::size_t>(i - N)])));
  EXPECT_LT(err, 2e-5);
}

TEST(EqSlot, OutOfRangeBandsStayFiniteWithoutAllocating) {
  EqSlot s;
  s.prepare(kRate);
  FxParams fx;
  for (int b = 0; b < 8; ++b) {
    fx.eqBandOn[b] = 1;
    fx.eqBandType[b] = b;
    fx.eqBandFreqHz[b] = b % 2 ? 30000.0f : 0.0f; // above Nyquist, and zero
    fx.eqBandQ[b] = b % 3 ? 0.0f : 1e6f;
    fx.eqBandGainDb[b] = b % 2 ? 24.0f : -24.0f;
    fx.eqBandSlope[b] = 3;
    fx.eqBandMs[b] = b % 3;
  }
  auto x = fxtest::sineWave(440.0, kRate, 8192, 0.5f);
  x[100] = NAN;
  std::vector<float> l = x, r = x;
  runSlot(s, fx, fxtest::sineWave(440.0, kRate, 512, 0.5f));
  testsupport::AllocationScope scope;
  for (int off = 0; off < 8192; off += 64) s.process(fx, {}, l.data() + off, r.data() + off, 64);
  EXPECT_EQ(scope.count(), 0u);
  for (float v : l) ASSERT_TRUE(std::isfinite(v));
}

} // namespace

namespace {

// The analyser fills its rings a run at a time up to each transform; the
// spectra must be those the sample-by-sample feed gave (the hash is of that
// feed), over blocks of one sample to more than a transform's hop, a display
// that reads now and then, and a stretch unwatched, where the short
// transforms stop.
TEST(EqAnalyser, SpectraOverAnyBlockSizesKeepTheSampleBySampleBits) {
  auto eq = std::make_unique<MultibandEq>();
  eq->prepare(kRate);
  std::uint32_t x = 2024u;
  const int sizes[] = {1, 37, 64, 511, 2049, 128};
  unsigned long long h = 1469598103934665603ull;
  auto hashAll = [&h](const auto& a) {
    for (float v : a) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
  };
  long done = 0;
  for (int b = 0; done < 4 * static_cast<long>(kRate); ++b) {
    const int n = sizes[b % 6];
    std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      const float noise = static_cast<float>(x >> 8) * (1.0f / 16777216.0f) - 0.5f;
      const float tone = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(done + i) / kRate));
      l[static_cast<std::size_t>(i)] = tone + 0.1f * noise;
      r[static_cast<std::size_t>(i)] = tone - 0.1f * noise;
    }
    eq->processAnalyzerOnly(l.data(), r.data(), n);
    done += n;
    // The display reads during the first and the last second only.
    if ((done < static_cast<long>(kRate) || done > 3 * static_cast<long>(kRate)) && b % 9 == 0) eq->lastRead = eq->analyserClock;
    hashAll(eq->spectrum);
    hashAll(eq->specShort);
  }
  EXPECT_EQ(h, 0x7697fde8468c7db0ull) << std::hex << "got 0x" << h;
}

// A full-scale sine through the analyser, fed in blocks of 64.
void feedSine(MultibandEq& eq, double rate, double hz, long& at, long samples) {
  std::vector<float> buf(64);
  for (long done = 0; done < samples; done += 64) {
    for (int i = 0; i < 64; ++i)
      buf[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(at + i) / rate));
    eq.processAnalyzerOnly(buf.data(), buf.data(), 64);
    at += 64;
  }
}

// A sine's display point reads its amplitude: exactly at a bin centre of
// both transforms, a little less between the short transform's bins.
TEST(EqAnalyser, AFullScaleSineReadsItsAmplitudeAtItsDisplayPoint) {
  struct Case {
    double rate, hz;
    int point;
    float reads, within;
  } cases[] = {
      {48000.0, 1500.0, 160, 0.9995f, 0.0005f},
      {44100.0, 1000.0, 144, 0.88f, 0.01f},
  };
  for (const Case& c : cases) {
    auto eq = std::make_unique<MultibandEq>();
    eq->prepare(c.rate);
    long at = 0;
    feedSine(*eq, c.rate, c.hz, at, 16384);
    EXPECT_NEAR(eq->spectrum[static_cast<std::size_t>(c.point)], c.reads, c.within) << c.hz << " Hz at " << c.rate;
    EXPECT_LT(eq->spectrum[static_cast<std::size_t>(c.point + 12)], 0.05f) << c.hz << " Hz at " << c.rate;
  }
}

// Unread for a second, the analyser rests and the spectrum stands still; a
// display's read wakes it, and it follows the sound again: low notes through
// the long transform, high ones through the short.
TEST(EqAnalyser, ADisplaysReadKeepsTheAnalyserRunning) {
  struct Case {
    double oldHz, newHz;
    int oldPoint, newPoint;
  } cases[] = {
      {100.0, 200.0, 59, 85},
      {1500.0, 6000.0, 160, 211},
  };
  for (const Case& c : cases) {
    auto eq = std::make_unique<MultibandEq>();
    eq->prepare(kRate);
    long at = 0;
    feedSine(*eq, kRate, c.oldHz, at, static_cast<long>(kRate) + 8192);
    const float rested = eq->spectrum[static_cast<std::size_t>(c.oldPoint)];
    ASSERT_GT(rested, 0.8f) << c.oldHz;
    feedSine(*eq, kRate, c.newHz, at, 16384);
    EXPECT_EQ(eq->spectrum[static_cast<std::size_t>(c.oldPoint)], rested) << c.oldHz << ": unread, the old note stays";
    eq->markSpectrumRead();
    feedSine(*eq, kRate, c.newHz, at, 8192);
    EXPECT_LT(eq->spectrum[static_cast<std::size_t>(c.oldPoint)], 0.05f) << c.oldHz << ": read, the old note is gone";
    EXPECT_GT(eq->spectrum[static_cast<std::size_t>(c.newPoint)], 0.8f) << c.newHz << ": and the new one shows";
  }
}

} // namespace
