/*
 * Feeds PolyFilterStage, three filters by four source groups by eight lanes, one sample at a time
 * and compares the result with worked values, with a reference rig, or with the same stage taking
 * another path. StageRig owns the stage and the sounding flags it reads. Targets and settings go
 * in first; then each sample runs tickFilterSmoothing_ before tickStage, which overwrites the left
 * and right input arrays with the outputs. beginBlock and endBlock go around the samples where
 * block plans or a mirrored right side are tested, and edits to a running stage are made between
 * blocks or between samples.
 */
#include "engine/filters/PolyFilterStage.h"
#include "engine/filters/SoleLaneRuns.h"
#include "framework/plugin/ScopedFlushToZero.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using vxnode::PolyFilterStage;
using vxsimd::F8;

constexpr double kRate = 48000.0;

// A stage with every lane sounding and every filter's lane values snapped to the given settings.
struct StageRig {
  std::unique_ptr<PolyFilterStage> st = std::make_unique<PolyFilterStage>();
  // The stage holds a pointer to this array, so a rig must stay at the address where it was built;
  // the helper that returns a rig hands over a unique_ptr instead of moving the rig itself.
  std::uint8_t sounding[8] = {1, 1, 1, 1, 1, 1, 1, 1};

  // Passing false for lanesSound leaves the flags clear, for tests that need changes to commit
  // without a fade or that switch on a single lane themselves.
  explicit StageRig(double rate = kRate, bool lanesSound = true) {
    if (!lanesSound) std::fill(std::begin(sounding), std::end(sounding), 0);
    st->links.laneSounding = sounding;
    st->prepare(rate);
  }
  // Writes the targets of all eight lanes, left and right alike, together with the filter's base
  // cutoff and drive. The base resonance, baseResTarget, is left as it was.
  void tune(int f, float cutoff, float q, float drive = 0.0f) {
    for (int l = 0; l < 8; ++l) {
      st->cutTargetL[f][l] = st->cutTargetR[f][l] = cutoff;
      st->resTarget[f][l] = q;
      st->driveTarget[f][l] = drive;
    }
    st->baseCutTarget[f] = cutoff;
    st->filterDrive[f] = drive;
    // Comes after the targets are written: the note start snaps the smoothed values to them, so a
    // test hears its settings from the next sample on instead of a glide from the old ones.
    for (int l = 0; l < 8; ++l) st->noteStartLane(l, false, false, true);
  }
  // While a lane sounds, the stage holds a new binding back until the bottom of a fade. Hiding the
  // lanes for the length of the call avoids that wait. The saved flags go back afterwards, so a
  // rig with silent lanes stays silent.
  void bind(int g, bool f1, bool f2, bool f3) {
    const bool b[3] = {f1, f2, f3};
    std::uint8_t keep[8];
    std::copy(std::begin(sounding), std::end(sounding), keep);
    std::fill(std::begin(sounding), std::end(sounding), 0); // commit at once
    st->requestGroupBinds(g, b);
    std::copy(std::begin(keep), std::end(keep), sounding);
  }
  // Hides the lanes as bind does, since a routing change is also a request that sounding lanes
  // would delay. 0 is serial, 1 parallel and 2 split.
  void routing(int r) {
    std::uint8_t keep[8];
    std::copy(std::begin(sounding), std::end(sounding), keep);
    std::fill(std::begin(sounding), std::end(sounding), 0);
    st->requestRouting(r);
    std::copy(std::begin(keep), std::end(keep), sounding);
  }
  void activate(int f, bool on) {
    st->setFilterActive(f, on);
    // Writing the level as well puts the filter fully in or out at once, with no ramp towards the
    // new state.
    st->filterLevel[f] = on ? 1.0f : 0.0f;
  }
  // One sample of group 0 (left and right the same input); returns the left output.
  F8 run(F8 x, F8* right = nullptr) {
    // Groups 1 to 3 get silence. tickStage works in place, so l[0] and r[0] hold the input before
    // the call and the output after it.
    F8 l[4] = {x, F8(), F8(), F8()}, r[4] = {x, F8(), F8(), F8()};
    st->tickFilterSmoothing_();
    st->tickStage(l, r, false);
    if (right != nullptr) *right = r[0];
    return l[0];
  }
};

float sine(int n, double hz = 440.0) { return static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * n / kRate)); }

// Reads the stage before prepare has been called, so these are the values of construction alone:
// filter 1 is on, and groups 0 to 2 go into it while group 3 goes nowhere. Several tests below
// lean on these bindings without setting them.
TEST(PolyFilterStage, ConstructedDefaults) {
  const auto owner = std::make_unique<PolyFilterStage>();
  const PolyFilterStage& st = *owner;
  EXPECT_TRUE(st.filterActive[0]);
  EXPECT_FALSE(st.filterActive[1]);
  EXPECT_EQ(st.filterLevel[0], 1.0f);
  EXPECT_TRUE(st.bindFlags[0][0] && st.bindFlags[1][0] && st.bindFlags[2][0]);
  EXPECT_FALSE(st.bindFlags[3][0] || st.bindFlags[3][1] || st.bindFlags[3][2]);
  EXPECT_EQ(st.filterMode[0], -1);
  EXPECT_EQ(st.switchXfadeLen[0], 72);
  EXPECT_EQ(st.changeFadeOut, 96);
  EXPECT_EQ(st.changeFadeIn, 384);
  EXPECT_EQ(st.qualityLevel, 2);
  EXPECT_EQ(st.unit(2, 3).bankRetuneMask, 0xFFu);
}

TEST(PolyFilterStage, AGroupBoundToNoFilterPassesUnchangedInEveryRouting) {
  for (int routing = 0; routing < 3; ++routing) {
    StageRig rig;
    rig.routing(routing);
    rig.bind(0, false, false, false);
    for (int n = 0; n < 300; ++n) {
      const F8 x(sine(n));
      // The comparison is exact, because a pass through the half-bands or a gain would delay or
      // round the signal. The sine also keeps the group from having a silent stretch to fall
      // asleep on.
      ASSERT_EQ(rig.run(x)[3], x[3]);
    }
    EXPECT_FALSE(rig.st->groupIdle[0]);
  }
}

TEST(PolyFilterStage, ParallelSumsLikeThePartSays) {
  // References: each filter alone in "Serial" at mix 1.
  auto solo = [](int f, float mix) {
    auto rig = std::make_unique<StageRig>();
    // Filter 1 is on by construction, so a solo rig for another filter must first turn it off. For
    // f = 0 this line and the next turn on the same filter, which does no harm.
    rig->activate(0, f == 0);
    rig->activate(f, true);
    rig->bind(0, f == 0, f == 1, f == 2);
    // Gives 900 Hz for f = 0 and 900 + 700 = 1600 Hz for f = 1, the cutoffs the parallel rig is
    // tuned to below.
    rig->tune(f, 900.0f + 700.0f * f, 3.0f);
    rig->st->filterMix[f] = mix;
    return rig;
  };
  auto a = solo(0, 1.0f), b = solo(1, 1.0f);
  StageRig par;
  par.routing(1);
  par.activate(1, true);
  par.bind(0, true, true, false);
  par.tune(0, 900.0f, 3.0f);
  par.tune(1, 1600.0f, 3.0f);
  StageRig one;
  one.routing(1);
  one.tune(0, 900.0f, 3.0f);
  for (int n = 0; n < 2000; ++n) {
    const F8 x(sine(n, 700.0));
    const F8 ya = a->run(x), yb = b->run(x);
    const F8 yp = par.run(x);
    // Parallel divides the sum by the root of the number of filters taking part: two outputs of
    // 0.3 give 0.6 / 1.414 = 0.424. A single filter is divided by 1, which is why the next line
    // can ask for exact equality with its solo rig.
    ASSERT_NEAR(yp[0], (ya[0] + yb[0]) / std::sqrt(2.0f), 1e-6f) << n;
    ASSERT_EQ(one.run(x)[0], ya[0]) << "one filter at mix 1 is that filter's output";
  }
}

TEST(PolyFilterStage, ParallelMixBlendsAlignedDryAndMixZeroIsTheInput) {
  StageRig half, wet;
  half.routing(1);
  wet.routing(1);
  half.tune(0, 800.0f, 1.0f);
  wet.tune(0, 800.0f, 1.0f);
  half.st->filterMix[0] = 0.5f;
  // A half-band pair of the test's own. Going up and down again gives the dry signal the same
  // delay as the wet path; blending in the raw input instead would compare signals that do not
  // line up.
  vxnode::PolyHalfband2x<12> up{}, down{};
  up.setCoefs(vxnode::kHalfband12);
  down.setCoefs(vxnode::kHalfband12);
  for (int n = 0; n < 1000; ++n) {
    const F8 x(sine(n, 300.0));
    F8 p, q;
    up.upsample(x, p, q);
    const F8 dry = down.downsample(p, q);
    const F8 y = half.run(x);
    const F8 w = wet.run(x);
    ASSERT_NEAR(y[0], 0.5f * w[0] + 0.5f * dry[0], 1e-6f);
  }
  StageRig zero;
  zero.routing(1);
  zero.st->filterMix[0] = 0.0f;
  for (int n = 0; n < 200; ++n) {
    const F8 x(sine(n));
    // At mix 0 the input must come back unchanged, without even the half-band delay that the
    // blended dry signal carries.
    ASSERT_EQ(zero.run(x)[0], x[0]);
  }
}

TEST(PolyFilterStage, SplitWithoutFilterOneIsParallelOverTwoAndThree) {
  StageRig split, par;
  split.routing(2);
  par.routing(1);
  for (StageRig* r : {&split, &par}) {
    r->activate(1, true);
    r->activate(2, true);
    // The group skips filter 1, so split has no common first stage left and only its two branches
    // remain. Both rigs must then agree exactly, not just closely.
    r->bind(0, false, true, true);
    r->tune(1, 500.0f, 2.0f);
    r->tune(2, 2500.0f, 2.0f);
  }
  for (int n = 0; n < 1000; ++n) {
    const F8 x(sine(n, 900.0));
    ASSERT_EQ(split.run(x)[0], par.run(x)[0]);
  }
}

