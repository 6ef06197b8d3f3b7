// The sampler's three-slot filter cascade: pass-through, every model, the
// three routings, fades and model changes, key tracking and the guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/filters/FilterModelBank.h"
#include "support/Measure.h"

namespace {

using vxnode::SamplerFilterCascade;
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

std::vector<float> tone(double hz, int frames) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
  return v;
}

std::unique_ptr<SamplerFilterCascade> makeCascade(double rate = kRate) {
  auto c = std::make_unique<SamplerFilterCascade>();
  c->prepare(rate, kBlock);
  return c;
}

// Runs a mono signal through both channels block by block; returns the left.
std::vector<float> run(SamplerFilterCascade& c, std::vector<float> x) {
  std::vector<float> r = x;
  for (std::size_t p = 0; p < x.size(); p += kBlock) {
    const int n = static_cast<int>(std::min<std::size_t>(kBlock, x.size() - p));
    c.process(x.data() + p, r.data() + p, n);
  }
  return x;
}

double gainDb(SamplerFilterCascade& c, double hz) {
  const auto y = run(c, tone(hz, 9600));
  return 20.0 * std::log10(testsupport::rms(y, 4800, 9600) / (0.3 / std::sqrt(2.0)));
}

TEST(SamplerCascade, AllSlotsOffPassesTheSignalUnchanged) {
  auto c = makeCascade();
  const auto x = tone(440.0, 4096);
  EXPECT_EQ(run(*c, x), x);
}

TEST(SamplerCascade, SvfLowPassShapesTheSpectrum) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotCutoffHz[0] = 1000.0f;
  EXPECT_NEAR(gainDb(*c, 100.0), 0.0, 0.5);
  EXPECT_NEAR(gainDb(*c, 1000.0), -6.0, 1.5) << "a resonance-free SVF is 6 dB down at its cutoff";
  EXPECT_LT(gainDb(*c, 8000.0), -30.0);
  c->slotType[0] = 1; // high-pass
  EXPECT_LT(gainDb(*c, 100.0), -30.0);
  EXPECT_NEAR(gainDb(*c, 8000.0), 0.0, 0.5);
}

// Every model filters: finite, bounded, and different from its input, with
// less above the cutoff than below for a broad input.
TEST(SamplerCascade, EveryModelFiltersCleanly) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> noise(19200);
  for (float& v : noise) v = u(rng);
  for (int model = 0; model < 25; ++model) {
    auto c = makeCascade();
    c->slotOn[0] = true;
    c->slotModel[0] = model;
    c->slotCutoffHz[0] = 1500.0f;
    c->slotRes[0] = 0.3f;
    const auto y = run(*c, noise);
    ASSERT_TRUE(testsupport::allFinite(y)) << model;
    EXPECT_LT(testsupport::peak(y, 0), 4.0) << model;
    double diff = 0.0;
    for (std::size_t i = 9600; i < y.size(); ++i) diff += std::fabs(y[i] - noise[i]);
    EXPECT_GT(diff / 9600.0, 0.01) << "model " << model << " changes the signal";
    EXPECT_GT(testsupport::rms(y, 9600, 19200), 1e-3) << "model " << model << " is not silent";
  }
}

TEST(SamplerCascade, SerialParallelAndSplitRouting) {
  auto setUp = [](int routing) {
    auto c = makeCascade();
    c->routing = routing;
    c->slotOn[1] = c->slotOn[2] = true;
    c->slotCutoffHz[1] = 500.0f; // low-pass
    c->slotType[2] = 1;          // high-pass
    c->slotCutoffHz[2] = 2000.0f;
    return c;
  };
  auto serial = setUp(0);
  EXPECT_LT(gainDb(*serial, 100.0), -20.0) << "in series the high-pass removes the lows";
  EXPECT_LT(gainDb(*serial, 12000.0), -20.0);
  auto parallel = setUp(1);
  EXPECT_NEAR(gainDb(*parallel, 100.0), -3.0, 0.7) << "each branch at 1/sqrt(2)";
  EXPECT_NEAR(gainDb(*parallel, 12000.0), -3.0, 0.7);
  // Split: slot 1 runs first in series, then slots 2 and 3 in parallel on its output.
  auto split = setUp(2);
  split->slotOn[0] = true;
  split->slotCutoffHz[0] = 2000.0f;
  EXPECT_NEAR(gainDb(*split, 100.0), -3.0, 0.7);
  EXPECT_LT(gainDb(*split, 12000.0), -20.0) << "the first slot's low-pass feeds both branches";
  auto one = setUp(1);
  one->slotOn[2] = false;
  EXPECT_NEAR(gainDb(*one, 100.0), 0.0, 0.5) << "one active branch runs in series";
}

