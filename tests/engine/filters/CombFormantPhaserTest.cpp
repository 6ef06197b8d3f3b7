/*
 * Checks the comb, formant and phaser filters by playing samples through them and comparing the
 * output with formulas, with a second instance of the same filter, or with gains measured by
 * filterprobe::gainAt. A filter is prepared or given its sample rate first, then tuned lane by
 * lane, then ticked, because the tunings are worked out from the rate. Tests that measure several
 * frequencies build a new filter for each one, so no ringing carries over. Several tests also read
 * or write the filters' fields directly, to reach a state that input alone would not give or to
 * see one lane apart from its neighbours.
 */
#include "engine/filters/CombFilterPoly.h"
#include "engine/filters/FormantFilterPoly.h"
#include "engine/filters/PhaserCascadePoly.h"
#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

namespace {

using vxsimd::F8;

constexpr double kRate = 48000.0;

// Feedback and its target are set to the same value, so the two agree from the first tick. The
// lanes are snapped last, after prepare has set the rate and the memory they are tuned for. The
// caller's own comb is returned by reference, not a copy.
vxnode::CombFilterPoly& tunedComb(vxnode::CombFilterPoly& c, float hz, float feedback, float polarity) {
  c.prepare(kRate);
  c.feedback = c.feedbackTarget = feedback;
  c.polarity = polarity;
  for (int l = 0; l < 8; ++l) c.snapLane(l, hz);
  return c;
}

// At 48 kHz a 20 Hz period is 2400 samples, and the line holds 2404. The longest tuned delay must
// stay two samples short of the line's end, while 20 kHz, a period of 2.4 samples, is held at the
// shortest delay of 4. The tuned delay falls a little under the period to make up for the delay in
// the loop itself, which is why changing the damping has to change it as well.
TEST(CombFilterPoly, PreparationSizesTheLinesAndClampsTheTuning) {
  vxnode::CombFilterPoly c;
  c.prepare(kRate);
  EXPECT_EQ(c.laneLength, 2404);
  EXPECT_EQ(c.capacity, 8u * 2404u);
  const float d20 = c.tunedDelay_(20.0f);
  EXPECT_LE(d20, 2402.0f);
  EXPECT_NEAR(d20, 2400.0f - 1.5f, 1.0f);
  EXPECT_EQ(c.tunedDelay_(20000.0f), 4.0f);
  const float before = c.tunedDelay_(440.0f);
  c.setDamp(0.8f);
  EXPECT_NE(c.tunedDelay_(440.0f), before);
  EXPECT_EQ(c.targetDelay[0], c.tunedDelay_(1000.0f)) << "damping retunes every lane";
}

TEST(CombFilterPoly, ResonatesAtTheTunedFrequencyOrItsOddHalfMultiples) {
  const float hz = 500.0f;
  // The input is scaled down to 0.05 to keep the saturator nearer its linear part, and the output
  // is scaled back. At 500 Hz positive feedback peaks at 500 and 1000 Hz, while negative feedback
  // peaks between them, at 250 and 750 Hz, so the same 750 Hz probe is a trough in one case and a
  // peak in the other.
  auto gain = [&](float polarity, double f) {
    vxnode::CombFilterPoly c;
    tunedComb(c, hz, 0.9f, polarity);
    return filterprobe::gainAt([&](F8 x) { return c.tick(x * F8(0.05f)) / F8(0.05f); }, f, kRate, 0, 0.3, 0.3);
  };
  EXPECT_GT(gain(1.0f, hz), 5.0 * gain(1.0f, 1.5 * hz));
  EXPECT_GT(gain(1.0f, 2.0 * hz), 5.0 * gain(1.0f, 1.5 * hz));
  EXPECT_GT(gain(-1.0f, 0.5 * hz), 5.0 * gain(-1.0f, hz));
  EXPECT_GT(gain(-1.0f, 1.5 * hz), 5.0 * gain(-1.0f, hz));
}

// With no feedback, earlier inputs leave no trace in the output, so one comb can serve all four
// values. At an input of 4 the formula gives 172/171, slightly above one, so a limit at exactly 1
// would fail here.
TEST(CombFilterPoly, WithoutFeedbackItIsTheSaturatorAlone) {
  vxnode::CombFilterPoly c;
  tunedComb(c, 300.0f, 0.0f, 1.0f);
  for (float x : {0.1f, -0.8f, 2.0f, 4.0f}) {
    const float y = c.tick(F8(x))[0];
    EXPECT_FLOAT_EQ(y, x * (27.0f + x * x) / (27.0f + 9.0f * x * x));
  }
}

// An unprepared comb must return the input bit for bit, without even the saturation. Reset and
// snapLane must also work with no memory behind them, and the cross input has to read zero by the
// end.
TEST(CombFilterPoly, WithoutDelayMemoryItPassesItsInputAndResetsSafely) {
  vxnode::CombFilterPoly c; // never prepared: no memory
  EXPECT_FALSE(c.hasMemory());
  c.crossIn = F8(0.5f);
  c.reset();
  c.snapLane(3, 440.0f);
  for (float x : {0.3f, -1.0f, 3.5f}) EXPECT_EQ(c.tick(F8(x))[2], x);
  EXPECT_EQ(c.crossIn[0], 0.0f);
}

TEST(CombFilterPoly, AfterAResetItRingsAsAFreshComb) {
  // The reset's clearing is put off to the comb's next tick, so it must
  // still happen whether or not lanes were snapped in between.
  for (const bool snapBetween : {false, true}) {
    vxnode::CombFilterPoly played, fresh;
    tunedComb(played, 220.0f, 0.9f, 1.0f);
    // 3000 samples are more than the 2404 cells of a lane's line, so the write position has gone
    // all the way round and old sound lies everywhere the reset must clear.
    for (int n = 0; n < 3000; ++n) played.tick(F8(std::sin(n * 0.05f)));
    played.reset();
    if (snapBetween)
      for (int l = 0; l < 8; ++l) played.snapLane(l, 220.0f);
    tunedComb(fresh, 220.0f, 0.9f, 1.0f);
    for (int n = 0; n < 3000; ++n) {
      // A single impulse followed by silence exposes leftovers: anything the reset missed would
      // come out on top of the ringing. The comparison is exact because both combs must do the
      // same arithmetic.
      const F8 x(n == 0 ? 1.0f : 0.0f);
      const F8 a = played.tick(x), b = fresh.tick(x);
      for (int l = 0; l < 8; ++l) ASSERT_EQ(a[l], b[l]) << "sample " << n << " lane " << l << " snapped " << snapBetween;
    }
  }
}

// The infinity is planted straight into one lane's damping state. The next tick must zero that
// state, its write position and its whole stretch of delay memory; a bad sample left anywhere in
// the line would come back one delay later. Lane 5 has to keep its state, which shows that the
// restart is not applied to the whole vector.
TEST(CombFilterPoly, ANonFiniteLoopRestartsOnlyThatLane) {
  vxnode::CombFilterPoly c;
  tunedComb(c, 200.0f, 0.5f, 1.0f);
  for (int n = 0; n < 500; ++n) c.tick(F8(std::sin(n * 0.1f)));
  c.dampState.setLane(6, std::numeric_limits<float>::infinity());
  c.tick(F8(0.2f));
  EXPECT_EQ(c.dampState[6], 0.0f);
  EXPECT_EQ(c.writePos[6], 0);
  EXPECT_NE(c.dampState[5], 0.0f);
  for (int i = 0; i < c.laneLength; ++i) ASSERT_EQ(c.delayMemory[c.laneBase[6] + i], 0.0f);
  // At 200 Hz the loop is about 240 samples long, so 2000 ticks take the lane round it several
  // times.
  for (int n = 0; n < 2000; ++n) ASSERT_TRUE(std::isfinite(c.tick(F8(0.1f))[6]));
}

TEST(Formant, VowelTableAndControls) {
  // The lambda overwrites this one array on every call, so the gain check further down reads the
  // bands left by the last call, the one at 8 kHz.
  vxformant::Band b[4];
  auto freqs = [&](float v, float open, float shift, double rate) {
    vxformant::bands(v, open, shift, 0.0f, rate, b);
    return std::array<float, 4>{b[0].freq, b[1].freq, b[2].freq, b[3].freq};
  };
  EXPECT_EQ(freqs(0.0f, 0.5f, 1.0f, kRate), (std::array<float, 4>{730, 1090, 2440, 3500}));
  EXPECT_EQ(freqs(0.25f, 0.5f, 1.0f, kRate), (std::array<float, 4>{530, 1840, 2480, 3500}));
  EXPECT_EQ(freqs(1.0f, 0.5f, 1.0f, kRate), (std::array<float, 4>{300, 870, 2240, 3500}));
  // Positions between two vowels blend linearly: 0.125 is half-way from the first to the second,
  // so 730 and 530 give 630, and 1090 and 1840 give 1465.
  EXPECT_EQ(freqs(0.125f, 0.5f, 1.0f, kRate), (std::array<float, 4>{630, 1465, 2460, 3500}));
  const auto open = freqs(0.0f, 1.0f, 1.0f, kRate);
  // Openness is neutral at 0.5 and moves the first band alone; at 1 it raises 730 Hz by the square
  // root of 2, to about 1032 Hz.
  EXPECT_NEAR(open[0], 730.0f * std::sqrt(2.0f), 0.01f);
  EXPECT_EQ(open[1], 1090.0f);
  EXPECT_EQ(freqs(0.0f, 0.5f, 2.0f, kRate)[3], 7000.0f);
  // Shifted bands are held at 0.45 of the rate, which is 3600 Hz at 8 kHz; the fourth would
  // otherwise land at 7000 Hz, beyond Nyquist.
  for (float f : freqs(0.5f, 0.5f, 2.0f, 8000.0)) EXPECT_LE(f, 3600.0f);
  EXPECT_NEAR(b[0].gain, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(vxnode::FormantFilterPoly::shiftForCutoff(2000.0f), 1.0f);
  // 20 Hz over the neutral 2000 Hz would be a shift of 0.01, so this value shows the lower limit
  // of 0.25.
  EXPECT_FLOAT_EQ(vxnode::FormantFilterPoly::shiftForCutoff(20.0f), 0.25f);
}

// Sum of the four cookbook band-passes with the fixed formant levels.
double formantTheory(double f, double rate) {
  vxformant::Band b[4];
  vxformant::bands(0.0f, 0.5f, 1.0f, (8.0f - 2.0f) / 22.0f, rate, b);
  std::complex<double> sum;
  const auto z1 = std::polar(1.0, -2 * std::numbers::pi * f / rate);
  // Each band-pass has a gain of one at its centre, so its level is also its peak. The bands are
  // added as complex numbers and the magnitude is taken last, since their phases decide how the
  // skirts add or cancel between the formants.
  for (int k = 0; k < 4; ++k) {
    const double w0 = 2 * std::numbers::pi * b[k].freq / rate, al = std::sin(w0) / (2 * b[k].q);
    const auto h = (al - al * z1 * z1) / ((1 + al) - 2 * std::cos(w0) * z1 + (1 - al) * z1 * z1);
    sum += static_cast<double>(vxformant::kGain[k]) * h;
  }
  return std::abs(sum);
}

// No control is set after prepare, so the filter's starting vowel, openness, shift and Q must
// agree with the arguments formantTheory passes. Changing a default means changing both.
TEST(FormantFilterPoly, ResponseIsTheFourFormantBandsOfTheVowel) {
  for (double f : {300.0, 730.0, 1090.0, 2440.0, 3500.0, 6000.0}) {
    vxnode::FormantFilterPoly ff;
    ff.prepare(kRate);
    EXPECT_NEAR(filterprobe::db(filterprobe::gainAt([&](F8 x) { return ff.tick(x); }, f, kRate)),
                filterprobe::db(formantTheory(f, kRate)), 0.05) << f;
  }
}

TEST(FormantFilterPoly, ARestartFadesTheLaneInOverThreeMilliseconds) {
  vxnode::FormantFilterPoly ff;
  ff.prepare(kRate);
  EXPECT_EQ(ff.rampLength, 144);
  ff.restartRequest = 1u << 2;
  EXPECT_EQ(ff.tick(F8(1.0f))[2], 0.0f);
  EXPECT_NE(ff.tick(F8(1.0f))[3], 0.0f);
  // Two ticks have already run, so these 142 complete the 144 of the ramp (0.003 s at 48 kHz), and
  // the lane's ramp bit must be gone exactly then.
  for (int n = 0; n < 142; ++n) ff.tick(F8(1.0f));
  EXPECT_EQ(ff.rampLanes, 0u);
}

// Marked lanes, designed at the step or taken from a peer with the same
// controls, end with the coefficients the immediate recompute gives; a lane
// whose controls differ from the peer's designs its own.
TEST(FormantFilterPoly, MarkedAndAdoptedLanesMatchTheImmediateDesign) {
  vxnode::FormantFilterPoly direct, marked, peer, adopter;
  for (vxnode::FormantFilterPoly* f : {&direct, &marked, &peer, &adopter}) {
    f->prepare(kRate);
    f->setVowel01(0.3f);
    f->setOpen01(0.7f);
  }
  const auto same = [](const vxnode::FormantFilterPoly& a, const vxnode::FormantFilterPoly& b, int l) {
    for (int k = 0; k < vxnode::FormantFilterPoly::kBands; ++k)
      for (F8 vxnode::BiquadPoly::*c : {&vxnode::BiquadPoly::b0, &vxnode::BiquadPoly::b1, &vxnode::BiquadPoly::b2,
                                        &vxnode::BiquadPoly::a1, &vxnode::BiquadPoly::a2})
        if ((a.band[k].*c)[l] != (b.band[k].*c)[l]) return false;
    return true;
  };
  for (int step = 0; step < 40; ++step) {
    const float shift = 0.3f + 0.04f * static_cast<float>(step), q = 2.0f + 0.5f * static_cast<float>(step);
    for (int l = 0; l < 8; ++l) {
      for (vxnode::FormantFilterPoly* f : {&direct, &marked, &peer, &adopter}) {
        // Lane 5 of the adopter differs in shift alone and lane 3 in Q alone, so each control is
        // shown to block adoption by itself.
        f->laneShift[l] = l == 5 && f == &adopter ? shift * 1.5f : shift;
        f->laneQ[l] = l == 3 && f == &adopter ? q * 1.5f : q;
      }
      direct.applyVowelLane(l);
      // a shift push and a Q push in one sample: designed once, at the step
      marked.markVowelLane(l);
      marked.markVowelLane(l);
      peer.markVowelLane(l);
      adopter.markVowelLane(l);
    }
    const F8 x(std::sin(0.3f * static_cast<float>(step)));
    direct.tick(x);
    marked.tick(x);
    peer.tick(x);
    // The peer has to tick first: its marked lanes are designed in that tick, and only then does
    // it hold coefficients for the new controls that can be taken over.
    adopter.adoptMarkedLanesFrom(peer);
    EXPECT_EQ(adopter.pendingLanes, 1u << 5 | 1u << 3) << "only the lanes with their own shift or Q are left to design";
    adopter.tick(x);
    for (int l = 0; l < 8; ++l) {
      ASSERT_TRUE(same(direct, marked, l)) << step << " lane " << l;
      ASSERT_TRUE(same(direct, peer, l)) << step << " lane " << l;
      if (l != 5 && l != 3) {
        ASSERT_TRUE(same(direct, adopter, l)) << step << " lane " << l;
      }
    }
    ASSERT_NE(adopter.band[0].b0[5], direct.band[0].b0[5]);
    ASSERT_FALSE(same(direct, adopter, 3)) << step;
  }
}

TEST(PhaserCascadePoly, WireWithNoStagesAndComplementaryPolarities) {
  vxnode::PhaserCascadePoly p;
  p.stages = 0;
  EXPECT_EQ(p.tick(F8(0.4f))[0], 0.4f);
  vxnode::PhaserCascadePoly a, b;
  a.sampleRate = b.sampleRate = kRate;
  b.invert = 1;
  for (int l = 0; l < 8; ++l) { a.setLaneFreq(l, 800.0f); b.setLaneFreq(l, 800.0f); }
  for (int n = 0; n < 400; ++n) {
    const F8 x(std::sin(n * 0.07f));
    // The two polarities add up to the input, as (x + w) / 2 and (x - w) / 2 do, so inverting may
    // change only the sign of the phase-shifted part.
    ASSERT_NEAR(a.tick(x)[0] + b.tick(x)[0], x[0], 1e-5f);
  }
  double lowest = 1.0;
  // Steps of 5 percent from 100 Hz to 5 kHz give about 80 probes, close enough together to land
  // near a notch without knowing where it lies; a gain under 0.1 is more than 20 dB down.
  for (double f = 100.0; f < 5000.0; f *= 1.05) {
    vxnode::PhaserCascadePoly c;
    c.sampleRate = kRate;
    for (int l = 0; l < 8; ++l) c.setLaneFreq(l, 800.0f);
    lowest = std::min(lowest, filterprobe::gainAt([&](F8 x) { return c.tick(x); }, f, kRate, 0, 0.05, 0.1));
  }
  EXPECT_LT(lowest, 0.1) << "the cascade notches";
}

TEST(PhaserCascadePoly, FullFeedbackStaysBounded) {
  vxnode::PhaserCascadePoly p;
  p.sampleRate = kRate;
  // The lanes are tuned from 5 Hz up to 21005 Hz, near both ends of the range, under a square wave
  // that flips every 40 samples. Finiteness is checked in all lanes, the bound of 8 in lane 3.
  for (int l = 0; l < 8; ++l) { p.setLaneFreq(l, 5.0f + 3000.0f * l); p.setLaneFeedback(l, 1.0f); }
  for (int n = 0; n < 48000; ++n) {
    const F8 y = p.tick(F8((n / 40) % 2 ? 1.0f : -1.0f));
    ASSERT_TRUE(vxsimd::isFinite(y).allSet());
    ASSERT_LT(vxsimd::abs(y)[3], 8.0f);
  }
}

// Feedback resonates the cascade at its tuned frequency and deepens the notches around it.
TEST(PhaserCascadePoly, FeedbackLiftsThePeakAtTheTunedFrequency) {
  auto gainDb = [](float feedback, double hz) {
    vxnode::PhaserCascadePoly c;
    c.sampleRate = kRate;
    for (int l = 0; l < 8; ++l) {
      c.setLaneFreq(l, 800.0f);
      c.setLaneFeedback(l, feedback);
    }
    return filterprobe::db(filterprobe::gainAt([&](F8 x) { return c.tick(x); }, hz, kRate, 0, 0.1, 0.1));
  };
  EXPECT_NEAR(gainDb(0.0f, 800.0), 0.0, 0.5);
  EXPECT_GT(gainDb(0.7f, 800.0), 3.0);
  EXPECT_LT(gainDb(0.7f, 3200.0), gainDb(0.0f, 3200.0) - 3.0);
}

} // namespace
