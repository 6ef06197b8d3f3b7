// The bitcrusher, the auto-wah and the filter effect: their steps, sweeps,
// oversampling and failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/AutoWah.h"
#include "engine/fx/Bitcrush.h"
#include "engine/fx/FilterFx.h"

namespace {

using vxnode::AutoWah;
using vxnode::Bitcrush;
using vxnode::FilterFx;
using vxnode::FxParams;
using vxnode::FxSlotContext;

constexpr double kRate = 48000.0;

template <class Fx>
std::vector<float> run(Fx& fx, const FxParams& p, std::vector<float> x, FxSlotContext ctx = {true, false, false}) {
  std::vector<float> r = x;
  for (std::size_t off = 0; off < x.size(); off += 64) {
    fx.processSlot(p, ctx, x.data() + off, r.data() + off, static_cast<int>(std::min<std::size_t>(64, x.size() - off)));
    ctx.afterReset = false;
  }
  return x;
}

TEST(Bitcrush, HoldsForTheRateFactorAndQuantisesToTheBitDepth) {
  struct Case {
    double rate;
    float crushRate, crushBits;
    int wantHold;
    int wantSteps; // quantiser levels per unit
  };
  const Case cases[] = {{48000.0, 1.0f, 0.0f, 32, 32768}, {96000.0, 1.0f, 0.0f, 64, 32768}, {48000.0, 0.0f, 1.0f, 1, 2}};
  for (const Case& c : cases) {
    Bitcrush b;
    b.prepare(c.rate);
    FxParams p;
    p.crushMix = 1.0f;
    p.crushRate = c.crushRate;
    p.crushBits = c.crushBits;
    // A slow ramp: the held output changes once per hold.
    std::vector<float> x(static_cast<std::size_t>(c.rate / 4));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.2f * static_cast<float>(i) / static_cast<float>(x.size());
    b.bitDepth = b.bitDepthTarget = 16.0f - 14.0f * c.crushBits;
    auto y = run(b, p, x);
    // The DC blocker turns the steps into spikes; count the changes of the held value instead.
    int changes = 0;
    for (std::size_t i = x.size() / 2 + 1; i < x.size(); ++i) changes += std::fabs(y[i] - y[i - 1]) > 1e-4f;
    if (c.wantSteps > 2) {
      const int expected = static_cast<int>((x.size() / 2) / static_cast<std::size_t>(c.wantHold));
      EXPECT_NEAR(changes, expected, expected / 10 + 2) << c.rate;
    } else {
      // Two bits: levels of 1/2, so the ramp up to 0.2 rounds to 0 and only the DC blocker's decay moves.
      EXPECT_LT(fxtest::peakOf(y, x.size() / 2), 0.05);
    }
  }
}

TEST(Bitcrush, MixOffIsBitExactAndHoldModeChangeDipsTheWetShare) {
  Bitcrush b;
  b.prepare(kRate);
  FxParams p;
  const auto x = fxtest::sineWave(300.0, kRate, 2048, 0.5f);
  EXPECT_EQ(run(b, p, x), x);
  p.crushMix = 1.0f;
  p.crushRate = 0.5f;
  run(b, p, x);
  p.crushHold = 1;
  std::vector<float> l(64, 0.1f), r = l;
  float lowest = 1.0f;
  for (int i = 0; i < 20; ++i) {
    b.processSlot(p, {}, l.data(), r.data(), 64);
    lowest = std::min(lowest, b.holdFade);
  }
  EXPECT_NEAR(lowest, 0.35f, 0.01f);
  EXPECT_EQ(b.holdMode, 1);
  EXPECT_FLOAT_EQ(b.holdFade, 1.0f);
}

TEST(AutoWah, RestsWhereItsDirectionAndNumberSetSay) {
  struct Case {
    double rate;
    float freq;
    int dir, sacred;
    float want;
  };
  const Case cases[] = {{48000.0, 300.0f, 1, 0, 3395.9f}, {44100.0, 1000.0f, 1, 3, 12000.0f}, {48000.0, 437.0f, 0, 2, 437.0f}};
  for (const Case& c : cases) {
    AutoWah w;
    w.prepare(c.rate);
    FxParams p;
    p.wahMix = 1.0f;
    p.wahFreqHz = c.freq;
    p.wahDirection = c.dir;
    p.wahSacred = c.sacred;
    run(w, p, std::vector<float>(64, 0.0f));
    EXPECT_NEAR(w.restCutoff_(), c.want, 0.5f) << c.freq;
  }
}

TEST(AutoWah, LevelSweepsTheCutoffAndTypeChangesReverse) {
  AutoWah w;
  w.prepare(kRate);
  FxParams p;
  p.wahMix = 1.0f;
  p.wahSensitivity = 1.0f;
  p.wahFreqHz = 200.0f;
  p.wahSacred = 2; // Fibonacci: only 200, 400, 600, 1000, 1600, 2600 before smoothing
  run(w, p, std::vector<float>(4800, 0.0f));
  EXPECT_NEAR(w.cutoffNow, 200.0f, 1.0f);
  run(w, p, fxtest::sineWave(500.0, kRate, 9600, 0.5f));
  EXPECT_NEAR(w.cutoffNow, 2600.0f, 30.0f);
  // Band pass -> low pass -> band pass within one crossfade turns it back.
  p.wahType = 0;
  std::vector<float> l(64, 0.1f), r = l;
  w.processSlot(p, {}, l.data(), r.data(), 64);
  const float progress = w.typeProgress;
  p.wahType = 1;
  w.processSlot(p, {}, l.data(), r.data(), 64);
  EXPECT_NEAR(w.typeProgress, 1.0f - progress + 64.0f / 480.0f, 1e-4);
}

// Mix, sensitivity, resonance and centre glide over about 50 ms, so a knob
// turned while playing moves no edge into the sound; then they settle.
TEST(AutoWah, SettingsGlideToANewValueAndSettle) {
  AutoWah w;
  w.prepare(kRate);
  FxParams p;
  p.wahMix = 1.0f;
  p.wahFreqHz = 300.0f;
  run(w, p, std::vector<float>(48000, 0.0f));
  ASSERT_NEAR(w.mixNow, 1.0f, 1e-4f);
  ASSERT_NEAR(w.freqNow, 300.0f, 0.01f);
  p.wahMix = 0.2f;
  p.wahFreqHz = 2400.0f;
  run(w, p, std::vector<float>(64, 0.0f));
  // One 64-sample block is 1.3 ms: under 3 % of the way.
  EXPECT_GT(w.mixNow, 0.97f);
  EXPECT_LT(w.freqNow, 300.0f * std::exp2(0.1f));
  run(w, p, std::vector<float>(24000, 0.0f));
  EXPECT_NEAR(w.mixNow, 0.2f, 1e-3f);
  EXPECT_NEAR(w.freqNow, 2400.0f, 1.0f);
}

FxParams filterParams(float drive) {
  FxParams p;
  p.fltFxMix = 1.0f;
  p.fltFxType = 0;
  p.fltFxCutoffHz = 1000.0f;
  p.fltFxResonance = 0.0f;
  p.fltFxDrive = drive;
  return p;
}

TEST(FilterFx, LowPassesAndOversamplesOnlyWhileDriven) {
  FilterFx f;
  f.prepare(kRate, 8192);
  const auto x = fxtest::sineWave(4000.0, kRate, 9600, 0.2f);
  const auto y = run(f, filterParams(0.0f), x);
  EXPECT_FALSE(f.osOn);
  // 12 dB per octave: two octaves above 1 kHz is about 24 dB down.
  EXPECT_NEAR(fxtest::db(fxtest::toneAmp(y, kRate, 4000.0, 4800, 4800) / 0.2), -24.0, 1.5);
  run(f, filterParams(12.0f), x);
  EXPECT_TRUE(f.osOn);
  EXPECT_EQ(f.latency(), FilterFx::kOsLatency);
  // Drive back to 0: it glides down for about 0.2 s, then oversampling stays
  // on for a quarter second more, then goes.
  run(f, filterParams(0.0f), std::vector<float>(9600, 0.0f));
  EXPECT_TRUE(f.osOn);
  run(f, filterParams(0.0f), std::vector<float>(14400, 0.0f));
  EXPECT_FALSE(f.osOn);
}

// "Filter FX Mix" raised from 0 on a running chain: the sleeping filter takes
// its new mix within the first 64-frame piece, so 50 ms later a 4 kHz tone
// above the 1 kHz low pass is already down by the filter's full 24 dB, not
// still half dry behind a 52 ms glide.
TEST(FilterFx, RaisedFromSilenceTakesItsMixWithinOnePiece) {
  FilterFx f;
  f.prepare(kRate, 8192);
  FxParams off = filterParams(0.0f);
  off.fltFxMix = 0.0f;
  run(f, off, std::vector<float>(4800, 0.0f));
  ASSERT_TRUE(f.idle);
  const auto x = fxtest::sineWave(4000.0, kRate, 9600, 0.2f);
  const auto y = run(f, filterParams(0.0f), x, {});
  EXPECT_NEAR(fxtest::db(fxtest::toneAmp(y, kRate, 4000.0, 128, 2400) / 0.2), -24.0, 1.5);
  EXPECT_LT(fxtest::maxStep(y), 0.3) << "the piece that opens it still ramps";
}

TEST(FilterFx, TypeChangeDucksAndInfiniteInputResets) {
  FilterFx f;
  f.prepare(kRate, 8192);
  FxParams p = filterParams(0.0f);
  const auto x = fxtest::sineWave(300.0, kRate, 9600, 0.3f);
  run(f, p, x);
  p.fltFxType = 1;
  const auto y = run(f, p, x, {});
  EXPECT_EQ(f.type, 1);
  EXPECT_LT(fxtest::maxStep(y), 0.05);
  std::vector<float> l(64, 0.1f), r = l;
  l[5] = INFINITY;
  f.processSlot(p, {}, l.data(), r.data(), 64);
  for (float v : l) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(f.idle);
}


// Drive turning oversampling on clears the filters; the switch crossfades
// over five periods of the cutoff, at least 1.5 ms and 16 samples and at
// most 25 ms, so a tone running through it makes no click.
TEST(FilterFx, OversamplingSwitchCrossfadesFivePeriodsOfTheCutoff) {
  const struct {
    double rate;
    float cutoff;
    int length;
  } kCases[] = {{48000.0, 1000.0f, 240}, {48000.0, 20000.0f, 72}, {44100.0, 20.0f, 1102}, {44100.0, 5.0f, 1102},
                {8000.0, 20000.0f, 16}};
  for (const auto& c : kCases) {
    FilterFx f;
    f.prepare(c.rate, 8192);
    f.cutoffNow = c.cutoff;
    f.switchOs2_(true, true);
    EXPECT_EQ(f.xfLength, c.length) << c.rate << " Hz, cutoff " << c.cutoff;
    EXPECT_EQ(f.xfRemaining, c.length);
    EXPECT_FLOAT_EQ(f.xfStep, 1.0f / static_cast<float>(c.length));
    EXPECT_EQ(f.osL.factor, 2);
    f.switchOs2_(false, false);
    EXPECT_EQ(f.xfRemaining, 0);
    EXPECT_EQ(f.osR.factor, 1);
  }
  // A 300 Hz tone through the low pass while the drive rises past 0.25 dB.
  FilterFx f;
  f.prepare(kRate, 8192);
  const auto x = fxtest::sineWave(300.0, kRate, 9600, 0.3f);
  std::vector<float> out;
  for (int off = 0; off < 9600; off += 64) {
    const float drive = off < 4800 ? 0.0f : 6.0f;
    std::vector<float> bl(x.begin() + off, x.begin() + off + 64), br = bl;
    f.processSlot(filterParams(drive), {off == 0, false, false}, bl.data(), br.data(), 64);
    out.insert(out.end(), bl.begin(), bl.end());
  }
  ASSERT_TRUE(f.osOn);
  const double tone = fxtest::maxStep(out, 2400, 4800);
  EXPECT_LT(fxtest::maxStep(out, 4800, 9600), 2.0 * tone) << "the switch to 2x clicks";
}

// A newer type replaces a pending one; asking for the current type meanwhile
// keeps the pending change, which lands before the type asked last.
TEST(FilterFx, ANewerTypeReplacesThePendingOne) {
  FilterFx f;
  f.prepare(kRate, 8192);
  FxParams p = filterParams(0.0f);
  const auto x = fxtest::sineWave(300.0, kRate, 64, 0.3f);
  run(f, p, x);
  for (const auto& [asked, pending] : {std::pair{1, 1}, {2, 2}, {0, 2}}) {
    p.fltFxType = asked;
    float l = 0.0f, r = 0.0f;
    f.processSlot(p, {}, &l, &r, 0); // takes the request without running a chunk
    EXPECT_EQ(f.typePending, pending) << "asked " << asked;
    EXPECT_EQ(f.type, 0);
  }
  // The pending band pass lands first; the low pass the parameter asks for follows it.
  std::vector<int> landed{f.type};
  for (int block = 0; block < 40; ++block) {
    run(f, p, fxtest::sineWave(300.0, kRate, 64, 0.3f), {});
    if (f.type != landed.back()) landed.push_back(f.type);
  }
  EXPECT_EQ(landed, (std::vector<int>{0, 2, 0}));
}


// Mix down to 0 and back up while the drive holds the filter oversampled:
// its dry path runs three samples late, so sleeping must first fade back to
// the undelayed input and waking must fade from where the input stood, or
// the tone jumps (steps of 0.053 going to sleep and 0.28 waking near its
// crest, on a 300 Hz tone that steps 0.017 while it runs). The same holds
// for an effect asleep from the start at the oversampling a reset set.
TEST(FilterFx, SleepingAndWakingWhileOversampledDoNotClick) {
  const struct {
    float drive, wakeMix;
    bool fromReset;
  } kCases[] = {{0.0f, 0.5f, false}, {12.0f, 0.5f, false}, {12.0f, 1.0f, false}, {12.0f, 0.5f, true}};
  constexpr int kWake = 43392, kEnd = 72000; // the tone wakes near its crest
  for (const auto& c : kCases) {
    SCOPED_TRACE("drive " + std::to_string(c.drive) + ", back to " + std::to_string(c.wakeMix) + (c.fromReset ? ", from a reset" : ""));
    // 0.6 s of silence is enough to sleep.
    const int sleep = c.fromReset ? 0 : 9600;
    FilterFx f;
    f.prepare(kRate, 8192);
    if (c.fromReset) f.switchOs2_(true, false); // as the chain does at a clean point while the effect sleeps
    const auto x = fxtest::sineWave(300.0, kRate, kEnd, 0.3f);
    std::vector<float> out;
    for (int off = 0; off < kEnd; off += 64) {
      FxParams p = filterParams(c.drive);
      p.fltFxMix = off < sleep ? 1.0f : off < kWake ? 0.0f : c.wakeMix;
      std::vector<float> l(x.begin() + off, x.begin() + off + 64), r = l;
      f.processSlot(p, {off == 0, false, false}, l.data(), r.data(), 64);
      out.insert(out.end(), l.begin(), l.end());
      if (off + 64 == kWake) {
        EXPECT_TRUE(f.idle && !f.osOn) << "asleep at 1x";
      }
    }
    EXPECT_EQ(f.osOn, c.drive > 0.0f);
    double running = fxtest::maxStep(x, 1, 4800);
    if (sleep > 0) running = std::max(running, fxtest::maxStep(out, 4800, sleep));
    EXPECT_LT(fxtest::maxStep(out, 1, kWake - 100), 1.25 * running) << "going to sleep";
    EXPECT_LT(fxtest::maxStep(out, kWake - 100, kWake + 4800), 1.25 * running) << "waking";
  }
}

} // namespace