TEST(SamplerCascade, SwitchingAndModelChangesDoNotClick) {
  auto c = makeCascade();
  const auto x = tone(300.0, 48000);
  std::vector<float> l = x, r = x;
  c->slotCutoffHz[0] = 2000.0f;
  for (int p = 0; p < 48000; p += kBlock) {
    if (p == 4800) c->slotOn[0] = true;
    if (p == 9600) c->slotModel[0] = 1;
    if (p == 14400) c->slotModel[0] = 6;
    if (p == 19200) c->slotOn[0] = false;
    c->process(l.data() + p, r.data() + p, kBlock);
  }
  // Switching on, changing models while on and fading out.
  const double clean = testsupport::maxStep(x, 0, 48000);
  EXPECT_LT(testsupport::maxStep(l), 1.3 * clean);
  EXPECT_EQ(c->fadeLevel(0), 0.0f) << "faded out and cleared";
}

TEST(SamplerCascade, KeyTrackingFollowsTheNote) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotCutoffHz[0] = 1000.0f;
  c->slotKeyTrack[0] = 1.0f;
  c->keyTrackRefHz = 261.6256f;
  c->keyTrackHz = 523.2512f;
  std::vector<float> l(kBlock, 0.1f), r(kBlock, 0.1f);
  c->process(l.data(), r.data(), kBlock);
  EXPECT_NEAR(c->cutoffSmoothed(0), 2000.0f, 1.0f) << "an octave up doubles the cutoff at once";
  c->slotKeyTrack[0] = -1.0f;
  c->keyTrackHz = 261.6256f * 2.0f * 1.0001f; // a new note
  c->process(l.data(), r.data(), kBlock);
  EXPECT_NEAR(c->cutoffSmoothed(0), 500.0f, 1.0f);
  c->slotKeyTrack[0] = 0.5f;
  c->keyTrackHz = 261.6256f * 2.0f; // half tracking: an octave up raises it half an octave
  c->process(l.data(), r.data(), kBlock);
  EXPECT_NEAR(c->cutoffSmoothed(0), 1414.2f, 1.0f);
}

TEST(SamplerCascade, SilenceStopsTheWorkAndRatesDecideOversampling) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotCutoffHz[0] = 1000.0f;
  std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
  for (int b = 0; b < 20; ++b) c->process(l.data(), r.data(), kBlock);
  std::vector<float> tiny(kBlock, 1e-6f), tr(kBlock, 1e-6f);
  c->process(tiny.data(), tr.data(), kBlock);
  EXPECT_EQ(tiny, std::vector<float>(kBlock, 1e-6f)) << "after eight quiet blocks it passes untouched";
  // Counted exactly: a high-pass changes a quiet constant in each of the
  // first eight blocks, and the ninth passes untouched.
  auto h = makeCascade();
  h->slotOn[0] = true;
  h->slotType[0] = 1;
  h->slotCutoffHz[0] = 1000.0f;
  for (int b = 0; b < 9; ++b) {
    std::vector<float> bl(kBlock, 1e-6f), br(kBlock, 1e-6f);
    h->process(bl.data(), br.data(), kBlock);
    EXPECT_EQ(bl == std::vector<float>(kBlock, 1e-6f), b == 8) << b;
  }
  EXPECT_TRUE(makeCascade(48000.0)->oversampled());
  EXPECT_TRUE(makeCascade(44100.0)->oversampled());
  EXPECT_FALSE(makeCascade(88200.0)->oversampled());
  EXPECT_FALSE(makeCascade(96000.0)->oversampled());
}