TEST(PolyFilterStage, AGroupSleepsOnItsTwoHundredFiftySixthSilentSampleAndWakesAtOnce) {
  StageRig rig;
  rig.tune(0, 1000.0f, 0.707f);
  // One short of the limit: after 255 silent samples the group is still awake, and the next one
  // puts it to sleep.
  for (int n = 0; n < 255; ++n) rig.run(F8());
  EXPECT_FALSE(rig.st->groupIdle[0]);
  rig.run(F8());
  EXPECT_TRUE(rig.st->groupIdle[0]);
  const F8 held = rig.st->unit(0, 0).heldOut[0];
  // An input of 1e-8 counts as silence, so it neither wakes the group nor moves the held output.
  rig.run(F8(1e-8f));
  EXPECT_EQ(rig.st->unit(0, 0).heldOut[0][0], held[0]) << "asleep: nothing advances";
  const F8 y = rig.run(F8(0.5f));
  EXPECT_FALSE(rig.st->groupIdle[0]);
  EXPECT_NE(y[0], 0.5f) << "the waking sample is filtered";
  // A ringing tail keeps the group awake while the input is silent.
  StageRig ring;
  ring.tune(0, 200.0f, 12.0f);
  ring.run(F8(1.0f));
  // 400 silent inputs are more than the 256 that put a quiet group to sleep, but the high-Q filter
  // is still ringing. The silent count therefore has to look at the output as well as the input.
  for (int n = 0; n < 400; ++n) ring.run(F8());
  EXPECT_FALSE(ring.st->groupIdle[0]);
}

TEST(PolyFilterStage, OversamplingRule) {
  struct Case {
    double rate;
    int quality;
    int routing;
    int models[3];
    bool at1x[3];
  };
  // Rows give the rate, quality, routing and the models of the three filters. The rows at 88.2 and
  // 96 kHz run all three at the base rate; at quality 2 and 48 kHz none does. At quality 1 it
  // depends on the model and the routing: model 0 is at the base rate in the serial rows, yet all
  // three filters stay oversampled in the parallel row where it sits beside model 1.
  const Case cases[] = {
      {44100, 1, 0, {0, 1, 0}, {true, false, true}},
      {48000, 1, 0, {6, 23, 2}, {true, true, false}},
      {48000, 1, 1, {0, 0, 1}, {false, false, false}},
      {48000, 1, 2, {0, 6, 23}, {true, true, true}},
      {48000, 2, 0, {0, 6, 23}, {false, false, false}},
      {96000, 2, 1, {1, 2, 3}, {true, true, true}},
      {88200, 1, 0, {24, 9, 5}, {true, true, true}},
      {48000, 1, 0, {5, 30, 0}, {false, false, true}},
  };
  for (const Case& c : cases) {
    StageRig rig(c.rate, false);
    rig.st->qualityLevel = c.quality;
    rig.routing(c.routing);
    for (int f = 0; f < 3; ++f) rig.st->setFilterModel(f, c.models[f]);
    // qualityLevel is a plain field, so writing it sets nothing off by itself. The flags are
    // worked out here, once quality, routing and models are all in place.
    rig.st->updateLin1xAll_();
    for (int f = 0; f < 3; ++f)
      EXPECT_EQ(rig.st->oversamplingOff[f], c.at1x[f]) << c.rate << " q" << c.quality << " r" << c.routing << " f" << f;
  }
}

TEST(PolyFilterStage, ANaNFromABaseRateModelComesOutAsSilenceNotAFullScaleStep) {
  StageRig rig;
  rig.st->qualityLevel = 1;
  rig.st->updateLin1xAll_();
  ASSERT_TRUE(rig.st->oversamplingOff[0]);
  rig.tune(0, 1000.0f, 0.707f);
  for (int n = 0; n < 500; ++n) rig.run(F8(sine(n))); // past the crossfade of the rate switch
  F8 x(0.2f);
  // Only lane 2 gets the NaN, so lane 3 can show that it does not spread to a neighbour.
  x.setLane(2, std::numeric_limits<float>::quiet_NaN());
  const F8 y = rig.run(x);
  EXPECT_EQ(y[2], 0.0f);
  EXPECT_TRUE(std::isfinite(y[3]));
}

// A NaN or an infinity reaching an oversampled filter is one sample of
// silence: the half-bands must not keep it, or the lane would sit at the
// clamp's bound (or stay NaN through the dry mix) until a reset.
TEST(PolyFilterStage, ANonFiniteInputToAnOversampledFilterLeavesNoLastingMark) {
  const iplug::ScopedFlushToZero ftz;
  struct Case {
    const char* what;
    bool inBlocks; // the planned path of a block
    bool stereo;   // the sides differ, so both run
    float mix;
  };
  const Case cases[] = {
      {"mono, planned", true, false, 1.0f},   {"mono, planned, dry mix", true, false, 0.5f},
      {"mono", false, false, 1.0f},           {"mono, dry mix", false, false, 0.5f},
      {"both sides", false, true, 1.0f},      {"both sides, dry mix", false, true, 0.5f},
      {"both sides, planned", true, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StageRig rig;
    rig.tune(0, 1000.0f, 0.707f);
    rig.st->filterMix[0] = c.mix;
    ASSERT_FALSE(rig.st->oversamplingOff[0]) << "the half-bands take part";
    int n = 0;
    float worst = 0.0f, tail = 0.0f;
    bool finite = true;
    // Runs one stretch of samples. With bad set, its twenty-first sample carries a NaN on lane 2
    // and an infinity on lane 5; with silent set, zeros replace the sine. n runs on across the
    // calls, so the sine has no break where two stretches meet.
    const auto block = [&](int samples, bool bad, bool silent) {
      if (c.inBlocks) rig.st->beginBlock();
      for (int k = 0; k < samples; ++k, ++n) {
        F8 x(silent ? 0.0f : sine(n));
        if (bad && k == 20) {
          x.setLane(2, std::numeric_limits<float>::quiet_NaN());
          x.setLane(5, std::numeric_limits<float>::infinity());
        }
        F8 l[4] = {x, F8(), F8(), F8()}, r[4] = {c.stereo ? x * F8(0.5f) : x, F8(), F8(), F8()};
        rig.st->tickFilterSmoothing_();
        rig.st->tickStage(l, r, false);
        // Leaves out the first 512 samples, where the filter settles. The bad block covers n = 512
        // to 575 and is measured in full, and measuring takes up again at n = 601.
        if (bad || n > 600) {
          finite = finite && (vxsimd::isFinite(l[0]) & vxsimd::isFinite(r[0])).allSet();
          for (const int lane : {2, 5}) worst = std::max({worst, std::fabs(l[0][lane]), std::fabs(r[0][lane])});
          // Overwritten at each silent sample, not accumulated as worst is: after the last block
          // it holds the level at the end of 80 * 64 = 5120 silent samples.
          if (silent) tail = std::max({std::fabs(l[0][2]), std::fabs(l[0][5]), std::fabs(r[0][2]), std::fabs(r[0][5])});
        }
      }
      if (c.inBlocks) rig.st->endBlock();
    };
    for (int b = 0; b < 8; ++b) block(64, false, false);
    block(64, true, false);
    for (int b = 0; b < 8; ++b) block(64, false, false);
    for (int b = 0; b < 80; ++b) block(64, false, true);
    EXPECT_TRUE(finite);
    EXPECT_LT(worst, 1.0f) << "no step to the clamp's bound";
    EXPECT_LT(tail, 1e-4f) << "silence after the input stops";
  }
}

TEST(PolyFilterStage, EveryModelAndModeStaysFiniteAndBoundedForFullScaleNoise) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    const int samples = static_cast<int>(rate * 0.03);
    StageRig rig(rate);
    // Group 3 is unbound by construction; with groups 1 and 2 unbound as well, group 0 alone runs
    // through the filter.
    rig.bind(1, false, false, false);
    rig.bind(2, false, false, false);
    // The rig is kept from model to model, so each switch happens while the lanes sound, and its
    // crossfade has to stay within the bound too.
    for (int model = 0; model < vxnode::kFilterModelCount; ++model) {
      for (int mode = 0; mode <= 5; ++mode) {
        rig.st->setFilterModel(0, model);
        rig.st->setFilterMode(0, mode);
        // Alternating with the mode covers both slopes and both comb polarities without more
        // loops. Feedback and cross-feed sit close to 1, where a loop that gains instead of losing
        // would soon grow past the bound.
        rig.st->setFilterSlope24(0, mode % 2 == 1);
        rig.st->setFilterComb(0, 0.995f, 0.0f, 0.95f, mode % 2 == 0);
        rig.tune(0, 1000.0f, 12.0f, 1.0f);
        // Written after tune, so the lanes start at 1 kHz and glide: lane 0 towards 20 Hz, lane 7
        // towards 20 * 2^9.8, about 17.8 kHz. Each model is thus swept while the noise plays.
        for (int l = 0; l < 8; ++l) rig.st->cutTargetL[0][l] = rig.st->cutTargetR[0][l] = 20.0f * std::pow(2.0f, l * 1.4f);
        float worst = 0.0f;
        for (int n = 0; n < samples; ++n) {
          F8 out[4], r[4];
          out[0] = F8::set(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
          // The inverted right input makes the sides differ, so both have to be worked out.
          r[0] = out[0] * F8(-1.0f);
          rig.st->tickFilterSmoothing_();
          rig.st->tickStage(out, r, false);
          ASSERT_TRUE((vxsimd::isFinite(out[0]) & vxsimd::isFinite(r[0])).allSet())
              << "model " << model << " mode " << mode << " rate " << rate;
          worst = std::max({worst, vxsimd::abs(out[0])[0], vxsimd::abs(out[0])[7], vxsimd::abs(r[0])[4]});
        }
        EXPECT_LE(worst, 4.5f) << "model " << model << " mode " << mode << " rate " << rate;
      }
    }
  }
}

