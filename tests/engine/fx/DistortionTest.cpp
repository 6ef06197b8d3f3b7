// The distortion: its twelve curves and their anti-aliased evaluation, the
// processor's dry alignment, fades and aliasing, and the slot's modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/DistortionSlot.h"
#include "support/AllocCounter.h"

namespace {

using vxnode::Distortion;
using vxnode::DistortionSlot;
using vxnode::FxParams;

constexpr double kRate = 48000.0;

TEST(DistortionCurves, SlopeAtTheOriginAndSaturationLevels) {
  for (int c = 0; c < 12; ++c) {
    if (c == 5) continue;
    const double want = c == 10 ? 1.5707963e-4 : 1e-4;
    EXPECT_NEAR(Distortion::staticShape(c, 1e-4f, 65536.0f), want, 1e-6) << c;
  }
  struct Case {
    int curve;
    float at100;
  };
  const Case cases[] = {{0, 1.0f}, {2, 1.0f}, {3, 1.0f}, {7, 1.0f}, {9, 1.0f}, {6, 1.0000304f}, {1, 100.0f / 101.0f}, {8, 0.765f}};
  for (const Case& k : cases) EXPECT_NEAR(Distortion::staticShape(k.curve, 100.0f, 65536.0f), k.at100, 1e-5) << k.curve;
  EXPECT_EQ(Distortion::staticShape(12, 0.7f, 1.0f), 0.7f);
  EXPECT_EQ(Distortion::staticShape(-1, 0.7f, 1.0f), 0.7f);
}

TEST(DistortionCurves, AntiAliasedEvaluationFallsBackToTheMidpoint) {
  Distortion d;
  for (int c : {1, 2, 3, 4, 10, 11}) {
    d.curve = c;
    EXPECT_NEAR(d.shape(0.4f, 0.4f, 0), Distortion::staticShape(c, 0.4f, 4096.0f), 1e-6) << c;
  }
  // Tanh, blended halfway at a segment of 0.0015.
  d.curve = 0;
  const float x0 = 0.3f, x1 = 0.3015f;
  const float mid = d.shape(0.30075f, 0.30075f, 1);
  const double quotient = (std::log(std::cosh(static_cast<double>(x1))) - std::log(std::cosh(static_cast<double>(x0)))) / (x1 - x0);
  EXPECT_NEAR(d.shape(x1, x0, 0), mid + 0.5 * (quotient - mid), 2e-5);
  // Large steps give the mean of the curve over the segment.
  d.curve = 2;
  EXPECT_NEAR(d.shape(3.0f, -3.0f, 0), 0.0f, 1e-6);
  EXPECT_NEAR(d.shape(2.0f, 0.0f, 0), 0.75f, 1e-6);
}

// The anti-aliased evaluation is the mean of the curve over the segment from
// the previous to the current input, for the tanh curves and the Tesla curve,
// across the whole range a full drive reaches (x30) and down to the shortest
// segments that take the quotient: within 5e-5 of the exact mean (numerical
// integration in double precision). Whole log coshes rounded to single
// precision before their difference missed it by 1.6e-4 on these segments.
TEST(DistortionCurves, AntiAliasedEvaluationIsTheMeanOverTheSegment) {
  auto exact = [](int curve, double v) {
    switch (curve) {
    case 0: return std::tanh(v);
    case 6: {
      const double s = 0.559 * v;
      return 0.44722718 * (std::tanh(s) + std::tanh(1.618034 * s) / 1.618034 + std::tanh(2.6180341 * s) / 2.6180341 +
                           std::tanh(4.2360682 * s) / 4.2360682);
    }
    default: {
      const double t = std::tanh(1.2222222 * v), t2 = t * t;
      return 0.8181818 * (t + (4.0 * t2 * t - 3.0 * t) / 6.0 +
                          t * (9.0 + t2 * (-120.0 + t2 * (432.0 + t2 * (-576.0 + t2 * 256.0)))) / 18.0);
    }
    }
  };
  auto mean = [&](int curve, double a, double b) {
    constexpr int kSteps = 2000;
    const double h = (b - a) / kSteps;
    double sum = exact(curve, a) + exact(curve, b);
    for (int i = 1; i < kSteps; ++i) sum += (i % 2 ? 4.0 : 2.0) * exact(curve, a + i * h);
    return sum * h / 3.0 / (b - a);
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> at(-35.0f, 35.0f), step(0.002f, 2.0f);
  for (int curve : {0, 6, 7}) {
    Distortion d;
    d.curve = curve;
    double worst = 0.0;
    for (int i = 0; i < 400; ++i) {
      const float x0 = at(rng);
      const float x1 = x0 + (i % 2 ? step(rng) : -step(rng)) * (i % 3 ? 1.0f : 0.01f);
      if (std::fabs(x1 - x0) < 0.002f) continue;
      d.tanhCache[0] = {};
      worst = std::max(worst, std::fabs(d.shape(x1, x0, 0) - mean(curve, x0, x1)));
    }
    EXPECT_LT(worst, 5e-5) << "curve " << curve;
  }
}

// The vector exp of the tanh curve's log cosh, against the C library's expf
// on every float it may take, from -0 to -87 (a segment from |u| = 0 up to
// 43.5): every value it keeps is the library's to the bit, and it keeps
// nearly all of them.
TEST(DistortionCurves, VectorExpIsTheLibrarysOnEveryInputItTakes) {
  std::uint32_t last;
  const float end = -87.0f;
  std::memcpy(&last, &end, 4);
  constexpr int kThreads = 4;
  std::uint64_t wrong[kThreads] = {}, left[kThreads] = {};
  std::vector<std::thread> pool;
  const std::uint32_t first = 0x80000000u, span = (last - first) / kThreads + 1;
  for (int k = 0; k < kThreads; ++k)
    pool.emplace_back([&, k] {
      const std::uint32_t from = first + span * static_cast<std::uint32_t>(k);
      const std::uint32_t to = std::min<std::uint64_t>(last, static_cast<std::uint64_t>(from) + span - 1);
      for (std::uint64_t b = from; b <= to; b += 4) {
        float t[4], y[4];
        for (int i = 0; i < 4; ++i) {
          const std::uint32_t bi = static_cast<std::uint32_t>(std::min<std::uint64_t>(b + i, to));
          std::memcpy(&t[i], &bi, 4);
        }
        const int sure = vxnode::expNonPositive4ForTest(t, y);
        for (int i = 0; i < 4; ++i) {
          if (!(sure >> i & 1)) {
            ++left[k];
            continue;
          }
          const float g = std::exp(t[i]);
          if (std::memcmp(&g, &y[i], 4) != 0) ++wrong[k];
        }
      }
    });
  for (auto& t : pool) t.join();
  std::uint64_t w = 0, l = 0;
  for (int k = 0; k < kThreads; ++k) w += wrong[k], l += left[k];
  EXPECT_EQ(w, 0u);
  EXPECT_LT(static_cast<double>(l), 0.03 * (last - first + 1.0));
}

// The rests of log cosh four at a time are the one-at-a-time rests to the
// bit, on floats of either sign from 1e-4 up to |u| = 44 with the four
// lanes of a call drawn from different quarters of that range, so one call
// mixes the lanes taken through the log, through the series beyond
// |u| = 3.45 and those the vector exp leaves to the C library.
TEST(DistortionCurves, VectorRestsAreTheScalarRests) {
  std::uint32_t first, last;
  const float start = 1e-4f, end = 44.0f;
  std::memcpy(&first, &start, 4);
  std::memcpy(&last, &end, 4);
  const std::uint32_t quarter = (last - first) / 4;
  std::uint64_t wrong = 0, swept = 0;
  for (std::uint32_t b = 0; b < quarter; b += 11) {
    float u[4], rest[4];
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t q = static_cast<std::uint32_t>((i + b) & 3);
      const std::uint32_t bi = (first + b + quarter * q) | ((b >> 1 ^ static_cast<std::uint32_t>(i)) & 1 ? 0x80000000u : 0u);
      std::memcpy(&u[i], &bi, 4);
    }
    vxnode::logCoshRest4(u, rest);
    for (int i = 0; i < 4; ++i) {
      const float one = vxnode::logCoshRestOf(u[i], vxnode::AdaaFScalarCache{});
      if (std::memcmp(&one, &rest[i], 4) != 0) ++wrong;
      ++swept;
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << swept;
}

TEST(DistortionCurves, SafeCeilingNeverPassesItsLimit) {
  EXPECT_EQ(Distortion::safeCeilAdaa_(0.5f, 0.6f), 0.5f);
  EXPECT_NEAR(Distortion::safeCeilAdaa_(10.0f, 10.0f), 0.965f, 1e-6);
  const float v = Distortion::safeCeilAdaa_(10.0f, 9.0f);
  EXPECT_LE(v, 0.965f + 1e-6f);
  EXPECT_GT(v, 0.96f);
}

std::unique_ptr<Distortion> instance(int curve, float drive, int os, float mix = 1.0f) {
  auto d = std::make_unique<Distortion>();
  d->osShift = os;
  d->prepare(kRate);
  d->curve = curve;
  d->driveTarget = d->driveSmoothed = drive;
  d->mixTarget = d->mixSmoothed = mix;
  d->analyse = false;
  return d;
}

std::vector<float> runMono(Distortion& d, std::vector<float> x) {
  std::vector<float> r = x;
  for (std::size_t off = 0; off < x.size(); off += 64) d.processChunk_(x.data() + off, r.data() + off, 64);
  return x;
}

TEST(DistortionProcessor, CleanSettingsPassAndTheDryPathMatchesTheOversamplingDelay) {
  auto clean = instance(0, 0.0f, 0);
  const auto x = fxtest::sineWave(1000.0, kRate, 9600, 0.1f);
  const auto y = runMono(*clean, x);
  EXPECT_NEAR(fxtest::db(fxtest::toneAmp(y, kRate, 1000.0, 4800, 4800) / 0.1), 0.0, 0.1);
  // With mix 0 the output is the dry, delayed as the oversampled wet is.
  for (int os : {0, 1, 2}) {
    auto d = instance(0, 0.5f, os, 0.0f);
    const double hz = 500.0;
    const auto out = runMono(*d, fxtest::sineWave(hz, kRate, 9600, 0.5f));
    // Delay from the phase against a reference sine.
    double re = 0, im = 0;
    for (int i = 4800; i < 9600; ++i) {
      re += out[static_cast<std::size_t>(i)] * std::sin(2 * M_PI * hz * i / kRate);
      im += out[static_cast<std::size_t>(i)] * std::cos(2 * M_PI * hz * i / kRate);
    }
    const double delay = -std::atan2(im, re) / (2 * M_PI * hz) * kRate;
    EXPECT_NEAR(delay, d->dryDelaySamples(), 0.05) << os;
  }
}

// The output's bits for every curve at every oversampling, different on the
// two channels, with bias, tone, mid/side and the filter before and after
// the shaper: the hashes of the per-channel, per-sample code these paths
// replaced, so a faster path cannot change what is heard.
TEST(DistortionProcessor, OutputKeepsItsBitsForEveryCurveAndOversampling) {
  struct Case {
    int curve, os;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {0, 0, 0xd04661ee94f57ff7ull}, {0, 1, 0x72edb6fc111bcc75ull}, {0, 2, 0x7d037d82e7f10001ull},
      {1, 0, 0x417aae06b51f7257ull}, {1, 1, 0x19faa56ac3f1c434ull}, {1, 2, 0xc1139dea282d5917ull},
      {2, 0, 0xe3516b08d93c71e9ull}, {2, 1, 0x6d09e495d4fc0e8aull}, {2, 2, 0x45f8c033ab423f3dull},
      {3, 0, 0xa54f7a5402758290ull}, {3, 1, 0x2de49eca7cba3c60ull}, {3, 2, 0xf88f75d69b92959full},
      {4, 0, 0x8e33ba3a4858222dull}, {4, 1, 0x621700d13d59f18ull}, {4, 2, 0xd12b7f721ba7f7c2ull},
      {5, 0, 0xe24007462cb4bef8ull}, {5, 1, 0xca394c6610ee1328ull}, {5, 2, 0x7266a5b2296a925dull},
      {6, 0, 0x40255010e8aa5f86ull}, {6, 1, 0x4e44fd9646401e75ull}, {6, 2, 0xd084a7af1bb766d0ull},
      {7, 0, 0x8d7e4e8a366814eaull}, {7, 1, 0x28336429b7724284ull}, {7, 2, 0x822ddb3d444a7e54ull},
      {8, 0, 0xd6829777ec85096ull}, {8, 1, 0xb022ba932361a9a0ull}, {8, 2, 0x6046e9725aea2565ull},
      {9, 0, 0x8c68706ac0001fa6ull}, {9, 1, 0xb20a636ac0c56d38ull}, {9, 2, 0x10a89871a12f1882ull},
      {10, 0, 0xe85abdc278e1971cull}, {10, 1, 0x921c652377dccce7ull}, {10, 2, 0x320bb81fe9aaf472ull},
      {11, 0, 0x9ec63386fa5beb3eull}, {11, 1, 0x2ea9bf0d79076a15ull}, {11, 2, 0xb735b707df736fbfull},
  };
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> u(-0.7f, 0.7f);
  std::vector<float> inL(64 * 40), inR(64 * 40);
  for (std::size_t i = 0; i < inL.size(); ++i) {
    inL[i] = u(rng);
    inR[i] = 0.5f * inL[i] + u(rng) * 0.5f;
  }
  for (const Case& c : cases) {
    auto d = instance(c.curve, 0.55f, c.os);
    d->biasTarget = d->biasSmoothed = 0.08f;
    d->toneTarget = d->toneSmoothed = 9000.0f;
    d->midSide = c.curve % 3 == 1;
    d->filterPre = c.curve % 2 == 0;
    d->filter.setType(1 + c.curve % 3);
    d->crushDirty = c.curve == 5;
    std::vector<float> l = inL, r = inR;
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t off = 0; off < l.size(); off += 64) {
      d->driveTarget = off < l.size() / 2 ? 0.55f : 0.8f;
      d->processChunk_(l.data() + off, r.data() + off, 64);
      for (std::size_t i = off; i < off + 64; ++i) {
        std::uint32_t a, b;
        std::memcpy(&a, &l[i], 4);
        std::memcpy(&b, &r[i], 4);
        h = (h ^ a) * 1099511628211ull;
        h = (h ^ b) * 1099511628211ull;
      }
    }
    EXPECT_EQ(h, c.hash) << "{" << c.curve << ", " << c.os << ", 0x" << std::hex << h << "ull},";
  }
}

TEST(DistortionProcessor, OversamplingLowersAliasing) {
  // A hard-driven 7 kHz tone: its 5th harmonic (35 kHz) folds to 13 kHz.
  double alias[3];
  for (int os : {0, 1, 2}) {
    auto d = instance(0, 0.6f, os);
    const auto out = runMono(*d, fxtest::sineWave(7000.0, kRate, 19200, 0.5f));
    alias[os] = fxtest::db(fxtest::toneAmp(out, kRate, 13000.0, 9600, 9600));
  }
  EXPECT_LT(alias[0], -20.0);
  EXPECT_LT(alias[1], alias[0] - 10.0);
  EXPECT_LT(alias[2], alias[0] - 10.0);
}

TEST(DistortionProcessor, CurveChangeFadesThroughSilenceAndNanIsContained) {
  auto d = instance(0, 0.3f, 1);
  std::vector<float> x(9600, 0.3f);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / kRate));
  std::vector<float> l = x, r = x;
  d->started = true;
  for (int off = 0; off < 9600; off += 64) {
    if (off == 4800) d->requestCurve(4);
    int n = 64;
    d->processChunk_(l.data() + off, r.data() + off, n);
    if (d->pendingArmed && d->fadeOutLeft() == 0) d->applyPending_();
  }
  EXPECT_EQ(d->curve, 4);
  EXPECT_LT(fxtest::peakOf(l, 4800 + 90, 4800 + 100), 0.01); // the bottom of the fade
  EXPECT_LT(fxtest::maxStep(l, 4700), 0.05);
  l[6000] = NAN;
  std::vector<float> l2(l.begin() + 5952, l.begin() + 6016), r2 = l2;
  d->processChunk_(l2.data(), r2.data(), 64);
  for (float v : l2) EXPECT_TRUE(std::isfinite(v));
}