std::vector<float> noise(int frames) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (float& s : v) s = u(rng);
  return v;
}

// How far two renders lie apart over their second half, against the first's level.
double relativeDifference(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return testsupport::rms(d, a.size() / 2) / testsupport::rms(a, a.size() / 2);
}

// Each model's own controls reach it: the two settings of a row sound apart.
TEST(SamplerCascade, EachModelsOwnControlsChangeItsSound) {
  using Set = std::function<void(SamplerFilterCascade&)>;
  struct Case {
    const char* what;
    int model;
    Set a, b;
  };
  const Case cases[] = {
      {"diode cutoff", vxnode::kFltDiode, [](auto& c) { c.slotCutoffHz[0] = 500.0f; },
       [](auto& c) { c.slotCutoffHz[0] = 5000.0f; }},
      {"phaser frequency", vxnode::kFltPhaser, [](auto& c) { c.slotCutoffHz[0] = 300.0f; },
       [](auto& c) { c.slotCutoffHz[0] = 3000.0f; }},
      {"formant opening", vxnode::kFltFormant, [](auto& c) { c.slotFormantY[0] = 0.0f; },
       [](auto& c) { c.slotFormantY[0] = 0.5f; }},
      {"formant vowel", vxnode::kFltFormant, [](auto& c) { c.slotVowelPos[0] = 0.0f; },
       [](auto& c) { c.slotVowelPos[0] = 0.5f; }},
      {"diode resonance", vxnode::kFltDiode, [](auto& c) { c.slotRes[0] = 0.0f; },
       [](auto& c) { c.slotRes[0] = 0.8f; }},
      {"comb resonance", vxnode::kFltComb, [](auto& c) { c.slotRes[0] = 0.0f; },
       [](auto& c) { c.slotRes[0] = 0.9f; }},
      {"comb polarity", vxnode::kFltComb, [](auto& c) { c.slotCombPolarity[0] = 0; },
       [](auto& c) { c.slotCombPolarity[0] = 1; }},
      {"morph position", vxnode::kFltMorph, [](auto& c) { c.slotSvfMorph[0] = 0.0f; },
       [](auto& c) { c.slotSvfMorph[0] = 0.7f; }},
  };
  const auto x = noise(19200);
  for (const auto& k : cases) {
    auto render = [&](const Set& set) {
      auto c = makeCascade();
      c->slotOn[0] = true;
      c->slotModel[0] = k.model;
      c->slotCutoffHz[0] = 1000.0f;
      c->slotRes[0] = 0.5f;
      c->slotCombFeedback[0] = 0.6f;
      set(*c);
      return run(*c, x);
    };
    const double d = relativeDifference(render(k.a), render(k.b));
    EXPECT_GT(d, 0.1) << k.what;
  }
}

// "24 dB" doubles the low-pass slope of every model that has a second
// stage: two octaves above the cutoff it takes at least 8 dB more.
TEST(SamplerCascade, TheSteepSlopeCutsHarderAboveTheCutoff) {
  struct Case {
    const char* what;
    int model;
  };
  const Case cases[] = {{"SVF", vxnode::kFltSvf}, {"Ladder", vxnode::kFltLadder}, {"Scream", vxnode::kFltScream}};
  for (const Case& k : cases) {
    double db[2];
    for (int slope = 0; slope < 2; ++slope) {
      auto c = makeCascade();
      c->slotOn[0] = true;
      c->slotModel[0] = k.model;
      c->slotCutoffHz[0] = 1000.0f;
      c->slotRes[0] = 0.1f;
      c->slotSlope[0] = slope;
      db[slope] = gainDb(*c, 4000.0);
    }
    EXPECT_LT(db[1], db[0] - 8.0) << k.what << ": " << db[0] << " dB at 12 dB, " << db[1] << " dB at 24 dB";
  }
}

