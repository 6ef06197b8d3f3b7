/*
 * Reduces rendered sample vectors to the figures tests compare: levels, pitch, spectra, loudness
 * and note starts. Samples are floats, but the sums run in double so that long renders keep their
 * precision. The spectral measures share one path, from windowedSpectrum through magnitudeSpectrum
 * to a ratio in dB, while the two true-peak readings share interpolatedPeak and differ in their
 * tap tables. Those tables are built on first use and are the state kept between calls. Silence
 * and short ranges mostly end in a floor or a fixed value instead of a division by zero or the
 * logarithm of zero.
 */
#include "support/Measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace testsupport {

namespace {
// Lets callers pass SIZE_MAX for "to the end"; the start is not clamped, so each caller handles
// from >= to itself.
std::size_t clampEnd(const std::vector<float>& x, std::size_t to) { return std::min(to, x.size()); }
} // namespace

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  // An empty or reversed range reads as silence; this also keeps to - from from wrapping around.
  if (from >= to) return 0.0;
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  double p = 0.0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(static_cast<double>(x[i])));
  return p;
}

bool allFinite(const std::vector<float>& x) {
  // An empty vector passes, so a test that needs sound has to check the level as well.
  for (float v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

double dominantFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi,
                         std::size_t from, std::size_t count) {
  // A count of 0, or one that overruns the signal, means everything from `from` on: with 1000
  // samples and from = 200, count becomes 800.
  if (count == 0 || from + count > x.size()) count = x.size() > from ? x.size() - from : 0;
  if (count < 16) return 0.0;
  const double n = static_cast<double>(count);
  auto magnitude = [&](double f) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    for (std::size_t i = 0; i < count; ++i) {
      // Fades both ends to zero, so a tone that does not fill whole periods leaks less into
      // distant frequencies.
      const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1.0));
      const double v = hann * x[from + i];
      re += v * std::cos(w * static_cast<double>(i));
      im -= v * std::sin(w * static_cast<double>(i));
    }
    return std::sqrt(re * re + im * im);
  };
  // Coarse scan on the bin grid, then refine around the best bin.
  const double bin = sampleRate / n;
  // Starts below any magnitude, so the first frequency tried is taken even in silence, where lo is
  // returned.
  double best = lo, bestMag = -1.0;
  for (double f = lo; f <= hi; f += bin) {
    const double m = magnitude(f);
    if (m > bestMag) bestMag = m, best = f;
  }
  double step = bin / 2.0;
  // Climbs towards the louder neighbour and halves the step once neither side is louder. 4800
  // samples at 48 kHz give 10 Hz bins, so the step starts at 5 Hz and shrinks to 2.5, 1.25 and so
  // on, within 40 rounds.
  for (int it = 0; it < 40; ++it) {
    const double a = magnitude(best - step), b = magnitude(best + step);
    if (a > bestMag && a >= b) bestMag = a, best -= step;
    else if (b > bestMag) bestMag = b, best += step;
    else step /= 2.0;
  }
  return best;
}

double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, std::size_t from, std::size_t count) {
  if (from >= x.size()) return 0.0;
  count = std::min(count, x.size() - from);
  if (count == 0) return 0.0;
  // Correlation with a sine and a cosine of the tone: over whole periods it
  // is the tone's amplitude, whatever its phase.
  const double w = 2.0 * std::numbers::pi * hz / sampleRate;
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    re += x[from + i] * std::cos(w * static_cast<double>(i));
    im += x[from + i] * std::sin(w * static_cast<double>(i));
  }
  // A sine of amplitude A sums to A * count / 2, hence the factor 2 / count: amplitude 0.5 over
  // 4800 samples sums to 1200, and 2 * 1200 / 4800 gives 0.5 back.
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

double mean(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  if (from >= to) return 0.0;
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += x[i];
  return s / static_cast<double>(to - from);
}

double maxStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  double m = 0.0;
  // Both samples of a step lie inside the range, so the step into x[from] is not counted; a caller
  // who wants it passes from - 1.
  for (std::size_t i = from + 1; i < to; ++i)
    m = std::max(m, std::fabs(static_cast<double>(x[i]) - static_cast<double>(x[i - 1])));
  return m;
}