TEST(PolyFilterStage, AModelSwitchWhileSoundingGlidesFromTheLastOutput) {
  StageRig rig, abrupt;
  for (StageRig* r : {&rig, &abrupt}) r->tune(0, 1000.0f, 2.0f);
  int n = 0;
  for (; n < 2000; ++n) {
    rig.run(F8(sine(n)));
    abrupt.run(F8(sine(n)));
  }
  // heldOut keeps the unit's last output, and the crossfade starts from this value.
  const float last = rig.st->unit(0, 0).heldOut[0][0];
  rig.st->setFilterModel(0, vxnode::kFltLadder);
  abrupt.st->setFilterModel(0, vxnode::kFltLadder);
  const int len = rig.st->switchXfadeLen[0];
  EXPECT_EQ(len, 240) << "five periods of 1 kHz at 48 kHz";
  abrupt.st->switchXfadeLeft[0] = 0;
  float maxStepGlide = 0.0f, maxStepAbrupt = 0.0f, prevG = last, prevA = last;
  for (int k = 1; k <= len + 10; ++k, ++n) {
    // Put back to zero before every sample, so this rig plays the bare new model, which is what
    // the other rig glides towards.
    abrupt.st->switchXfadeLeft[0] = 0;
    const float g = rig.run(F8(sine(n)))[0];
    const float a = abrupt.run(F8(sine(n)))[0];
    if (k == 1) {
      // The first sample already takes one step of 240: 239/240 of the held output plus 1/240 of
      // the new model. At k = 240 the held part is gone, and from there the rigs must match
      // exactly.
      EXPECT_NEAR(g, (len - 1.0f) / len * last + a / len, 1e-6f);
    }
    if (k >= len) {
      EXPECT_EQ(g, a);
    }
    maxStepGlide = std::max(maxStepGlide, std::fabs(g - prevG));
    maxStepAbrupt = std::max(maxStepAbrupt, std::fabs(a - prevA));
    prevG = g;
    prevA = a;
  }
  // Both step sizes are counted from the same last output, so the comparison includes the jump at
  // the switch itself, which is where the abrupt rig is worst placed.
  EXPECT_LT(maxStepGlide, 0.5f * maxStepAbrupt);
}

TEST(PolyFilterStage, ABindChangeWhileSoundingDipsOnlyThatGroup) {
  StageRig rig;
  rig.tune(0, 5000.0f, 0.707f);
  F8 l[4], r[4];
  const bool none[3] = {false, false, false};
  rig.st->requestGroupBinds(1, none);
  EXPECT_TRUE(rig.st->bindPending[1]);
  const int O = rig.st->changeFadeOut, I = rig.st->changeFadeIn;
  float minGain = 1.0f;
  // Long enough for the fade down, the fade up and two samples more, so that by the end the
  // request has been carried out and cleared.
  for (int n = 0; n < O + I + 2; ++n) {
    // Loaded again for each sample, because tickStage has replaced the previous input with its
    // output.
    for (int g = 0; g < 4; ++g) l[g] = r[g] = F8(0.25f);
    rig.st->tickFilterSmoothing_();
    rig.st->tickStage(l, r, false);
    if (n <= O) minGain = std::min(minGain, l[1][0] / 0.25f);
    if (n == O / 2) {
      EXPECT_TRUE(rig.st->bindFlags[1][0]) << "the old binding sounds until the bottom of the dip";
    }
    if (n == O + 1) {
      EXPECT_FALSE(rig.st->bindFlags[1][0]);
    }
  }
  EXPECT_EQ(minGain, 0.0f);
  EXPECT_FLOAT_EQ(l[1][0], 0.25f) << "unbound group passes after the fade-in";
  EXPECT_FALSE(rig.st->bindPending[1]);
}

// Two source groups bound to the same filter, fed the same input, must
// sound alike through a cutoff glide with every model: each push reaches
// every group's instances of the model, not only the first group's.
TEST(PolyFilterStage, AGlidingCutoffReachesEveryGroupOfEveryModel) {
  for (int model = 0; model < vxnode::kFilterModelCount; ++model) {
    SCOPED_TRACE(model);
    StageRig rig;
    rig.st->setFilterModel(0, model);
    rig.tune(0, 400.0f, 2.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int n = 0; n < 1500; ++n) {
      // The targets jump from 400 Hz to values between 2500 and 4600 Hz, different in each lane.
      // Groups 0 and 1 are both bound to filter 1 by construction, so a push that missed one of
      // them would part their outputs.
      if (n == 100)
        for (int l = 0; l < 8; ++l) rig.st->cutTargetL[0][l] = rig.st->cutTargetR[0][l] = 2500.0f + 300.0f * l;
      float x[8];
      for (float& v : x) v = noise(rng);
      F8 l[4] = {F8::loadu(x), F8::loadu(x), F8(), F8()}, r[4] = {l[0], l[0], F8(), F8()};
      rig.st->tickFilterSmoothing_();
      rig.st->tickStage(l, r, false);
      for (int k = 0; k < 8; ++k) {
        // Comparing bits is stricter than comparing floats: +0 and -0 count as different, while
        // two equal NaN patterns count as the same.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l[0][k]), std::bit_cast<std::uint32_t>(l[1][k])) << "sample " << n << " lane " << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r[0][k]), std::bit_cast<std::uint32_t>(r[1][k])) << "sample " << n << " lane " << k;
      }
    }
  }
}

TEST(PolyFilterStage, SettingsSmoothingMapsResonancePerModel) {
  StageRig rig;
  rig.tune(0, 1000.0f, 12.0f);
  rig.run(F8());
  EXPECT_FLOAT_EQ(rig.st->unit(0, 0).side[0].svf.laneQ[3], 25.0f);
  // From here on tune is not called again: the switch alone must bring the resonance of 12 over
  // into the new model's own scale. The checks read different groups and sides, so the push has to
  // reach more than the one that sounds.
  rig.st->setFilterModel(0, vxnode::kFltLadder);
  rig.run(F8());
  EXPECT_NEAR(rig.st->unit(0, 2).side[1].ladder.laneRes[5], 1.025f, 1e-5f);
  rig.st->setFilterModel(0, vxnode::kFltDiode);
  rig.run(F8());
  EXPECT_NEAR(rig.st->unit(0, 1).side[0].diode.laneRes[0], 3.8862f, 1e-4f);
  rig.st->setFilterModel(0, vxnode::kFltPhaser);
  rig.run(F8());
  EXPECT_FLOAT_EQ(rig.st->unit(0, 0).side[0].phaser.feedback[0], 1.0f);
  // Set before the switch, so that the ladder is pushed with full drive: its resonance rises by
  // 5/3, from 1.025 to 1.7083333.
  rig.st->filterDrive[0] = 1.0f;
  rig.st->setFilterModel(0, vxnode::kFltLadder);
  rig.run(F8());
  EXPECT_NEAR(rig.st->unit(0, 0).side[0].ladder.laneRes[0], 1.7083333f, 1e-5f);
}

// The resonance control spans Q 0.7 to 12; each model's own control runs
// from its floor at the one end to its peak at the other (drive setting 0).
TEST(PolyFilterStage, EveryModelsResonanceRunsFromItsFloorToItsPeak) {
  using Bank = vxnode::FilterModelBank;
  const struct Case {
    const char* name;
    int model;
    // Reads the one control a model's resonance ends up in. The stage is passed along with the
    // bank because the number sets keep theirs in the stage's bankRes. No lambda captures
    // anything, which is what lets them convert to this plain function pointer.
    float (*read)(const PolyFilterStage&, const Bank&);
    float atLowest, atHighest;
  } cases[] = {
      {"SVF", vxnode::kFltSvf, [](const PolyFilterStage&, const Bank& b) { return b.svf.laneQ[2]; }, 0.5f, 25.0f},
      {"SVF2x", vxnode::kFltSvf2x, [](const PolyFilterStage&, const Bank& b) { return b.svf.laneQ[2]; }, 0.5f, 14.0f},
      {"Ladder", vxnode::kFltLadder, [](const PolyFilterStage&, const Bank& b) { return b.ladder.laneRes[2]; }, 0.0f, 1.025f},
      {"Comb", vxnode::kFltComb, [](const PolyFilterStage&, const Bank& b) { return b.comb.feedbackBoost[2]; }, 0.0f, 1.0f},
      {"Formant", vxnode::kFltFormant, [](const PolyFilterStage&, const Bank& b) { return b.formant.laneQ[2]; }, 2.0f, 24.0f},
      {"Diode", vxnode::kFltDiode, [](const PolyFilterStage&, const Bank& b) { return b.diode.laneRes[2]; }, 0.35f, 3.8862f},
      {"Smooth", vxnode::kFltSmooth, [](const PolyFilterStage&, const Bank& b) { return b.smooth.laneQ[2]; }, 0.8f, 6.0f},
      {"Acid", vxnode::kFltAcid, [](const PolyFilterStage&, const Bank& b) { return b.acid.laneRes[2]; }, 0.0f, 4.0f},
      {"Scream", vxnode::kFltScream, [](const PolyFilterStage&, const Bank& b) { return b.scream.laneRes[2]; }, 0.0f, 2.05f},
      {"number set", vxnode::kFltFib, [](const PolyFilterStage& st, const Bank&) { return st.bankRes[0][2]; }, 4.0f, 16.0f},
      {"Morph", vxnode::kFltMorph, [](const PolyFilterStage&, const Bank& b) { return b.morph.laneQ[2]; }, 0.7f, 12.0f},
      {"Phaser", vxnode::kFltPhaser, [](const PolyFilterStage&, const Bank& b) { return b.phaser.feedback[2]; }, 0.0210526f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool highest : {false, true}) {
      StageRig rig;
      rig.st->setFilterModel(0, c.model);
      rig.tune(0, 1000.0f, highest ? 12.0f : 0.7f);
      for (int n = 0; n < 4; ++n) rig.run(F8());
      const float want = highest ? c.atHighest : c.atLowest;
      // Reads every group and both sides, group 3 included although no binding leads to it. The
      // tolerance grows with the expected value: 1e-4 up to 1, and 0.0025 at 25.
      for (int g = 0; g < PolyFilterStage::kGroups; ++g)
        for (int side = 0; side < 2; ++side)
          EXPECT_NEAR(c.read(*rig.st, rig.st->unit(0, g).side[side]), want, 1e-4f * std::max(1.0f, want))
              << (highest ? "Q 12" : "Q 0.7") << ", group " << g << " side " << side;
    }
  }
}

