#include "engine/osc/OscShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <vector>

namespace {

using vxnode::OscShaper;
constexpr double kPi = std::numbers::pi;

// Magnitude in dB of the full-rate half-band response at f (cycles per
// oversampled sample), from the upsampler's impulse response: its two
// outputs interleaved are the impulse response of twice the filter.
double halfBandDb(double f) {
  hiir::Upsampler2xFPU<12, float> up;
  up.set_coefs(OscShaper::kHalfBandCoefs);
  std::complex<double> acc = 0.0;
  for (int n = 0; n < 8192; ++n) {
    float a, b;
    up.process_sample(a, b, n == 0 ? 1.0f : 0.0f);
    acc += 0.5 * a * std::polar(1.0, -2.0 * kPi * f * (2 * n));
    acc += 0.5 * b * std::polar(1.0, -2.0 * kPi * f * (2 * n + 1));
  }
  return 20.0 * std::log10(std::abs(acc));
}

TEST(OscShaperHalfBand, QuarterRatePointAndStopBand) {
  EXPECT_NEAR(halfBandDb(0.25), -3.0103, 0.01);
  EXPECT_NEAR(halfBandDb(0.05), 0.0, 0.001);
  double worst = -400.0;
  for (double f = 0.27; f <= 0.5; f += 0.0005) worst = std::max(worst, halfBandDb(f));
  EXPECT_LE(worst, -100.0);
}

// Phase delay (in base-rate samples) of a low sine through one oscillator's
// shaper stage, measured on the fundamental after the start-up.
double fundamentalDelay(OscShaper& s, int osc, double freq) {
  const int n = 48000;
  std::complex<double> in = 0.0, out = 0.0;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(0.5 * std::sin(2.0 * kPi * freq * i));
    float l = x, r = x;
    s.process(0, osc, l, r);
    if (i < n / 2) continue;
    const std::complex<double> w = std::polar(1.0, -2.0 * kPi * freq * i);
    in += static_cast<double>(x) * w;
    out += static_cast<double>(l) * w;
  }
  double phase = std::arg(in) - std::arg(out);
  while (phase < 0.0) phase += 2.0 * kPi;
  return phase / (2.0 * kPi * freq);
}

TEST(OscShaperHalfBand, UpThenDownDelayIsTheSameWhetherOrNotTheShaperRuns) {
  for (int factor : {2, 4, 8}) {
    OscShaper s;
    s.prepare(48000.0);
    s.setDistOversample(factor);
    s.setOscDistortion(0, OscShaper::kClip, 0.001f, false);
    s.laneDistAmount[0][0] = 0.001f;
    ASSERT_TRUE(s.voiceHasOsDist);
    ASSERT_EQ(s.osPathLevel[1], 1.0f); // the unshaped oscillator passes the same filters
    const double shaped = fundamentalDelay(s, 0, 0.004);
    const double matched = fundamentalDelay(s, 1, 0.004);
    EXPECT_NEAR(shaped, matched, 0.01) << "factor " << factor;
    EXPECT_GT(matched, 0.5) << "factor " << factor;
  }
}

TEST(OscShaperHalfBand, NonFiniteInputClearsTheLaneFiltersAndGivesZero) {
  OscShaper s;
  s.prepare(48000.0);
  s.setDistOversample(4);
  s.setOscDistortion(0, OscShaper::kFold, 0.5f, false);
  s.laneDistAmount[2][0] = 0.5f;
  float l = NAN, r = 0.2f;
  s.process(2, 0, l, r);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
  l = r = 0.0f;
  s.process(2, 0, l, r); // the filters were cleared: silence stays silent
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(r, 0.0f);
}

// One channel through the scalar half-band stages: up 1->2->4->8, down
// 8->4->2->1, as far as the factor asks.
struct ScalarOversampler {
  hiir::Upsampler2xFPU<OscShaper::kTaps, float> up[3];
  hiir::Downsampler2xFPU<OscShaper::kTaps, float> down[3];
  ScalarOversampler() {
    for (auto& s : up) s.set_coefs(OscShaper::kHalfBandCoefs);
    for (auto& s : down) s.set_coefs(OscShaper::kHalfBandCoefs);
  }
  void upsample(float x, float* out, int factor) {
    std::vector<float> cur{x};
    for (int stage = 0; (2 << stage) <= factor; ++stage) {
      std::vector<float> next(cur.size() * 2);
      up[stage].process_block(next.data(), cur.data(), static_cast<std::ptrdiff_t>(cur.size()));
      cur = next;
    }
    std::copy(cur.begin(), cur.end(), out);
  }
  float downsample(const float* in, int factor) {
    std::vector<float> cur(in, in + factor);
    for (int stage = factor == 8 ? 2 : factor == 4 ? 1 : 0; stage >= 0; --stage) {
      std::vector<float> next(cur.size() / 2);
      down[stage].process_block(next.data(), cur.data(), static_cast<std::ptrdiff_t>(next.size()));
      cur = next;
    }
    return cur[0];
  }
};