namespace {
// In-place radix-2 transform; n is a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Reorders the input by bit-reversed index, which the in-place passes below rely on. j counts
  // upwards from its top bit: for n = 8, i = 1 pairs with 4 and i = 3 with 6. Swapping only when i
  // < j keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Merges transforms of length len / 2 into length len, doubling until the whole array is one
  // transform. wk steps round the unit circle by w, and the negative angle makes this the forward
  // transform.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

double toDb(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }
} // namespace

std::vector<std::complex<double>> windowedSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count) {
  std::vector<std::complex<double>> a(count);
  const double n = static_cast<double>(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Divides by n, not n - 1, so the window is periodic over the transform length. Its four
    // weights add up to 1 at the centre, t = pi.
    const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t);
    // Positions past the end of the signal are filled with zeros, so a short render still gives a
    // full-length transform.
    a[i] = from + i < x.size() ? w * x[from + i] : 0.0;
  }
  fft(a);
  // The input is real, so the upper bins mirror the lower ones: 8 samples leave bins 0 to 4.
  a.resize(count / 2 + 1);
  return a;
}

std::vector<double> magnitudeSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count) {
  const std::vector<std::complex<double>> a = windowedSpectrum(x, from, count);
  std::vector<double> mag(a.size());
  for (std::size_t k = 0; k < mag.size(); ++k) mag[k] = std::abs(a[k]);
  return mag;
}

double worstInharmonicDb(const std::vector<float>& x, double sampleRate, double f0, std::size_t from,
                         std::size_t count, double maxHz) {
  const std::vector<double> mag = magnitudeSpectrum(x, from, count);
  const double bin = sampleRate / static_cast<double>(count);
  // The window's main lobe is four bins wide each side; a line counts as
  // harmonic when it lies within that of a multiple of f0.
  constexpr double kLobeBins = 5.0;
  // Takes the strongest bin near f0, since the tone seldom falls exactly on a bin.
  double fundamental = 0.0;
  for (std::size_t k = 0; k < mag.size(); ++k)
    if (std::fabs(static_cast<double>(k) * bin - f0) <= kLobeBins * bin) fundamental = std::max(fundamental, mag[k]);
  double worst = 0.0;
  for (std::size_t k = 0; k < mag.size(); ++k) {
    const double f = static_cast<double>(k) * bin;
    if (f > maxHz) break;
    // h is the nearest multiple of f0, and h = 0 covers DC. At 48 kHz with 4096 samples a bin is
    // about 11.72 Hz and the tolerance 58.6 Hz: for f0 = 1000, bin 174 (2039 Hz) is skipped as
    // part of the second harmonic, while bin 176 (2062.5 Hz) counts.
    const double h = std::round(f / f0);
    if (std::fabs(f - h * f0) <= kLobeBins * bin) continue; // a harmonic, or DC
    worst = std::max(worst, mag[k]);
  }
  return toDb(worst / std::max(fundamental, 1e-30));
}

double bandEnergyDb(const std::vector<float>& x, double sampleRate, double lo, double hi, std::size_t from,
                    std::size_t count) {
  const std::vector<double> mag = magnitudeSpectrum(x, from, count);
  const double bin = sampleRate / static_cast<double>(count);
  double band = 0.0, all = 0.0;
  for (std::size_t k = 0; k < mag.size(); ++k) {
    const double e = mag[k] * mag[k];
    all += e;
    const double f = static_cast<double>(k) * bin;
    if (f >= lo && f <= hi) band += e;
  }
  // The factor is 10 because the sums are already energies. In silence both sums sit on the same
  // floor and the result is 0 dB.
  return 10.0 * std::log10(std::max(band, 1e-300) / std::max(all, 1e-300));
}

std::pair<double, double> pitchRangeCents(const std::vector<float>& x, double sampleRate, std::size_t from,
                                          std::size_t to, double reference) {
  // These starting values are returned as they are when fewer than two rising crossings are found,
  // so lo > hi tells the caller that no period was measured.
  double lo = 1e9, hi = -1e9, last = -1.0;
  to = std::min(to, x.size());
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      // Places the crossing between the samples on a straight line: -0.25 followed by 0.75 crosses
      // a quarter of the way along. The earlier sample is strictly negative, so the divisor cannot
      // be zero.
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (last >= 0.0) {
        // One period gives one reading: 100 samples at 48 kHz is 480 Hz, about 151 cents above a
        // reference of 440.
        const double c = 1200.0 * std::log2(sampleRate / (t - last) / reference);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      last = t;
    }
  }
  return {lo, hi};
}

