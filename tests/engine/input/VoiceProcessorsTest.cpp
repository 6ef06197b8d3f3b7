// The vocoder, the pitch corrector, the formant filter and the LPC voice by their spectra, levels and pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/input/KlattFormant.h"
#include "engine/input/Lpc.h"
#include "engine/input/Psola.h"
#include "engine/input/Vocoder.h"
#include "support/Measure.h"

namespace {

using vxnode::Psola;
using vxnode::Vocoder;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<float> sine(double hz, int n, double amp = 0.3) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(amp * std::sin(kTwoPi * hz * i / kRate));
  return x;
}

// A band-limited sawtooth: a carrier with energy in every band.
std::vector<float> saw(double hz, int n, double amp = 0.3) {
  std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
  for (int h = 1; h * hz < 16000.0; ++h)
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] += static_cast<float>(amp / h * std::sin(kTwoPi * h * hz * i / kRate));
  return x;
}

std::vector<float> runVocoder(Vocoder& v, const std::vector<float>& ml, const std::vector<float>& mr, std::vector<float> cl,
                              std::vector<float>* outR = nullptr) {
  std::vector<float> cr = cl;
  for (std::size_t at = 0; at < cl.size(); at += 64) {
    const int n = static_cast<int>(std::min<std::size_t>(64, cl.size() - at));
    v.processBlock(ml.data() + at, mr.data() + at, cl.data() + at, cr.data() + at, n);
  }
  if (outR) *outR = cr;
  return cl;
}

Vocoder preparedVocoder(float sib = 0.0f) {
  Vocoder v;
  v.prepare(kRate);
  v.setCurrent(1.0f, sib);
  return v;
}

TEST(Vocoder, BandsTileTheRangeAndPeakAtUnity) {
  Vocoder v;
  v.prepare(kRate);
  for (int k = 0; k < Vocoder::kBands; ++k) {
    const double lo = Vocoder::bandLow(k), hi = lo * std::pow(80.0, 1.0 / 24.0);
    const double centre = std::sqrt(lo * hi);
    EXPECT_NEAR(v.bandGainAt(k, centre), 1.0, 0.02) << k;
    EXPECT_LT(v.bandGainAt(k, hi * 2.0), 0.1) << k;
    EXPECT_LT(v.bandGainAt(k, lo / 2.0), 0.1) << k;
  }
  EXPECT_NEAR(Vocoder::noiseOffset(0), 5.907, 0.001);
  EXPECT_NEAR(Vocoder::noiseOffset(18), 1.165, 0.001);
  EXPECT_EQ(Vocoder::noiseOffset(19), 0.0);
}

TEST(Vocoder, TheModulatorsSpectrumShapesTheCarrier) {
  const int n = static_cast<int>(kRate);
  for (double hz : {300.0, 1000.0, 3000.0}) {
    Vocoder v = preparedVocoder();
    const std::vector<float> mod = sine(hz, n);
    const std::vector<float> out = runVocoder(v, mod, mod, saw(110.0, n));
    // Most of the output sits within a few bands of the modulator.
    EXPECT_GT(testsupport::bandEnergyDb(out, kRate, hz / 1.5, hz * 1.5, 24000, 16384), -3.0) << hz;
    EXPECT_LE(testsupport::peak(out, 24000), 0.98) << hz;
  }
  // Silence on the modulator closes every band.
  Vocoder v = preparedVocoder();
  const std::vector<float> quiet(static_cast<std::size_t>(n), 0.0f);
  EXPECT_LT(testsupport::rms(runVocoder(v, quiet, quiet, saw(110.0, n)), 24000), 1e-4);
}

TEST(Vocoder, OppositePolaritySpeaksAndIdenticalCarriersStayIdentical) {
  const int n = static_cast<int>(kRate / 2);
  const std::vector<float> mod = sine(800.0, n);
  std::vector<float> inverted = mod;
  for (float& x : inverted) x = -x;
  Vocoder a = preparedVocoder(), b = preparedVocoder();
  const double straight = testsupport::rms(runVocoder(a, mod, mod, saw(110.0, n)), 12000);
  const double opposite = testsupport::rms(runVocoder(b, mod, inverted, saw(110.0, n)), 12000);
  EXPECT_GT(straight, 0.01);
  EXPECT_NEAR(opposite / straight, 1.0, 0.1);
  Vocoder c = preparedVocoder(0.5f);
  std::vector<float> right;
  const std::vector<float> left = runVocoder(c, mod, mod, saw(110.0, n), &right);
  EXPECT_EQ(left, right);
}

