// Spectral transforms of one frame: the identities at their neutral amounts,
// the filters' edges, smear, randomise and Shepard folding at their ends, and
// the analysis/synthesis round trip.
#include "engine/osc/SpectralMorph.h"
#include "engine/core/SpectralTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using vxspec::Spectrum;

// Checks spectral transforms on single frames, against the input itself or against bins worked out
// by hand. The input is mostly a seeded pseudo-random spectrum, the same on every run for a given
// seed, with parts from -0.5 up to but not including 0.5. A test passes it through the morph call
// and compares ranges of bins, inclusive at both ends. Tests reuse one output spectrum between
// calls, so a bin left over from an earlier morph fails the checks for zero. The last test goes
// from samples to bins and back instead.
std::unique_ptr<Spectrum> randomSpectrum(std::uint32_t seed) {
  auto s = std::make_unique<Spectrum>();
  for (int k = 0; k < vxspec::kBins; ++k) {
    seed = seed * 1664525u + 1013904223u;
    s->re[k] = static_cast<float>(seed >> 8) * 0x1.0p-24f - 0.5f;
    seed = seed * 1664525u + 1013904223u;
    s->im[k] = static_cast<float>(seed >> 8) * 0x1.0p-24f - 0.5f;
  }
  return s;
}

// An ASSERT here returns from this helper alone, so the calling test carries on with its next
// check after a mismatch. A tolerance of 0 demands equal values.
void expectBins(const Spectrum& want, const Spectrum& got, int from, int to, float tol, const char* what) {
  for (int k = from; k <= to; ++k) {
    ASSERT_NEAR(got.re[k], want.re[k], tol) << what << " bin " << k;
    ASSERT_NEAR(got.im[k], want.im[k], tol) << what << " bin " << k;
  }
}

void expectZero(const Spectrum& got, int from, int to, const char* what) {
  for (int k = from; k <= to; ++k) {
    ASSERT_EQ(got.re[k], 0.0f) << what << " bin " << k;
    ASSERT_EQ(got.im[k], 0.0f) << what << " bin " << k;
  }
}

TEST(SpectralMorph, NeutralAmountsReturnTheInputUpToTheCount) {
  const auto in = randomSpectrum(7);
  auto out = std::make_unique<Spectrum>();
  constexpr int kCount = 300;
  struct Case {
    int type;
    float amount;
    float pitchHz, refHz;
    float tol;
  };
  // The neutral amount depends on the type: 0.5 for the bipolar ones, 0 for smear and randomise, 1
  // for Shepard. Type 99 must behave like off, and Vocode must stay neutral both at equal pitches
  // and at a played pitch of 0.
  const Case cases[] = {
      {vxspec::kMorphOff, 0.3f, 0, 0, 0.0f},          {99, 0.3f, 0, 0, 0.0f},
      {vxspec::kHarmStretch, 0.5f, 0, 0, 0.0f},        {vxspec::kInharmonic, 0.5f, 0, 0, 0.0f},
      {vxspec::kFibShift, 0.5f, 0, 0, 0.0f},           {vxspec::kPhiScale, 0.5f, 0, 0, 0.0f},
      {vxspec::kFormantScale, 0.5f, 0, 0, 0.0f},       {vxspec::kVocode, 0.5f, 440.0f, 440.0f, 0.0f},
      {vxspec::kVocode, 0.5f, 0.0f, 21.5f, 0.0f},      {vxspec::kPhaseDisperse, 0.5f, 0, 0, 0.0f},
      {vxspec::kSmear, 0.0f, 0, 0, 1e-6f},              {vxspec::kShepardTone, 1.0f, 0, 0, 1e-6f},
      {vxspec::kRandomize, 0.0f, 0, 0, 1e-6f},
  };
  for (const Case& c : cases) {
    vxspec::morph(c.type, c.amount, *in, *out, kCount, vxspec::calibrateFullScaleAmp(), c.pitchHz, c.refHz);
    expectBins(*in, *out, 0, kCount, c.tol, "neutral");
    // Smear, Shepard and randomise may also write bin N + 1 (their pairs end there).
    expectZero(*out, kCount + 2, 1024, "above the count");
  }
  // With a count of 0 just bin 0 survives. Off gets no slack here: bin 1 must already be zero.
  vxspec::morph(vxspec::kMorphOff, 0.0f, *in, *out, 0, 0.5f, 0, 0);
  expectBins(*in, *out, 0, 0, 0.0f, "count 0");
  expectZero(*out, 1, 1024, "count 0");
}

TEST(SpectralMorph, FiltersCutWhereTheirAmountsSay) {
  const auto in = randomSpectrum(11);
  auto out = std::make_unique<Spectrum>();
  vxspec::morph(vxspec::kLowPass, 1.0f, *in, *out, 200, 0.5f, 0, 0);
  expectBins(*in, *out, 0, 201, 0.0f, "low pass 1");
  expectZero(*out, 202, 1024, "low pass 1");
  vxspec::morph(vxspec::kLowPass, -3.0f, *in, *out, 200, 0.5f, 0, 0); // acts as 0
  expectBins(*in, *out, 0, 1, 0.0f, "low pass 0");
  expectZero(*out, 2, 1024, "low pass 0");
  // One bin is left at the top, scaled by 1/1024 = 0.0009765625, so full high pass is nearly
  // silent but not empty.
  vxspec::morph(vxspec::kHighPass, 7.0f, *in, *out, 1024, 0.5f, 0, 0); // acts as 1
  expectZero(*out, 0, 1023, "high pass 1");
  EXPECT_NEAR(out->re[1024], in->re[1024] * 0.0009765625f, 1e-6f);
  // Even at 0 the filter drops bin 0 and slightly lowers bin 1; from bin 2 up the input passes
  // unchanged.
  vxspec::morph(vxspec::kHighPass, 0.0f, *in, *out, 1024, 0.5f, 0, 0);
  EXPECT_EQ(out->re[0], 0.0f);
  EXPECT_NEAR(out->re[1], in->re[1] * 0.9990244f, 1e-6f);
  expectBins(*in, *out, 2, 1024, 0.0f, "high pass 0");
}