// What a lane's cutoff hears: its filter envelope and the cross-FM envelope
// in octaves (F1 and F3 follow F2's envelope, F2 follows F1's), the
// modulation matrix a factor of 1000 per unit, all held to 20 Hz..20 kHz.
TEST(PolyFilterStage, TheCutoffMovesInOctavesByItsOwnEnvelopeItsCrossFmEnvelopeAndTheMatrix) {
  // Worked rows: four octaves up from 1 kHz is 1000 * 2^4 = 16000 Hz; a matrix value of 0.1
  // multiplies by 1000^0.1 = 1.995262; one octave up with a matrix value of -0.1 gives 1000 * 2 /
  // 1.995262, about 1002 Hz. Eight octaves would reach 256 kHz, so the upper limit of 20 kHz
  // answers instead.
  const struct Case {
    const char* name;
    int slot;
    float envAmount, crossFm;
    int envHigh; // the one filter envelope whose output is 1 (-1: none)
    float matrix;
    float want; // Hz, from a 1 kHz cutoff
  } cases[] = {
      {"F1 envelope 4 octaves", 0, 4.0f, 0.0f, 0, 0.0f, 16000.0f},
      {"F1 envelope 8 octaves stops at 20 kHz", 0, 8.0f, 0.0f, 0, 0.0f, 20000.0f},
      {"F1 envelope -2 octaves", 0, -2.0f, 0.0f, 0, 0.0f, 250.0f},
      {"F1 amount on another filter's envelope", 0, 4.0f, 0.0f, 1, 0.0f, 1000.0f},
      {"F1 cross-FM follows F2's envelope", 0, 0.0f, 2.0f, 1, 0.0f, 4000.0f},
      {"F1 cross-FM ignores its own envelope", 0, 0.0f, 2.0f, 0, 0.0f, 1000.0f},
      {"F2 cross-FM follows F1's envelope", 1, 0.0f, 2.0f, 0, 0.0f, 4000.0f},
      {"F2 cross-FM ignores F3's envelope", 1, 0.0f, 2.0f, 2, 0.0f, 1000.0f},
      {"F3 cross-FM follows F2's envelope", 2, 0.0f, 2.0f, 1, 0.0f, 4000.0f},
      {"F3 envelope follows its own", 2, 3.0f, 0.0f, 2, 0.0f, 8000.0f},
      {"F2 matrix +0.1", 1, 0.0f, 0.0f, -1, 0.1f, 1995.262f},
      {"F3 matrix +1 stops at 20 kHz", 2, 0.0f, 0.0f, -1, 1.0f, 20000.0f},
      {"F1 matrix -1 stops at 20 Hz", 0, 0.0f, 0.0f, -1, -1.0f, 20.0f},
      {"F1 envelope and matrix add", 0, 1.0f, 0.0f, 0, -0.1f, 1000.0f * 2.0f / 1.995262f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stage is handed pointers to these arrays. Being static they keep their contents from
    // case to case, so each case clears them before setting its own values.
    static float env[8][3];
    static float acc[vxnode::FilterCoreLinks::kModDestinations][8];
    static std::uint8_t used[vxnode::FilterCoreLinks::kModDestinations];
    std::memset(env, 0, sizeof env);
    std::memset(acc, 0, sizeof acc);
    std::memset(used, 0, sizeof used);
    const int dst = PolyFilterStage::kFltCutDstOfF_[c.slot];
    for (int l = 0; l < 8; ++l) {
      if (c.envHigh >= 0) env[l][c.envHigh] = 1.0f;
      acc[dst][l] = c.matrix;
    }
    // Marks the destination as in use; rows without a matrix value leave the flag clear.
    used[dst] = c.matrix != 0.0f ? 1 : 0;
    StageRig rig;
    rig.st->links.filterEnvOut = env;
    // Centre, left and right point to the same values, so the result does not depend on which of
    // them a side reads.
    rig.st->links.modCentre = rig.st->links.modLeft = rig.st->links.modRight = acc;
    rig.st->links.modDestUsed = used;
    rig.activate(c.slot, true);
    // The amounts go in before tune, whose note starts settle them together with the cutoff. The
    // four samples run afterwards would be too few for a glide to arrive.
    for (int l = 0; l < 8; ++l) {
      rig.st->envAmtTarget[c.slot][l] = c.envAmount;
      rig.st->crossFmTarget[c.slot][l] = c.crossFm;
    }
    rig.tune(c.slot, 1000.0f, 0.707f);
    for (int n = 0; n < 4; ++n) rig.run(F8());
    for (int l = 0; l < 8; ++l)
      EXPECT_NEAR(rig.st->unit(c.slot, 0).side[0].svf.laneCutoff[l], c.want, 0.002f * c.want) << "lane " << l;
    EXPECT_NEAR(rig.st->unit(c.slot, 3).side[1].svf.laneCutoff[5], c.want, 0.002f * c.want) << "the noise group's right side";
  }
}

TEST(PolyFilterStage, CutoffGlidesInOctavesAndLandsExactly) {
  StageRig rig;
  rig.tune(0, 200.0f, 0.707f);
  rig.run(F8());
  for (int l = 0; l < 8; ++l) rig.st->cutTargetL[0][l] = 3200.0f;
  for (int n = 0; n < 240; ++n) rig.run(F8());
  // 240 samples are one time constant, 5 ms at 48 kHz, and the glide is even in octaves: 63.2 % of
  // the four octaves from 200 Hz leads to about 1154 Hz. A glide even in Hz would already stand
  // near 2096 Hz.
  EXPECT_NEAR(rig.st->lane[0].cutL[0], 200.0f * std::pow(16.0f, 1.0f - std::exp(-1.0f)), 15.0f);
  for (int n = 0; n < 4800; ++n) rig.run(F8());
  // An exponential glide only draws closer to its target, so exact equality calls for a final snap
  // onto it. Without that the slot would have no point at which it is surely at rest.
  EXPECT_EQ(rig.st->lane[0].cutL[0], 3200.0f);
  // 10 Hz lies below the range, so the glide must end on the 20 Hz limit and not on the target.
  for (int l = 0; l < 8; ++l) rig.st->cutTargetL[0][l] = 10.0f;
  for (int n = 0; n < 9600; ++n) rig.run(F8());
  EXPECT_EQ(rig.st->lane[0].cutL[0], 20.0f);
}

TEST(PolyFilterStage, ResonanceGlidesToItsTargetWithoutOvershoot) {
  StageRig rig;
  rig.tune(0, 1000.0f, 0.707f);
  rig.run(F8());
  ASSERT_EQ(rig.st->lane[0].resLane[0], 0.707f);
  for (int l = 0; l < 8; ++l) rig.st->resTarget[0][l] = 12.0f;
  rig.run(F8());
  const float first = rig.st->lane[0].resLane[0];
  EXPECT_GT(first, 0.707f);
  EXPECT_LT(first, 2.0f) << "one sample moves it a little";
  for (int n = 0; n < 24000; ++n) {
    rig.run(F8());
    // Tested at every sample of half a second, as an overshoot could come and go before the end
    // value is read.
    ASSERT_LE(rig.st->lane[0].resLane[0], 12.0f) << n;
  }
  EXPECT_NEAR(rig.st->lane[0].resLane[0], 12.0f, 1e-2f);
}

TEST(PolyFilterStage, DriveValuesFromTheLaneDrive) {
  StageRig rig;
  rig.tune(0, 1000.0f, 0.707f, 0.05f);
  rig.run(F8());
  EXPECT_FLOAT_EQ(rig.st->lane[0].driveBlend[0], 0.5f);
  rig.tune(0, 1000.0f, 0.707f, 1.0f);
  rig.run(F8());
  EXPECT_FLOAT_EQ(rig.st->lane[0].drivePreGain[0], 10.0f);
  // Makeup is one over the root of a gain: 1 / sqrt(10) = 0.316 at full drive. The ladder takes
  // 5.5 in place of 10 and is therefore turned down less, to 0.426.
  EXPECT_FLOAT_EQ(rig.st->lane[0].driveMakeup[0], 1.0f / std::sqrt(10.0f));
  rig.st->setFilterModel(0, vxnode::kFltLadder);
  rig.run(F8());
  EXPECT_FLOAT_EQ(rig.st->lane[0].driveMakeup[0], 1.0f / std::sqrt(5.5f));
}

// The comb's cross-feed carries each side's loop into the other: an impulse
// on the right alone reaches the left through it, and only through it.
TEST(PolyFilterStage, TheCombsCrossFeedCarriesEachSideIntoTheOther) {
  for (const float cross : {0.0f, 1.0f}) {
    SCOPED_TRACE(cross);
    StageRig rig;
    rig.st->setFilterModel(0, vxnode::kFltComb);
    rig.tune(0, 300.0f, 6.0f);
    rig.st->setFilterComb(0, 0.8f, 0.2f, cross, false);
    float left = 0.0f, right = 0.0f;
    // At 300 Hz and 48 kHz one period is 160 samples, so 4800 samples leave room for about 30
    // passes of the loop to cross over and build up.
    for (int n = 0; n < 4800; ++n) {
      // One impulse on the right of group 0 only, so whatever the left puts out must have crossed
      // from there.
      F8 l[4] = {F8(), F8(), F8(), F8()}, r[4] = {F8(n == 0 ? 1.0f : 0.0f), F8(), F8(), F8()};
      rig.st->tickFilterSmoothing_();
      rig.st->tickStage(l, r, false);
      left = std::max(left, std::fabs(l[0][0]));
      right = std::max(right, std::fabs(r[0][0]));
    }
    EXPECT_GT(right, 1e-3f);
    if (cross == 0.0f)
      EXPECT_LT(left, 1e-6f) << "nothing of the right reaches the left without cross-feed";
    else
      EXPECT_GT(left, 1e-3f) << "the right's loop feeds the left";
  }
}

// With a stereo LFO each side's cutoff follows its own side's modulation: a
// right side swept two octaves down dulls only the right.
TEST(PolyFilterStage, EachSidesCutoffFollowsItsOwnModulation) {
  static float centre[278][8], left[278][8], right[278][8];
  const int dest = PolyFilterStage::kFltCutDstOfF_[0];
  // One unit is a factor of 1000, or log2(1000) = 9.965784 octaves, so this value divides the
  // right cutoff by 4, from 2000 to 500 Hz. The 1 kHz test tone lies between the two cutoffs.
  std::fill_n(right[dest], 8, -2.0f / 9.965784f); // two octaves in the modulation's units
  StageRig rig;
  rig.st->links.modCentre = centre;
  rig.st->links.modLeft = left;
  rig.st->links.modRight = right;
  // Has the sides read modLeft and modRight in place of the shared centre values.
  rig.st->lfoStereo = true;
  rig.tune(0, 2000.0f, 0.7f);
  double sumL = 0.0, sumR = 0.0;
  for (int n = 0; n < 9600; ++n) {
    F8 r;
    const F8 l = rig.run(F8(sine(n, 1000.0)), &r);
    // The first 0.1 s is left out, so that only settled levels are summed.
    if (n >= 4800) {
      sumL += static_cast<double>(l[0]) * l[0];
      sumR += static_cast<double>(r[0]) * r[0];
    }
  }
  EXPECT_GT(10.0 * std::log10(sumL / sumR), 6.0) << "the right's cutoff sits two octaves under the left's";
}

TEST(PolyFilterStage, RenderingAllocatesNothing) {
  StageRig rig;
  rig.st->setFilterModel(0, vxnode::kFltComb);
  rig.activate(1, true);
  rig.st->setFilterModel(1, vxnode::kFltPrime);
  rig.bind(0, true, true, false);
  rig.tune(0, 300.0f, 6.0f, 0.5f);
  rig.tune(1, 900.0f, 6.0f, 0.5f);
  // Opened after all the setup, so memory taken while building and configuring the rig does not
  // count, but anything the samples themselves allocate does.
  testsupport::AllocationScope scope;
  for (int n = 0; n < 2000; ++n) rig.run(F8(sine(n)));
  EXPECT_EQ(scope.count(), 0u);
}

} // namespace