TEST(Vocoder, MixZeroLeavesTheCarrierAndFillSpeaksThroughSilence) {
  const int n = static_cast<int>(kRate);
  const std::vector<float> mod = sine(1000.0, n);
  Vocoder v = preparedVocoder();
  v.setTargets(0.0f, 0.0f);
  const std::vector<float> carrier = saw(110.0, n);
  const std::vector<float> out = runVocoder(v, mod, mod, carrier);
  EXPECT_LT(v.currentMix(), 0.001f);
  double worst = 0.0;
  for (std::size_t i = out.size() - 4800; i < out.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(out[i] - carrier[i])));
  EXPECT_LT(worst, 2e-3);
  // A silent carrier with the fill on: the noise floor carries the speech.
  Vocoder f = preparedVocoder(0.5f);
  f.setFill(true);
  const std::vector<float> silent(static_cast<std::size_t>(n), 0.0f);
  EXPECT_GT(testsupport::rms(runVocoder(f, mod, mod, silent), 24000), 0.005);
  Vocoder g = preparedVocoder(0.0f);
  g.setFill(true);
  EXPECT_LT(testsupport::rms(runVocoder(g, mod, mod, silent), 24000), 1e-6);
}

// A carrier on one side only: the ceiling still holds the loud side to that
// carrier's level, whatever the silent side does.
TEST(Vocoder, TheCeilingHoldsALopsidedCarrierToItsLevel) {
  const int n = static_cast<int>(kRate);
  const std::vector<float> mod = sine(1000.0, n, 0.9);
  const std::vector<float> carrier = saw(110.0, n, 0.05);
  Vocoder v = preparedVocoder();
  std::vector<float> cl = carrier, cr(carrier.size(), 0.0f);
  for (std::size_t at = 0; at < cl.size(); at += 64)
    v.processBlock(mod.data() + at, mod.data() + at, cl.data() + at, cr.data() + at, 64);
  EXPECT_LE(testsupport::peak(cl, 24000), 1.02 * testsupport::peak(carrier, 24000));
}

std::vector<float> runPsola(Psola& p, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  for (std::size_t at = 0; at < in.size(); at += 64) {
    const int n = static_cast<int>(std::min<std::size_t>(64, in.size() - at));
    p.process(in.data() + at, out.data() + at, n);
  }
  return out;
}

// A tone of many harmonics under one formant.
std::vector<float> vowel(double f0, double formantHz, int n) {
  std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
  for (int h = 1; h * f0 < 8000.0; ++h) {
    const double d = (h * f0 - formantHz) / 150.0;
    const double a = 0.2 * std::exp(-d * d) + 0.01;
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] += static_cast<float>(a * std::sin(kTwoPi * h * f0 * i / kRate));
  }
  return x;
}

TEST(Psola, ShiftsUpThreeSemitonesKeepingLengthAndFormant) {
  const int n = static_cast<int>(kRate);
  const double f0 = 200.0;
  Psola p;
  p.prepare(kRate);
  p.setPeriod(static_cast<float>(kRate / f0));
  p.setVoiced(true);
  p.setRatio(static_cast<float>(std::exp2(3.0 / 12.0)));
  p.setMix(1.0f);
  std::vector<float> in = vowel(f0, 1000.0, n);
  in.resize(static_cast<std::size_t>(n) + 24000, 0.0f);
  const std::vector<float> out = runPsola(p, in);
  const double want = f0 * std::exp2(3.0 / 12.0);
  const std::size_t from = static_cast<std::size_t>(p.latency()) + 9600;
  // The strongest line stays under the formant near 1 kHz; the lines are
  // spaced by the new fundamental.
  const double line = testsupport::dominantFrequency(out, kRate, 800.0, 1200.0, from, 16384);
  EXPECT_NEAR(line, 1000.0, 150.0);
  const double harmonic = std::round(line / want);
  EXPECT_NEAR(1200.0 * std::log2(line / harmonic / want), 0.0, 5.0) << line;
  const double low = testsupport::dominantFrequency(out, kRate, want * 0.9, want * 1.1, from, 16384);
  EXPECT_NEAR(1200.0 * std::log2(low / want), 0.0, 5.0);
  // The length is kept: sound while the input sounds (after the latency), then silence.
  EXPECT_GT(testsupport::rms(out, static_cast<std::size_t>(p.latency()) + 2000, static_cast<std::size_t>(n)), 0.05);
  EXPECT_LT(testsupport::rms(out, static_cast<std::size_t>(n + p.latency()) + 2000), 1e-3);
}

