/*
 * Computes a fixed set of wavetables from formulas and writes them to disk. writeFactorySet()
 * walks the table in factoryShapes(), has factoryFrames() build each entry and saves it under the
 * path from factoryRelativePath(). Each frame comes from shapeFrame(), which picks a formula by
 * slot number and runs it through one of three builders: additive() from harmonics, sampled() from
 * a waveform, or noiseFrame() from random phases. All three end in normalise(), so formulas only
 * set relative levels. The only randomness is a seeded generator, so a rerun repeats the same
 * noise.
 */
#include "wavetable/FactoryShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "framework/dsp/Fft.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/SaveFile.h"
#include "wavetable/WtFiles.h"

namespace vxwt {

namespace {

using Frame = vxnode::Wavetable::Frame;
constexpr int N = vxnode::Wavetable::kFrameLength;
// The highest harmonic below Nyquist, 1023. Bin 1024 shares the packed DC pair and is left at zero
// by the builders.
constexpr int kTopHarmonic = N / 2 - 1;
using vxmath::kTwoPi;

// Amplitude and phase (radians, 0 = sine) of harmonic h of frame f of F.
using HarmonicFn = void (*)(int f, int F, int h, double& amp, double& phase);
// Sample at phase p (0..1) of frame f of F.
using WaveFn = double (*)(int f, int F, double p);

// Position of frame f in the table, 0 for the first and exactly 1 for the last; dividing by F - 1
// is why a single frame needs its own case.
double morph(int f, int F) { return F > 1 ? static_cast<double>(f) / (F - 1) : 0.0; }

// Deterministic noise: the same table on every build.
struct Rng {
  std::uint32_t s;
  // The shifts below map 0 to 0 for good, so a zero seed is replaced by 1.
  explicit Rng(std::uint32_t seed) : s(seed ? seed : 1u) {}
  double next() { // -1..1
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<double>(s) / 2147483648.0 - 1.0;
  }
};

// The mean goes first, because removing it changes the peak that the second pass divides by. A
// frame with practically no signal skips the division and stays silent instead of being blown up.
void normalise(Frame& fr) {
  double mean = 0.0;
  for (float v : fr) mean += v;
  mean /= N;
  float peak = 0.0f;
  for (float& v : fr) {
    v = static_cast<float>(v - mean);
    peak = std::max(peak, std::fabs(v));
  }
  if (peak > 1e-9f)
    for (float& v : fr) v /= peak;
}

// Sums sine partials through one inverse transform. fn is called for each harmonic with amplitude
// and phase preset to 0, so a formula may set just the harmonics it wants, or add to the amplitude
// with +=. Since top is capped at kTopHarmonic, no partial can reach Nyquist.
Frame additive(int f, int F, HarmonicFn fn, int top = kTopHarmonic) {
  std::array<float, N> spec{};
  for (int h = 1; h <= std::min(top, kTopHarmonic); ++h) {
    double a = 0.0, ph = 0.0;
    fn(f, F, h, a, ph);
    if (a == 0.0) continue;
    // Bin k of value X adds 2 Re(X e^(i w n)): a sine of amplitude a at phase ph.
    const int p = WDL_fft_permute(N / 2, h);
    spec[static_cast<std::size_t>(2 * p)] = static_cast<float>(0.5 * a * std::sin(ph));
    spec[static_cast<std::size_t>(2 * p + 1)] = static_cast<float>(-0.5 * a * std::cos(ph));
  }
  WDL_real_fft(spec.data(), N, 1);
  Frame fr;
  std::copy(spec.begin(), spec.end(), fr.begin());
  normalise(fr);
  return fr;
}

// Takes point samples at p = 0, 1/2048 and so on up to 2047/2048; p = 1 is never asked for, as it
// is the start of the next cycle.
Frame sampled(int f, int F, WaveFn fn) {
  Frame fr;
  for (int i = 0; i < N; ++i) fr[static_cast<std::size_t>(i)] = static_cast<float>(fn(f, F, static_cast<double>(i) / N));
  normalise(fr);
  return fr;
}

// Formant weight of harmonic h (fundamental 110 Hz) for a formant at hz.
double formant(int h, double hz, double width) {
  // A bell curve around hz: 1 at the centre, about 0.61 one width away. Harmonic 7 lies at 770 Hz,
  // a third of a width below a formant at 800 with width 90, and gets about 0.95.
  const double x = (h * 110.0 - hz) / width;
  return std::exp(-0.5 * x * x);
}

// Vowel formants (F1, F2, F3) of A, E, I, O, U.
constexpr double kVowels[5][3] = {{800, 1150, 2900}, {400, 1600, 2700}, {300, 2300, 3000}, {450, 800, 2830}, {325, 700, 2530}};

double vowelAmp(double pos, int h) {
  const double x = std::clamp(pos, 0.0, 1.0) * 4.0;
  // Capped at 3 because row a + 1 is read as well: pos = 1 gives a = 3 and t = 1, which is exactly
  // the last vowel. pos = 0.375 gives x = 1.5, halfway from E to I, with a first formant of 350
  // Hz.
  const int a = std::min(3, static_cast<int>(x));
  const double t = x - a;
  double amp = 0.0;
  const double gains[3] = {1.0, 0.6, 0.3};
  for (int k = 0; k < 3; ++k) {
    const double hz = kVowels[a][k] + (kVowels[a + 1][k] - kVowels[a][k]) * t;
    amp += gains[k] * formant(h, hz, 90.0 + 40.0 * k);
  }
  // Tilts the whole spectrum down towards high harmonics, on top of the falling gains of the three
  // formants.
  return amp / std::sqrt(static_cast<double>(h));
}

// Noise frame: flat or shaped magnitudes with seeded random phases.
Frame noiseFrame(int f, std::uint32_t seed, double lowCut, double highCut) {
  // Each frame has its own seed, so neighbouring frames differ in phases even when their band is
  // the same.
  Rng rng(seed + static_cast<std::uint32_t>(f) * 7919u);
  std::array<float, N> spec{};
  for (int h = 1; h <= kTopHarmonic; ++h) {
    const double mag = (h >= lowCut && h <= highCut) ? 1.0 / std::sqrt(static_cast<double>(h)) : 0.0;
    // Drawn for harmonics outside the band too. The phase of harmonic h then depends only on the
    // seed, not on where the band starts.
    const double ph = (rng.next() + 1.0) * std::numbers::pi;
    const int p = WDL_fft_permute(N / 2, h);
    spec[static_cast<std::size_t>(2 * p)] = static_cast<float>(0.5 * mag * std::cos(ph));
    spec[static_cast<std::size_t>(2 * p + 1)] = static_cast<float>(0.5 * mag * std::sin(ph));
  }
  WDL_real_fft(spec.data(), N, 1);
  Frame fr;
  std::copy(spec.begin(), spec.end(), fr.begin());
  normalise(fr);
  return fr;
}

// Falls from 1 to -1 over a cycle. Like square() and tri() it wraps p itself, so callers may pass
// phases beyond 1, as the sync shapes do.
double saw(double p) { return 1.0 - 2.0 * (p - std::floor(p)); }
double square(double p) { return (p - std::floor(p)) < 0.5 ? 1.0 : -1.0; }
double tri(double p) {
  const double q = p - std::floor(p);
  return q < 0.25 ? 4 * q : (q < 0.75 ? 2 - 4 * q : 4 * q - 4);
}

// Slot numbers are shared with the table in factoryShapes(): a new entry there needs its own case
// here, otherwise it gets the plain sine of the default branch. Cases that ignore f and F give the
// same frame at any position.
Frame shapeFrame(int slot, int f, int F) {
  switch (slot) {
  case 0: return sampled(f, F, [](int, int, double p) { return std::sin(kTwoPi * p); });
  case 1: return additive(f, F, [](int, int, int h, double& a, double& ph) {
      a = (h % 2) ? 1.0 / (h * h) : 0.0;
      // Turns over every second odd harmonic: h = 3 and 7 get pi, h = 1 and 5 get 0. These
      // alternating signs make straight slopes from the 1/h² series.
      ph = ((h / 2) % 2) ? std::numbers::pi : 0.0;
    });
  case 2: return additive(f, F, [](int, int, int h, double& a, double&) { a = 1.0 / h; });
  case 3: return additive(f, F, [](int, int, int h, double& a, double&) { a = (h % 2) ? 1.0 / h : 0.0; });
  case 4: return additive(f, F, [](int, int, int h, double& a, double& ph) {
      // Series of a pulse a quarter cycle wide. With the phase of pi/2 the partials are cosines,
      // so the pulse is centred on the start of the cycle; harmonics 4, 8, 12 practically vanish.
      a = std::sin(std::numbers::pi * h * 0.25) / h;
      ph = std::numbers::pi / 2;
    });
  case 5: return sampled(f, F, [](int, int, double p) { return std::sin(kTwoPi * p) + 0.5 * std::sin(2 * kTwoPi * p); });
  case 6: return sampled(f, F, [](int, int, double p) { return std::sin(kTwoPi * p) + 0.6 * std::sin(3 * kTwoPi * p); });
  case 7: return additive(f, F, [](int, int, int h, double& a, double&) {
      constexpr int bars[] = {1, 2, 3, 4, 6, 8};
      constexpr double levels[] = {1.0, 0.8, 0.6, 0.5, 0.35, 0.3};
      for (int i = 0; i < 6; ++i)
        if (h == bars[i]) a = levels[i];
    });
  case 8: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      // The squared morph spends more frames on the low cutoffs, where changes are easiest to
      // hear: 4 at the start, 34 halfway, 124 at the end. At the cutoff a harmonic has half its
      // saw level.
      const double cutoff = 4.0 + 120.0 * morph(f, F) * morph(f, F);
      a = 1.0 / h / (1.0 + std::pow(h / cutoff, 2.0));
    });
  case 9: return additive(f, F, [](int f, int F, int h, double& a, double& ph) {
      const double m = morph(f, F);
      // Adds a saw at twice and one at three times the pitch as m grows. Harmonic 6 is the third
      // of the first and the second of the other, so it gains 0.7/3 and 0.5/2.
      a = 1.0 / h + m * ((h % 2 == 0) ? 0.7 / (h / 2) : 0.0) + m * ((h % 3 == 0) ? 0.5 / (h / 3) : 0.0);
      ph = m * h * 0.37;
    });
  case 10: return sampled(f, F, [](int f, int F, double p) { return std::sin(kTwoPi * p + 5.0 * morph(f, F) * std::sin(kTwoPi * p)); });
  case 11: return sampled(f, F, [](int f, int F, double p) { return std::sin(kTwoPi * p + 8.0 * morph(f, F) * std::sin(3 * kTwoPi * p)); });
  // The drive runs from 1 to 10. Once it passes pi/2 the outer sine turns back before the inner
  // one peaks, which folds the wave and adds harmonics.
  case 12: return sampled(f, F, [](int f, int F, double p) { return std::sin((1.0 + 9.0 * morph(f, F)) * std::sin(kTwoPi * p)); });
  case 13: return additive(f, F, [](int f, int F, int h, double& a, double& ph) {
      // Pulse width from 0.5, a square without even harmonics, down to 0.05.
      const double w = 0.5 - 0.45 * morph(f, F);
      a = std::sin(std::numbers::pi * h * w) / h;
      ph = std::numbers::pi / 2;
    });
  case 14: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      a = (0.2 / h + formant(h, 300.0 + 2700.0 * morph(f, F), 150.0)) / std::sqrt(static_cast<double>(h));
    });
  case 15: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      const int step = 4;
      a = (h % step == 1) ? std::exp(-h * (0.2 - 0.17 * morph(f, F))) : 0.0;
    });
  case 16: return sampled(f, F, [](int f, int F, double p) {
      // Steps per unit of level, from 64 down to 2; the last frame can only take the values -1,
      // -0.5, 0, 0.5 and 1.
      const double levels = std::pow(2.0, 6.0 - 5.0 * morph(f, F));
      return std::round(saw(p) * levels) / levels;
    });
  case 17: return additive(f, F, [](int f, int F, int h, double& a, double& ph) {
      constexpr int primes[] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71};
      for (int q : primes)
        if (h == q) a = 1.0 / std::pow(h, 0.7 - 0.4 * morph(f, F));
      ph = h * 1.3;
    });
  case 18: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      a = h == 1 ? 1.0 : (h <= 4 ? 0.3 * morph(f, F) / h : 0.0);
    });
  case 19: return sampled(f, F, [](int f, int F, double p) { return (1 - morph(f, F)) * saw(p) + morph(f, F) * square(p); });
  case 20: return noiseFrame(f, 20, 1, kTopHarmonic);
  case 21: return sampled(f, F, [](int f, int F, double p) {
      const double x = morph(f, F) * 3.0;
      // Capped at 2 so that shape(a + 1) stays within the four shapes: the last frame has a = 2
      // and t = 1, a pure square.
      const int a = std::min(2, static_cast<int>(x));
      const double t = x - a;
      auto shape = [&](int k) {
        switch (k) {
        case 0: return std::sin(kTwoPi * p);
        case 1: return tri(p);
        // Shifted by half a cycle so the saw crosses zero at p = 0, as the sine and triangle it
        // blends with do.
        case 2: return saw(p + 0.5);
        default: return square(p);
        }
      };
      return (1 - t) * shape(a) + t * shape(a + 1);
    });
  case 23: return sampled(f, F, [](int f, int F, double p) { return saw(p) + 0.7 * saw(2 * p + 0.5 * morph(f, F)); });
  // Hard sync: the inner saw runs 1 to 8 times per cycle and restarts with the frame, cut off in
  // mid-run wherever that factor is not whole.
  case 24: return sampled(f, F, [](int f, int F, double p) { return saw(p * (1.0 + 7.0 * morph(f, F))); });
  case 25: return sampled(f, F, [](int f, int F, double p) { return square(p * (1.0 + 5.0 * morph(f, F))); });
  // Each frame adds one odd harmonic: frame 0 is a sine, frame 2 holds 1, 3 and 5, and frame 63
  // goes up to 127.
  case 26: return additive(f, F, [](int f, int, int h, double& a, double&) { a = (h % 2 && h <= 2 * f + 1) ? 1.0 / h : 0.0; });
  case 27: return additive(f, F, [](int f, int, int h, double& a, double&) { a = h <= f + 1 ? 1.0 / std::sqrt(static_cast<double>(h)) : 0.0; });
  case 28: return additive(f, F, [](int f, int, int h, double& a, double&) { a = h == f + 1 ? 1.0 : 0.0; });
  case 29: return additive(f, F, [](int f, int F, int h, double& a, double&) { a = vowelAmp(morph(f, F), h); });
  case 30: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      // The vowel A from a low voice to a high one: its formants move up.
      const double shift = 1.0 + 0.3 * morph(f, F);
      const double gains[3] = {1.0, 0.6, 0.3};
      for (int k = 0; k < 3; ++k) a += gains[k] * formant(h, kVowels[0][k] * shift, 90.0 + 40.0 * k);
      a /= std::sqrt(static_cast<double>(h));
    });
  case 31: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      // Bell partial ratios on a base of harmonic 4: 1, 2.76, 5.40, 8.93, 13.3.
      constexpr double ratios[] = {0.5, 1.0, 2.76, 5.40, 8.93, 13.34};
      // A frame can hold whole harmonics only, so the ratios round to 2, 4, 11, 22, 36 and 53.
      // Later partials fade faster as the table advances.
      for (int k = 0; k < 6; ++k)
        if (h == static_cast<int>(std::lround(4 * ratios[k]))) a = std::exp(-k * (0.3 + 1.2 * morph(f, F)));
    });
  case 32: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      const double stretch = 1.0 + 0.12 * morph(f, F);
      // Partials sit on multiples of 8 to leave room for small shifts: partial 2 moves from
      // harmonic 16 to 17 and partial 24 from 192 to 281.
      for (int k = 1; k <= 24; ++k)
        if (h == static_cast<int>(std::lround(8 * std::pow(k, stretch)))) a = 1.0 / k;
    });
  case 33: return noiseFrame(f, 33, 1, 4.0 + 400.0 * morph(f, F) * morph(f, F));
  // The band runs from 8 to 12 in frame 0 and from 64 to 96 in frame 7, then starts over with new
  // phases.
  case 34: return noiseFrame(f, 34, 8.0 * (1 + f % 8), 8.0 * (1 + f % 8) * 1.5);
  case 35: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      a = h == 1 ? 1.0 : (h == 2 ? 0.3 : (h == 14 ? 0.25 * (1 - morph(f, F)) : 0.0));
    });
  case 36: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      a = (1.0 / h) * (0.4 + formant(h, 500, 200) + 0.7 * formant(h, 1500 + 1000 * morph(f, F), 300));
    });
  case 37: return additive(f, F, [](int f, int F, int h, double& a, double&) {
      const double bright = 1.0 + 30.0 * morph(f, F);
      a = std::exp(-(h - 1) / bright) / std::sqrt(static_cast<double>(h));
    });
  case 70: return additive(f, F, [](int f, int F, int h, double& a, double& ph) {
      // A long journey: sine, a widening saw, a moving formant, then sparkle.
      const double m = morph(f, F);
      // The saw reaches full level a third of the way in, while its cutoff climbs from 2 to 202
      // over the whole table.
      const double sawPart = std::min(1.0, m * 3.0) / h / (1.0 + std::pow(h / (2.0 + 200.0 * m), 2.0));
      // Weighted by the distance past 0.33, so the formant enters from zero without a jump; the
      // sparkle does the same from 0.66.
      const double form = m > 0.33 ? (m - 0.33) * formant(h, 400.0 + 2500.0 * m, 200.0) : 0.0;
      // 7919 is not divisible by 13, so this picks exactly the harmonics that are multiples of 13.
      const double sparkle = m > 0.66 ? (m - 0.66) * ((h * 7919) % 13 == 0 ? 0.5 : 0.0) : 0.0;
      a = (h == 1 ? 1.0 : 0.0) + sawPart + form + sparkle;
      ph = m * h * 0.5;
    });
  default: return sampled(f, F, [](int, int, double p) { return std::sin(kTwoPi * p); });
  }
}

} // namespace