namespace {
// The component at hz over n samples from `from`, under a Hann window.
std::complex<double> hannComponent(const std::vector<float>& x, double sampleRate, double hz, std::size_t from,
                                   std::size_t n) {
  std::complex<double> sum(0.0, 0.0);
  const double w = 2.0 * std::numbers::pi * hz / sampleRate;
  const double span = static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / span);
    sum += hann * static_cast<double>(x[from + i]) * std::polar(1.0, -w * t);
  }
  return sum;
}
} // namespace

double fundamentalByPhase(const std::vector<float>& x, double sampleRate, double lo, double hi, std::size_t from,
                          std::size_t count) {
  // The negated comparisons also turn away NaN limits.
  if (from >= x.size() || !(lo > 0.0) || !(hi > lo)) return 0.0;
  count = std::min(count, x.size() - from);
  // The lags to search, in samples: at 48 kHz, lo = 50 and hi = 1000 give 48 up to 961.
  const std::size_t maxLag = static_cast<std::size_t>(std::ceil(sampleRate / lo)) + 1;
  const std::size_t minLag = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(sampleRate / hi)));
  if (count < 2 * maxLag + 16) return 0.0;
  // Cumulative-mean normalised difference over a window of count - maxLag.
  const std::size_t window = count - maxLag;
  std::vector<double> d(maxLag + 1, 1.0);
  double running = 0.0;
  // Starts at lag 1, not minLag, because each difference is divided by the mean of all differences
  // up to its lag. That puts d at 1 for the first lag and near 0 where the signal repeats,
  // whatever its level. maxLag itself is filled too, as the parabola below reads lag + 1.
  for (std::size_t lag = 1; lag <= maxLag; ++lag) {
    double s = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
      const double e = static_cast<double>(x[from + i]) - static_cast<double>(x[from + i + lag]);
      s += e * e;
    }
    running += s;
    d[lag] = running > 0.0 ? s * static_cast<double>(lag) / running : 1.0;
  }
  // The shortest lag that dips nearly as deep as the deepest: a period's
  // multiples dip as deep as the period, a partial's shorter lag does not.
  double deepest = 1.0;
  for (std::size_t t = minLag; t < maxLag; ++t) deepest = std::min(deepest, d[t]);
  constexpr double kMargin = 0.1, kDip = 0.3;
  // A deepest value of 0.02 sets the threshold at 0.12; one of 0.25 is held to 0.3, so a weak dip
  // does not let shallow lags through.
  const double dip = std::min(deepest + kMargin, kDip);
  std::size_t lag = 0;
  for (std::size_t t = minLag; t < maxLag; ++t) {
    // The first lag under the threshold is still on the slope, so the walk goes on down to the
    // bottom of that dip.
    if (d[t] < dip) {
      while (t + 1 < maxLag && d[t + 1] < d[t]) ++t;
      lag = t;
      break;
    }
  }
  // No lag came under the threshold, so the deepest one in range is used, the shortest on a tie.
  if (lag == 0) {
    lag = minLag;
    for (std::size_t t = minLag; t < maxLag; ++t)
      if (d[t] < d[lag]) lag = t;
  }
  double period = static_cast<double>(lag);
  // Fits a parabola through the dip and its neighbours to find the period between whole lags. With
  // 0.3, 0.1 and 0.2 the divisor is 0.3 and the minimum moves 0.17 samples towards the lower
  // neighbour.
  if (lag > 1 && lag < maxLag) {
    const double a = d[lag - 1], b = d[lag], c = d[lag + 1];
    const double den = a - 2.0 * b + c;
    if (den > 0.0) period += 0.5 * (a - c) / den;
  }
  double f = sampleRate / period;
  // Phase refinement, first over a short hop (a wide capture range), then
  // over half the span (fine resolution).
  for (const std::size_t hop : {std::min<std::size_t>(count / 8, 256), count / 2}) {
    // Both spans are n samples long, and the second ends exactly where the measured range does.
    const std::size_t n = count - hop;
    const std::complex<double> a = hannComponent(x, sampleRate, f, from, n);
    const std::complex<double> b = hannComponent(x, sampleRate, f, from + hop, n);
    // Without energy at f there is no phase to compare, so the estimate reached so far stands.
    if (std::abs(a) <= 0.0 || std::abs(b) <= 0.0) break;
    // Each span is demodulated from its own start, so the component turns by
    // 2 pi F hop / rate from a to b; beyond 2 pi f hop / rate, the turn left
    // is the error of f.
    const double expected = 2.0 * std::numbers::pi * f * static_cast<double>(hop) / sampleRate;
    // The angle is known only within half a turn, so a hop can correct errors up to rate / (2 *
    // hop). At 48 kHz, 256 samples cover about 94 Hz either way but 24000 samples only 1 Hz, which
    // is why the short hop must come first.
    const double left = std::arg(b / a * std::polar(1.0, -expected));
    f += left * sampleRate / (2.0 * std::numbers::pi * static_cast<double>(hop));
  }
  return f;
}