TEST(Psola, MixZeroIsTheInputDelayedByTheLatency) {
  Psola p;
  p.prepare(kRate);
  EXPECT_EQ(p.latency(), 2880);
  p.setMix(0.0f);
  const std::vector<float> in = sine(300.0, 9600);
  const std::vector<float> out = runPsola(p, in);
  for (int i = 2880; i < 9600; i += 97) EXPECT_EQ(out[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i - 2880)]);
}

TEST(Psola, SnapPullsToTheNearestScaleNote) {
  Psola p;
  p.prepare(kRate);
  int pcs[12];
  ASSERT_EQ(vxscale::absolutePcs(0, 0, pcs), 12);
  p.setSnap(pcs, 12, 1.0f);
  p.applySnap(452.0f, 0.0f);
  EXPECT_NEAR(452.0 * p.ratio(), 440.0, 0.01);
  // Sacred528 on C is {0, 4, 7}: D is as far from C as from E, and C is listed first.
  ASSERT_EQ(vxscale::absolutePcs(11, 0, pcs), 3);
  EXPECT_EQ(pcs[1], 4);
  p.setSnap(pcs, 3, 1.0f);
  p.applySnap(293.6648f, 0.0f);
  EXPECT_NEAR(293.6648 * p.ratio(), 261.6256, 0.01);
  // Minor on A holds C; a negative class is taken modulo 12 (-1 is B).
  ASSERT_EQ(vxscale::absolutePcs(2, 9, pcs), 7);
  EXPECT_EQ(pcs[2], 0);
  const int negative[1] = {-1};
  p.setSnap(negative, 1, 1.0f);
  p.applySnap(440.0f, 0.0f);
  EXPECT_NEAR(440.0 * p.ratio(), 493.8833, 0.01);
  // Shift alone: +12 doubles, beyond -36 is -36.
  p.setSnap(nullptr, 0, 0.0f);
  p.applySnap(440.0f, 12.0f);
  EXPECT_FLOAT_EQ(p.ratio(), 2.0f);
  p.applySnap(440.0f, -40.0f);
  EXPECT_FLOAT_EQ(p.ratio(), 0.125f);
}

} // namespace