// A note on a silent lane starts that lane from rest while the others keep
// ringing; a unit the note start skipped because no group ran through it
// starts from rest too once a group is bound to it again.
TEST(PolyFilterStage, ANoteStartOnASilentLaneStartsItFromRest) {
  for (const bool rebind : {false, true}) {
    StageRig rig;
    rig.tune(0, 800.0f, 8.0f);
    ASSERT_FALSE(rig.st->oversamplingOff[0]) << "the half-bands take part";
    for (int n = 0; n < 480; ++n) rig.run(F8(sine(n)));
    // The order matters: unbinding first and binding again after the note start is what makes the
    // unit miss that start.
    if (rebind) rig.bind(0, false, false, false);
    // The first flag is true here, for a lane that was silent; the hard restart of a sounding lane
    // in the next test passes false.
    rig.st->noteStartLane(3, true, false, true);
    if (rebind) rig.bind(0, true, false, false);
    float restarted = 0.0f, ringing = 0.0f;
    for (int n = 0; n < 32; ++n) {
      const F8 y = rig.run(F8());
      restarted = std::max(restarted, std::fabs(y[3]));
      ringing = std::max(ringing, std::fabs(y[2]));
    }
    // Exactly zero, since the input is silent: any remainder in the filter or half-bands of lane 3
    // would sound. The ringing of lane 2 is required only where the group stayed bound.
    EXPECT_EQ(restarted, 0.0f) << "rebind " << rebind;
    if (!rebind) {
      EXPECT_GT(ringing, 1e-3f) << "the other lanes keep their state";
    }
  }
}

// A mono input lets the right side take the left's output, across blocks
// too; the outputs and, after each block, the right side's states (the
// left's while the right lags) must be those of a stage that runs both
// sides every sample, through writes between blocks to both sides (a lane's
// restart) and to one (a stereo cutoff).
// A hard note start on a sounding lane of a comb restarts that lane's comb
// at the new note's tuning with its delay line cleared: the old note's
// echoes stop at once, where the lanes not restarted ring on. Measured as
// the level over the 60 samples after the start, with no input.
TEST(PolyFilterStage, AHardNoteStartStopsTheOldEchoesOfItsLanesComb) {
  StageRig rig;
  rig.st->setFilterModel(0, vxnode::kFltComb);
  rig.tune(0, 200.0f, 6.0f);
  rig.st->setFilterComb(0, 0.9f, 0.0f, 0.0f, false);
  // One impulse every 97 samples against a period of 48000 / 200 = 240 samples spreads echoes over
  // many places of the delay line, so the short window below has some to catch.
  for (int n = 0; n < 2400; ++n) rig.run(F8(n % 97 == 0 ? 1.0f : 0.0f));
  // Written before the note start, which takes up the new tuning. Its period is 24 samples, so the
  // window of 60 spans two of them.
  rig.st->cutTargetL[0][3] = rig.st->cutTargetR[0][3] = 2000.0f;
  rig.st->noteStartLane(3, false, false, true);
  double restarted = 0.0, ringing = 0.0;
  for (int n = 0; n < 60; ++n) {
    const F8 y = rig.run(F8());
    restarted += static_cast<double>(y[3]) * y[3];
    ringing += static_cast<double>(y[2]) * y[2];
  }
  // This also keeps the ratio below from dividing by zero. The limit of 0.3 on the root means that
  // the restarted lane holds less than 0.09 of the other lane's energy.
  ASSERT_GT(std::sqrt(ringing / 60.0), 0.02) << "the other lanes keep their state";
  EXPECT_LT(std::sqrt(restarted / ringing), 0.3) << "the restarted lane against one that rings on";
}

TEST(PolyFilterStage, AMonoInputGivesTheSameBitsWhetherOrNotTheRightSideRuns) {
  struct Case {
    const char* what;
    int routing;
    float mix;
    int model;
  };
  const Case cases[] = {
      {"serial, mix 1", 0, 1.0f, vxnode::kFltSvf},
      {"serial, mix 0.4 (aligned dry)", 0, 0.4f, vxnode::kFltSvf},
      {"parallel, mix 0.7", 1, 0.7f, vxnode::kFltSvf},
      {"SVF2x", 0, 1.0f, vxnode::kFltSvf2x},
      {"ladder (both sides run)", 0, 1.0f, vxnode::kFltLadder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first rig may take the right output from the left; the second is barred from that and
    // serves as the reference.
    StageRig mirrored, both;
    for (StageRig* r : {&mirrored, &both}) {
      r->routing(c.routing);
      r->st->setFilterModel(0, c.model);
      r->tune(0, 2500.0f, 3.0f);
      r->st->filterMix[0] = c.mix;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    constexpr int kBlock = 64;
    for (int b = 0; b < 12; ++b) {
      for (StageRig* r : {&mirrored, &both}) {
        if (b == 1) r->st->noteStartLane(2, true, false, false);
        if (b == 3 || b == 4) {
          // These fields are written directly, so stereoChanged has to be raised by hand. Block 3
          // parts the right cutoffs from the left, 1700 against 2500 Hz, and block 4 brings them
          // back together.
          r->st->lfoStereo = b == 3;
          r->st->stereoChanged = true;
          for (int l = 0; l < 8; ++l) r->st->cutTargetR[0][l] = b == 3 ? 1700.0f : 2500.0f;
        }
        r->st->beginBlock();
      }
      // Comes after beginBlock and is repeated in each block, so that the reference rig goes on
      // running both sides.
      for (int f = 0; f < PolyFilterStage::kFilters; ++f)
        for (int g = 0; g < PolyFilterStage::kGroups; ++g) both.st->unit(f, g).mirrorArmed = false;
      // Block 2 carries a NaN on one lane; block 3 parts the cutoffs; blocks 4 and 5 part the inputs for a stretch.
      for (int n = 0; n < kBlock; ++n) {
        float l[8], r[8];
        for (int k = 0; k < 8; ++k) l[k] = r[k] = noise(rng);
        // The sides differ from sample 20 of block 4 to sample 9 of block 5, in lane 3 alone, so
        // the stretch crosses a block boundary.
        if ((b == 4 && n >= 20) || (b == 5 && n < 10)) r[3] += 0.25f;
        if (b == 2 && n == 30) l[5] = r[5] = std::nanf("");
        // Each rig needs its own pair of arrays, since tickStage overwrites what it is given.
        F8 inL[2][4], inR[2][4];
        for (int s = 0; s < 2; ++s)
          for (int g = 0; g < 4; ++g) {
            inL[s][g] = g == 0 ? F8::loadu(l) : F8();
            inR[s][g] = g == 0 ? F8::loadu(r) : F8();
          }
        mirrored.st->tickFilterSmoothing_();
        mirrored.st->tickStage(inL[0], inR[0], false);
        both.st->tickFilterSmoothing_();
        both.st->tickStage(inL[1], inR[1], false);
        // Shows that the shortcut is in use during the first three blocks. Without this, two rigs
        // that both ran the right side would match and prove nothing. The ladder is expected to
        // run both sides instead.
        if (b < 3) {
          ASSERT_EQ(mirrored.st->unit(0, 0).rightMirrored, c.model != vxnode::kFltLadder);
        }
        for (int k = 0; k < 8; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(inL[0][0][k]), std::bit_cast<std::uint32_t>(inL[1][0][k]))
              << "block " << b << " sample " << n << " lane " << k;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(inR[0][0][k]), std::bit_cast<std::uint32_t>(inR[1][0][k]))
              << "block " << b << " sample " << n << " lane " << k;
        }
      }
      for (StageRig* r : {&mirrored, &both}) r->st->endBlock();
      const auto& m = mirrored.st->unit(0, 0);
      const auto& o = both.st->unit(0, 0);
      // While the right side is mirrored its own states stand still, and the left's are the ones
      // it would have reached. So the left states of the mirrored rig are compared when it lags
      // and its right states when it does not, in both cases against the right states of the
      // reference.
      const bool lags = m.rightMirrored;
      if (b < 3) {
        EXPECT_EQ(lags, c.model != vxnode::kFltLadder) << "block " << b;
      }
      const auto& svfR = lags ? m.side[0].svf : m.side[1].svf;
      EXPECT_EQ(std::memcmp(&svfR, &o.side[1].svf, sizeof svfR), 0) << "block " << b;
      EXPECT_EQ(std::memcmp(lags ? &m.hbWetUpL : &m.hbWetUpR, &o.hbWetUpR, sizeof m.hbWetUpR), 0) << "block " << b;
      EXPECT_EQ(std::memcmp(lags ? &m.hbDryDownL : &m.hbDryDownR, &o.hbDryDownR, sizeof m.hbDryDownR), 0)
          << "block " << b;
    }
  }
}

