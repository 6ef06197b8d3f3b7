#include "engine/osc/Wavetable.h"

#include "framework/dsp/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using vxnode::Wavetable;
using Frames = std::vector<Wavetable::Frame>;

constexpr double kTwoPi = 6.283185307179586;
constexpr int kN = Wavetable::kFrameLength;

Wavetable::Frame harmonicFrame(std::initializer_list<std::pair<int, double>> partials, double dc = 0.0) {
  Wavetable::Frame f{};
  for (int i = 0; i < kN; ++i) {
    double v = dc;
    for (auto [k, a] : partials) v += a * std::sin(kTwoPi * k * i / kN);
    f[i] = static_cast<float>(v);
  }
  return f;
}

// Band-limited saw: harmonic k at amplitude 1/k.
Wavetable::Frame sawFrame() {
  Wavetable::Frame f{};
  for (int i = 0; i < kN; ++i) {
    double v = 0;
    for (int k = 1; k < kN / 2; ++k) v += std::sin(kTwoPi * k * i / kN) / k;
    f[i] = static_cast<float>(v);
  }
  return f;
}

// Amplitude of harmonic k in one level frame of length len.
std::vector<double> harmonicAmps(const float* frame, int len) {
  std::vector<float> buf(frame, frame + len);
  WDL_real_fft(buf.data(), len, 0);
  std::vector<double> amps(static_cast<size_t>(len / 2 + 1));
  // The forward pass is twice the plain DFT.
  amps[0] = std::fabs(buf[0]) / (2.0 * len);
  amps[len / 2] = std::fabs(buf[1]) / (2.0 * len);
  for (int k = 1; k < len / 2; ++k) {
    const int p = WDL_fft_permute(len / 2, k);
    amps[k] = std::hypot(buf[2 * p], buf[2 * p + 1]) / len;
  }
  return amps;
}

Wavetable& seeded(Wavetable& t, const Frames& frames, int maxHarm = 1023, bool keepDc = false) {
  t.buildFromSeeds(frames, maxHarm, keepDc);
  t.finalizeMips();
  return t;
}

// Gain the build applies to harmonic j of a level (1 below the fade).
double expectedGain(int level, int j, int maxHarm) {
  const int len = Wavetable::levelLength(level), limit = len / 2 - 1, cap = Wavetable::harmonicCap(level);
  int k = std::min(std::max(std::min(maxHarm, cap), 1), limit);
  const int band = std::min(limit, cap);
  int w = static_cast<int>(band * 0.70710677f);
  if (level == 0 || band < 5 || w >= k) w = k + 1;
  if (j > k) return 0.0;
  if (j <= w) return 1.0;
  return 0.5 + 0.5 * std::cos(3.1415927 * (j - w) / (k - w));
}

TEST(Wavetable, LevelLayoutFollowsItsRules) {
  const int len[19] = {2048, 2048, 2048, 2048, 2048, 2048, 1024, 1024, 512, 512, 256, 256, 256, 256, 256, 256, 256, 256, 256};
  const int cap[19] = {1023, 723, 511, 361, 255, 180, 127, 89, 63, 44, 31, 21, 15, 10, 7, 4, 3, 2, 1};
  int cum = 0;
  for (int l = 0; l < Wavetable::kLevels; ++l) {
    EXPECT_EQ(Wavetable::levelLength(l), len[l]) << l;
    EXPECT_EQ(Wavetable::harmonicCap(l), cap[l]) << l;
    EXPECT_EQ(Wavetable::levelCum(l), cum) << l;
    cum += len[l];
  }
  EXPECT_EQ(cum, Wavetable::kFloatsPerFrame);
}

TEST(Wavetable, SineIsTheSameSineAtEveryLevel) {
  Wavetable t;
  seeded(t, {harmonicFrame({{1, 0.8}})});
  for (int l = 0; l < Wavetable::kLevels; ++l) {
    const float* f = t.levelFrame(l, 0);
    ASSERT_NE(f, nullptr) << l;
    const int len = Wavetable::levelLength(l);
    for (int i = 0; i < len; i += 5) ASSERT_NEAR(f[i], 0.8 * std::sin(kTwoPi * i / len), 2e-5) << l << " " << i;
  }
}

TEST(Wavetable, SawHarmonicsKeepTheirAmplitudesUpToEachLevelsLimit) {
  for (int maxHarm : {1023, 100}) {
    Wavetable t;
    seeded(t, {sawFrame()}, maxHarm);
    for (int l = 0; l < Wavetable::kLevels; ++l) {
      const int len = Wavetable::levelLength(l);
      const auto amps = harmonicAmps(t.levelFrame(l, 0), len);
      for (int j = 1; j <= len / 2; ++j) {
        const double want = j < kN / 2 ? expectedGain(l, j, maxHarm) / j : 0.0;
        ASSERT_NEAR(amps[j], want, 2e-6) << "maxHarmonics " << maxHarm << " level " << l << " harmonic " << j;
      }
    }
  }
  // The limits named for maxHarmonics 100: level 5 keeps 100 at full gain,
  // level 6 fades 90..100 with 100 silent.
  EXPECT_EQ(expectedGain(5, 100, 100), 1.0);
  EXPECT_EQ(expectedGain(6, 89, 100), 1.0);
  EXPECT_LT(expectedGain(6, 90, 100), 1.0);
  EXPECT_NEAR(expectedGain(6, 100, 100), 0.0, 1e-12);
}