const std::vector<FactoryShape>& factoryShapes() {
  static const std::vector<FactoryShape> shapes = {
      {0, "Basic", "Sine", false, 1},          {1, "Basic", "Triangle", false, 1},
      {2, "Basic", "Saw", false, 1},           {3, "Basic", "Square", false, 1},
      {4, "Basic", "Pulse25", false, 1},       {5, "Basic", "DoubleSine", false, 1},
      {6, "Basic", "SineFifth", false, 1},     {7, "Additive", "Organ", false, 1},
      {8, "Synth", "WarmSaw", false, 64},      {9, "Synth", "SuperSaw", false, 64},
      {10, "Synth", "FMPair", false, 64},      {11, "Synth", "FMBright", false, 64},
      {12, "Synth", "SineFold", false, 64},    {13, "Synth", "PWM", false, 64},
      {14, "Vocal", "Formant", false, 64},     {15, "Bells", "Glass", false, 64},
      {16, "Synth", "Digital", false, 64},     {17, "Bells", "Metallic", false, 64},
      {18, "Basic", "Sub", false, 32},         {19, "Basic", "SawSquare", false, 64},
      {20, "Noise", "Noise", true, 32},        {21, "Basic", "BasicShapes", false, 64},
      {23, "Synth", "DualSaw", false, 64},     {24, "Synth", "SyncSweep", false, 64},
      {25, "Synth", "SyncSquare", false, 64},  {26, "Additive", "OddSeries", false, 64},
      {27, "Additive", "HarmonicSeries", false, 64}, {28, "Additive", "HarmonicSteps", false, 64},
      {29, "Vocal", "Vowels", false, 64},      {30, "Vocal", "VoiceShift", false, 32},
      {31, "Bells", "Bell", false, 64},        {32, "Bells", "Inharmonic", false, 64},
      {33, "Noise", "NoiseSweep", true, 64},   {34, "Noise", "NoiseBands", true, 32},
      {35, "Additive", "Tines", false, 32},    {36, "Synth", "Strings", false, 64},
      {37, "Synth", "Brass", false, 64},       {70, "Synth", "Genesis", false, 256},
  };
  return shapes;
}

