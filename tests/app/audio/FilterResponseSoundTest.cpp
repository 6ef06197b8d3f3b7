// The editor's drawn filter responses against the voice filters as they
// sound: white noise through filter 1, rendered once wet and once dry (the
// filter's mix at 0) with the same noise, and the level ratio per
// third-octave band compared with the drawn curve below the cutoff region.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "ui/displays/VXFilterResponse.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kOsc1Level = 66, kNoiseLevel = 289, kCutoff = 22, kRes = 23, kType = 24, kModel = 177, kMix = 1009,
              kUniDrift = 310;
constexpr std::size_t kLen = 16384;

void setParam(OfflineRender& r, int index, double value) {
  r.plug().GetParam(index)->Set(value);
  r.plug().OnParamChange(index);
}

struct Setting {
  const char* family;
  int model, type;
  float cutoff, res;
};

// Filter 1 alone on white noise, with the oscillator silent; mix 0 is the
// dry path. The left channel after the settling time.
std::vector<float> noiseRender(const Setting& s, double mix, double noise, double settleSeconds, std::size_t len) {
  OfflineRender r(kRate, 64);
  setParam(r, kUniDrift, 0.0);
  setParam(r, kOsc1Level, 0.0);
  setParam(r, kNoiseLevel, noise);
  setParam(r, kModel, s.model);
  setParam(r, kType, s.type);
  setParam(r, kCutoff, s.cutoff);
  setParam(r, kRes, s.res);
  setParam(r, kMix, mix);
  r.noteOn(0, 60);
  r.skip(static_cast<std::int64_t>(settleSeconds * kRate));
  return r.render(static_cast<std::int64_t>(len)).left;
}

std::vector<double> noiseSpectrum(const Setting& s, double mix, double noise = 1.0, double settleSeconds = 0.3,
                                  std::size_t len = kLen) {
  return testsupport::magnitudeSpectrum(noiseRender(s, mix, noise, settleSeconds, len), 0, len);
}

// The part of the wet render that follows the dry one linearly, over
// segments of len: per bin |sum Y X*| / sqrt(sum |X|^2) against
// sqrt(sum |X|^2), so their ratio is the cross-spectral gain. Products of
// the filter's nonlinearity, uncorrelated with the input, average out
// instead of adding their power.
std::pair<std::vector<double>, std::vector<double>> linearSpectra(const std::vector<float>& wet, const std::vector<float>& dry,
                                                                  std::size_t len) {
  const std::size_t bins = len / 2 + 1;
  std::vector<std::complex<double>> cross(bins);
  std::vector<double> power(bins);
  for (std::size_t from = 0; from + len <= wet.size(); from += len) {
    const auto y = testsupport::windowedSpectrum(wet, from, len);
    const auto x = testsupport::windowedSpectrum(dry, from, len);
    for (std::size_t k = 0; k < bins; ++k) {
      cross[k] += y[k] * std::conj(x[k]);
      power[k] += std::norm(x[k]);
    }
  }
  std::vector<double> w(bins), d(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    d[k] = std::sqrt(power[k]);
    w[k] = std::abs(cross[k]) / std::max(d[k], 1e-30);
  }
  return {w, d};
}

// The wet render against the dry one over a sixth of an octave each side
// of hz, in dB. Per bin: the power mean of the bins' ratios, so the noise's
// own ripple (the same in both renders) divides out; its bins of little dry
// energy weigh as much as the others, so deep in a stop band (below about
// -20 dB) the energy ratio of the whole band reads truer.
double bandRatioDb(const std::vector<double>& wet, const std::vector<double>& dry, double hz, bool perBin,
                   std::size_t len = kLen) {
  const double binHz = kRate / static_cast<double>(len);
  const auto lo = static_cast<std::size_t>(hz * std::exp2(-1.0 / 6.0) / binHz);
  const auto hi = static_cast<std::size_t>(hz * std::exp2(1.0 / 6.0) / binHz);
  double ratios = 0.0, w = 0.0, d = 0.0;
  for (std::size_t k = lo; k <= hi && k < wet.size(); ++k) {
    ratios += wet[k] * wet[k] / std::max(dry[k] * dry[k], 1e-30);
    w += wet[k] * wet[k];
    d += dry[k] * dry[k];
  }
  const double r = perBin ? ratios / static_cast<double>(hi - lo + 1) : w / std::max(d, 1e-30);
  return 10.0 * std::log10(std::max(r, 1e-30));
}