TEST(Wavetable, SpecialComponents) {
  // Harmonic 600: full at level 0, faded at level 1, gone from level 2.
  Wavetable h;
  seeded(h, {harmonicFrame({{600, 0.5}})});
  EXPECT_NEAR(harmonicAmps(h.levelFrame(0, 0), kN)[600], 0.5, 1e-5);
  const double l1 = harmonicAmps(h.levelFrame(1, 0), kN)[600];
  EXPECT_GT(l1, 0.05);
  EXPECT_LT(l1, 0.45);
  for (int l = 2; l < Wavetable::kLevels; ++l)
    for (float v : std::span(h.levelFrame(l, 0), Wavetable::levelLength(l))) ASSERT_NEAR(v, 0.0f, 1e-6) << l;

  // DC: at every level with keepDc, at none without.
  for (bool keep : {true, false}) {
    Wavetable d;
    seeded(d, {harmonicFrame({{1, 0.25}}, 0.3)}, 1023, keep);
    for (int l = 0; l < Wavetable::kLevels; ++l) {
      const int len = Wavetable::levelLength(l);
      double mean = 0;
      for (float v : std::span(d.levelFrame(l, 0), len)) mean += v;
      EXPECT_NEAR(mean / len, keep ? 0.3 : 0.0, 1e-5) << l;
    }
  }

  // Nyquist (alternating samples) only at level 0.
  Wavetable::Frame alt{};
  for (int i = 0; i < kN; ++i) alt[i] = (i & 1) ? -0.5f : 0.5f;
  Wavetable ny;
  seeded(ny, {alt});
  EXPECT_NEAR(ny.levelFrame(0, 0)[0], 0.5f, 1e-5);
  EXPECT_NEAR(ny.levelFrame(0, 0)[1], -0.5f, 1e-5);
  for (int l = 1; l < Wavetable::kLevels; ++l) EXPECT_NEAR(ny.levelFrame(l, 0)[0], 0.0f, 1e-6) << l;
}

TEST(Wavetable, LevelZeroReproducesFramesWithoutTheirMeanAndIgnoresNonFinite) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  Frames frames(3);
  for (auto& f : frames)
    for (float& v : f) v = dist(rng);
  Frames dirty = frames;
  dirty[1][10] = std::numeric_limits<float>::quiet_NaN();
  dirty[1][11] = std::numeric_limits<float>::infinity();
  Frames clean = frames;
  clean[1][10] = clean[1][11] = 0.0f;

  Wavetable a, b;
  a.buildFromSeeds(dirty, 1023, false);
  b.buildFromSeeds(clean, 1023, false);
  for (int f = 0; f < 3; ++f) {
    double mean = 0;
    for (float v : clean[f]) mean += v;
    mean /= kN;
    for (int i = 0; i < kN; ++i) {
      ASSERT_EQ(a.levelFrame(0, f)[i], b.levelFrame(0, f)[i]) << f << " " << i;
      ASSERT_NEAR(a.levelFrame(0, f)[i], clean[f][i] - mean, 2e-5) << f << " " << i;
    }
  }
}

// Catmull-Rom read of a level frame at a phase, as the oscillators read it.
float cubicRead(const float* f, int len, double phase) {
  const double x = phase * len;
  const int k = static_cast<int>(std::floor(x));
  const float t = static_cast<float>(x - k);
  const int m = len - 1;
  const float sm = f[(k - 1) & m], s0 = f[k & m], s1 = f[(k + 1) & m], s2 = f[(k + 2) & m];
  const float c1 = (s1 - sm) / 2, c2 = sm + 2 * s1 - (s2 / 2 + 5 * s0 / 2), c3 = 3 * (s0 - s1) / 2 + (s2 - sm) / 2;
  return s0 + t * (c1 + t * (c2 + t * c3));
}

// Fraction of the energy of a played saw that lies off its harmonics, in dB.
double aliasDb(const Wavetable& t, int level, int fundamentalBin) {
  constexpr int kM = 1 << 15;
  std::vector<float> out(kM);
  const int len = Wavetable::levelLength(level);
  for (int i = 0; i < kM; ++i)
    out[i] = cubicRead(t.levelFrame(level, 0), len, std::fmod(static_cast<double>(fundamentalBin) * i / kM, 1.0));
  WDL_real_fft(out.data(), kM, 0);
  double harmonic = 0, other = 0;
  for (int k = 1; k < kM / 2; ++k) {
    const double e = double(out[2 * k]) * out[2 * k] + double(out[2 * k + 1]) * out[2 * k + 1];
    (k % fundamentalBin == 0 ? harmonic : other) += e;
  }
  return 10 * std::log10(other / harmonic);
}