TEST(SpectralMorph, StretchMovesHarmonicsAndResamplingKeepsParity) {
  Spectrum in{}, out{};
  in.re[2] = 1.0f;                                            // harmonic 2 alone
  vxspec::morph(vxspec::kHarmStretch, 1.0f, in, out, 1024, 0.5f, 0, 0); // s = 16: 1 + 16 = bin 17
  EXPECT_EQ(out.re[17], 1.0f);
  // A sum of exactly 1 shows that the harmonic was moved, with no copy left at bin 2 and no spread
  // to neighbours.
  float total = 0.0f;
  for (float v : out.re) total += std::fabs(v);
  EXPECT_EQ(total, 1.0f);
  // Formant Scale at amount 0.25 (F = 2): output bin i reads the input at
  // 2i between bins of i's own parity, scaled by F. Bin 1 reads halfway
  // between bins 1 and 3; bin 3 reads between 5 and 7, so the even bin 6
  // never leaks into it.
  Spectrum parity{};
  parity.re[3] = 1.0f;
  parity.re[6] = 0.5f;
  vxspec::morph(vxspec::kFormantScale, 0.25f, parity, out, 1024, 0.5f, 0, 0);
  // Bin 1 reads position 2, halfway between 0 at bin 1 and 1 at bin 3: 0.5, times F = 2, gives 1.
  // Had bin 3 read bin 6, it would hold 0.5 * 2 = 1 instead of 0.
  EXPECT_EQ(out.re[1], 1.0f);
  EXPECT_EQ(out.re[3], 0.0f);
  EXPECT_EQ(out.re[2], 0.0f); // bin 2 reads bin 4 exactly
}

TEST(SpectralMorph, SmearAtFullStrengthAndShepardAtZero) {
  const auto in = randomSpectrum(3);
  auto out = std::make_unique<Spectrum>();
  vxspec::morph(vxspec::kSmear, 1.0f, *in, *out, 1024, 0.5f, 0, 0);
  expectZero(*out, 0, 1024, "smear 1");
  vxspec::morph(vxspec::kShepardTone, 0.0f, *in, *out, 1024, 0.5f, 0, 0);
  // At 0 the whole spectrum sits an octave up: bin m lands on 2m and odd bins are empty. It stops
  // at 512 because 2 * 512 is the last bin. Magnitudes are compared, so a phase change passes.
  for (int m = 1; m <= 512; ++m) {
    ASSERT_EQ(out->re[2 * m - 1], 0.0f);
    ASSERT_NEAR(std::hypot(out->re[2 * m], out->im[2 * m]), std::hypot(in->re[m], in->im[m]), 1e-5f) << m;
  }
}

TEST(SpectralMorph, RandomizeKeepsTheEnergyItMasks) {
  const auto in = randomSpectrum(5);
  auto out = std::make_unique<Spectrum>();
  vxspec::morph(vxspec::kRandomize, 0.1f, *in, *out, 1024, 10.0f, 0, 0); // depth 1.5, no cap
  double ein = 0.0, eout = 0.0;
  int silent = 0;
  // Starts at 1 because bin 0 stays outside the mask and is checked on its own below.
  for (int k = 1; k <= 1024; ++k) {
    ein += static_cast<double>(in->re[k]) * in->re[k] + static_cast<double>(in->im[k]) * in->im[k];
    eout += static_cast<double>(out->re[k]) * out->re[k] + static_cast<double>(out->im[k]) * out->im[k];
    silent += out->re[k] == 0.0f && out->im[k] == 0.0f;
  }
  EXPECT_GT(silent, 100); // a mask removes bins
  // Since more than 100 bins are silent, the energy can match only if surviving bins are raised to
  // make up for them.
  EXPECT_NEAR(eout / ein, 1.0, 1e-3);
  EXPECT_EQ(out->re[0], in->re[0]);
}

TEST(SpectralMorph, AnalysisThenSynthesisRebuildsTheFrame) {
  std::vector<float> frame(vxspec::kFrameLength), work(vxspec::kFrameLength), back(vxspec::kFrameLength);
  for (int i = 0; i < vxspec::kFrameLength; ++i)
    frame[static_cast<size_t>(i)] = std::sin(2.0f * std::numbers::pi_v<float> * 3.0f * i / 2048.0f) + 0.25f;
  // Let through, a single NaN would spread to the bins through the transform's sums.
  frame[5] = NAN; // enters as 0
  auto s = std::make_unique<Spectrum>();
  vxspec::analyseFrame(frame.data(), work.data(), *s);
  // A unit sine with three cycles in 2048 samples falls on bin 3, and its magnitude must equal the
  // calibrated full-scale amplitude. The 0.25 offset goes to bin 0.
  EXPECT_NEAR(std::hypot(s->re[3], s->im[3]), vxspec::calibrateFullScaleAmp(), 1e-3f);
  vxspec::synthesiseFrame(*s, back.data());
  // The rebuilt frame holds the 0 that replaced the NaN, and a NaN left in the reference would
  // fail any comparison.
  frame[5] = 0.0f;
  for (int i = 0; i < vxspec::kFrameLength; ++i) ASSERT_NEAR(back[static_cast<size_t>(i)], frame[static_cast<size_t>(i)], 1e-5f) << i;
}

} // namespace
