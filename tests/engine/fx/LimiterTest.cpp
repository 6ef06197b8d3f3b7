// The brick-wall limiter: ceiling on inter-sample peaks, look-ahead latency,
// ceiling glide, idle pass-through and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/Limiter.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

namespace {

using vxnode::FxParams;
using vxnode::FxSlotContext;
using vxnode::Limiter;

constexpr double kRate = 48000.0;

FxParams limParams(float mix, float ceilingDb = -0.3f, float lookMs = 2.0f, float releaseMs = 50.0f) {
  FxParams fx;
  fx.limMix = mix;
  fx.limCeilingDb = ceilingDb;
  fx.limLookaheadMs = lookMs;
  fx.limReleaseMs = releaseMs;
  return fx;
}

// Runs the slot over a stereo signal (the same in both channels) in 64-sample blocks.
std::vector<float> run(Limiter& lim, const FxParams& fx, std::vector<float> x, FxSlotContext ctx = {}) {
  std::vector<float> r = x;
  for (std::size_t off = 0; off < x.size(); off += 64) {
    const int n = static_cast<int>(std::min<std::size_t>(64, x.size() - off));
    lim.processSlot(fx, ctx, x.data() + off, r.data() + off, n);
    ctx.afterReset = false;
  }
  return x;
}

std::unique_ptr<Limiter> prepared() {
  auto lim = std::make_unique<Limiter>();
  lim->prepare(kRate);
  return lim;
}

TEST(Limiter, LoudSignalsStayUnderTheCeilingIncludingInterSamplePeaks) {
  const float ceiling = std::pow(10.0f, -0.3f / 20.0f);
  // A sine at a quarter of the rate with 45 degree phase has samples at 0.707
  // of its true peak; a square wave with overshooting edges; a loud chord.
  std::vector<std::vector<float>> signals;
  signals.push_back(fxtest::sineWave(12000.0, kRate, 9600, 1.3f, std::numbers::pi / 4));
  std::vector<float> square(9600);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 2.0f : -2.0f;
  signals.push_back(square);
  std::vector<float> chord(19200, 0.0f);
  for (double hz : {220.0, 277.18, 329.63, 440.0, 3520.0}) {
    const auto s = fxtest::sineWave(hz, kRate, 19200, 0.8f);
    for (std::size_t i = 0; i < chord.size(); ++i) chord[i] += s[i];
  }
  signals.push_back(chord);
  for (const auto& sig : signals) {
    auto lim = prepared();
    const auto out = run(*lim, limParams(1.0f), sig, FxSlotContext{true, false, false});
    // The fast dB conversion sets the ceiling within 0.003 dB.
    EXPECT_LE(fxtest::peakOf(out), ceiling * 1.0004);
    // 4x oversampled: the reconstructed waveform stays within a small margin.
    EXPECT_LE(fxtest::truePeak4x(out, 480), ceiling * 1.02);
    EXPECT_GT(lim->grDb, 1.0f);
  }
}

// Bright noise, as a recording at 48 kHz holds it (flat to 20 kHz, nothing
// above 22 kHz), peaking at `top` (6 dB over full scale by default), with
// silence at its end, so that a measure of it reads no step.
std::vector<float> brightNoise(double top = 2.0) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> white(24000);
  for (float& w : white) w = u(rng);
  constexpr int kHalf = 63;
  constexpr double kCut = 2.0 * 20500.0 / kRate;
  std::vector<float> noise(white.size() + 4800, 0.0f);
  double most = 0.0;
  for (std::size_t i = 0; i < white.size(); ++i) {
    double acc = 0.0;
    for (int k = -kHalf; k <= kHalf; ++k) {
      const auto j = static_cast<std::ptrdiff_t>(i) + k;
      if (j < 0 || j >= static_cast<std::ptrdiff_t>(white.size())) continue;
      const double x = kCut * k;
      const double sinc = k == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double t = std::numbers::pi * (k + kHalf) / kHalf;
      acc += white[static_cast<std::size_t>(j)] * kCut * sinc * (0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
    }
    noise[i] = static_cast<float>(acc);
    most = std::max(most, std::fabs(acc));
  }
  for (float& v : noise) v = static_cast<float>(top * v / most);
  return noise;
}

// Bright noise driven 6 dB over full scale: between its samples it stays
// under the ceiling within 0.05 dB, where the half-band prepass alone left
// it 0.3 dB over.
TEST(Limiter, BrightNoiseStaysUnderTheCeilingBetweenSamples) {
  const std::vector<float> noise = brightNoise();
  for (const float ceilingDb : {-6.0f, -0.3f}) {
    SCOPED_TRACE(ceilingDb);
    auto lim = prepared();
    const auto out = run(*lim, limParams(1.0f, ceilingDb), noise, FxSlotContext{true, false, false});
    EXPECT_LE(20.0 * std::log10(fxtest::truePeak4x(out)), ceilingDb + 0.05);
  }
}

// Read at 16 times the rate, the output keeps under the ceiling: loud
// material whose overs fall between a 4x reading's points (a sine near a
// quarter of the rate, a bright naive saw, noise flat to 20 kHz, a chord
// of partials up to 10 kHz), under the default and a low ceiling.
TEST(Limiter, HoldsItsCeilingOnASixteenTimesTruePeakMeter) {
  struct Signal {
    const char* what;
    std::vector<float> x;
    // How far under the ceiling its peaks may end: the half-band reading
    // rates a naive saw's edges 1.3 dB higher than they are.
    double heldWithinDb = 0.5;
  };
  std::vector<float> saw(19200), bells(19200, 0.0f);
  for (std::size_t i = 0; i < saw.size(); ++i)
    saw[i] = static_cast<float>(1.8 * (2.0 * std::fmod(2093.0 * static_cast<double>(i) / kRate, 1.0) - 1.0));
  for (double hz : {1318.5, 2637.0, 5274.0, 7902.1, 10548.1}) {
    const auto s = fxtest::sineWave(hz, kRate, 19200, 0.6f, hz / 1000.0);
    for (std::size_t i = 0; i < bells.size(); ++i) bells[i] += s[i];
  }
  const Signal signals[] = {{"a sine at 11.7 kHz", fxtest::sineWave(11700.0, kRate, 19200, 1.5f, 0.3)},
                            {"a naive saw at C7", saw, 1.5},
                            {"noise flat to 20 kHz", brightNoise()},
                            {"bell partials", bells}};
  for (const Signal& sig : signals)
    for (const float ceilingDb : {-0.3f, -6.0f}) {
      // Silence after the signal: the reading ends where the output has ended.
      std::vector<float> x = sig.x;
      x.resize(x.size() + 4800, 0.0f);
      SCOPED_TRACE(testing::Message() << sig.what << ", ceiling " << ceilingDb << " dB");
      auto lim = prepared();
      const auto out = run(*lim, limParams(1.0f, ceilingDb), x, FxSlotContext{true, false, false});
      const double tp = testsupport::truePeak16xDb(out);
      std::printf("%s, ceiling %.1f dB: %.3f dBTP at 16x, %.3f dBTP at 4x\n", sig.what, ceilingDb, tp,
                  20.0 * std::log10(fxtest::truePeak4x(out)));
      EXPECT_LE(tp, ceilingDb + 0.02);
      EXPECT_GT(tp, ceilingDb - sig.heldWithinDb) << "limited, not ducked";
    }
}

TEST(Limiter, LookaheadDelaysTheSignalExactlyAndQuietAudioPassesUnchanged) {
  auto lim = prepared();
  std::vector<float> x(1024, 0.0f);
  x[100] = 0.5f;
  const auto out = run(*lim, limParams(1.0f, -0.3f, 2.0f), x, FxSlotContext{true, false, false});
  EXPECT_EQ(lim->latency(), 96);
  EXPECT_NEAR(out[196], 0.5f, 1e-6);
  EXPECT_NEAR(fxtest::peakOf(out, 0, 196), 0.0, 1e-6);
  EXPECT_NEAR(fxtest::peakOf(out, 197), 0.0, 1e-6);
}

TEST(Limiter, CeilingChangesGlideOverAHundredAndTwentyMilliseconds) {
  auto lim = prepared();
  const auto loud = fxtest::sineWave(1000.0, kRate, 9600, 2.0f);
  run(*lim, limParams(1.0f, -0.3f), loud, FxSlotContext{true, false, false});
  const auto out = run(*lim, limParams(1.0f, -6.0f), fxtest::sineWave(1000.0, kRate, 9600, 2.0f));
  const double early = fxtest::peakOf(out, 0, 480);
  const double mid = fxtest::peakOf(out, 2400, 3360);
  const double settled = fxtest::peakOf(out, 6000);
  EXPECT_GT(early, 0.9);                   // still near the old ceiling just after the change
  EXPECT_LT(mid, early - 0.05);            // on its way
  EXPECT_GT(mid, settled + 0.05);
  EXPECT_NEAR(settled, std::pow(10.0, -6.0 / 20.0), 0.01);
  EXPECT_FLOAT_EQ(lim->ceilingDb, -6.0f);
}

TEST(Limiter, OffSlotPassesBitExactAndTurningOnFadesInWithoutAStep) {
  auto lim = prepared();
  const auto x = fxtest::sineWave(440.0, kRate, 4800, 0.5f);
  const auto idle = run(*lim, limParams(0.0f), x);
  EXPECT_EQ(idle, x);
  EXPECT_FALSE(lim->latencyOn);
  const auto on = run(*lim, limParams(1.0f), fxtest::sineWave(440.0, kRate, 4800, 0.5f));
  EXPECT_TRUE(lim->latencyOn);
  // The 440 Hz tone's own steepest step is about 0.029; a jump to the delayed
  // signal would be far larger.
  EXPECT_LT(fxtest::maxStep(on), 0.035);
}

TEST(Limiter, HostileInputAndSettingsStayFiniteWithoutAllocating) {
  auto lim = prepared();
  std::vector<float> x = fxtest::sineWave(440.0, kRate, 2048, 0.9f);
  x[10] = std::nanf("");
  x[500] = INFINITY;
  x[900] = -INFINITY;
  FxParams fx = limParams(1.0f, 5.0f, 1e9f, 0.0f); // ceiling above 0, huge look-ahead, zero release
  std::vector<float> out;
  std::vector<float> l = x, r = x;
  {
    testsupport::AllocationScope scope;
    for (std::size_t off = 0; off < l.size(); off += 64) lim->processSlot(fx, {}, l.data() + off, r.data() + off, 64);
    EXPECT_EQ(scope.count(), 0u);
  }
  out = l;
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LE(fxtest::peakOf(out), 1.0 + 1e-6);
  EXPECT_EQ(lim->latency(), lim->delayLen - 1);
}

} // namespace