// The pitch (cycles per sample) at which the oscillators' level choice
// reaches the value v: y = 0.45 / (1.1892071 x) harmonics fit, and
// v = 2 log2a(1023 / y), log2a being the float's exponent plus its mantissa
// minus 1. Level L is read from v = L up to v = L + 1.
double levelChoicePitch(double v) {
  const double t = v / 2.0;
  const double u = std::ldexp(1.0 + (t - std::floor(t)), static_cast<int>(std::floor(t)));
  return 0.45 * u / (1.1892071 * 1023.0);
}

TEST(Wavetable, ReadingALevelAtThePitchesItServesKeepsAliasesDown) {
  // Play each level (cubic reads) at the lowest and the highest pitch at which
  // the level choice reads it: what lies off the harmonics (folded partials
  // and interpolation error) stays 40 dB down. Level 0 read at the top pitch
  // of a higher level aliases far more, so the bound tells the levels apart.
  constexpr int kBins = 1 << 15;
  constexpr double kBoundDb = -40.0;
  Wavetable t;
  seeded(t, {sawFrame()});
  for (int level = 0; level < Wavetable::kLevels; ++level) {
    const int lowBin = std::max(1, static_cast<int>(std::ceil(levelChoicePitch(level) * kBins)));
    const int topBin = static_cast<int>(std::ceil(levelChoicePitch(level + 1) * kBins)) - 1;
    ASSERT_LE(lowBin, topBin) << level;
    EXPECT_LT(aliasDb(t, level, lowBin), kBoundDb) << "level " << level << " at its lowest pitch";
    const double top = aliasDb(t, level, topBin);
    EXPECT_LT(top, kBoundDb) << "level " << level << " at its highest pitch";
    if (level >= 2 && level <= 10) {
      EXPECT_GT(aliasDb(t, 0, topBin), top + 10.0) << "level " << level;
    }
  }
}

TEST(Wavetable, SeedingFinalisingAndRelease) {
  Wavetable t;
  const Frames two = {harmonicFrame({{1, 1.0}}), harmonicFrame({{2, 1.0}})};
  t.buildFromSeeds(Frames{}, 1023, false); // nothing
  EXPECT_EQ(t.frameCount, 0);
  EXPECT_EQ(t.data.load(), nullptr);

  t.buildFromSeeds(two, 1023, false);
  const float* first = t.data.load();
  const int gen = t.generation.load();
  EXPECT_TRUE(t.isLevelBuilt(0));
  EXPECT_FALSE(t.isLevelBuilt(1));
  EXPECT_TRUE(t.ensureLevel(7));
  t.buildFromSeeds(two, 1023, false); // same count: storage stays
  EXPECT_EQ(t.data.load(), first);
  EXPECT_GT(t.generation.load(), gen);
  EXPECT_FALSE(t.isLevelBuilt(7));
  t.buildFromSeeds(Frames(3, harmonicFrame({{1, 1.0}})), 1023, false); // new count: storage moves
  EXPECT_NE(t.data.load(), first);
  EXPECT_EQ(t.levelOffset[1], 3 * 2048);

  t.finalizeMips();
  EXPECT_TRUE(t.spectra.empty());
  t.levelBuilt[4].store(false);
  t.buildMipLevel(4); // no spectra: nothing happens
  EXPECT_FALSE(t.isLevelBuilt(4));
  EXPECT_EQ(t.levelFrame(4, 0), nullptr);

  const int before = t.generation.load();
  t.releaseTable();
  EXPECT_EQ(t.data.load(), nullptr);
  EXPECT_GT(t.generation.load(), before);
  EXPECT_EQ(t.frameCount, 3);
  for (int l = 0; l < Wavetable::kLevels; ++l) EXPECT_FALSE(t.isLevelBuilt(l));
  EXPECT_FALSE(t.ensureLevel(0));
}

TEST(Wavetable, ConcurrentEnsuringBuildsTheSameLevels) {
  const Frames frames(8, sawFrame());
  Wavetable ref, t;
  seeded(ref, frames);
  t.buildFromSeeds(frames, 1023, false);
  std::vector<std::thread> threads;
  for (int th = 0; th < 4; ++th)
    threads.emplace_back([&t, th] {
      for (int i = 0; i < Wavetable::kLevels; ++i) t.ensureLevel((i * 7 + th * 5) % Wavetable::kLevels);
    });
  for (auto& th : threads) th.join();
  for (int l = 0; l < Wavetable::kLevels; ++l) {
    ASSERT_TRUE(t.isLevelBuilt(l));
    for (int f = 0; f < 8; ++f)
      ASSERT_EQ(0, std::memcmp(t.levelFrame(l, f), ref.levelFrame(l, f), sizeof(float) * Wavetable::levelLength(l)));
  }
}

} // namespace