// The curve of a setting, the comb's feedback and damping at their defaults.
VXFilterResponse::FilterPoint drawnPoint(const Setting& s) {
  VXFilterResponse::FilterPoint p;
  p.fc = s.cutoff;
  p.r = s.res;
  p.mode = s.type;
  p.model = s.model;
  p.combFb = 0.7f;
  p.combDamp = 0.5f;
  return p;
}

// The drawn curve's level over the same bins, power-averaged.
double drawnBandDb(const VXFilterResponse::FilterPoint& p, double hz, std::size_t len = kLen) {
  const double binHz = kRate / static_cast<double>(len);
  const auto lo = static_cast<std::size_t>(hz * std::exp2(-1.0 / 6.0) / binHz);
  const auto hi = static_cast<std::size_t>(hz * std::exp2(1.0 / 6.0) / binHz);
  double sum = 0.0;
  for (std::size_t k = lo; k <= hi; ++k) {
    const double db = VXFilterResponse::curvePointDb(p, static_cast<float>(static_cast<double>(k) * binHz),
                                                     static_cast<float>(kRate));
    sum += std::pow(10.0, db / 10.0);
  }
  return 10.0 * std::log10(sum / static_cast<double>(hi - lo + 1));
}

} // namespace

// Per family at least one model, in the modes that shape the band below the
// cutoff. Bands where the curve lies under -25 dB are left out: there the
// dry path's leak through the stage sets the measured floor. The comb is
// held to its level too: its loop scales the input by 1 / (1 + g^2) and
// damps through two low-passes, which a curve without them draws 4 dB high.
TEST(FilterResponseSound, DrawnCurvesFollowTheVoiceFiltersBelowTheCutoff) {
  const Setting settings[] = {
      {"svf", 0, 1, 2000.0f, 0.3f},    {"svf", 0, 2, 1500.0f, 0.5f},    {"svf2x", 5, 2, 2000.0f, 0.2f},
      {"smooth", 6, 1, 2000.0f, 0.3f}, {"morph", 23, 0, 3000.0f, 0.3f}, {"ladder", 1, 1, 2000.0f, 0.3f},
      {"diode", 4, 0, 3000.0f, 0.2f},  {"acid", 7, 0, 3000.0f, 0.2f},   {"scream", 8, 1, 2000.0f, 0.3f},
      {"comb", 2, 0, 500.0f, 0.3f},    {"formant", 3, 0, 1000.0f, 0.3f}, {"fib", 9, 0, 500.0f, 0.3f},
      {"phi", 12, 0, 1000.0f, 0.3f},   {"phipow", 13, 0, 1000.0f, 0.3f}, {"pi", 16, 0, 800.0f, 0.3f},
      {"fibinv", 11, 0, 600.0f, 0.3f}, {"phaser", 24, 0, 1000.0f, 0.3f},
  };
  constexpr double kFloorDb = -25.0, kToleranceDb = 1.5;
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::string(s.family) + " type " + std::to_string(s.type));
    const std::vector<double> wet = noiseSpectrum(s, 1.0);
    const std::vector<double> dry = noiseSpectrum(s, 0.0);
    const VXFilterResponse::FilterPoint p = drawnPoint(s);
    std::vector<std::pair<double, double>> bands; // sound, drawn
    for (double hz = 100.0; hz <= 0.5 * s.cutoff; hz *= std::exp2(1.0 / 3.0)) {
      const double drawn = drawnBandDb(p, hz);
      if (drawn > kFloorDb) bands.emplace_back(bandRatioDb(wet, dry, hz, false), drawn);
    }
    ASSERT_GE(bands.size(), 2u);
    for (const auto& [sound, drawn] : bands) EXPECT_NEAR(sound, drawn, kToleranceDb);
  }
}