// The comb's cross amount feeds each channel's delay line into the other's:
// a signal on one side alone rings on the other by that amount, and by
// nothing without it.
TEST(SamplerCascade, CombCrossFeedsEachChannelIntoTheOther) {
  const auto x = noise(19200);
  const auto otherSideDb = [&](float cross, bool oversampleOff, bool drivenRight) {
    auto c = makeCascade(oversampleOff ? 96000.0 : kRate);
    c->slotOn[0] = true;
    c->slotModel[0] = vxnode::kFltComb;
    c->slotCutoffHz[0] = 400.0f;
    c->slotRes[0] = 0.5f;
    c->slotCombFeedback[0] = 0.6f;
    c->slotCombCross[0] = cross;
    std::vector<float> driven = x, quiet(x.size(), 0.0f);
    float* l = drivenRight ? quiet.data() : driven.data();
    float* r = drivenRight ? driven.data() : quiet.data();
    for (std::size_t p = 0; p < x.size(); p += kBlock)
      c->process(l + p, r + p, static_cast<int>(std::min<std::size_t>(kBlock, x.size() - p)));
    const double own = testsupport::rms(driven, 9600), other = testsupport::rms(quiet, 9600);
    EXPECT_GT(own, 1e-3);
    return 20.0 * std::log10(std::max(other, 1e-12) / std::max(own, 1e-12));
  };
  for (const bool fullRate : {false, true})
    for (const bool drivenRight : {false, true}) {
      EXPECT_LT(otherSideDb(0.0f, fullRate, drivenRight), -120.0) << fullRate << drivenRight;
      EXPECT_GT(otherSideDb(0.9f, fullRate, drivenRight), -30.0) << fullRate << drivenRight;
      EXPECT_GT(otherSideDb(0.9f, fullRate, drivenRight), otherSideDb(0.3f, fullRate, drivenRight) + 3.0)
          << fullRate << drivenRight;
    }
}

// Two comb slots in a row keep their own delay lines: the same signal on
// both sides comes out the same on both, and once the switch-on fades are
// over, however the blocks are cut.
TEST(SamplerCascade, CombSlotsKeepTheirChannelsAndIgnoreTheBlockCut) {
  const auto x = noise(9600);
  const auto render = [&](int block) {
    auto c = makeCascade();
    for (int s = 0; s < 2; ++s) {
      c->slotOn[static_cast<std::size_t>(s)] = true;
      c->slotModel[static_cast<std::size_t>(s)] = vxnode::kFltComb;
      c->slotCutoffHz[static_cast<std::size_t>(s)] = s == 0 ? 300.0f : 700.0f;
      c->slotRes[static_cast<std::size_t>(s)] = 0.5f;
      c->slotCombFeedback[static_cast<std::size_t>(s)] = 0.6f;
      c->slotCombCross[static_cast<std::size_t>(s)] = 0.5f;
    }
    std::vector<float> l = x, r = x;
    for (std::size_t p = 0; p < x.size(); p += static_cast<std::size_t>(block))
      c->process(l.data() + p, r.data() + p, static_cast<int>(std::min<std::size_t>(block, x.size() - p)));
    EXPECT_EQ(l, r) << block;
    return l;
  };
  const auto whole = render(kBlock), cut = render(37);
  EXPECT_GT(testsupport::rms(whole), 1e-3);
  double most = 0.0;
  for (std::size_t i = 4800; i < whole.size(); ++i) most = std::max(most, static_cast<double>(std::fabs(whole[i] - cut[i])));
  EXPECT_LT(most, 1e-4);
}

