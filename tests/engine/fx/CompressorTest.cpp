// The compressor, its three-band crossover and its slot: static curves,
// detectors, seeding, look-ahead changes, band sums, solo and mute, and the
// slot's transitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/CompressorSlot.h"
#include "engine/fx/FxMath.h"
#include "support/AllocCounter.h"

namespace {

using vxnode::Compressor;
using vxnode::CompressorSlot;
using vxnode::FxParams;
using vxnode::FxSlotContext;
using vxnode::MultibandSplit3;

constexpr double kRate = 48000.0;

std::unique_ptr<Compressor> comp(float thresh, float ratio, float knee, int topology = 0) {
  auto c = std::make_unique<Compressor>();
  c->threshDbTarget = thresh;
  c->ratioTarget = ratio;
  c->kneeDbTarget = knee;
  c->topology = topology;
  c->autoMakeup = false;
  c->mixTarget = 1.0f;
  c->prepare(kRate);
  c->setTimes(1.0f, 50.0f);
  c->mix = 1.0f;
  return c;
}

// Settled gain (dB) that a constant level gets: the output over the input of a DC run.
double settledGainDb(Compressor& c, float level) {
  std::vector<float> l(48000, level), r(48000, level);
  c.processBlock(l.data(), r.data(), 48000);
  return 20.0 * std::log10(l.back() / level);
}

TEST(Compressor, StaticCurveMatchesRatioAndKneeAtTheWorkedPoints) {
  // Threshold -20, ratio 4, knee 6: 10 dB over gives -7.5 dB; inside the knee
  // the quadratic (x + 3)^2 * -0.75 / 12 meets both legs.
  struct Case {
    float levelDb;
    double wantDb;
  };
  const Case cases[] = {{-30.0f, 0.0}, {-10.0f, -7.5}, {0.0f, -15.0}, {-20.0f, -0.5625}, {-18.0f, -1.5625}};
  for (const Case& k : cases) {
    auto c = comp(-20.0f, 4.0f, 6.0f);
    EXPECT_NEAR(c->gainComputerDb(k.levelDb), k.wantDb, 1e-4) << k.levelDb;
    EXPECT_NEAR(settledGainDb(*c, std::pow(10.0f, k.levelDb / 20.0f)), k.wantDb, 0.05) << k.levelDb;
  }
}

TEST(Compressor, UpwardLegsRangeAndMakeupFollowTheirLimits) {
  auto up = comp(-20.0f, 2.0f, 0.0f, 2);
  EXPECT_NEAR(up->gainComputerDb(-40.0f), 8.0, 1e-4); // +10 dB capped at 8
  auto ud = comp(-20.0f, 2.0f, 0.0f, 3);
  ud->upRatio = -1.0f;
  EXPECT_NEAR(ud->gainComputerDb(-100.0f), -30.0, 1e-4);
  auto ranged = comp(-20.0f, 4.0f, 0.0f);
  ranged->rangeDb = -6.0f;
  EXPECT_NEAR(ranged->gainComputerDb(0.0f), -6.0, 1e-4);
  ranged->rangeDb = -0.005f;
  EXPECT_NEAR(ranged->gainComputerDb(0.0f), -15.0, 1e-4);
  // Auto make-up: +7.5 dB for -20/4:1 on a quiet signal that is not compressed.
  auto mk = comp(-20.0f, 4.0f, 0.0f);
  mk->autoMakeup = true;
  EXPECT_NEAR(settledGainDb(*mk, 0.01f), 7.5, 0.02);
  mk = comp(-20.0f, 4.0f, 0.0f);
  mk->autoMakeup = true;
  mk->rangeDb = -6.0f;
  EXPECT_NEAR(settledGainDb(*mk, 0.01f), 3.0, 0.02);
}

TEST(Compressor, TruePeakSeesBetweenSamplesAndLinkZeroKeepsChannelsApart) {
  auto peak = comp(-60.0f, 1.0f, 0.0f);
  auto tp = comp(-60.0f, 1.0f, 0.0f);
  tp->detectMode = 2;
  std::vector<float> l(256), r(256);
  for (int i = 0; i < 256; ++i) l[static_cast<std::size_t>(i)] = std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4);
  r = l;
  auto l2 = l, r2 = r;
  peak->processBlock(l.data(), r.data(), 256);
  tp->processBlock(l2.data(), r2.data(), 256);
  EXPECT_NEAR(peak->envDb[0], -3.01, 0.05);
  EXPECT_NEAR(tp->envDb[0], -1.07, 0.05);