namespace {
// The highest sample of x and of its readings at each fraction p / P of
// every interval (P = taps.size()), each reading the windowed sinc taps[p]
// over the 2 * half samples around it.
double interpolatedPeak(const std::vector<float>& x, const std::vector<std::vector<double>>& taps, int half) {
  double best = 0.0;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // The sample itself serves as fraction 0, so the loop over fractions starts at 1.
    best = std::max(best, std::fabs(static_cast<double>(x[static_cast<std::size_t>(i)])));
    for (std::size_t p = 1; p < taps.size(); ++p) {
      double v = 0.0;
      for (int k = 0; k < 2 * half; ++k) {
        // The taps reach from half - 1 samples before i to half samples after it; positions
        // outside the signal count as zero.
        const std::ptrdiff_t at = i + k - half + 1;
        if (at >= 0 && at < n) v += taps[p][static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(at)];
      }
      best = std::max(best, std::fabs(v));
    }
  }
  // The floor makes silence read -240 dB.
  return 20.0 * std::log10(std::max(best, 1e-12));
}

// Windowed-sinc taps for `phases` fractions of an interval, 2 * half each.
template <class Window>
std::vector<std::vector<double>> sincTaps(int phases, int half, Window window) {
  std::vector<std::vector<double>> taps(static_cast<std::size_t>(phases), std::vector<double>(static_cast<std::size_t>(2 * half)));
  for (int p = 0; p < phases; ++p) {
    const double frac = static_cast<double>(p) / phases;
    for (int k = 0; k < 2 * half; ++k) {
      // Distance from the tap's sample to the interpolated point. With half = 16 and a fraction of
      // 1/4, tap 15 lies at -0.25 and tap 16 at 0.75.
      const double t = static_cast<double>(k - half + 1) - frac;
      const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      taps[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = sinc * window(t);
    }
  }
  return taps;
}
} // namespace

double truePeakDb(const std::vector<float>& x) {
  constexpr int kHalf = 16; // taps either side of each interpolated point
  // The raised cosine falls to zero 16 samples out, where the taps end.
  static const auto taps = sincTaps(4, kHalf, [](double t) { return 0.5 + 0.5 * std::cos(std::numbers::pi * t / kHalf); });
  return interpolatedPeak(x, taps, kHalf);
}