// A jump of the comb's feedback while it rings glides in sample by sample:
// the comb's loop gain never steps at the 64-frame cut of its settings. The
// measure is the largest second difference of the output, which a smooth
// tone keeps near its own (0.3 x (2 pi 480 / 48000)^2 = 0.0012 at the input)
// and every step of the loop gain drives up.
TEST(SamplerCascade, CombFeedbackJumpsGlideWithoutBlockSteps) {
  for (float to : {0.9f, 0.1f}) {
    SCOPED_TRACE(to);
    auto c = makeCascade();
    c->slotOn[0] = true;
    c->slotModel[0] = vxnode::kFltComb;
    c->slotCutoffHz[0] = 480.0f;
    c->slotCombFeedback[0] = to > 0.5f ? 0.1f : 0.9f;
    const auto x = tone(480.0, 28800);
    std::vector<float> l = x, r = x;
    for (int p = 0; p < 28800; p += kBlock) {
      if (p == 14400) c->slotCombFeedback[0] = to;
      c->process(l.data() + p, r.data() + p, kBlock);
    }
    const auto worstBend = [&](int from, int until) {
      double most = 0.0;
      for (int i = from; i < until; ++i)
        most = std::max(most, static_cast<double>(std::fabs(l[static_cast<std::size_t>(i)] - 2.0f * l[static_cast<std::size_t>(i - 1)] +
                                                             l[static_cast<std::size_t>(i - 2)])));
      return most;
    };
    const double settled = std::max(worstBend(9600, 14400), worstBend(24000, 28800));
    EXPECT_LT(worstBend(14400, 19200), 1.5 * settled);
  }
}

// The phaser's plain polarity adds the all-pass chain to its input and keeps
// the lows; the inverted one subtracts it and cuts them.
TEST(SamplerCascade, PhaserPolarityDecidesWhetherTheLowsPass) {
  double low[2];
  for (int polarity = 0; polarity < 2; ++polarity) {
    auto c = makeCascade();
    c->slotOn[0] = true;
    c->slotModel[0] = vxnode::kFltPhaser;
    c->slotCutoffHz[0] = 2000.0f;
    c->slotPhaserPolarity[0] = polarity;
    low[polarity] = gainDb(*c, 60.0);
  }
  EXPECT_GT(low[0], -1.5);
  EXPECT_LT(low[1], -12.0);
}

// The phaser's notches, where the all-pass chain turns half a cycle against
// its input: "12 dB" runs two stages (two notches over the audio band),
// "24 dB" four (four notches), as the voice filters' phaser does.
TEST(SamplerCascade, PhaserSlopeSetsItsNumberOfNotches) {
  for (int slope = 0; slope < 2; ++slope) {
    SCOPED_TRACE(slope ? "24 dB" : "12 dB");
    std::vector<double> db;
    for (double hz = 30.0; hz < 20000.0; hz *= std::pow(2.0, 1.0 / 12.0)) {
      auto c = makeCascade();
      c->slotOn[0] = true;
      c->slotModel[0] = vxnode::kFltPhaser;
      c->slotCutoffHz[0] = 1000.0f;
      c->slotSlope[0] = slope;
      db.push_back(gainDb(*c, hz));
    }
    int notches = 0;
    for (std::size_t i = 1; i + 1 < db.size(); ++i)
      if (db[i] < -15.0 && db[i] <= db[i - 1] && db[i] < db[i + 1]) ++notches;
    EXPECT_EQ(notches, slope ? 4 : 2);
  }
}

// Without resonance the ladder has no peak at either slope; the steeper one cuts more above.
TEST(SamplerCascade, LadderWithoutResonanceHasNoPeakAtEitherSlope) {
  double far[2];
  for (int slope = 0; slope < 2; ++slope) {
    auto c = makeCascade();
    c->slotOn[0] = true;
    c->slotModel[0] = vxnode::kFltLadder;
    c->slotSlope[0] = slope;
    c->slotCutoffHz[0] = 1000.0f;
    const double atCut = gainDb(*c, 1000.0);
    far[slope] = gainDb(*c, 4000.0);
    EXPECT_LT(atCut, 0.0) << slope;
  }
  EXPECT_LT(far[1], far[0] - 6.0);
}