// Switched off, the limiter passes its input and keeps the latest of it in
// its look-ahead line (non-finite samples as 0), so switching on goes on from
// what was played. Blocks of every length wrap the line at every place.
TEST(Limiter, SwitchedOffItKeepsTheLatestInputInItsLookAheadLine) {
  auto lim = prepared();
  std::mt19937 rng(3);
  std::vector<float> playedL, playedR;
  run(*lim, limParams(1.0f), fxtest::sineWave(300.0, kRate, 960, 0.5f));
  // Its mix glides out, then it ramps to the dry signal.
  run(*lim, limParams(0.0f), fxtest::sineWave(300.0, kRate, 48000, 0.5f));
  ASSERT_FALSE(lim->latencyOn);
  for (int b = 0; b < 120; ++b) {
    const int n = 1 + static_cast<int>(rng() % 64);
    std::vector<float> l(static_cast<std::size_t>(n)), r(l.size());
    for (int i = 0; i < n; ++i) {
      l[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(playedL.size() + i));
      r[static_cast<std::size_t>(i)] = -0.5f * l[static_cast<std::size_t>(i)];
    }
    if (b % 7 == 3) l[0] = std::nanf("");
    if (b % 11 == 5) r[static_cast<std::size_t>(n - 1)] = INFINITY;
    const std::vector<float> inL = l, inR = r;
    lim->processSlot(limParams(0.0f), {}, l.data(), r.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::memcmp(&l[static_cast<std::size_t>(i)], &inL[static_cast<std::size_t>(i)], sizeof(float)), 0) << b;
      ASSERT_EQ(std::memcmp(&r[static_cast<std::size_t>(i)], &inR[static_cast<std::size_t>(i)], sizeof(float)), 0) << b;
    }
    for (int i = 0; i < n; ++i) {
      playedL.push_back(std::isfinite(inL[static_cast<std::size_t>(i)]) ? inL[static_cast<std::size_t>(i)] : 0.0f);
      playedR.push_back(std::isfinite(inR[static_cast<std::size_t>(i)]) ? inR[static_cast<std::size_t>(i)] : 0.0f);
    }
    const int len = lim->delayLen;
    for (int k = 1; k <= std::min<int>(len, static_cast<int>(playedL.size())); ++k) {
      const int at = ((lim->writePos - k) % len + len) % len;
      ASSERT_EQ(lim->delayL[static_cast<std::size_t>(at)], playedL[playedL.size() - static_cast<std::size_t>(k)]) << b << " " << k;
      ASSERT_EQ(lim->delayR[static_cast<std::size_t>(at)], playedR[playedR.size() - static_cast<std::size_t>(k)]) << b << " " << k;
    }
  }
}