namespace {

using vxnode::KlattFormant;

TEST(KlattFormant, VowelsSitAtOneLoudnessWithPeaksBelowEightDecibels) {
  KlattFormant k;
  k.prepare(kRate);
  for (int v = 0; v < KlattFormant::kVowels; ++v) {
    KlattFormant::Set s{};
    KlattFormant::design(static_cast<float>(v), s, kRate);
    const double g = std::pow(10.0, k.makeupDb(v) / 10.0);
    double peak = 0.0;
    for (double f = 20.0; f < 0.49 * kRate; f *= 1.002) peak = std::max(peak, KlattFormant::cascadePow2(s, f) * g);
    EXPECT_LE(10.0 * std::log10(peak), 8.0 + 0.05) << v;
    // The makeup lifts the average over the voice band to 0 dB unless that
    // would lift the peak above +8 dB: one of the two sits at its mark.
    double mean = 0.0;
    for (int i = 0; i < 256; ++i) mean += KlattFormant::cascadePow2(s, 50.0 * std::pow(16000.0 / 50.0, i / 255.0)) * g;
    mean /= 256.0;
    EXPECT_NEAR(std::max(10.0 * std::log10(peak) - 8.0, 10.0 * std::log10(mean)), 0.0, 0.05) << v;
  }
  // Position 2.5 lies halfway between I and O, bandwidths too.
  KlattFormant::Set s{};
  KlattFormant::design(2.5f, s, kRate);
  EXPECT_FLOAT_EQ(s[0].freq, 420.0f);
  EXPECT_FLOAT_EQ(s[1].freq, 1565.0f);
  EXPECT_FLOAT_EQ(s[2].freq, 2710.0f);
  EXPECT_FLOAT_EQ(s[0].q, 420.0f / 60.0f);
  EXPECT_FLOAT_EQ(s[1].q, 1565.0f / 95.0f);
  EXPECT_FLOAT_EQ(s[2].q, 2710.0f / 115.0f);
}

// What a held vowel sounds is its design's response times its makeup, the
// makeup of a position between rows interpolated in dB; a vowel changed
// while the input plays sounds after its glide, and one changed just before
// a reset at once. A flat comb of 90 Hz harmonics is measured at harmonics
// on and between the formants.
TEST(KlattFormant, AHeldVowelSoundsItsDesignAndAChangedOneIsHeardAfterItsGlide) {
  constexpr int kBlock = 64, kBlocks = 150, kHarmonics = 50;
  constexpr double kHarmonic = 0.01;
  const auto comb = [](std::int64_t from, int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      double v = 0.0;
      for (int h = 1; h <= kHarmonics; ++h)
        v += std::sin(kTwoPi * 90.0 * h * static_cast<double>(from + i) / kRate + 0.7 * h * h);
      x[static_cast<std::size_t>(i)] = static_cast<float>(kHarmonic * v);
    }
    return x;
  };
  const auto db = [](double a) { return 20.0 * std::log10(std::max(a, 1e-12)); };
  KlattFormant k;
  k.prepare(kRate);
  // Each stage: the change made before its first block, then 150 blocks of
  // which the last 4800 samples (whole periods of 90 Hz) are measured.
  const struct Stage {
    const char* what;
    float vowel;
    bool resetFirst;
  } stages[] = {{"A at once", 0.0f, false}, {"to I-O by a glide", 2.5f, false}, {"to ER by a glide", 7.0f, false},
                {"to U through a reset", 4.0f, true}};
  std::int64_t clock = 0;
  for (const Stage& st : stages) {
    SCOPED_TRACE(st.what);
    k.setVowel(st.vowel);
    if (st.resetFirst) k.reset();
    std::vector<float> out;
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<float> l = comb(clock, kBlock), r = l;
      k.process(l.data(), r.data(), kBlock);
      EXPECT_EQ(l, r);
      out.insert(out.end(), l.begin(), l.end());
      clock += kBlock;
    }
    KlattFormant::Set s{};
    KlattFormant::design(st.vowel, s, kRate);
    const int row = static_cast<int>(st.vowel);
    const float phi = st.vowel - static_cast<float>(row);
    const double makeup = k.makeupDb(row) + phi * (k.makeupDb(std::min(row, 6) + 1) - k.makeupDb(row));
    const std::size_t from = out.size() - 4800;
    for (int h : {1, 3, 5, 8, 12, 17, 25, 33, 39, 50}) {
      const double want = 10.0 * std::log10(KlattFormant::cascadePow2(s, 90.0 * h)) + makeup;
      const double got = db(testsupport::toneAmplitude(out, kRate, 90.0 * h, from, 4800)) - db(kHarmonic);
      EXPECT_NEAR(got, want, 0.1) << "harmonic " << h;
    }
  }
}

// "Klatt Mix" moved at once glides over 10 ms: no step, dry after 100 ms.
// On a steady level the filter gives the level times the makeup (the
// sections pass 0 Hz unchanged), so the glide shows plainly.
TEST(KlattFormant, AMixChangeGlidesWithoutAStep) {
  KlattFormant k;
  k.prepare(kRate);
  k.setVowel(0.0f);
  constexpr int kBlock = 64;
  std::vector<float> l(static_cast<std::size_t>(kBlock)), r;
  for (int b = 0; b < 400; ++b) {
    std::fill(l.begin(), l.end(), 0.5f);
    r = l;
    k.process(l.data(), r.data(), kBlock);
  }
  const float wet = l.back();
  ASSERT_LT(std::fabs(wet - 0.5f), 0.49f) << "the makeup sets the wet level apart";
  std::vector<float> out{wet};
  k.setMix(0.0f);
  for (int b = 0; b < 75; ++b) {
    std::fill(l.begin(), l.end(), 0.5f);
    r = l;
    k.process(l.data(), r.data(), kBlock);
    out.insert(out.end(), l.begin(), l.end());
  }
  EXPECT_LT(testsupport::maxStep(out), 0.01 * std::fabs(0.5f - wet));
  // 10 ms in, 1 - 1/e of the way.
  EXPECT_NEAR((out[480] - wet) / (0.5f - wet), 1.0 - std::exp(-1.0), 0.01);
  EXPECT_NEAR(out.back(), 0.5f, 1e-4f);
}