// Drive 0 leaves a sine clean; full drive adds odd harmonics, and nothing at
// the block rate (a sample a block left undriven would show there).
TEST(SamplerCascade, DriveAddsHarmonicsAndNoBlockRateClicks) {
  for (float drive : {0.0f, 1.0f}) {
    auto c = makeCascade();
    c->slotOn[0] = true;
    c->slotCutoffHz[0] = 20000.0f;
    c->slotDrive[0] = drive;
    const auto y = run(*c, tone(440.0, 48000));
    const double third = 20.0 * std::log10(testsupport::toneAmplitude(y, kRate, 1320.0, 24000, 24000) /
                                            testsupport::toneAmplitude(y, kRate, 440.0, 24000, 24000));
    const double inharmonic = testsupport::worstInharmonicDb(y, kRate, 440.0, 16384, 16384, 20000.0);
    if (drive == 0.0f)
      EXPECT_LT(third, -60.0);
    else
      EXPECT_GT(third, -30.0);
    EXPECT_LT(inharmonic, -60.0) << drive;
  }
}

// Full drive on a 7 kHz sine: the harmonics past the band (35 kHz and up)
// stay out of it through the oversampling's half-band (no inharmonic line
// above -55 dB; about -127 dB at the 13 kHz fold), and the drive's level
// makeup keeps each model within 6 dB of its undriven level.
TEST(SamplerCascade, DrivenHighNotesFoldNothingBackAndKeepTheirLevel) {
  for (int model : {static_cast<int>(vxnode::kFltSvf), static_cast<int>(vxnode::kFltLadder)}) {
    SCOPED_TRACE(model);
    double level[2];
    for (int driven = 0; driven < 2; ++driven) {
      auto c = makeCascade();
      c->slotOn[0] = true;
      c->slotModel[0] = model;
      c->slotCutoffHz[0] = 20000.0f;
      c->slotDrive[0] = static_cast<float>(driven);
      const auto y = run(*c, tone(7000.0, 48000));
      level[driven] = testsupport::rms(y, 24000, 48000);
      EXPECT_LT(testsupport::worstInharmonicDb(y, kRate, 7000.0, 16384, 16384, 20000.0), -55.0) << driven;
    }
    EXPECT_LT(std::fabs(20.0 * std::log10(level[1] / level[0])), 6.0);
  }
}

// A change of the mix glides over a few milliseconds instead of jumping.
TEST(SamplerCascade, MixChangesGlide) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotCutoffHz[0] = 200.0f;
  c->slotMix[0] = 0.0f;
  const auto x = tone(5000.0, 9600);
  std::vector<float> l = x, r = x;
  for (int p = 0; p < 9600; p += kBlock) {
    if (p == 4800) c->slotMix[0] = 1.0f;
    c->process(l.data() + p, r.data() + p, kBlock);
  }
  const double dry = testsupport::rms(l, 4800 - kBlock, 4800);
  EXPECT_GT(testsupport::rms(l, 4800, 4800 + kBlock), 0.5 * dry) << "the first block after the change is still mostly dry";
  EXPECT_LT(testsupport::rms(l, 9600 - kBlock, 9600), 0.05 * dry) << "100 ms later it is wet";
}

// A new model picks up exactly where the old one's output stopped.
TEST(SamplerCascade, ModelChangeStartsFromTheLastSample) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotCutoffHz[0] = 2000.0f;
  const auto x = tone(300.0, 4800);
  std::vector<float> l = x, r = x;
  for (int p = 0; p < 4800; p += kBlock) {
    if (p == 2432) {
      c->slotModel[0] = vxnode::kFltLadder;
      const float last = l[static_cast<std::size_t>(p - 1)];
      // The glide outlasts this block; it never reaches past the frames given.
      std::vector<float> bl(l.begin() + p, l.begin() + p + kBlock), br(bl);
      bl.resize(kBlock + 16, 123.0f);
      br.resize(kBlock + 16, 123.0f);
      c->process(bl.data(), br.data(), kBlock);
      EXPECT_NEAR(bl[0], last, 1e-5f);
      EXPECT_NEAR(br[0], last, 1e-5f);
      EXPECT_EQ(std::vector<float>(bl.begin() + kBlock, bl.end()), std::vector<float>(16, 123.0f));
      std::copy(bl.begin(), bl.begin() + kBlock, l.begin() + p);
      continue;
    }
    c->process(l.data() + p, r.data() + p, kBlock);
  }
}