// Switched on again, the limiter's inter-sample peak detector stands exactly
// where it would stand had it run through the switched-off stretch: the same
// bits as a limiter that stayed on at the lowest mix that still engages it.
// Signals: noise, a chord, a quiet tone, non-finite samples; stretches off
// shorter and longer than the look-ahead line, right after a reset and after
// a fade-out, in blocks of uneven length.
TEST(Limiter, SwitchedBackOnItsPeakDetectorGoesOnFromWhatWasPlayed) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss(0.0f, 0.4f);
  constexpr int kLen = 12000;
  std::vector<std::vector<float>> signals(4, std::vector<float>(kLen));
  for (int i = 0; i < kLen; ++i) {
    const double t = i / kRate;
    const auto u = static_cast<std::size_t>(i);
    signals[0][u] = gauss(rng);
    signals[1][u] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 130.8 * t) +
                                       0.3 * std::sin(2 * std::numbers::pi * 164.8 * t) +
                                       0.3 * std::sin(2 * std::numbers::pi * 7040.0 * t));
    signals[2][u] = static_cast<float>(1e-4 * std::sin(2 * std::numbers::pi * 55.0 * t));
    signals[3][u] = (i % 501 == 7) ? std::nanf("") : (i % 777 == 9 ? INFINITY : 1.5f * signals[0][u]);
  }
  struct Case {
    int onBefore; // samples on before switching off
    int offFor;   // samples off
  };
  const Case cases[] = {{0, 100}, {0, 3000}, {1000, 200}, {1000, 5000}, {4000, 490}};
  for (std::size_t s = 0; s < signals.size(); ++s) {
    for (const Case& c : cases) {
      auto lim = prepared();
      auto ref = prepared();
      std::vector<float> l = signals[s], r(l.size());
      for (std::size_t i = 0; i < r.size(); ++i) r[i] = -0.7f * l[(i + 13) % l.size()];
      std::vector<float> l2 = l, r2 = r;
      int at = 0;
      const int switchOn = c.onBefore + c.offFor;
      while (at < switchOn + 64) {
        const int n = std::min(1 + static_cast<int>(rng() % 64), kLen - at);
        const bool on = at < c.onBefore || at >= switchOn;
        const auto i = static_cast<std::size_t>(at);
        lim->processSlot(limParams(on ? 1.0f : 0.0f), {}, l.data() + i, r.data() + i, n);
        ref->processSlot(limParams(0.001f), {}, l2.data() + i, r2.data() + i, n);
        at += n;
      }
      ASSERT_TRUE(lim->latencyOn);
      EXPECT_EQ(std::memcmp(lim->tpState.data(), ref->tpState.data(), sizeof(float) * lim->tpState.size()), 0)
          << "signal " << s << " on " << c.onBefore << " off " << c.offFor;
    }
  }
}