// writeFactorySet() reads the first frame of the result, so an entry needs a frame count of at
// least 1.
std::vector<Frame> factoryFrames(const FactoryShape& shape) {
  std::vector<Frame> frames(static_cast<std::size_t>(shape.frames));
  for (int f = 0; f < shape.frames; ++f) frames[static_cast<std::size_t>(f)] = shapeFrame(shape.slot, f, shape.frames);
  return frames;
}

// Slot 2 gives "Basic/02_Saw.wav". The two-digit padding keeps names in slot order within a
// folder.
std::string factoryRelativePath(const FactoryShape& shape) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d_", shape.slot);
  return std::string(shape.category) + "/" + prefix + shape.stem + (shape.wtFormat ? ".wt" : ".wav");
}

// The whole folder at root is deleted before writing, whatever it holds, so root must belong to
// this set alone. The first failure ends the run with the path in `why`; tables saved before it
// stay.
bool writeFactorySet(const std::string& root, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(root, ec);
  for (const FactoryShape& s : factoryShapes()) {
    const fs::path path = fs::path(root) / factoryRelativePath(s);
    fs::create_directories(path.parent_path(), ec);
    // Tests ec and not the return value, which is also false when the folder already exists, as it
    // does from the second table of a category on.
    if (ec) {
      why = "cannot create " + path.parent_path().string() + ": " + ec.message();
      return false;
    }
    const std::vector<Frame> frames = factoryFrames(s);
    // The WAV writer gets one pointer and a frame count, relying on the frames lying back to back
    // in the vector.
    std::string bytes = s.wtFormat ? vxwav::wtBytes(frames)
                                   : vxwav::wtClmBytes(frames.front().data(), static_cast<int>(frames.size()), N);
    std::string error;
    if (!iplug::SaveFileAtomically(path.string(), bytes, error)) {
      why = path.string() + ": " + error;
      return false;
    }
  }
  return true;
}

} // namespace vxwt