// Rendered in blocks, a stage that has found its smoothing idle runs the
// serial routing by a plan made once a block; the same stage ticked without
// blocks tests everything every sample. Both must give the same bits through
// the changes a plan must follow: groups falling asleep and waking, sides
// parting, a NaN, a filter switched on, a mix, a bind fade and a slope change
// between blocks.
TEST(PolyFilterStage, ABlockRenderGivesTheBitsOfTheSampleBySampleStage) {
  // As on the audio thread: a tail that would fall into denormals ends and lets its group sleep.
  const iplug::ScopedFlushToZero ftz;
  struct Case {
    const char* what;
    int model;
    float drive;
    bool groupOneSleeps; // its silent stretch outlasts the tail
  };
  const Case cases[] = {
      {"SVF", vxnode::kFltSvf, 0.0f, false},
      {"SVF2x", vxnode::kFltSvf2x, 0.0f, true},
      {"SVF with drive", vxnode::kFltSvf, 0.3f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rigs get the same settings and inputs, but beginBlock and endBlock are called on the
    // first only, so the second works without a plan.
    StageRig blocks, samples;
    for (StageRig* r : {&blocks, &samples}) {
      r->st->setFilterModel(0, c.model);
      r->st->setFilterModel(1, vxnode::kFltSvf);
      r->tune(0, 2500.0f, 3.0f, c.drive);
      r->tune(1, 700.0f, 1.5f);
      // Group 3 goes into filter 2 alone, which is off until block 3, so its path changes when
      // that filter is switched on.
      r->bind(3, false, true, false);
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    constexpr int kBlock = 64;
    int n = 0;
    for (int b = 0; b < 16; ++b) {
      for (StageRig* r : {&blocks, &samples}) {
        if (b == 3) r->activate(1, true);
        if (b == 6) r->st->filterMix[0] = 0.4f;
        if (b == 8) {
          const bool both[3] = {true, true, false};
          // The lanes are sounding, so this starts a fade that runs on through later samples and
          // changes the binding in the midst of them, not at a block's start.
          r->st->requestGroupBinds(2, both);
        }
        if (b == 13) r->st->setFilterSlope24(0, true);
      }
      blocks.st->beginBlock();
      for (int k = 0; k < kBlock; ++k, ++n) {
        // Drawn before the loop over the two rigs, so that both get the same noise.
        float mono[8], left[8], right[8];
        for (int j = 0; j < 8; ++j) {
          mono[j] = noise(rng);
          left[j] = noise(rng);
          right[j] = noise(rng);
        }
        F8 inL[2][4], inR[2][4];
        for (int s = 0; s < 2; ++s) {
          inL[s][0] = inR[s][0] = F8::loadu(mono);
          // The second group sounds, falls silent long enough to sleep, then wakes.
          inL[s][1] = inR[s][1] = (b < 3 || b >= 12) ? F8(sine(n)) : F8();
          inL[s][2] = F8::loadu(left);
          inR[s][2] = F8::loadu(right);
          inL[s][3] = inR[s][3] = F8(0.5f * sine(n, 90.0));
          if ((b == 4 && k >= 20) || (b == 5 && k < 10)) inR[s][0] = inR[s][0] + F8(0.25f);
          if (b == 2 && k == 30) inL[s][0] = inR[s][0] = F8(std::nanf(""));
        }
        blocks.st->tickFilterSmoothing_();
        blocks.st->tickStage(inL[0], inR[0], false);
        samples.st->tickFilterSmoothing_();
        samples.st->tickStage(inL[1], inR[1], false);
        for (int g = 0; g < 4; ++g)
          for (int j = 0; j < 8; ++j) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(inL[0][g][j]), std::bit_cast<std::uint32_t>(inL[1][g][j]))
                << "block " << b << " sample " << k << " group " << g << " lane " << j;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(inR[0][g][j]), std::bit_cast<std::uint32_t>(inR[1][g][j]))
                << "block " << b << " sample " << k << " group " << g << " lane " << j;
          }
      }
      blocks.st->endBlock();
      // Read at the end of the last silent block, as the sine returns in block 12. A group that
      // stayed awake throughout would leave falling asleep and waking untested.
      if (b == 11 && c.groupOneSleeps) {
        EXPECT_TRUE(samples.st->groupIdle[1]) << "group 1 slept before it woke";
      }
    }
  }
}

// A stage with one sounding lane runs its planned steps for that lane alone;
// with those runs barred it runs them eight lanes wide. Both must give the
// same bits, outputs and states, across models, modes, a dry mix, a second
// filter and a second group, on a few lanes, through what ends a run: a
// cutoff glide, a NaN, the sides parting, a group falling asleep and another
// lane's input.
TEST(PolyFilterStage, OneSoundingLaneGivesTheBitsOfTheEightLaneSteps) {
  const iplug::ScopedFlushToZero ftz;
  using vxnode::SvfZdfPoly;
  struct Case {
    const char* what;
    int model;
    int mode;
    float mix;
    bool second; // a second filter after the first in group 1
    bool third;  // a third group bound, silent
  };
  const Case cases[] = {
      {"low-pass, two groups", vxnode::kFltSvf, SvfZdfPoly::kLowPass, 1.0f, false, false},
      {"high-pass, two groups", vxnode::kFltSvf, SvfZdfPoly::kHighPass, 1.0f, false, false},
      {"band-pass with a dry mix", vxnode::kFltSvf, SvfZdfPoly::kBandPass, 0.4f, false, true},
      {"notch into a second filter", vxnode::kFltSvf, SvfZdfPoly::kNotch, 1.0f, true, false},
      {"peak with a dry mix into a second filter", vxnode::kFltSvf, SvfZdfPoly::kPeak, 0.7f, true, true},
      {"all-pass, a silent third group", vxnode::kFltSvf, SvfZdfPoly::kAllPass, 1.0f, false, true},
  };
  constexpr int kBlock = 64, kBlocks = 28;
  bool slept = false;
  // What ends a run, in block 22.
  enum Ending { kNaN, kParting, kOtherLane };
  for (const int lane : {0, 5, 7})
    for (const Case& c : cases)
      for (const Ending ending : {kNaN, kParting, kOtherLane}) {
        SCOPED_TRACE(testing::Message() << c.what << ", lane " << lane << ", ending " << ending);
        // Built with every lane silent; the loop below then marks the one tested lane as sounding.
        StageRig lone(kRate, false), wide(kRate, false);
        for (StageRig* r : {&lone, &wide}) {
          r->sounding[lane] = 1;
          r->st->setFilterModel(0, c.model);
          r->st->setFilterMode(0, c.mode);
          r->tune(0, 2500.0f, 3.0f);
          r->st->filterMix[0] = c.mix;
          if (c.second) {
            r->st->setFilterModel(1, vxnode::kFltSvf);
            r->tune(1, 700.0f, 1.5f);
            r->activate(1, true);
          }
          r->bind(1, true, c.second, false);
          // Group 2 is bound to filter 1 by construction, so the cases without a third group have
          // to unbind it here.
          r->bind(2, c.third, false, false);
        }
        std::mt19937 rng(static_cast<unsigned>(lane) + 19u);
        std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
        // Three lanes further on, wrapping round: lane 5 gives lane 0 and lane 7 gives lane 2.
        const int other = (lane + 3) % 8;
        std::uint64_t loneTicks = 0, wideTicks = 0;
        bool sounds = false;
        for (int b = 0; b < kBlocks; ++b) {
          if (b == 25)
            for (StageRig* r : {&lone, &wide})
              r->st->cutTargetL[0][lane] = 1200.0f;
          // The block's inputs: group 0 noise, group 1 a sine that stops long
          // enough to sleep and comes back inside a block, where it ends the
          // run that left it asleep.
          F8 inL[kBlock][4], inR[kBlock][4];
          for (int k = 0; k < kBlock; ++k) {
            float l0[8] = {}, r0[8] = {}, g1[8] = {};
            l0[lane] = r0[lane] = noise(rng);
            if (ending == kNaN && b == 22 && k == 30)
              l0[lane] = r0[lane] = std::nanf("");
            if (ending == kParting && b == 22 && k >= 20)
              r0[lane] += 0.25f;
            if (ending == kOtherLane && b == 22 && k >= 40)
              l0[other] = r0[other] = 0.1f;
            // Group 1 stops after block 3 and returns at sample 17 of block 18: 14 * 64 + 17 = 913
            // silent samples, well over the 256 needed to sleep.
            if (b < 4 || (b == 18 && k >= 17) || b > 18)
              g1[lane] = sine(b * kBlock + k);
            inL[k][0] = F8::loadu(l0);
            inR[k][0] = F8::loadu(r0);
            inL[k][1] = inR[k][1] = F8::loadu(g1);
            inL[k][2] = inR[k][2] = inL[k][3] = inR[k][3] = F8();
          }
          F8 outL[2][kBlock][4], outR[2][kBlock][4];
          int rig = 0;
          for (StageRig* r : {&lone, &wide}) {
            // The switch and the tick counter lie outside the stage and are shared by both rigs.
            // So the switch is set again before each rig's block, and the counter is read as a
            // difference.
            vxnode::allowSoleLaneRuns(r == &lone);
            const std::uint64_t before = vxnode::soleLaneTicks();
            r->st->beginBlock();
            for (int k = 0; k < kBlock; ++k) {
              // The inputs are copied because tickStage overwrites its arguments and the second
              // rig needs the same samples.
              std::copy(std::begin(inL[k]), std::end(inL[k]), outL[rig][k]);
              std::copy(std::begin(inR[k]), std::end(inR[k]), outR[rig][k]);
              r->st->tickFilterSmoothing_();
              r->st->tickStage(outL[rig][k], outR[rig][k], false);
            }
            r->st->endBlock();
            (r == &lone ? loneTicks : wideTicks) += vxnode::soleLaneTicks() - before;
            ++rig;
          }
          // Turned back on before the comparisons: a failed assert leaves the test at once, and
          // the runs would otherwise stay barred for the tests after it.
          vxnode::allowSoleLaneRuns(true);
          for (int k = 0; k < kBlock; ++k)
            for (int g = 0; g < 2; ++g) {
              // Guards against two silent rigs passing as equal.
              sounds = sounds || std::fabs(outL[0][k][g][lane]) > 1e-3f;
              for (int j = 0; j < 8; ++j) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(outL[0][k][g][j]),
                          std::bit_cast<std::uint32_t>(outL[1][k][g][j]))
                    << "block " << b << " sample " << k << " group " << g << " lane " << j;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(outR[0][k][g][j]),
                          std::bit_cast<std::uint32_t>(outR[1][k][g][j]))
                    << "block " << b << " sample " << k << " group " << g << " lane " << j;
              }
            }
          for (int f = 0; f < 2; ++f)
            for (int g = 0; g < 2; ++g) {
              // Equal outputs do not prove equal states, so filter memory, held outputs and
              // half-bands are compared byte by byte at the end of each block. A run that failed
              // to hand its lane's state back would otherwise show only later, or not at all.
              const auto& a = lone.st->unit(f, g);
              const auto& e = wide.st->unit(f, g);
              for (int side = 0; side < 2; ++side)
                EXPECT_EQ(std::memcmp(&a.side[side].svf, &e.side[side].svf, sizeof a.side[side].svf), 0)
                    << "block " << b << " filter " << f << " group " << g << " side " << side;
              EXPECT_EQ(std::memcmp(&a.heldOut, &e.heldOut, sizeof a.heldOut), 0) << "block " << b;
              for (auto hb : {&vxnode::FilterGroupUnit::hbWetUpL, &vxnode::FilterGroupUnit::hbWetDownL,
                              &vxnode::FilterGroupUnit::hbDryUpL, &vxnode::FilterGroupUnit::hbDryDownL,
                              &vxnode::FilterGroupUnit::hbWetUpR, &vxnode::FilterGroupUnit::hbDryDownR})
                EXPECT_EQ(std::memcmp(&(a.*hb), &(e.*hb), sizeof(a.*hb)), 0)
                    << "block " << b << " filter " << f << " group " << g;
            }
          for (int g = 0; g < 2; ++g) {
            // The silent count must agree as well as the flag, or the two rigs would fall asleep
            // at different samples later on.
            EXPECT_EQ(lone.st->groupIdle[g], wide.st->groupIdle[g]) << "block " << b;
            EXPECT_EQ(lone.st->groupSilentRun[g], wide.st->groupSilentRun[g]) << "block " << b;
          }
          slept = slept || lone.st->groupIdle[1];
        }
        EXPECT_TRUE(sounds);
        // The count must exceed 14 * 64 = 896, the number of samples in half of the 28 blocks. The
        // rig with the runs barred must count none, which shows that the two really took different
        // paths.
        EXPECT_GT(loneTicks, 14u * kBlock) << "the lone lane ran by itself";
        EXPECT_EQ(wideTicks, 0u);
      }
  EXPECT_TRUE(slept) << "the second group fell asleep in a run";
}