// A model change whose glide outlasts one block (72 frames at 48 kHz against
// blocks of 64) keeps falling on one line into the second block: no sample
// step beyond what the old and the new filter make on their own.
TEST(SamplerCascade, ModelChangeGlidesAcrossTheBlockBoundary) {
  const int pairs[][2] = {{vxnode::kFltSvf, vxnode::kFltLadder}, {vxnode::kFltSvf, vxnode::kFltAcid},
                          {vxnode::kFltSmooth, vxnode::kFltScream}, {vxnode::kFltLadder, vxnode::kFltFormant}};
  for (const auto& pair : pairs) {
    auto c = makeCascade();
    c->slotOn[0] = true;
    c->slotCutoffHz[0] = 400.0f;
    c->slotRes[0] = 0.5f;
    c->slotModel[0] = pair[0];
    const auto x = tone(300.0, 9600);
    std::vector<float> l = x, r = x;
    const std::size_t at = 4800;
    for (std::size_t p = 0; p < x.size(); p += kBlock) {
      if (p == at) c->slotModel[0] = pair[1];
      c->process(l.data() + p, r.data() + p, kBlock);
    }
    for (const auto* y : {&l, &r}) {
      const double own = std::max(testsupport::maxStep(*y, at - 800, at), testsupport::maxStep(*y, at + 1600, at + 3200));
      EXPECT_LT(testsupport::maxStep(*y, at, at + 400), 1.3 * own) << pair[0] << " to " << pair[1];
    }
  }
}

// Below 88.2 kHz a running slot's dry share is delayed like its oversampled
// filter path; a slot that stops passes the input as it comes. Switching on
// from silence and the end of a fade-out move between the two timings by a
// glide, so neither adds a step to tones high and low (2.6, 4.2 and 3.8 times
// a 0.3 tone's own step at 300 Hz, 1 kHz and 2.5 kHz before, at the fade-out's
// end, and a drop to 0 at a switch-on). A filter that takes the tone away
// fades in and out as smoothly: its wet share moves across each block
// (3.3 times the tone's step at the switch-on when it moved once a block).
TEST(SamplerCascade, SwitchingOnOrOffMovesTheDryTimingWithoutAStep) {
  for (float cutoff : {20000.0f, 60.0f})
  for (double hz : {300.0, 1000.0, 2500.0}) {
    auto c = makeCascade();
    c->slotCutoffHz[0] = cutoff;
    const auto x = tone(hz, 24000);
    std::vector<float> l = x, r = x;
    bool faded = false;
    for (std::size_t p = 0; p < x.size(); p += kBlock) {
      if (p == 4928) c->slotOn[0] = true;
      if (p == 9600) c->slotOn[0] = false;
      c->process(l.data() + p, r.data() + p, kBlock);
      faded = faded || (p > 9600 && c->fadeLevel(0) == 0.0f);
    }
    ASSERT_TRUE(faded) << hz;
    EXPECT_LT(testsupport::maxStep(l), 1.3 * testsupport::maxStep(x)) << cutoff << " " << hz;
    EXPECT_LT(testsupport::maxStep(r), 1.3 * testsupport::maxStep(x)) << cutoff << " " << hz;
  }
}