  // In mid/side at a ratio of 1 each side comes back as it went in.
  auto ms = comp(-60.0f, 1.0f, 0.0f);
  ms->setMidSide(true);
  std::vector<float> ml(4800), mr(4800);
  for (std::size_t i = 0; i < ml.size(); ++i) {
    ml[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    mr[i] = 0.1f * static_cast<float>(std::sin(0.13 * static_cast<double>(i)));
  }
  auto ol = ml, orr = mr;
  ms->processBlock(ol.data(), orr.data(), 4800);
  for (std::size_t i = 2400; i < ml.size(); ++i) {
    EXPECT_NEAR(ol[i], ml[i], 1e-3f) << i;
    EXPECT_NEAR(orr[i], mr[i], 1e-3f) << i;
  }

  auto unlinked = comp(-40.0f, 8.0f, 0.0f);
  unlinked->stereoLink = 0.0f;
  std::vector<float> a(4800, 0.5f), b(4800, 0.0001f);
  unlinked->processBlock(a.data(), b.data(), 4800);
  EXPECT_LT(a.back(), 0.1f);
  EXPECT_NEAR(b.back(), 0.0001f, 1e-7);
}

TEST(Compressor, SeededWakeStartsAtTheSettledDepth) {
  auto c = comp(-20.0f, 4.0f, 0.0f);
  c->setTimes(30.0f, 200.0f);
  c->seedPending = true;
  std::vector<float> l(64, 0.5f), r(64, 0.5f);
  c->processBlock(l.data(), r.data(), 64);
  // -6 dB in, 14 dB over: -10.5 dB from the first sample.
  EXPECT_NEAR(20.0 * std::log10(l[0] / 0.5), -10.5, 0.1);
}

// Mean gain (dB) of the samples in [from, to) where the input is well above zero.
double meanGainDb(const std::vector<float>& out, const std::vector<float>& in, std::size_t from, std::size_t to) {
  double sum = 0.0;
  int count = 0;
  for (std::size_t i = from; i < to; ++i)
    if (std::fabs(in[i]) > 0.2f) {
      sum += 20.0 * std::log10(out[i] / in[i]);
      ++count;
    }
  return sum / count;
}

// Every detector wakes from the tone that meets it: "Peak", "RMS" and
// "TPeak" reduce its first 5 ms as they do 100 ms later, with no swell while
// the mean square fills up; "Power" starts from the tone's mean power
// (-9 dB, 11 dB over) and its followers rise from there towards the peaks.
TEST(Compressor, EachDetectorWakesAtItsSettledDepth) {
  const auto x = fxtest::sineWave(1000.0, kRate, 4800, 0.5f);
  const double meanPowerDepth = -(20.0 - 9.03) * 0.75;
  for (int mode = 0; mode < 4; ++mode) {
    auto c = comp(-20.0f, 4.0f, 0.0f);
    c->setTimes(30.0f, 200.0f);
    c->detectMode = mode;
    c->seedPending = true;
    std::vector<float> l = x, r = x;
    c->processBlock(l.data(), r.data(), 4800);
    const double want = mode == 3 ? meanPowerDepth : meanGainDb(l, x, 4560, 4800);
    EXPECT_NEAR(meanGainDb(l, x, 0, 240), want, 0.3) << "mode " << mode;
  }
}

// Switched from "Peak" to "RMS" while a tone plays, the compressor glides
// from the peak's depth to the mean level's: no duck below the one and no
// swell above the other on the way.
TEST(Compressor, SwitchingToTheRmsDetectorGlidesBetweenTheDepths) {
  auto c = comp(-20.0f, 4.0f, 0.0f);
  c->setTimes(30.0f, 200.0f);
  const auto x = fxtest::sineWave(1000.0, kRate, 48000, 0.5f, 0.3);
  std::vector<float> l = x, r = x;
  c->processBlock(l.data(), r.data(), 24000);
  c->detectMode = 1;
  c->reseedRms = true; // as the slot does on the change
  c->processBlock(l.data() + 24000, r.data() + 24000, 24000);
  const double peakDepth = -10.5, rmsDepth = -(20.0 - 9.03) * 0.75;
  EXPECT_NEAR(meanGainDb(l, x, 23000, 24000), peakDepth, 0.3);
  EXPECT_NEAR(meanGainDb(l, x, 47000, 48000), rmsDepth, 0.3);
  for (std::size_t from = 24000; from < 48000; from += 480) {
    const double g = meanGainDb(l, x, from, from + 480);
    EXPECT_GT(g, peakDepth - 0.3) << from;
    EXPECT_LT(g, rmsDepth + 0.3) << from;
  }
}

TEST(Compressor, LookaheadChangeCrossfadesWithoutAStep) {
  auto c = comp(0.0f, 1.0f, 0.0f);
  c->lookaheadTarget = c->delayReq = 100;
  const auto x = fxtest::sineWave(200.0, kRate, 9600, 0.5f);
  std::vector<float> l = x, r = x;
  for (int off = 0; off < 9600; off += 64) {
    if (off == 4800) c->lookaheadTarget = c->delayReq = 10;
    c->processBlock(l.data() + off, r.data() + off, 64);
  }
  EXPECT_LT(fxtest::maxStep(l, 4800), 0.02); // the tone's own step is 0.013
  EXPECT_NEAR(l[9000], x[8990], 1e-5);
}

// Going idle while a look-ahead change is still fading: the dry glide from
// the delayed to the direct signal blends both read positions in either
// channel without a step, and after it the audio passes untouched.
TEST(Compressor, DryGlideDuringALookaheadChangeHasNoStep) {
  auto c = comp(0.0f, 1.0f, 0.0f);
  c->lookaheadTarget = c->delayReq = 100;
  const auto xl = fxtest::sineWave(200.0, kRate, 9600, 0.5f);
  const auto xr = fxtest::sineWave(300.0, kRate, 9600, 0.4f);
  std::vector<float> l = xl, r = xr;
  for (int off = 0; off < 4800; off += 64) c->processBlock(l.data() + off, r.data() + off, 64);
  c->lookaheadTarget = c->delayReq = 10;
  c->dryRampLen = c->dryRampLeft = 240;
  for (int off = 4800; off < 9600; off += 64) c->pumpDry(l.data() + off, r.data() + off, 64);
  EXPECT_LT(fxtest::maxStep(l, 4700), 0.02); // the tones' own steps are 0.013 and 0.016
  EXPECT_LT(fxtest::maxStep(r, 4700), 0.02);
  for (std::size_t i = 5100; i < 9600; i += 101) {
    EXPECT_EQ(l[i], xl[i]) << i;
    EXPECT_EQ(r[i], xr[i]) << i;
  }
}

// The display's analyser: a tone at a band's frequency shows at its own
// amplitude in that band, and its window keeps it out of a band far above.
TEST(Compressor, AnalyserShowsAToneInItsBandAlone) {
  Compressor c;
  c.prepare(kRate);
  const int band = 16, far = 28;
  const double hz = std::pow(10.0, 1.7781513 + 2.477121 * band / 31.0);
  const auto x = fxtest::sineWave(hz, kRate, 256 * 8, 0.5f);
  for (int off = 0; off < 256 * 8; off += 64) {
    c.markAnalysisRead();
    c.analyzeBlock(x.data() + off, x.data() + off, 64);
  }
  EXPECT_NEAR(c.spectrum[band], 0.5f, 0.01f);
  EXPECT_LT(c.spectrum[far], 1e-4f) << "leakage into the band near 10 kHz";
}

// Parameters that would divide by zero: ratio 0, knee 0, zero attack and release.
TEST(Compressor, ZeroRatioKneeAndTimesStayFinite) {
  CompressorSlot slot;
  slot.prepare(kRate);
  FxParams fx;
  fx.compAmount = 1.0f;
  fx.compRatio = 0.0f;
  fx.compKneeDb = 0.0f;
  fx.compAttackMs = 0.0f;
  fx.compReleaseMs = 0.0f;
  fx.compLookaheadMs = 1e12f;
  fx.compScHpHz = 1e9f;
  auto l = fxtest::sineWave(440.0, kRate, 4096, 0.9f), r = l;
  for (int off = 0; off < 4096; off += 64) slot.process(fx, {}, l.data() + off, r.data() + off, 64);
  for (float v : l) ASSERT_TRUE(std::isfinite(v));
}

// What each topology and character does to a steady level, as heard through
// the whole render (threshold -20 dB, 4:1, hard knee): "Parallel" adds the
// compressed copy to the dry signal and takes no auto make-up; "Upward" and
// "Up+Down" lift a quiet signal by their own legs, capped, with the auto
// make-up left out; "Optical" and "FET" saturate the compressed signal the
// harder the more it is reduced, while "Clean" and "VCA" leave it clean.
TEST(Compressor, EachTopologyAndCharacterSettlesAtTheLevelItNames) {
  // The colour stage on a signal made back up to full scale after 15 dB of reduction.
  const auto coloured = [](double k) {
    const double d = 1.0 + k * std::min(1.0, 15.0 / 12.0);
    return 20.0 * std::log10(d * (d * d + 27.0) / (9.0 * d * d + 27.0) / d);
  };
  struct Case {
    const char* name;
    int topology, vintage;
    bool autoMakeup;
    float makeupDb, levelDb;
    double wantDb;
  };
  const Case cases[] = {
      {"Parallel", 1, 0, true, 0.0f, -10.0f, 20.0 * std::log10(1.0 + std::pow(10.0, -7.5 / 20.0))},
      {"Upward capped", 2, 0, true, 0.0f, -40.0f, 8.0},
      {"Up+Down upward leg", 3, 0, true, 0.0f, -66.0f, 3.0},
      {"Clean", 0, 0, false, 15.0f, 0.0f, 0.0},
      {"Optical", 0, 1, false, 15.0f, 0.0f, coloured(0.35)},
      {"FET", 0, 2, false, 15.0f, 0.0f, coloured(1.5)},
      {"VCA", 0, 3, false, 15.0f, 0.0f, 0.0},
  };
  for (const Case& k : cases) {
    auto c = std::make_unique<Compressor>();
    c->threshDbTarget = -20.0f;
    c->ratioTarget = 4.0f;
    c->kneeDbTarget = 0.0f;
    c->topology = k.topology;
    c->vintage = k.vintage;
    c->autoMakeup = k.autoMakeup;
    c->makeupDbTarget = k.makeupDb;
    c->upThreshDb = -60.0f;
    c->upRatio = 0.5f;
    c->prepare(kRate);
    c->setTimes(1.0f, 50.0f);
    c->mix = 1.0f;
    EXPECT_NEAR(settledGainDb(*c, std::pow(10.0f, k.levelDb / 20.0f)), k.wantDb, 0.05) << k.name;
  }
}

TEST(MultibandSplit3, BandsSumToAnAllPassAndCrossoversClamp) {
  MultibandSplit3 s;
  s.prepare(kRate);
  s.setCrossovers(1600.0f, 20000.0f, 64);
  EXPECT_FLOAT_EQ(s.xoverLoHz, 1500.0f);
  EXPECT_FLOAT_EQ(s.xoverHiHz, 16000.0f);
  s.clearStates();
  s.setCrossovers(250.0f, 100.0f, 64);
  EXPECT_FLOAT_EQ(s.xoverHiHz, 300.0f);
  s.clearStates();
  s.setCrossovers(200.0f, 2000.0f, 64);
  constexpr int kN = 8192;
  std::vector<float> x(kN, 0.0f), sum(kN);
  x[0] = 1.0f;
  std::vector<float> b[6];
  for (auto& v : b) v.resize(kN);
  s.split(x.data(), x.data(), kN, b[0].data(), b[1].data(), b[2].data(), b[3].data(), b[4].data(), b[5].data());
  for (int i = 0; i < kN; ++i) sum[static_cast<std::size_t>(i)] = b[0][i] + b[2][i] + b[4][i];
  for (double hz : {50.0, 200.0, 700.0, 2000.0, 6000.0, 15000.0}) {
    double re = 0, im = 0;
    for (int i = 0; i < kN; ++i) {
      re += sum[static_cast<std::size_t>(i)] * std::cos(2 * std::numbers::pi * hz * i / kRate);
      im -= sum[static_cast<std::size_t>(i)] * std::sin(2 * std::numbers::pi * hz * i / kRate);
    }
    EXPECT_NEAR(10.0 * std::log10(re * re + im * im), 0.0, 0.01) << hz;
  }
}

// A crossover moved while playing glides there geometrically: a small part
// of the octave distance per block, the whole way within half a second.
TEST(MultibandSplit3, MovedCrossoversGlideToTheirNewFrequencies) {
  MultibandSplit3 s;
  s.prepare(kRate);
  s.setCrossovers(200.0f, 2000.0f, 64);
  s.setCrossovers(800.0f, 500.0f, 64);
  // Both move towards the target, low up two octaves, high down two.
  EXPECT_GT(s.xoverLoHz, 200.0f);
  EXPECT_LT(s.xoverLoHz, 200.0f * std::exp2(0.2f));
  EXPECT_LT(s.xoverHiHz, 2000.0f);
  EXPECT_GT(s.xoverHiHz, 2000.0f * std::exp2(-0.2f));
  for (int i = 0; i < 375; ++i) s.setCrossovers(800.0f, 500.0f, 64);
  EXPECT_NEAR(s.xoverLoHz, 800.0f, 0.5f);
  EXPECT_NEAR(s.xoverHiHz, 850.0f, 0.5f);  // kept 50 Hz above the low one
}

struct SlotRun {
  CompressorSlot slot;
  FxParams fx;
  SlotRun() {
    slot.prepare(kRate);
    fx.compAmount = 1.0f;
    fx.compAutoMakeup = false;
  }
  std::vector<float> run(std::vector<float> x, int changeAt = -1, std::function<void(FxParams&)> change = {},
                         FxSlotContext ctx = {true, false, false}) {
    std::vector<float> r = x;
    for (int off = 0; off < static_cast<int>(x.size()); off += 64) {
      if (off == changeAt && change) change(fx);
      slot.process(fx, ctx, x.data() + off, r.data() + off, 64);
      ctx.afterReset = false;
    }
    return x;
  }
};

// A slot switched in at amount 0, single-band or three-band, has never
// compressed: it passes the signal sample for sample, with no alignment delay.
TEST(CompressorSlot, AtAmountZeroFromTheStartItPassesTheSignalUntouched) {
  for (int multiband : {0, 1}) {
    SlotRun s;
    s.fx.compAmount = 0.0f;
    s.fx.compMultiband = multiband;
    const auto x = fxtest::sineWave(1000.0, kRate, 4800, 0.5f);
    EXPECT_EQ(s.run(x), x) << multiband;
  }
}

TEST(CompressorSlot, FourToOneAboveThresholdAndThreeBandMakeupAverage) {
  SlotRun s;
  s.fx.compThresholdDb = -30.0f;
  s.fx.compRatio = 4.0f;
  s.fx.compKneeDb = 0.0f;
  const auto out = s.run(fxtest::sineWave(1000.0, kRate, 48000, 0.5f));
  // Peaks at -6.02 dB are 23.98 dB over: three quarters of that is taken off.
  EXPECT_NEAR(fxtest::db(fxtest::peakOf(out, 40000) / 0.5), -0.75 * (fxtest::db(0.5) + 30.0), 0.3);

  SlotRun m;
  m.fx.compMultiband = 1;
  m.fx.compAutoMakeup = true;
  m.fx.compLoThreshDb = -18.0f, m.fx.compMidThreshDb = -24.0f, m.fx.compHiThreshDb = -30.0f;
  m.fx.compLoRatio = m.fx.compMidRatio = m.fx.compHiRatio = 4.0f;
  const auto quiet = m.run(fxtest::sineWave(1000.0, kRate, 24000, 0.001f));
  EXPECT_NEAR(fxtest::db(fxtest::peakOf(quiet, 20000) / 0.001), 9.0, 0.2);
}

// The side-chain high-pass lets a bass line through uncompressed; turned off
// again, the compressor hears the bass as one that never had it.
TEST(CompressorSlot, SideChainHighPassSparesTheBassAndTurnsFullyOff) {
  const auto bass = fxtest::sineWave(40.0, kRate, 96000, 0.5f);
  const auto level = [&](float before, float after) {
    SlotRun s;
    s.fx.compThresholdDb = -20.0f;
    s.fx.compScHpHz = before;
    const auto out = s.run(bass, 48000, [after](FxParams& f) { f.compScHpHz = after; });
    return std::pair{fxtest::db(fxtest::rmsOf(out, 24000, 48000)), fxtest::db(fxtest::rmsOf(out, 72000))};
  };
  const auto [plainBefore, plainAfter] = level(0.0f, 0.0f);
  const auto [filteredBefore, offAfter] = level(300.0f, 0.0f);
  EXPECT_GT(filteredBefore, plainBefore + 6.0);
  EXPECT_NEAR(offAfter, plainAfter, 0.1);
}

TEST(CompressorSlot, SoloAndMuteSelectBands) {
  struct Case {
    int lo, mid, hi;
    bool lowHeard, midHeard, highHeard;
  };
  const Case cases[] = {{0, 2, 0, false, true, false}, {0, 2, 2, false, true, true}, {1, 0, 0, false, true, true}};
  for (const Case& k : cases) {
    SlotRun s;
    s.fx.compMultiband = 1;
    s.fx.compLoThreshDb = s.fx.compMidThreshDb = s.fx.compHiThreshDb = 0.0f;
    s.fx.compLowState = k.lo, s.fx.compMidState = k.mid, s.fx.compHighState = k.hi;
    std::vector<float> x(24000, 0.0f);
    const double freqs[3] = {60.0, 700.0, 9000.0};
    for (double f : freqs) {
      const auto t = fxtest::sineWave(f, kRate, 24000, 0.1f);
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += t[i];
    }
    const auto out = s.run(x);
    const bool heard[3] = {k.lowHeard, k.midHeard, k.highHeard};
    for (int b = 0; b < 3; ++b) {
      const double a = fxtest::toneAmp(out, kRate, freqs[b], 12000, 9600);
      if (heard[b])
        EXPECT_NEAR(a, 0.1, 0.01) << b;
      else
        EXPECT_LT(a, 0.003) << b;
    }
  }
}

TEST(CompressorSlot, DiscreteChangesCrossfadeOrDipAndGoingIdleGlidesWithoutAStep) {
  const auto tone = fxtest::sineWave(300.0, kRate, 48000, 0.5f);
  const double toneStep = 2 * std::numbers::pi * 300.0 / kRate * 0.5;
  // Vintage Clean -> FET crossfades; multiband on dips; amount to 0 with
  // 5 ms look-ahead glides out of the delay.
  std::vector<std::function<void(FxParams&)>> changes = {
      [](FxParams& f) { f.compVintage = 2; },
      [](FxParams& f) { f.compMultiband = 1; },
      [](FxParams& f) { f.compAmount = 0.0f; },
  };
  for (auto& ch : changes) {
    SlotRun s;
    s.fx.compThresholdDb = -20.0f;
    s.fx.compLookaheadMs = 5.0f;
    s.fx.compAutoMakeup = true;
    const auto out = s.run(tone, 24000, ch);
    EXPECT_LT(fxtest::maxStep(out, 24000), 3.0 * toneStep);
  }
}

// Three bands left uncompressed (every band on at 0 dB, thresholds far above
// the signal, no make-up) play the crossover's band sum, an all-pass of the
// input, delayed by exactly the look-ahead, at full and at half amount: an
// uncompressed path mixed in one sample off would comb the sound. The right
// channel is silent and must stay so: the bands keep the channels apart.
TEST(CompressorSlot, UncompressedThreeBandsPlayTheBandSumDelayedByTheLookahead) {
  for (auto [ms, amount] : {std::pair{0.0f, 1.0f}, {2.5f, 1.0f}, {5.0f, 1.0f}, {0.0f, 0.5f}, {5.0f, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << ms << " ms, amount " << amount);
    SlotRun s;
    s.fx.compMultiband = 1;
    s.fx.compLookaheadMs = ms;
    s.fx.compAmount = amount;
    s.fx.compLoThreshDb = s.fx.compMidThreshDb = s.fx.compHiThreshDb = 0.0f;
    constexpr int kN = 9600;
    std::vector<float> x(kN, 0.0f);
    for (double hz : {90.0, 700.0, 6000.0}) {
      const auto t = fxtest::sineWave(hz, kRate, kN, 0.05f);
      for (int i = 0; i < kN; ++i) x[static_cast<std::size_t>(i)] += t[static_cast<std::size_t>(i)];
    }
    std::vector<float> out = x, right(kN, 0.0f);
    vxnode::FxSlotContext ctx{true, false, false};
    for (int off = 0; off < kN; off += 64) {
      s.slot.process(s.fx, ctx, out.data() + off, right.data() + off, 64);
      ctx.afterReset = false;
    }
    EXPECT_LT(fxtest::peakOf(right), 1e-6);
    MultibandSplit3 split;
    split.prepare(kRate);
    split.clearStates();
    std::vector<float> b[6], sum(kN);
    for (auto& v : b) v.resize(64);
    for (int off = 0; off < kN; off += 64) {
      split.setCrossovers(s.fx.compXoverLoHz, s.fx.compXoverHiHz, 64);
      split.split(x.data() + off, x.data() + off, 64, b[0].data(), b[1].data(), b[2].data(), b[3].data(), b[4].data(),
                  b[5].data());
      for (int i = 0; i < 64; ++i) sum[static_cast<std::size_t>(off + i)] = b[0][i] + b[2][i] + b[4][i];
    }
    const int delay = static_cast<int>(ms * 0.001 * kRate);
    double err = 0.0;
    for (int i = 4800; i < kN; ++i)
      err = std::max(err, static_cast<double>(std::fabs(out[static_cast<std::size_t>(i)] -
                                                        sum[static_cast<std::size_t>(i - delay)])));
    EXPECT_LT(err, 1e-4);
  }
}

// A "Sacred" family sets ratio, times and knee whatever the knobs say (here
// 1:1, which alone would leave the tone alone); "Comp Range" bounds the
// reduction at 32 dB even when set lower, while the three-band automatic
// make-up follows the range as set: -48 dB allows +24 dB.
TEST(CompressorSlot, FamiliesOverrideTheKnobsAndRangeBoundsReductionAndMakeup) {
  struct Case {
    int family;
    float rangeDb;
    double wantDb;  // settled peak change of a -6 dB tone, 54 dB over threshold
  };
  const Case cases[] = {
      {0, 0.0f, 0.0},
      {1, 0.0f, -54.0 * (1.0 - 1.0 / 1.618034)},
      {2, 0.0f, -54.0 * (1.0 - 1.0 / 2.618034)},
      {3, 0.0f, -54.0 * (1.0 - 1.0 / 3.1415927)},
      {4, 0.0f, -54.0 * (1.0 - 1.0 / 6.0)},
      {5, 0.0f, -54.0 * (1.0 - 1.0 / 2.0)},
      {4, -48.0f, -32.0},
      {4, -20.0f, -20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.family << " " << c.rangeDb);
    SlotRun s;
    s.fx.compThresholdDb = -60.0f;
    s.fx.compRatio = 1.0f;
    s.fx.compKneeDb = 0.0f;
    s.fx.compSacred = c.family;
    s.fx.compRangeDb = c.rangeDb;
    const auto out = s.run(fxtest::sineWave(1000.0, kRate, 48000, 0.5f));
    EXPECT_NEAR(fxtest::db(fxtest::peakOf(out, 40000) / 0.5), c.wantDb, 0.4);
  }
  // Band thresholds -60 dB at 20:1 ask for 28.5 dB of make-up; a quiet tone
  // under them gets the +24 dB that a range of -48 dB allows.
  SlotRun m;
  m.fx.compMultiband = 1;
  m.fx.compAutoMakeup = true;
  m.fx.compRangeDb = -48.0f;
  m.fx.compLoThreshDb = m.fx.compMidThreshDb = m.fx.compHiThreshDb = -60.0f;
  m.fx.compLoRatio = m.fx.compMidRatio = m.fx.compHiRatio = 20.0f;
  const auto quiet = m.run(fxtest::sineWave(1000.0, kRate, 24000, 0.0001f));
  EXPECT_NEAR(fxtest::db(fxtest::peakOf(quiet, 20000) / 0.0001), 24.0, 0.3);
}

// "Comp Detect" reaches the compressor: a sine 24 dB over the threshold at
// 4:1 loses 18 dB to the peak detectors ("Peak", "TPeak") and 3 dB less
// over, 15.75 dB, to the ones that read its mean power ("RMS", and "Power"
// once its release, taken 1.608 times faster, matches its attack).
TEST(CompressorSlot, EachDetectorReadsTheLevelItNames) {
  const double wantDb[4] = {-18.0, -15.75, -18.0, -15.75};
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    SlotRun s;
    s.fx.compThresholdDb = -30.0f + static_cast<float>(fxtest::db(0.5) + 6.0);
    s.fx.compRatio = 4.0f;
    s.fx.compKneeDb = 0.0f;
    s.fx.compAttackMs = 10.0f;
    s.fx.compReleaseMs = 16.08f;
    s.fx.compDetect = mode;
    const auto out = s.run(fxtest::sineWave(1000.0, kRate, 48000, 0.5f));
    EXPECT_NEAR(fxtest::db(fxtest::peakOf(out, 40000) / 0.5), wantDb[mode], 0.5);
  }
}

// The compressor display's spectrum is of the slot's whole input in either
// mode: three bands must not show only what reaches the low band.
TEST(CompressorSlot, TheDisplaySpectrumIsOfTheWholeInputInEitherMode) {
  std::vector<float> x(9600, 0.0f);
  for (double hz : {100.0, 1000.0, 6000.0}) {
    const auto t = fxtest::sineWave(hz, kRate, 9600, 0.2f);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += t[i];
  }
  std::array<float, Compressor::kBands> spectrum[2];
  for (int multiband : {0, 1}) {
    SlotRun s;
    s.fx.compMultiband = multiband;
    std::vector<float> l = x, r = x;
    for (std::size_t off = 0; off < x.size(); off += 64) {
      s.slot.comp[0].markAnalysisRead();
      s.slot.process(s.fx, {false, false, true}, l.data() + off, r.data() + off, 64);
    }
    spectrum[multiband] = s.slot.comp[0].spectrum;
  }
  EXPECT_GT(*std::max_element(spectrum[0].end() - 8, spectrum[0].end()), 0.1f) << "the 6 kHz tone shows";
  for (std::size_t k = 0; k < spectrum[0].size(); ++k) EXPECT_NEAR(spectrum[1][k], spectrum[0][k], 1e-5f) << k;
}

// "Up+Down" lifts a quiet tone by its upward ratio of the distance to the
// upward threshold: in one band the low band's ("Comp Lo UpThr" -20 dB,
// +20 dB for a -60 dB tone at 0.5), in three the tone's own band's (the mid
// band's -40 dB, +10 dB, with the crossovers far from the tone so that the
// other bands, lifted more, hold none of it).
TEST(CompressorSlot, UpwardLegTakesItsBandsThreshold) {
  for (auto [multiband, wantDb] : {std::pair{0, 20.0}, {1, 10.0}}) {
    SCOPED_TRACE(multiband);
    SlotRun s;
    s.fx.compMultiband = multiband;
    s.fx.compTopology = 3;
    s.fx.compXoverLoHz = 40.0f, s.fx.compXoverHiHz = 16000.0f;
    s.fx.compThresholdDb = 0.0f;
    s.fx.compLoThreshDb = s.fx.compMidThreshDb = s.fx.compHiThreshDb = 0.0f;
    s.fx.compUpwardCapDb = 30.0f;
    s.fx.compLoUpThrDb = -20.0f, s.fx.compMidUpThrDb = -40.0f, s.fx.compHiUpThrDb = -30.0f;
    s.fx.compLoUpRatio = s.fx.compMidUpRatio = s.fx.compHiUpRatio = 0.5f;
    const auto out = s.run(fxtest::sineWave(1000.0, kRate, 48000, 0.001f));
    EXPECT_NEAR(fxtest::db(fxtest::peakOf(out, 40000) / 0.001), wantDb, 0.4);
  }
}

// Turned back up after going idle while a tone plays, the compressor takes
// up at the depth it had settled to: 10 to 20 ms after the wake, past the
// fade-in from dry, the tone is already at its settled level, not passing
// loud while the detector would attack from nothing.
TEST(CompressorSlot, TurnedBackUpItResumesAtTheSettledDepth) {
  SlotRun s;
  s.fx.compThresholdDb = -30.0f;
  s.fx.compAttackMs = 30.0f;
  constexpr int kOff = 24000, kWake = 48000;
  const auto x = fxtest::sineWave(1000.0, kRate, kWake + 4800, 0.5f);
  std::vector<float> l = x, r = x;
  FxSlotContext ctx{true, false, false};
  for (int off = 0; off < static_cast<int>(x.size()); off += 64) {
    if (off == kOff) s.fx.compAmount = 0.0f;
    if (off == kWake) {
      ASSERT_FALSE(s.slot.latencyOn) << "idle before the wake";
      s.fx.compAmount = 1.0f;
    }
    s.slot.process(s.fx, ctx, l.data() + off, r.data() + off, 64);
    ctx.afterReset = false;
  }
  const double settledDb = fxtest::db(fxtest::peakOf(l, kOff - 8000, kOff));
  EXPECT_NEAR(fxtest::db(fxtest::peakOf(l, kWake + 480, kWake + 960)), settledDb, 1.0);
}

// Three bands turned down to amount 0 with 5 ms of look-ahead glide from
// the delayed to the direct signal without a step, then pass the input
// untouched.
TEST(CompressorSlot, ThreeBandsTurnedDownGlideToTheDirectSignal) {
  const auto tone = fxtest::sineWave(300.0, kRate, 48000, 0.5f);
  const double toneStep = 2 * std::numbers::pi * 300.0 / kRate * 0.5;
  SlotRun s;
  s.fx.compMultiband = 1;
  s.fx.compThresholdDb = -20.0f;
  s.fx.compLookaheadMs = 5.0f;
  const auto out = s.run(tone, 24000, [](FxParams& f) { f.compAmount = 0.0f; });
  EXPECT_LT(fxtest::maxStep(out, 24000), 3.0 * toneStep);
  for (std::size_t i = 44000; i < out.size(); ++i) ASSERT_EQ(out[i], tone[i]) << i;
}

TEST(CompressorSlot, SteadyProcessingDoesNotAllocate) {
  SlotRun s;
  s.fx.compMultiband = 1;
  auto x = fxtest::sineWave(300.0, kRate, 4800, 0.5f);
  s.run(x);
  std::vector<float> l = x, r = x;
  testsupport::AllocationScope scope;
  for (int off = 0; off < 4800; off += 64) s.slot.process(s.fx, {}, l.data() + off, r.data() + off, 64);
  EXPECT_EQ(scope.count(), 0u);
}

// The discrete changes that crossfade through the shadow compressor, and a
// three-band slot that was never prepared, make no heap call.
TEST(CompressorSlot, DiscreteChangesAndAnUnpreparedSlotMakeNoHeapCall) {
  const std::vector<std::pair<const char*, std::function<void(FxParams&)>>> changes = {
      {"vintage", [](FxParams& f) { f.compVintage = 2; }},
      {"topology", [](FxParams& f) { f.compTopology = 1; }},
      {"mid-side", [](FxParams& f) { f.compMode = 1; }},
  };
  const auto x = fxtest::sineWave(300.0, kRate, 9600, 0.5f);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    SlotRun s;
    s.fx.compLookaheadMs = 5.0f;
    s.run(x);
    std::vector<float> l = x, r = x;
    change(s.fx);
    testsupport::AllocationScope scope;
    for (int off = 0; off < 9600; off += 64) s.slot.process(s.fx, {}, l.data() + off, r.data() + off, 64);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(s.slot.shadowLen, 1) << "the change crossfaded through the shadow";
  }
  CompressorSlot unprepared;
  FxParams fx;
  fx.compAmount = 1.0f;
  fx.compMultiband = 1;
  std::vector<float> l = x, r = x;
  testsupport::AllocationScope scope;
  for (int off = 0; off < 9600; off += 64) {
    if (off == 4800) fx.compAmount = 0.0f;
    unprepared.process(fx, {}, l.data() + off, r.data() + off, 64);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(l, x) << "an unprepared slot passes the signal through";
}

} // namespace