// The stereo oversampler runs both channels side by side in vectors: every
// sample of either channel must be the scalar stages' own, bit for bit.
TEST(OscShaperHalfBand, StereoOversamplerGivesEachChannelTheScalarStagesSamples) {
  for (int factor : {2, 4, 8}) {
    OscShaper::OscNlOs os;
    os.clear();
    ScalarOversampler left, right;
    std::uint32_t noise = 12345u;
    for (int i = 0; i < 3000; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const float l = static_cast<float>(0.9 * std::sin(0.07 * i) + (i % 700 == 0 ? 40.0 : 0.0));
      const float r = static_cast<float>(static_cast<std::int32_t>(noise) * 0x1p-31);
      float upL[8], upR[8], refL[8], refR[8];
      os.up(l, r, upL, upR, factor);
      left.upsample(l, refL, factor);
      right.upsample(r, refR, factor);
      for (int k = 0; k < factor; ++k) {
        ASSERT_EQ(upL[k], refL[k]) << "factor " << factor << " sample " << i << " left up " << k;
        ASSERT_EQ(upR[k], refR[k]) << "factor " << factor << " sample " << i << " right up " << k;
        // A nonlinearity between, as the shaper puts there, so the downsampler
        // sees what the upsampler did not make.
        upL[k] = refL[k] = upL[k] * std::fabs(upL[k]);
        upR[k] = refR[k] = std::tanh(3.0f * upR[k]);
      }
      float outL = 0.0f, outR = 0.0f;
      os.down(upL, upR, factor, outL, outR);
      ASSERT_EQ(outL, left.downsample(refL, factor)) << "factor " << factor << " sample " << i;
      ASSERT_EQ(outR, right.downsample(refR, factor)) << "factor " << factor << " sample " << i;
    }
  }
}

TEST(OscShaperNonlinearity, KnownValues) {
  // Held inputs at a = 1, read once the previous sample equals them: Clip
  // gives a full-scale input back (tanh(10) / tanh(10)); Fold (drive 6)
  // folds +-0.8, past one period of its triangle, back onto +-0.8.
  const struct {
    int type;
    float in, out, tolerance;
  } held[] = {{OscShaper::kClip, 1.0f, 1.0f, 1e-6f}, {OscShaper::kFold, 0.8f, 0.8f, 1e-5f}};
  for (const auto& h : held) {
    OscShaper t;
    t.prepare(48000.0);
    t.setOscDistortion(0, h.type, 1.0f, false);
    t.laneDistAmount[0][0] = 1.0f;
    for (int i = 0; i < 3; ++i) {
      float l = h.in, r = -h.in;
      t.applyOscDistortion_(0, 0, l, r);
      if (i > 0) {
        EXPECT_NEAR(l, h.out, h.tolerance) << "type " << h.type;
        EXPECT_NEAR(r, -h.out, h.tolerance) << "type " << h.type;
      }
    }
  }
  OscShaper s;
  s.prepare(48000.0);
  // Crush at a = 1: 4 levels and a hold of 32 samples at 48 kHz, 64 at 96 kHz.
  s.setOscDistortion(1, OscShaper::kCrush, 1.0f, false);
  s.laneDistAmount[0][1] = 1.0f;
  float l = 0.3f, r = 0.3f;
  s.applyOscDistortion_(0, 1, l, r);
  EXPECT_EQ(s.crushLevels[0][1], 4.0f);
  EXPECT_EQ(s.crushHold[0][1], 32);
  OscShaper s96;
  s96.prepare(96000.0);
  s96.setOscDistortion(1, OscShaper::kCrush, 1.0f, false);
  s96.laneDistAmount[0][1] = 1.0f;
  s96.applyOscDistortion_(0, 1, l, r);
  EXPECT_EQ(s96.crushHold[0][1], 64);
  // FM limits its input to +-1.2 before the sine: a run of 5s gives what a
  // run of 1.2s gives.
  auto fmRun = [](float x) {
    OscShaper fm;
    fm.prepare(48000.0);
    fm.setOscDistortion(2, OscShaper::kFm, 1.0f, false);
    fm.laneDistAmount[0][2] = 1.0f;
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) {
      float a = x, b = x;
      fm.applyOscDistortion_(0, 2, a, b);
      out.push_back(a);
    }
    return out;
  };
  EXPECT_EQ(fmRun(5.0f), fmRun(1.2f));
  EXPECT_NE(fmRun(1.2f), fmRun(1.0f));
}