// The glides are for a slot that starts under sound. Switched on in silence
// (at start-up, or while nothing plays) it sounds from the first note as it
// will from every later one: two equal notes with silence between them
// differ by less than -60 dB of their peak.
TEST(SamplerCascade, ASlotSwitchedOnInSilenceSoundsAtOnceAsItWillLater) {
  auto c = makeCascade();
  c->slotCutoffHz[0] = 2000.0f;
  c->slotOn[0] = true;
  const std::size_t gap = 9600, note = 4800;
  std::vector<float> x(2 * (gap + note), 0.0f);
  const auto t = tone(300.0, static_cast<int>(note));
  std::copy(t.begin(), t.end(), x.begin() + gap);
  std::copy(t.begin(), t.end(), x.begin() + 2 * gap + note);
  std::vector<float> l = x, r = x;
  for (std::size_t p = 0; p < x.size(); p += kBlock) c->process(l.data() + p, r.data() + p, kBlock);
  double peak = 0.0, diff = 0.0;
  for (std::size_t i = 0; i < 480; ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(l[gap + i])));
    diff = std::max(diff, static_cast<double>(std::fabs(l[2 * gap + note + i] - l[gap + i])));
  }
  ASSERT_GT(peak, 0.1);
  EXPECT_LT(20.0 * std::log10(diff / peak), -60.0);
}

// A model chosen while the slot is off is taken as a fresh one when the slot
// comes back: the slot then sounds as if it had always had that model.
TEST(SamplerCascade, AModelChosenWhileOffStartsFresh) {
  const auto x = tone(300.0, 24000);
  std::vector<float> out[2][2];
  for (int changed = 0; changed < 2; ++changed) {
    auto c = makeCascade();
    c->slotCutoffHz[0] = 800.0f;
    c->slotModel[0] = changed ? vxnode::kFltSvf : vxnode::kFltAcid;
    std::vector<float> l = x, r = x;
    for (std::size_t p = 0; p < x.size(); p += kBlock) {
      if (p == 0) c->slotOn[0] = true;
      if (p == 4800) c->slotOn[0] = false;
      if (p == 14400) c->slotModel[0] = vxnode::kFltAcid;
      if (p == 16064) c->slotOn[0] = true;
      c->process(l.data() + p, r.data() + p, kBlock);
    }
    out[changed][0] = l;
    out[changed][1] = r;
  }
  for (int ch = 0; ch < 2; ++ch)
    for (std::size_t i = 16064; i < x.size(); ++i) ASSERT_NEAR(out[1][ch][i], out[0][ch][i], 1e-6f) << ch << " " << i;
}

// A caller's block longer than the prepared size is filtered up to that size;
// the rest is left alone rather than written past the buffers.
TEST(SamplerCascade, ABlockLongerThanPreparedStopsAtThePreparedSize) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotCutoffHz[0] = 200.0f;
  const auto x = tone(5000.0, 2 * kBlock);
  std::vector<float> l = x, r = x;
  c->process(l.data(), r.data(), 2 * kBlock);
  EXPECT_NE(std::vector<float>(l.begin(), l.begin() + kBlock), std::vector<float>(x.begin(), x.begin() + kBlock));
  EXPECT_EQ(std::vector<float>(l.begin() + kBlock, l.end()), std::vector<float>(x.begin() + kBlock, x.end()));
}

// A self-oscillating ladder left on silence fades out without a click and stays silent.
TEST(SamplerCascade, RingingOnSilenceFadesOutAndStops) {
  auto c = makeCascade();
  c->slotOn[0] = true;
  c->slotModel[0] = vxnode::kFltLadder;
  c->slotRes[0] = 1.0f;
  c->slotCutoffHz[0] = 1000.0f;
  std::vector<float> y(static_cast<std::size_t>(4 * kRate)), r(y.size());
  for (int i = 0; i < 640; ++i) y[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.7f * i);
  for (std::size_t p = 0; p < y.size(); p += kBlock) c->process(y.data() + p, r.data() + p, kBlock);
  const std::size_t s = 24000;
  const double ringing = testsupport::peak(y, s, 2 * s);
  ASSERT_GT(ringing, 0.05) << "it rings at first";
  EXPECT_LT(testsupport::maxStep(y, s), 1.2 * testsupport::maxStep(y, s, 2 * s)) << "the fade adds no step";
  EXPECT_EQ(testsupport::peak(y, 6 * s), 0.0) << "and then it is silent";
}

} // namespace