namespace {

constexpr int kModels = 25;
constexpr double kSweepNoise = 0.1; // below the level where the ladders saturate
constexpr double kSweepSettle = 0.1;
// Near a low cutoff the bands hold few bins and a resonant filter rings
// longer than a short window: those settings are analysed over 65,536 frames.
constexpr std::size_t kLongLen = 65536;
constexpr float kLongCutoffHz = 600.0f;
// The diode's feedback clips asymmetrically, so its resonance adds even-order
// products (up to +3 dB in a band at noise level 0.01 or 0.1 alike); its
// linear part is measured over this many segments.
constexpr int kDiodeModel = 4;
constexpr int kDiodeSegments = 16;

} // namespace

// Every model, low-pass where it has modes, at three cutoffs and two
// resonances: the drawn curve within 1 dB of the sound from 50 Hz to 10 kHz,
// wherever the curve is above the floor the dry leak sets. The voice filters
// run at twice the rate, so a curve drawn for the host rate bends down too
// early and reads 1-3 dB low toward 10 kHz; the formant's parallel bands add
// with their phases, so a sum of their magnitudes reads up to 12 dB high
// between two formants; the diode's loop gain is the mean of its clipper's
// two slopes, so a curve drawn with k alone reads 2 dB low at the peak.
TEST(FilterResponseSound, EveryModelsCurveFollowsItsSoundAcrossTheRange) {
  constexpr float kCutoffs[] = {300.0f, 1200.0f, 4800.0f};
  constexpr float kResonances[] = {0.2f, 0.6f};
  constexpr double kFloorDb = -25.0, kToleranceDb = 1.0;
  struct Result {
    int model = 0;
    float cutoff = 0.0f, res = 0.0f;
    double worst = 0.0, worstHz = 0.0, sound = 0.0, drawn = 0.0;
    int bands = 0;
  };
  std::vector<Result> results;
  for (int m = 0; m < kModels; ++m)
    for (float c : kCutoffs)
      for (float q : kResonances) results.push_back({m, c, q});
  const auto lengthFor = [](float cutoff) { return cutoff < kLongCutoffHz ? kLongLen : kLen; };
  const Setting drySetting{"", 0, 0, 1000.0f, 0.2f};
  const std::vector<double> dry = noiseSpectrum(drySetting, 0.0, kSweepNoise, kSweepSettle);
  const std::vector<double> longDry = noiseSpectrum(drySetting, 0.0, kSweepNoise, kSweepSettle, kLongLen);
  std::vector<float> diodeDry[2];
  for (int i = 0; i < 2; ++i)
    diodeDry[i] = noiseRender(drySetting, 0.0, kSweepNoise, kSweepSettle, kDiodeSegments * (i ? kLongLen : kLen));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < results.size();) {
      Result& res = results[i];
      const std::size_t len = lengthFor(res.cutoff);
      const Setting setting{"", res.model, 0, res.cutoff, res.res};
      std::vector<double> wet, wetDry;
      if (res.model == kDiodeModel) {
        const std::vector<float> sound = noiseRender(setting, 1.0, kSweepNoise, kSweepSettle, kDiodeSegments * len);
        std::tie(wet, wetDry) = linearSpectra(sound, diodeDry[len == kLen ? 0 : 1], len);
      } else {
        wet = noiseSpectrum(setting, 1.0, kSweepNoise, kSweepSettle, len);
        wetDry = len == kLen ? dry : longDry;
      }
      const VXFilterResponse::FilterPoint p = drawnPoint(setting);
      for (double hz = 50.0; hz <= 10000.0; hz *= std::exp2(1.0 / 6.0)) {
        const double drawn = drawnBandDb(p, hz, len);
        if (drawn <= kFloorDb) continue;
        const double sound = bandRatioDb(wet, wetDry, hz, true, len);
        ++res.bands;
        if (std::fabs(sound - drawn) > std::fabs(res.worst)) {
          res.worst = sound - drawn;
          res.worstHz = hz;
          res.sound = sound;
          res.drawn = drawn;
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(2u, std::min(6u, std::thread::hardware_concurrency())); ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  for (const Result& r : results) {
    EXPECT_GE(r.bands, 6) << "model " << r.model << " at " << r.cutoff << " Hz, resonance " << r.res;
    EXPECT_LE(std::fabs(r.worst), kToleranceDb)
        << "model " << r.model << " at " << r.cutoff << " Hz, resonance " << r.res << ": " << r.worst << " dB at " << r.worstHz
        << " Hz (sound " << r.sound << ", drawn " << r.drawn << ")";
  }
}