// A slot whose smoothing was idle at a block's end stays idle into the next
// block only while nothing it reads has moved. Each edit between blocks must
// reach the sound exactly as in a stage ticked without blocks, which never
// stops smoothing.
TEST(PolyFilterStage, AnIdleSlotWakesForEveryEditBetweenBlocks) {
  const iplug::ScopedFlushToZero ftz;
  using Edit = void (*)(PolyFilterStage&, float (*)[8]);
  // An edit receives the stage and that rig's own modulation array. The edits write plain fields
  // and array cells, with no setter to tell the stage, so it has to notice each change by itself.
  struct Case {
    const char* what;
    Edit edit;
  };
  const Case cases[] = {
      {"nothing", [](PolyFilterStage&, float (*)[8]) {}},
      {"a lane's cutoff", [](PolyFilterStage& st, float (*)[8]) { st.cutTargetL[0][3] = 1200.0f; }},
      {"a lane's resonance", [](PolyFilterStage& st, float (*)[8]) { st.resTarget[0][5] = 6.0f; }},
      {"a lane's drive", [](PolyFilterStage& st, float (*)[8]) { st.driveTarget[0][1] = 0.4f; }},
      {"a lane's envelope amount", [](PolyFilterStage& st, float (*)[8]) { st.envAmtTarget[0][2] = 0.5f; }},
      {"the base cutoff", [](PolyFilterStage& st, float (*)[8]) { st.baseCutTarget[0] = 400.0f; }},
      {"the base resonance", [](PolyFilterStage& st, float (*)[8]) { st.baseResTarget[0] = 2.0f; }},
      {"the cutoff's modulation",
       [](PolyFilterStage&, float (*acc)[8]) { acc[PolyFilterStage::kFltCutDstOfF_[0]][6] = 0.25f; }},
      {"a lane's drive state", [](PolyFilterStage& st, float (*)[8]) { st.lane[0].driveLane[4] = 0.3f; }},
      {"a forgotten cutoff push", [](PolyFilterStage& st, float (*)[8]) { st.lane[0].cutPushedL[0] = -1.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static float acc[2][vxnode::FilterCoreLinks::kModDestinations][8];
    std::memset(acc, 0, sizeof acc);
    StageRig blocks, samples;
    int rig = 0;
    for (StageRig* r : {&blocks, &samples}) {
      r->st->links.modCentre = acc[rig++];
      r->st->setFilterModel(0, vxnode::kFltSvf);
      r->tune(0, 2500.0f, 3.0f, 0.2f);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    bool carried = false;
    for (int b = 0; b < 40; ++b) {
      // 30 blocks of 32 samples, 960 in all, let the smoothing come to rest first. The edit is
      // made in both rigs, each with its own array, so only the way they notice it can differ.
      if (b == 30) {
        c.edit(*blocks.st, acc[0]);
        c.edit(*samples.st, acc[1]);
      }
      blocks.st->beginBlock();
      for (int k = 0; k < 32; ++k) {
        const F8 x = F8::set(noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng));
        const F8 a = blocks.run(x), e = samples.run(x);
        // Read after the first sample of the last block before the edit: a slot already idle there
        // has carried that state over from the block before.
        if (b == 29 && k == 0) carried = blocks.st->filterIdle[0];
        for (int j = 0; j < 8; ++j)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(a[j]), std::bit_cast<std::uint32_t>(e[j]))
              << "block " << b << " sample " << k << " lane " << j;
      }
      blocks.st->endBlock();
    }
    EXPECT_TRUE(carried) << "the settled slot was probed again";
  }
}

// A slot whose cutoff follows filter envelope outputs or a used modulation
// goes idle while they stand, and wakes at the sample they move, within a
// block too, exactly as a stage that never stops smoothing.
TEST(PolyFilterStage, AnIdleSlotFollowingEnvelopesOrModulationWakesAtTheSampleTheyMove) {
  const iplug::ScopedFlushToZero ftz;
  constexpr int kCut = PolyFilterStage::kFltCutDstOfF_[0];
  constexpr int kCrossFmEnv = PolyFilterStage::kFltXfmSrcOfF_[0];
  struct Inputs {
    float env[8][3];
    float acc[vxnode::FilterCoreLinks::kModDestinations][8];
    std::uint8_t used[vxnode::FilterCoreLinks::kModDestinations];
  };
  using Move = void (*)(Inputs&);
  struct Case {
    const char* what;
    float envAmount, crossFm;
    bool modulated;
    Move move;
    // Whether the slot should still be idle after the move; true where nothing that it follows has
    // changed.
    bool staysIdle;
  };
  const Case cases[] = {
      {"its envelope, held", 0.5f, 0.0f, false, [](Inputs&) {}, true},
      {"its envelope", 0.5f, 0.0f, false, [](Inputs& in) { in.env[3][0] = 0.61f; }, false},
      {"the cross envelope", 0.0f, 0.4f, false, [](Inputs& in) { in.env[6][kCrossFmEnv] = 0.2f; }, false},
      {"an envelope it does not follow", 0.5f, 0.0f, false, [](Inputs& in) { in.env[2][2] = 0.9f; }, true},
      {"the cutoff's modulation, held", 0.0f, 0.0f, true, [](Inputs&) {}, true},
      {"the cutoff's modulation", 0.0f, 0.0f, true, [](Inputs& in) { in.acc[kCut][5] = 0.3f; }, false},
      {"both", 0.3f, 0.0f, true, [](Inputs& in) { in.env[0][0] = 0.1f; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static Inputs in[2];
    StageRig blocks, samples;
    for (int r = 0; r < 2; ++r) {
      StageRig& rig = r == 0 ? blocks : samples;
      Inputs& x = in[r];
      std::memset(&x, 0, sizeof x);
      // The envelopes stand at 0.7 and not at 0, so an idle slot still has to hold an offset: with
      // an amount of 0.5 the cutoff rests at 1500 * 2^0.35, about 1912 Hz.
      for (auto& lane : x.env) lane[0] = lane[1] = lane[2] = 0.7f;
      if (c.modulated) {
        x.used[kCut] = 1;
        for (float& v : x.acc[kCut]) v = 0.1f;
      }
      rig.st->links.filterEnvOut = x.env;
      rig.st->links.modCentre = x.acc;
      rig.st->links.modDestUsed = x.used;
      rig.st->setFilterModel(0, vxnode::kFltSvf);
      rig.tune(0, 1500.0f, 3.0f, 0.2f);
      for (int l = 0; l < 8; ++l) {
        rig.st->envAmtTarget[0][l] = c.envAmount;
        rig.st->crossFmTarget[0][l] = c.crossFm;
      }
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    bool idleBefore = false, idleAfter = false;
    for (int b = 0; b < 40; ++b) {
      blocks.st->beginBlock();
      for (int k = 0; k < 32; ++k) {
        // Falls in the middle of a block, where beginBlock has already run and cannot catch the
        // change.
        if (b == 30 && k == 13) {
          c.move(in[0]);
          c.move(in[1]);
        }
        const F8 x = F8::set(noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng));
        const F8 a = blocks.run(x), e = samples.run(x);
        // Read after run has smoothed the sample: sample 12 is the last one before the move, and
        // sample 13 is the one that must already react to it.
        if (b == 30 && k == 12) idleBefore = blocks.st->filterIdle[0];
        if (b == 30 && k == 13) idleAfter = blocks.st->filterIdle[0];
        for (int j = 0; j < 8; ++j)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(a[j]), std::bit_cast<std::uint32_t>(e[j]))
              << "block " << b << " sample " << k << " lane " << j;
      }
      blocks.st->endBlock();
    }
    EXPECT_TRUE(idleBefore) << "the settled slot did not go idle";
    EXPECT_EQ(idleAfter, c.staysIdle);
  }
}

// Lanes resting on their targets under a sweeping modulation and moving
// envelopes push the cutoffs a stage with stereo cutoffs pushes on its left
// side, where each lane is smoothed alone: every lane, every sample.
TEST(PolyFilterStage, RestingLanesUnderASweepPushTheCutoffsOfLanesSmoothedOneByOne) {
  const iplug::ScopedFlushToZero ftz;
  constexpr int kCut = PolyFilterStage::kFltCutDstOfF_[0];
  static float env[8][3];
  static float acc[vxnode::FilterCoreLinks::kModDestinations][8];
  static std::uint8_t used[vxnode::FilterCoreLinks::kModDestinations];
  std::memset(env, 0, sizeof env);
  std::memset(acc, 0, sizeof acc);
  used[kCut] = 1;
  // Lanes 0 and 3 follow no envelope, lanes 1, 4 and 6 their own, lane 5 the cross one, and lanes
  // 2 and 7 both. All four mixtures thus sit side by side in one eight-lane step.
  const float amounts[8] = {0.0f, 0.5f, -0.3f, 0.0f, 1.2f, 0.0f, 0.25f, -1.0f};
  const float crossFm[8] = {0.0f, 0.0f, 0.4f, 0.0f, 0.0f, -0.2f, 0.0f, 0.7f};
  StageRig mono, stereo;
  for (StageRig* r : {&mono, &stereo}) {
    r->st->links.filterEnvOut = env;
    r->st->links.modCentre = r->st->links.modLeft = r->st->links.modRight = acc;
    r->st->links.modDestUsed = used;
    r->st->setFilterModel(0, vxnode::kFltSvf);
    r->tune(0, 900.0f, 2.0f);
    for (int l = 0; l < 8; ++l) {
      // Cutoffs from 300 to 3800 Hz, written after tune and so reached by a glide from 900 Hz
      // during the still stretch.
      r->st->cutTargetL[0][l] = r->st->cutTargetR[0][l] = 300.0f + 500.0f * static_cast<float>(l);
      r->st->envAmtTarget[0][l] = amounts[l];
      r->st->crossFmTarget[0][l] = crossFm[l];
    }
  }
  // Sends this rig down the path that smooths lane by lane. Its links all point to one array, so
  // the left cutoffs should come out as in the other rig.
  stereo.st->modStereo = true;
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f), level(0.0f, 1.0f);
  int pushes = 0;
  for (int k = 0; k < 6000; ++k) {
    // Still at first, so that every lane comes to rest; then sweeping.
    if (k >= 3000) {
      for (int l = 0; l < 8; ++l) {
        // A swing of 0.3 units is a factor of 1000^0.3, about 7.9 either way, and each lane has
        // its own phase.
        acc[kCut][l] = 0.3f * std::sin(0.001f * static_cast<float>(k) + static_cast<float>(l));
        // New envelope levels come every seventh sample and stand still in between, so the cutoffs
        // are tested through jumps as well as through the slow sweep.
        for (float& e : env[l]) e = k % 7 == 0 ? level(rng) : e;
      }
    }
    const F8 x = F8::set(noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng));
    const float before = mono.st->lane[0].cutPushedL[3];
    mono.run(x);
    stereo.run(x);
    // Counts how often the pushed cutoff of lane 3 moves, so the test cannot pass on values that
    // merely stood still.
    pushes += mono.st->lane[0].cutPushedL[3] != before;
    for (int l = 0; l < 8; ++l)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(mono.st->lane[0].cutPushedL[l]),
                std::bit_cast<std::uint32_t>(stereo.st->lane[0].cutPushedL[l]))
          << "sample " << k << " lane " << l;
  }
  EXPECT_GT(pushes, 100);
}