// The spectrum feed analyses while the editor reads it: a second of audio
// after the last read (counted to the sample) it rests, and the next read
// starts it again on a fresh frame.
TEST(DistortionProcessor, TheSpectrumFeedRestsASecondAfterItsLastRead) {
  auto d = std::make_unique<Distortion>();
  d->prepare(kRate);
  constexpr int kBin = 25; // about 5.97 kHz
  const double hz = std::pow(10.0, 1.7781513 + 2.477121 * kBin / 31.0);
  std::vector<float> tone(48000 + 1024);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::sin(2 * M_PI * hz * i / kRate));
  std::size_t at = 0;
  const auto feed = [&](int n) {
    while (n > 0) {
      const int m = std::min(n, 64);
      d->analyzeBlock(tone.data() + at % 48000, tone.data() + at % 48000, m);
      at += static_cast<std::size_t>(m);
      n -= m;
    }
  };
  feed(47999);
  EXPECT_FALSE(d->stale) << "never read: it runs for a second";
  EXPECT_GT(d->bins[kBin], 0.8f);
  feed(1);
  EXPECT_TRUE(d->stale) << "a second unread";
  d->bins[kBin] = 0.0f;
  feed(1024);
  EXPECT_EQ(d->bins[kBin], 0.0f) << "a resting feed analyses nothing";
  d->markSpectrumRead();
  feed(256);
  EXPECT_FALSE(d->stale);
  EXPECT_GT(d->bins[kBin], 0.8f) << "one frame after the read";
  feed(47999 - 256);
  EXPECT_FALSE(d->stale) << "a second counts from the last read";
  feed(1);
  EXPECT_TRUE(d->stale);
}