TEST(KlattFormant, GlidesBetweenVowelsWithoutAClickAndMixZeroIsDry) {
  KlattFormant k;
  k.prepare(kRate);
  k.setVowel(0.0f);
  std::vector<float> l = saw(110.0, 9600), r = l;
  for (int b = 0; b < 150; ++b) {
    if (b == 75) k.setVowel(4.0f);
    k.process(l.data() + b * 64, r.data() + b * 64, 64);
  }
  // The glide block moves no further than the steady signal does.
  EXPECT_LT(testsupport::maxStep(l, 75 * 64, 77 * 64), 1.5 * testsupport::maxStep(l, 60 * 64, 74 * 64));
  KlattFormant dry;
  dry.prepare(kRate);
  dry.setMix(0.0f);
  dry.setVowel(3.0f);
  std::vector<float> a = saw(110.0, 640), b = a;
  const std::vector<float> in = a;
  dry.process(a.data(), b.data(), 640);
  EXPECT_EQ(a, in);
}

} // namespace

namespace {

using vxnode::Lpc;

std::vector<float> runLpc(Lpc& lp, const std::vector<float>& mod, const std::vector<float>* carrier = nullptr) {
  std::vector<float> out(mod.size());
  for (std::size_t at = 0; at < mod.size(); at += 64) {
    const int n = static_cast<int>(std::min<std::size_t>(64, mod.size() - at));
    lp.process(mod.data() + at, carrier ? carrier->data() + at : nullptr, out.data() + at, n);
  }
  return out;
}

TEST(Lpc, TheInputsEnvelopeShapesTheNoiseCarrier) {
  Lpc lp;
  lp.prepare(kRate);
  EXPECT_EQ(lp.frameLength(), 1536);
  EXPECT_EQ(lp.hop(), 384);
  lp.setOrder(16);
  lp.setCarrier(Lpc::kNoise);
  lp.setMix(1.0f);
  const std::vector<float> out = runLpc(lp, vowel(150.0, 1000.0, 48000));
  // The formant of the input stands out of the noise it filters (white
  // noise would put 6 dB more into the wider high band).
  const double formant = testsupport::bandEnergyDb(out, kRate, 700.0, 1400.0, 16384, 16384);
  const double high = testsupport::bandEnergyDb(out, kRate, 3000.0, 6000.0, 16384, 16384);
  EXPECT_GT(formant, high + 8.0);
  // The same run again from a reset is the same noise.
  lp.reset();
  EXPECT_EQ(runLpc(lp, vowel(150.0, 1000.0, 48000)), out);
}

TEST(Lpc, SilenceMutesTheLatticeAndMixZeroIsTheInput) {
  Lpc lp;
  lp.prepare(kRate);
  lp.setCarrier(Lpc::kBuzz);
  lp.setMix(1.0f);
  const std::vector<float> silent(9600, 0.0f);
  EXPECT_EQ(testsupport::peak(runLpc(lp, silent)), 0.0);
  EXPECT_EQ(lp.gain(), 0.0f);
  lp.setMix(0.0f);
  lp.reset();
  const std::vector<float> in = sine(300.0, 9600);
  EXPECT_EQ(runLpc(lp, in), in);
  // The Synth carrier without a synth buffer gives silence from the lattice.
  lp.setCarrier(Lpc::kSynth);
  lp.setMix(1.0f);
  lp.reset();
  EXPECT_EQ(testsupport::peak(runLpc(lp, in)), 0.0);
}

// A vowel whose formant moves from one frequency to another halfway through.
std::vector<float> movingVowel(double fromHz, double toHz, int half) {
  std::vector<float> x = vowel(150.0, fromHz, half);
  const std::vector<float> b = vowel(150.0, toHz, 2 * half);
  x.insert(x.end(), b.begin() + half, b.end());
  return x;
}

Lpc preparedLpc(int carrier) {
  Lpc lp;
  lp.prepare(kRate);
  lp.setOrder(16);
  lp.setCarrier(carrier);
  lp.setMix(1.0f);
  return lp;
}

TEST(Lpc, AFormantMoveSpeaksOnceTheNewestFrameHoldsIt) {
  // The analysis takes the newest 32 ms: 40 ms after the move the lattice
  // speaks the new formant, well before a frame one length older would.
  const int half = 24000, after = half + static_cast<int>(0.040 * kRate);
  Lpc lp = preparedLpc(Lpc::kNoise);
  const std::vector<float> out = runLpc(lp, movingVowel(1000.0, 2500.0, half));
  const double oldBand = testsupport::bandEnergyDb(out, kRate, 700.0, 1400.0, after, 1024);
  const double newBand = testsupport::bandEnergyDb(out, kRate, 2100.0, 2900.0, after, 1024);
  EXPECT_GT(newBand, oldBand + 6.0) << "old " << oldBand << " dB, new " << newBand << " dB";
}

TEST(Lpc, AMixChangeGlidesOverTenMilliseconds) {
  // Two runs from the same state, one held wet: their difference gives the
  // mix the other plays after its mix is set to 0.
  const std::vector<float> in = vowel(150.0, 1000.0, 24000);
  Lpc wet = preparedLpc(Lpc::kNoise), moved = preparedLpc(Lpc::kNoise);
  const int change = 9600;
  std::vector<float> y(in.size()), out(in.size());
  for (int at = 0; at < static_cast<int>(in.size()); at += 64) {
    if (at == change) moved.setMix(0.0f);
    wet.process(in.data() + at, nullptr, y.data() + at, 64);
    moved.process(in.data() + at, nullptr, out.data() + at, 64);
  }
  // out = mix * y + (1 - mix) * in, read where the wet and dry parts differ.
  const auto mixAt = [&](int from) {
    double num = 0.0, den = 0.0;
    for (int i = from; i < from + 16; ++i) {
      const double d = static_cast<double>(y[static_cast<std::size_t>(i)]) - in[static_cast<std::size_t>(i)];
      num += (out[static_cast<std::size_t>(i)] - in[static_cast<std::size_t>(i)]) * d;
      den += d * d;
    }
    return num / den;
  };
  EXPECT_NEAR(mixAt(change), 1.0, 0.03) << "no jump to the dry input";
  EXPECT_NEAR(mixAt(change + 480), std::exp(-1.0), 0.02) << "one time constant of 10 ms";
  // Within 1e-6 the mix lands on its target: the input passes unchanged.
  const std::size_t settled = change + static_cast<std::size_t>(0.15 * kRate);
  EXPECT_EQ(std::vector<float>(out.begin() + settled, out.end()), std::vector<float>(in.begin() + settled, in.end()));
}

TEST(Lpc, TheBuzzPulsesAtItsPeriodWithTheNoisesPower) {
  // Without a tracked pitch the pulses come every rate / 200 samples.
  const std::vector<float> in = vowel(150.0, 1000.0, 24000);
  Lpc buzz = preparedLpc(Lpc::kBuzz);
  const std::vector<float> out = runLpc(buzz, in);
  EXPECT_NEAR(testsupport::fundamentalByPhase(out, kRate, 120.0, 400.0, 9600, 9600), 200.0, 1.0);
  buzz.reset();
  buzz.setBuzzPeriod(static_cast<float>(kRate / 310.0));
  EXPECT_NEAR(testsupport::fundamentalByPhase(runLpc(buzz, in), kRate, 120.0, 400.0, 9600, 9600), 310.0, 1.0);
  // Pulses of height sqrt(period / 3) carry the noise's power of 1/3.
  Lpc noise = preparedLpc(Lpc::kNoise);
  const double buzzDb = 20.0 * std::log10(testsupport::rms(out, 9600));
  const double noiseDb = 20.0 * std::log10(testsupport::rms(runLpc(noise, in), 9600));
  EXPECT_NEAR(buzzDb, noiseDb, 3.0);
}

} // namespace