double truePeak16xDb(const std::vector<float>& x) {
  constexpr int kHalf = 32;
  constexpr double kBeta = 8.0;
  static const auto taps = sincTaps(16, kHalf, [](double t) {
    // Power series of the modified Bessel function I0, each term made from the one before.
    // Dividing by I0(kBeta) below sets the window to 1 at its centre.
    auto besselI0 = [](double v) {
      double sum = 1.0, term = 1.0;
      for (int k = 1; k < 50; ++k) {
        term *= (v / (2.0 * k)) * (v / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    const double r = t / kHalf;
    return besselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(kBeta);
  });
  return interpolatedPeak(x, taps, kHalf);
}

namespace {
// The two K-weighting stages at 48 kHz: the head's high shelf, then the
// revised low-frequency weighting.
std::vector<double> kWeighted(const std::vector<float>& x) {
  struct Biquad {
    double b0, b1, b2, a1, a2;
  };
  constexpr Biquad kStages[] = {
      {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
      {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
  };
  std::vector<double> y(x.begin(), x.end());
  // The stages run in series over the same buffer, the second reading what the first wrote.
  for (const Biquad& q : kStages) {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (double& v : y) {
      const double out = q.b0 * v + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
      // The order matters: older values shift before newer ones replace them, and v is overwritten
      // last because x1 still needs the input.
      x2 = x1, x1 = v, y2 = y1, y1 = out;
      v = out;
    }
  }
  return y;
}
} // namespace

double integratedLufs(const std::vector<float>& left, const std::vector<float>& right) {
  constexpr std::size_t kBlock = 19200, kHop = 4800; // 400 ms, 75 % overlap at 48 kHz
  constexpr double kOffset = -0.691, kAbsoluteGate = -70.0, kRelativeGate = -10.0;
  const std::vector<double> l = kWeighted(left), r = kWeighted(right);
  const std::size_t n = std::min(l.size(), r.size());
  std::vector<double> blocks;
  // Only whole blocks count: 24000 samples give two, and anything under 19200 gives none and ends
  // at -200.
  for (std::size_t at = 0; at + kBlock <= n; at += kHop) {
    double s = 0.0;
    // The channels' powers are added, not averaged, so the same signal on both sides reads about 3
    // dB above one side alone.
    for (std::size_t i = at; i < at + kBlock; ++i) s += l[i] * l[i] + r[i] * r[i];
    blocks.push_back(s / kBlock);
  }
  auto lufs = [&](double power) { return kOffset + 10.0 * std::log10(std::max(power, 1e-30)); };
  // Averages power, not decibels, over the blocks louder than the gate, and gives 0 when none is.
  auto gatedMean = [&](double gate) {
    double sum = 0.0;
    int count = 0;
    for (double b : blocks)
      if (lufs(b) > gate) sum += b, ++count;
    return count ? sum / count : 0.0;
  };
  // The first pass sets the gate for the second: if the blocks above -70 average -20 LUFS, the
  // second mean takes those above -30.
  const double ungated = gatedMean(kAbsoluteGate);
  if (ungated <= 0.0) return -200.0;
  const double gated = gatedMean(lufs(ungated) + kRelativeGate);
  return gated > 0.0 ? lufs(gated) : -200.0;
}

double channelCorrelation(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                          std::size_t to) {
  to = std::min({to, left.size(), right.size()});
  double ll = 0.0, rr = 0.0, lr = 0.0, ml = 0.0, mr = 0.0;
  if (from >= to) return 1.0;
  const double count = static_cast<double>(to - from);
  // The means come off first, so a shared DC offset does not pass for correlation.
  for (std::size_t i = from; i < to; ++i) ml += left[i], mr += right[i];
  ml /= count, mr /= count;
  for (std::size_t i = from; i < to; ++i) {
    const double a = left[i] - ml, b = right[i] - mr;
    ll += a * a, rr += b * b, lr += a * b;
  }
  // A channel that never varies has no defined correlation; 1 is returned in place of a division
  // by zero.
  return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 1.0;
}

std::vector<std::size_t> onsets(const std::vector<float>& x, double sampleRate, std::size_t from, std::size_t to) {
  // Rounded down to whole samples: 120 at 48 kHz, 110 at 44.1 kHz.
  const std::size_t frame = static_cast<std::size_t>(0.0025 * sampleRate);
  const std::size_t look = 8;                       // frames of 2.5 ms: 20 ms
  const std::size_t apart = 16;                     // 40 ms
  constexpr double kRise = 4.0, kFloor = 1e-5;      // 6 dB in energy; -50 dBFS
  to = std::min(to, x.size());
  std::vector<double> e;
  for (std::size_t at = from; at + frame <= to; at += frame) {
    double s = 0.0;
    for (std::size_t i = at; i < at + frame; ++i) s += static_cast<double>(x[i]) * x[i];
    e.push_back(s / static_cast<double>(frame));
  }
  std::vector<std::size_t> found;
  std::size_t last = 0;
  bool any = false;
  for (std::size_t k = 0; k < e.size(); ++k) {
    // With silence assumed before the range, a sound already playing at `from` counts as an onset
    // if it is above the floor.
    double quiet = 0.0; // before the first frame: silence
    if (k > 0) {
      quiet = e[k - 1];
      // Comparing with the quietest recent frame, not just the previous one, catches attacks that
      // build up over several frames. Near the start the look-back is cut short at frame 0.
      for (std::size_t j = k >= look ? k - look : 0; j < k; ++j) quiet = std::min(quiet, e[j]);
    }
    // The spacing test keeps one attack from being reported again by its next frames; `any`
    // exempts the first onset, which has no predecessor.
    if (e[k] > kFloor && e[k] > kRise * quiet && (!any || k - last >= apart)) {
      // Stored as a position in x, not relative to the range: from = 1000 and k = 3 at 48 kHz give
      // 1360.
      found.push_back(from + k * frame);
      last = k;
      any = true;
    }
  }
  return found;
}

} // namespace testsupport