TEST(OscShaperNonlinearity, ZeroAmountPassesEveryTypeUnchangedButKeepsItsState) {
  for (int type = 1; type <= 4; ++type) {
    OscShaper s;
    s.prepare(48000.0);
    s.setOscDistortion(0, type, 0.0f, false);
    for (float x : {0.25f, -0.7f, 0.9f}) {
      float l = x, r = -x;
      s.applyOscDistortion_(0, 0, l, r);
      EXPECT_EQ(l, x) << "type " << type;
      EXPECT_EQ(r, -x) << "type " << type;
      EXPECT_EQ(s.distPrevL[0][0], x);
    }
  }
}

TEST(OscShaperGap, TypeChangesFadeThroughAGapOnlyWhileLanesSound) {
  OscShaper s;
  s.prepare(48000.0);
  s.setOscDistortion(0, OscShaper::kClip, 0.5f, false); // silent core: at once
  EXPECT_EQ(s.oscDistType[0], OscShaper::kClip);
  EXPECT_FALSE(s.distGapPending);

  s.setOscDistortion(0, OscShaper::kFold, 0.5f, true);
  EXPECT_EQ(s.distGapState[0], 1);
  EXPECT_EQ(s.oscDistType[0], OscShaper::kClip);
  s.setOscDistortion(0, OscShaper::kCrush, 0.5f, true); // replaces the pending type only
  EXPECT_EQ(s.distPendingType[0], OscShaper::kCrush);
  for (int i = 0; i < s.distGapLen; ++i) s.distGapAdvance_(true);
  EXPECT_EQ(s.oscDistType[0], OscShaper::kCrush);
  EXPECT_EQ(s.distGapState[0], 2);
  for (int i = 0; i < s.distGapLen / 2; ++i) s.distGapAdvance_(true);
  const float mid = s.distGapGain[0];
  EXPECT_GT(mid, 0.0f);
  EXPECT_LT(mid, 1.0f);
  s.setOscDistortion(0, OscShaper::kFm, 0.5f, true); // turned round from the current gain
  EXPECT_EQ(s.distGapState[0], 1);
  EXPECT_EQ(s.distGapFrom[0], mid);
  for (int i = 0; i < 2 * s.distGapLen; ++i) s.distGapAdvance_(true);
  EXPECT_EQ(s.oscDistType[0], OscShaper::kFm);
  EXPECT_FALSE(s.distGapPending);
  EXPECT_EQ(s.distGapGain[0], 1.0f);
}

TEST(OscShaperGap, ANoteIntoASilentCoreEndsEveryGap) {
  OscShaper s;
  s.prepare(48000.0);
  s.setOscDistortion(0, OscShaper::kClip, 0.5f, false);
  s.setOscDistortion(1, OscShaper::kCrush, 0.5f, false);
  // Oscillators 1 and 2 fade their old type out, oscillator 3 its new one in.
  s.setOscDistortion(0, OscShaper::kFold, 0.5f, true);
  s.setOscDistortion(1, OscShaper::kFm, 0.5f, true);
  s.setOscDistortion(2, OscShaper::kClip, 0.5f, true);
  for (int i = 0; i < 10; ++i) s.distGapAdvance_(true);
  ASSERT_EQ(s.distGapState[0], 1);
  ASSERT_EQ(s.distGapState[1], 1);
  ASSERT_EQ(s.distGapState[2], 2);
  // The last notes ended meanwhile; a new one plays the new types at full level.
  s.endGapsForSilentCore();
  const int types[3] = {OscShaper::kFold, OscShaper::kFm, OscShaper::kClip};
  for (int o = 0; o < 3; ++o) {
    EXPECT_EQ(s.oscDistType[o], types[o]) << o;
    EXPECT_EQ(s.distGapState[o], 0) << o;
    EXPECT_EQ(s.distGapGain[o], 1.0f) << o;
  }
  EXPECT_FALSE(s.distGapPending);
}

TEST(OscShaperGap, LeavingTheFilteredPathCrossfades) {
  OscShaper s;
  s.prepare(48000.0);
  s.setDistOversample(4);
  s.setOscDistortion(0, OscShaper::kClip, 0.5f, false);
  s.setOscDistortion(1, OscShaper::kFold, 0.5f, false);
  EXPECT_EQ(s.osPathLevel[0], 1.0f);
  s.applyOscDistType_(0, OscShaper::kCrush, true);
  EXPECT_TRUE(s.osMatchPending);
  EXPECT_EQ(s.osPathRemain[0], s.osPathFadeLen);
  for (int i = 0; i < s.osPathFadeLen; ++i) s.osMatchAdvance_();
  EXPECT_EQ(s.osPathLevel[0], 0.0f);
  EXPECT_EQ(s.osPathLevel[1], 1.0f);
  // Factor 1: nobody passes the filters.
  s.setDistOversample(1);
  EXPECT_FALSE(s.voiceHasOsDist);
  for (float w : s.osPathLevel) EXPECT_EQ(w, 0.0f);
}

} // namespace