// The slot setters leave out values that stand. A stage that writes every
// value again must give the same samples and bank settings over any mix of
// settings, repeats, model switches, resets and rate changes.
TEST(PolyFilterStage, SettingsThatStandGiveTheSameSoundAsSettingsWrittenAgain) {
  StageRig kept, rewritten;
  for (StageRig* r : {&kept, &rewritten}) {
    r->tune(0, 900.0f, 8.0f, 0.3f);
    r->tune(1, 2500.0f, 4.0f);
    r->activate(1, true);
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  const int models[] = {vxnode::kFltSvf, vxnode::kFltLadder, vxnode::kFltComb, vxnode::kFltSvf2x, vxnode::kFltMorph,
                        vxnode::kFltPhaser, vxnode::kFltSmooth};
  const float morphs[] = {0.0f, 0.35f, 1.0f};
  for (int step = 0; step < 600; ++step) {
    // All three draws are made before the loop over the rigs, so both get the same operation with
    // the same values. Operations 10 and 11 set nothing.
    const int f = static_cast<int>(rng() % 2);
    const unsigned op = rng() % 12;
    const unsigned pick = rng();
    for (StageRig* r : {&kept, &rewritten}) {
      PolyFilterStage& st = *r->st;
      // Drops what the setters remember of this slot, so that the next one writes its value even
      // when it has not changed.
      if (r == &rewritten) st.forgetWritten_(f);
      switch (op) {
      case 0: st.setFilterMode(f, static_cast<int>(pick % 6)); break;
      case 1: st.setFilterModel(f, models[pick % std::size(models)]); break;
      case 2: st.setFilterSlope24(f, pick % 2 == 1); break;
      case 3:
      case 4: st.setFilterSvfMorph(f, morphs[pick % std::size(morphs)]); break;
      case 5:
      case 6: // each value moves alone
        // Each value has its own bit of pick: 5 has bits 0 and 2 set, which gives feedback 0.9,
        // damp 0.0, cross-feed 0.3 and no inversion.
        st.setFilterComb(f, pick & 1 ? 0.9f : 0.5f, pick & 2 ? 0.4f : 0.0f, pick & 4 ? 0.3f : 0.0f, pick & 8);
        break;
      case 7: st.setFilterPhaserInvert(f, pick % 2 == 1); break;
      case 8: r->activate(1, pick % 3 != 0); break;
      case 9:
        // One pick in eight resets, and one in eight prepares, half of those at 44.1 kHz. The
        // setters' memory of what they wrote must still match the banks afterwards, or a needed
        // write would be left out.
        if (pick % 8 == 0) st.reset();
        if (pick % 8 == 1) st.prepare(pick % 16 == 1 ? 44100.0 : kRate);
        break;
      default: break; // a block in which nothing is set
      }
    }
    for (int n = 0; n < 16; ++n) {
      const F8 x = F8::set(noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng), noise(rng));
      F8 rightKept, rightRewritten;
      const F8 a = kept.run(x, &rightKept), b = rewritten.run(x, &rightRewritten);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "step " << step << " op " << op;
      ASSERT_EQ(std::memcmp(&rightKept, &rightRewritten, sizeof a), 0) << "step " << step << " op " << op;
    }
    // Reads the banks of models that are not selected as well. A setting left out there would not
    // be heard until a later switch to that model, long after the step that lost it.
    for (int slot = 0; slot < 2; ++slot)
      for (int g = 0; g < PolyFilterStage::kGroups; ++g)
        for (int side = 0; side < 2; ++side) {
          const vxnode::FilterModelBank& x = kept.st->unit(slot, g).side[side];
          const vxnode::FilterModelBank& y = rewritten.st->unit(slot, g).side[side];
          ASSERT_EQ(x.morph.morph, y.morph.morph) << "step " << step;
          ASSERT_EQ(x.comb.feedback, y.comb.feedback) << "step " << step;
          ASSERT_EQ(x.comb.damp, y.comb.damp) << "step " << step;
          ASSERT_EQ(x.comb.cross, y.comb.cross) << "step " << step;
          ASSERT_EQ(x.comb.polarity, y.comb.polarity) << "step " << step;
          ASSERT_EQ(x.phaser.invert, y.phaser.invert) << "step " << step;
          ASSERT_EQ(x.phaser.stages, y.phaser.stages) << "step " << step;
          ASSERT_EQ(x.svf.slope24, y.svf.slope24) << "step " << step;
          ASSERT_EQ(x.ladder.slope24, y.ladder.slope24) << "step " << step;
        }
  }
}