FxParams distParams() {
  FxParams fx;
  fx.distMix = 1.0f;
  fx.distDrive = 0.5f;
  fx.distType = 0;
  fx.distOversample = 1;
  return fx;
}

std::vector<float> runSlot(DistortionSlot& s, const FxParams& fx, std::vector<float> x, int changeAt = -1,
                           FxParams* change = nullptr) {
  std::vector<float> r = x;
  vxnode::FxSlotContext ctx{true, false, false};
  for (std::size_t off = 0; off < x.size(); off += 64) {
    const FxParams& p = (change && static_cast<int>(off) >= changeAt) ? *change : fx;
    s.process(p, ctx, x.data() + off, r.data() + off, 64);
    ctx.afterReset = false;
  }
  return x;
}

TEST(DistortionSlot, AddsHarmonicsAndAutoGainHoldsTheLevel) {
  const auto x = fxtest::sineWave(441.0, kRate, 48000, 0.25f);
  FxParams fx = distParams();
  fx.distDrive = 0.8f;
  DistortionSlot plain;
  plain.prepare(kRate);
  const auto y = runSlot(plain, fx, x);
  EXPECT_GT(fxtest::toneAmp(y, kRate, 3 * 441.0, 24000, 9600), 0.05 * fxtest::toneAmp(y, kRate, 441.0, 24000, 9600));
  EXPECT_GT(fxtest::db(fxtest::rmsOf(y, 24000) / fxtest::rmsOf(x, 24000)), 3.0);
  fx.distAutoGain = 1;
  DistortionSlot ag;
  ag.prepare(kRate);
  const auto z = runSlot(ag, fx, x);
  EXPECT_NEAR(fxtest::db(fxtest::rmsOf(z, 24000) / fxtest::rmsOf(x, 24000)), 0.0, 1.0);
}

// A drive beyond its range (a modulated one can be) sounds as the range's
// end, and a NaN drive as no drive: never louder, never poisoned.
TEST(DistortionSlot, DriveBeyondItsRangeSoundsAsItsEnd) {
  const auto x = fxtest::sineWave(441.0, kRate, 9600, 0.25f);
  struct Case {
    float drive, same;
  };
  const Case cases[] = {{4.0f, 1.0f}, {-4.0f, -1.0f}, {std::nanf(""), 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    FxParams beyond = distParams(), end = distParams();
    beyond.distDrive = c.drive;
    end.distDrive = c.same;
    DistortionSlot a, b;
    a.prepare(kRate);
    b.prepare(kRate);
    const auto ya = runSlot(a, beyond, x);
    const auto yb = runSlot(b, end, x);
    for (std::size_t i = 0; i < ya.size(); ++i) ASSERT_EQ(ya[i], yb[i]) << i;
    // The processor holds the range itself too, whoever sets its drive.
    if (std::isnan(c.drive)) continue;
    const auto pa = runMono(*instance(0, c.drive, 1), x);
    const auto pb = runMono(*instance(0, c.same, 1), x);
    for (std::size_t i = 0; i < pa.size(); ++i) ASSERT_EQ(pa[i], pb[i]) << i;
  }
}

TEST(DistortionSlot, ModeSwitchAndWakeFadeWithoutClicks) {
  const auto x = fxtest::sineWave(150.0, kRate, 24000, 0.4f);
  FxParams fx = distParams();
  FxParams three = fx;
  three.distMbMode = 1;
  DistortionSlot s;
  s.prepare(kRate);
  const auto y = runSlot(s, fx, x, 12000, &three);
  EXPECT_EQ(s.modeCurrent, 1);
  EXPECT_LT(fxtest::maxStep(y, 11000, 14000), 0.06);
  // Mix 0 sleeps bit-exact.
  FxParams off = fx;
  off.distMix = 0.0f;
  DistortionSlot q;
  q.prepare(kRate);
  EXPECT_EQ(runSlot(q, off, x), x);
  EXPECT_FALSE(q.latencyOn);
}

TEST(DistortionSlot, AutoOversamplingHasHysteresisAndSacredOverridesTheKnobs) {
  DistortionSlot s;
  s.prepare(kRate);
  FxParams fx = distParams();
  fx.distOversample = 3;
  fx.distDrive = 0.40f;
  std::vector<float> z(64, 0.1f), z2 = z;
  s.process(fx, {true, false, false}, z.data(), z2.data(), 64);
  EXPECT_EQ(s.distMain.osShift, 1); // from below 0.42: stays at 2x
  fx.distDrive = 0.5f;
  for (int i = 0; i < 20; ++i) s.process(fx, {}, z.data(), z2.data(), 64);
  EXPECT_EQ(s.distMain.osShift, 2);
  fx.distDrive = 0.40f;
  for (int i = 0; i < 20; ++i) s.process(fx, {}, z.data(), z2.data(), 64);
  EXPECT_EQ(s.distMain.osShift, 2); // from above: stays at 4x
  fx.distSacred = 2; // "Pi"
  fx.distType = 0;
  fx.distToneHz = 20000.0f;
  for (int i = 0; i < 20; ++i) s.process(fx, {}, z.data(), z2.data(), 64);
  EXPECT_EQ(s.distMain.curve, 4);
  EXPECT_FLOAT_EQ(s.distMain.toneTarget, 3142.0f);
}

TEST(DistortionSlot, ThreeBandsDoNotAllocateAndStayFinite) {
  DistortionSlot s;
  s.prepare(kRate);
  FxParams fx = distParams();
  fx.distMbMode = 1;
  fx.distOversample = 2;
  fx.distLoDrive = fx.distMidDrive = fx.distHiDrive = 1.0f;
  fx.distLoType = 6;
  fx.distHiType = 13; // beyond the list: the last curve
  fx.distSafePeak = 1;
  fx.distXoverLoHz = 0.0f;
  fx.distXoverHiHz = 1e9f;
  auto x = fxtest::sineWave(300.0, kRate, 4800, 0.9f);
  runSlot(s, fx, x);
  x[17] = INFINITY;
  std::vector<float> l = x, r = x;
  testsupport::AllocationScope scope;
  for (int off = 0; off < 4800; off += 64) s.process(fx, {}, l.data() + off, r.data() + off, 64);
  EXPECT_EQ(scope.count(), 0u);
  for (float v : l) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LE(fxtest::peakOf(l, 64), 0.965 * 1.05);
}

} // namespace
