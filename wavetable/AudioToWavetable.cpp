/*
 * Turns recorded audio into single-cycle frames of kFrameLen samples and estimates the pitch the
 * source had. convertAudio mixes to mono and picks one of three converters by mode: plain slices
 * (also the fallback), a spectral resynthesis with shared phases, or cycles cut at the measured
 * pitch. The last relies on localPeriod, which spliceCycles calls first to find a typical period
 * and then once per cut. Whatever the converter, the frames then pass through levelFrames, and
 * srcHzFor derives the frequency from the mode that really ran. No state is kept between calls.
 */
#include "wavetable/AudioToWavetable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/Fft.h"
#include "io/AudioFileReader.h"
#include "wavetable/CycleResample.h"

namespace vxs2wt {

namespace {

constexpr int kHalf = kFrameLen / 2;
constexpr std::int64_t kSpreadFrom = 257LL * kFrameLen;
constexpr int kVocodeHop = 512;
constexpr int kVocodeMaxHops = 255;
constexpr int kVocodeMinSamples = 64;
// Cancels the gain of a forward and an inverse WDL real transform, neither of which normalises.
constexpr float kUnity = 1.0f / 4096.0f; // 0.5 / 2048
constexpr double kSilentRms = 1e-6;
constexpr double kMinSpliceHz = 40.0, kMaxSpliceHz = 1500.0, kSpliceThreshold = 0.2;
constexpr int kCoarseProbes = 16;
constexpr double kDecimatedRate = 12000.0;
constexpr double kLevelSpanDb = 50.0, kLevelBlendDb = 10.0;
constexpr double kFloor = 1e-12, kTiny = 1e-30;
constexpr double kMaxSourceHz = 20000.0;

// WDL leaves its bins in scrambled order; this gives the slot of bin k. The length is half a frame
// because a real transform runs as a complex one of half the size, with DC and Nyquist packed
// together in slot 0.
int permute(int k) { return WDL_fft_permute(kHalf, k); }

// Inverse transform of a packed spectrum into a frame.
Frame inverse(std::vector<float>& spec) {
  // Works in place, so spec holds samples afterwards and must be refilled before its next use as a
  // spectrum.
  WDL_real_fft(spec.data(), kFrameLen, 1);
  Frame f;
  std::copy(spec.begin(), spec.end(), f.begin());
  return f;
}

// v must not be empty. With an even count the upper of the two middle values wins: {100, 102, 104,
// 210} gives 104, so the result is a value that was really measured.
double upperMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The rising zero crossing nearest to `target` for i in lo..hi, or -1 when none.
double nearestRising(const std::vector<float>& x, double target, std::int64_t lo, std::int64_t hi) {
  double best = -1.0, bestDist = 0.0;
  for (std::int64_t i = lo; i <= hi; ++i) {
    // Reads one sample past i, so hi may be at most size - 2.
    const float a = x[static_cast<std::size_t>(i)], b = x[static_cast<std::size_t>(i + 1)];
    if (!(a <= 0.0f && b > 0.0f)) continue;
    // Linear interpolation between the two samples: a = -0.1 and b = 0.3 at i = 10 give 10.25. The
    // sign test above guarantees b - a is positive.
    const double c = static_cast<double>(i) - static_cast<double>(a) / (static_cast<double>(b) - a);
    const double d = std::fabs(c - target);
    if (best < 0.0 || d < bestDist) {
      best = c;
      bestDist = d;
    }
  }
  return best;
}

} // namespace

// Finds the period around sample c in two stages: a normalised difference search on block averages
// at roughly 12 kHz, then a narrow search at the full rate refined to a fraction of a sample. The
// result is in samples of x, or -1 when the signal is too short, too quiet or not periodic enough.
double localPeriod(const std::vector<float>& x, double sr, std::int64_t c, double minHz, double maxHz, double threshold) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  // At 44100 Hz, D is 4 and the reduced rate 11025; with limits of 40 and 1500 Hz the lags then
  // run from 7 to u = 276.
  const std::int64_t D = std::max<std::int64_t>(1, std::llround(sr / kDecimatedRate));
  const std::int64_t u = static_cast<std::int64_t>(std::ceil(sr / static_cast<double>(D) / minHz));
  const std::int64_t tauMin = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::floor(sr / static_cast<double>(D) / maxHz)));
  // The difference below compares u values with u values up to u + 1 later, so it needs a little
  // over two of the longest periods.
  const std::int64_t L = 2 * u + 2;
  std::int64_t s = std::max<std::int64_t>(0, c - (L * D) / 2);
  // Near the end the window slides back to fit; only a signal shorter than the whole window is
  // refused.
  if (s + L * D > n) s = n - L * D;
  if (s < 0) return -1.0;
  std::vector<float> y(static_cast<std::size_t>(L));
  for (std::int64_t i = 0; i < L; ++i) {
    double sum = 0.0;
    for (std::int64_t k = 0; k < D; ++k) sum += x[static_cast<std::size_t>(s + i * D + k)];
    y[static_cast<std::size_t>(i)] = static_cast<float>(sum / static_cast<double>(D));
  }
  double energy = 0.0;
  for (std::int64_t i = 0; i < u; ++i) energy += static_cast<double>(y[static_cast<std::size_t>(i)]) * y[static_cast<std::size_t>(i)];
  if (energy < static_cast<double>(u) * 1e-12) return -1.0;
  std::vector<double> dn(static_cast<std::size_t>(u + 2), 1.0);
  double cum = 0.0;
  for (std::int64_t tau = 1; tau <= u + 1; ++tau) {
    double d = 0.0;
    for (std::int64_t j = 0; j < u; ++j) {
      const double e = static_cast<double>(y[static_cast<std::size_t>(j)]) - y[static_cast<std::size_t>(j + tau)];
      d += e * e;
    }
    cum += d;
    // Dividing by the mean difference so far keeps very short lags, where neighbouring samples are
    // alike anyway, from looking like a period: lag 1 scores 1.
    dn[static_cast<std::size_t>(tau)] = cum > kTiny ? d * static_cast<double>(tau) / cum : 1.0;
  }
  if (tauMin > u) return -1.0;
  std::int64_t tau = -1;
  // Takes the first dip under the threshold, not the deepest, because multiples of the period
  // match just as well. The walk that follows goes down to the bottom of that dip.
  for (std::int64_t t = tauMin; t <= u; ++t)
    if (dn[static_cast<std::size_t>(t)] < threshold) {
      tau = t;
      break;
    }
  if (tau < 0) return -1.0;
  while (tau < u && dn[static_cast<std::size_t>(tau + 1)] < dn[static_cast<std::size_t>(tau)]) ++tau;
  const std::int64_t K = tau;
  const std::int64_t N0 = std::max<std::int64_t>(0, c - (u * D) / 2);
  // Limits the comparison so that the largest lag used below, (K + 1) * D + 1, stays inside x.
  // With 15 samples or fewer left, the coarse lag is returned as it is.
  const std::int64_t W = std::min(n - N0 - (K + 1) * D - 2, u * D);
  if (W <= 15) return static_cast<double>(K * D);
  auto delta = [&](std::int64_t l) {
    double sum = 0.0;
    for (std::int64_t j = 0; j < W; ++j) {
      const double e = static_cast<double>(x[static_cast<std::size_t>(N0 + j)]) - x[static_cast<std::size_t>(N0 + j + l)];
      sum += e * e;
    }
    return sum;
  };
  std::int64_t best = K * D;
  double bestD = delta(best);
  // The coarse lag is a multiple of D, so one block either side is searched at full rate. Starting
  // at 2 or above keeps best - 1 a real lag.
  for (std::int64_t l = std::max<std::int64_t>(2, K * D - D); l <= K * D + D; ++l) {
    const double d = delta(l);
    if (d < bestD) {
      bestD = d;
      best = l;
    }
  }
  // The minimum of a parabola through three differences gives the fraction: 4, 1, 2 yields (4 - 2)
  // * 0.5 / 4 = 0.25. A flat curve keeps the whole-sample lag.
  const double dm = delta(best - 1), d0 = bestD, dp = delta(best + 1);
  const double den = dm - 2.0 * d0 + dp;
  double frac = 0.0;
  if (std::fabs(den) > kTiny) frac = std::clamp((dm - dp) * 0.5 / den, -0.5, 0.5);
  return static_cast<double>(best) + frac;
}

// Picks up to maxCycles places across the audible part and cuts one period at each, from rising
// zero crossing to rising zero crossing where they can be found. starts and ends are fractional
// sample positions in matching order; ok stays unset when no cycle was cut.
SpliceResult spliceCycles(const std::vector<float>& x, double sr, int maxCycles) {
  SpliceResult r;
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  if (sr <= 0.0 || n < 64) return r;
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  // Quiet edges under 2% of the peak are left out. For pure silence the threshold is 0 and nothing
  // is trimmed; the probes then find no period and end the call.
  const float thr = 0.02f * peak;
  std::int64_t a = n;
  for (std::int64_t i = 0; i < n; ++i)
    if (std::fabs(x[static_cast<std::size_t>(i)]) >= thr) {
      a = i;
      break;
    }
  std::int64_t b = -1;
  for (std::int64_t i = n - 1; i > a; --i)
    if (std::fabs(x[static_cast<std::size_t>(i)]) >= thr) {
      b = i;
      break;
    }
  if (b < 0) b = std::min(a, n - 1);
  if (!(a < n - 2 && b - a >= 64)) return r;
  const int cap = std::max(1, maxCycles);
  const double span = static_cast<double>(b - a);
  std::vector<double> kept;
  for (int j = 0; j < kCoarseProbes; ++j) {
    // Each probe sits in the middle of one of the equal slices of the audible span.
    const std::int64_t centre = std::lround((j + 0.5) * span / kCoarseProbes + static_cast<double>(a));
    const double p = localPeriod(x, sr, centre, kMinSpliceHz, kMaxSpliceHz, kSpliceThreshold);
    if (p > 0.0) kept.push_back(p);
  }
  if (kept.empty()) return r;
  const double m = upperMedian(kept);
  std::int64_t N = static_cast<std::int64_t>(std::floor(span / m));
  // Keeps one period in reserve: a span of 10.4 periods asks for 9 cuts. Fewer than two whole
  // periods give a single cut, taken from the middle.
  N = N >= 2 ? std::min<std::int64_t>(cap, N - 1) : 1;
  std::vector<double> pos(static_cast<std::size_t>(N)), P(static_cast<std::size_t>(N));
  std::vector<double> positive;
  for (std::int64_t k = 0; k < N; ++k) {
    pos[static_cast<std::size_t>(k)] = N == 1 ? (a + b) / 2.0 : static_cast<double>(a) + static_cast<double>(k) * span / static_cast<double>(N - 1);
    P[static_cast<std::size_t>(k)] = localPeriod(x, sr, std::lround(pos[static_cast<std::size_t>(k)]), kMinSpliceHz, kMaxSpliceHz, kSpliceThreshold);
    if (P[static_cast<std::size_t>(k)] > 0.0) positive.push_back(P[static_cast<std::size_t>(k)]);
  }
  if (positive.empty()) return r;
  // Gaps are filled in place from left to right, so a missing period copies the one before it,
  // which is already filled by then. Only a gap at k = 0 has to look to the right. positive keeps
  // measured values alone, so copies don't weigh on the median behind hz.
  if (N > 1)
    for (std::int64_t k = 0; k < N; ++k) {
      if (P[static_cast<std::size_t>(k)] > 0.0) continue;
      for (std::int64_t d = 1; d < N; ++d) {
        if (k - d >= 0 && P[static_cast<std::size_t>(k - d)] > 0.0) {
          P[static_cast<std::size_t>(k)] = P[static_cast<std::size_t>(k - d)];
          break;
        }
        if (k + d < N && P[static_cast<std::size_t>(k + d)] > 0.0) {
          P[static_cast<std::size_t>(k)] = P[static_cast<std::size_t>(k + d)];
          break;
        }
      }
    }
  r.hz = sr / upperMedian(positive);
  double prevEnd = -1.0;
  const std::int64_t limit = n - 2;
  for (std::int64_t k = 0; k < N; ++k) {
    const double p = P[static_cast<std::size_t>(k)];
    if (!(p > 0.0)) continue; // no period anywhere: nothing to cut here
    // Aiming no earlier than the previous end keeps the cuts moving forward, though the crossing
    // chosen may still lie up to about half a period before T.
    const double T = std::max(prevEnd, pos[static_cast<std::size_t>(k)]);
    double S = nearestRising(x, T, std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(T - p / 2))),
                             std::min<std::int64_t>(limit, static_cast<std::int64_t>(std::ceil(T + p / 2))));
    if (S < 0.0) S = T;
    const double E0 = S + p;
    const double c = nearestRising(x, E0, std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(E0 - p / 4))),
                                   std::min<std::int64_t>(limit, static_cast<std::int64_t>(std::ceil(E0 + p / 4))));
    // A crossing is accepted as the end only if the cycle stays within half to one and a half
    // periods; otherwise the measured period sets the length.
    double E = (c >= 0.0 && (c - S) / p >= 0.5 && (c - S) / p <= 1.5) ? c : E0;
    // A cut that would run off the end is moved back to the last full period, because the crossing
    // search and interpolation need samples beyond it.
    if (E >= static_cast<double>(limit)) S = std::max(0.0, static_cast<double>(limit) - p);
    E = std::min(E, static_cast<double>(limit));
    if (E - S < 4.0) continue;
    r.starts.push_back(S);
    r.ends.push_back(E);
    prevEnd = E;
  }
  r.ok = !r.starts.empty();
  return r;
}

// Works in place: replaces non-finite samples with 0, removes each frame's DC offset, then scales.
// Level::Peak brings peaks to 1, Level::Rms brings the RMS to 1, so peaks can then exceed 1.
void levelFrames(Frames& frames, Level level) {
  if (frames.empty()) return;
  std::vector<double> peaks(frames.size()), rmss(frames.size());
  double P = 0.0, R = 0.0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Frame& fr = frames[f];
    double mean = 0.0;
    for (float& v : fr) {
      if (!std::isfinite(v)) v = 0.0f;
      mean += v;
    }
    mean /= kFrameLen;
    double pk = 0.0, sq = 0.0;
    for (float& v : fr) {
      v = static_cast<float>(v - mean);
      pk = std::max(pk, static_cast<double>(std::fabs(v)));
      sq += static_cast<double>(v) * v;
    }
    peaks[f] = pk;
    rmss[f] = std::sqrt(sq / kFrameLen);
    P = std::max(P, pk);
    R = std::max(R, rmss[f]);
  }
  // With every frame silent there is no reference level, and the logarithms below would have
  // nothing to work on.
  if (P <= kFloor) return;
  const double ref = level == Level::Peak ? P : std::max(R, kTiny);
  // The shared gain, in dB, that brings the loudest frame to 1.
  const double G = -20.0 * std::log10(ref);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const double m = level == Level::Peak ? peaks[f] : rmss[f];
    double g = G;
    if (peaks[f] > kFloor && m > kTiny) {
      // Frames within 40 dB of the loudest peak get their own full gain, those 50 dB or more below
      // get only the shared one, and between them the two blend: at -45 dB, w is 0.5. Near-silent
      // frames are thus not blown up to full level.
      const double w = std::clamp((20.0 * std::log10(peaks[f] / P) + kLevelSpanDb) / kLevelBlendDb, 0.0, 1.0);
      g = G + (-20.0 * std::log10(m) - G) * w;
    }
    const float gain = static_cast<float>(std::pow(10.0, g / 20.0));
    for (float& v : frames[f]) v *= gain;
  }
}

float srcHzFor(int mode, double rate, std::int64_t count, double detectedHz, int frameLength) {
  if (!(rate > 0.0)) return 0.0f;
  if (mode == 2) return static_cast<float>(detectedHz > 0.0 ? detectedHz : rate / frameLength);
  // A clip shorter than a frame was stretched as one whole cycle, so its own length sets the
  // pitch: 600 samples at 48000 Hz give 80 Hz.
  if (mode == 0 && count > 0 && count < frameLength) return static_cast<float>(rate / static_cast<double>(count));
  return static_cast<float>(rate / frameLength);
}

Frames convertWavetableSeeds(const std::vector<float>& mono) {
  Frames out;
  const std::int64_t n = static_cast<std::int64_t>(mono.size());
  if (n == 0) return out;
  // The whole short clip becomes one cycle. From one frame length upwards the audio is sliced
  // instead, and a remainder shorter than a frame is dropped.
  if (n < kFrameLen) {
    out.resize(1);
    vxcycle::resampleSpanHermite(mono.data(), static_cast<int>(n), 0.0, static_cast<double>(n), out[0].data());
    return out;
  }
  const std::int64_t F = std::min<std::int64_t>(kMaxFrames, n / kFrameLen);
  out.resize(static_cast<std::size_t>(F));
  for (std::int64_t f = 0; f < F; ++f) {
    // Short sources are cut back to back. Longer ones are spread so that frame 255 starts exactly
    // one frame length before the end: with 511 frame lengths of audio, starts lie two frame
    // lengths apart.
    std::int64_t start = n < kSpreadFrom ? f * kFrameLen
                                         : std::llround(static_cast<double>(f) * static_cast<double>(n - kFrameLen) / 255.0);
    start = std::clamp<std::int64_t>(start, 0, n - kFrameLen);
    vxcycle::resampleToKS(mono.data() + start, kFrameLen, out[static_cast<std::size_t>(f)].data());
  }
  return out;
}

// Each frame takes its harmonic magnitudes from its own moment in the audio but its phases from
// the loudest window, so neighbouring frames line up and can be blended without harmonics
// cancelling.
Frames convertVocode(const std::vector<float>& mono) {
  const std::int64_t n = static_cast<std::int64_t>(mono.size());
  std::vector<float> spec(kFrameLen, 0.0f);
  // Too little audio for a spectrum yields one frame holding a single cosine cycle; its level is
  // arbitrary until levelFrames runs.
  if (n < kVocodeMinSamples) {
    const int p = permute(1);
    spec[static_cast<std::size_t>(2 * p)] = 1.0f;
    return {inverse(spec)};
  }
  // One frame per hop, at most 256: with 2048-sample frames, 4096 samples give 2048 / 512 + 1 = 5.
  const std::int64_t F = n < kFrameLen ? 1 : std::min<std::int64_t>(kVocodeMaxHops, (n - kFrameLen) / kVocodeHop) + 1;
  std::vector<float> hann(kFrameLen);
  for (int i = 0; i < kFrameLen; ++i)
    hann[static_cast<std::size_t>(i)] = (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 2047.0f)) * 0.5f;
  std::vector<std::int64_t> centres(static_cast<std::size_t>(F));
  for (std::int64_t f = 0; f < F; ++f)
    centres[static_cast<std::size_t>(f)] =
        F == 1 ? std::llround(static_cast<double>(n) / 2.0)
               : std::llround(static_cast<double>(f) * static_cast<double>(n - 1) / static_cast<double>(F - 1));
  auto windowed = [&](std::int64_t c, std::vector<float>& buf) {
    for (int i = 0; i < kFrameLen; ++i) {
      const std::int64_t s = c - kHalf + i;
      // The first and last centres sit on the ends of the audio, so half of those windows lies
      // outside and reads as zero.
      const float v = (s >= 0 && s < n) ? mono[static_cast<std::size_t>(s)] : 0.0f;
      buf[static_cast<std::size_t>(i)] = v * hann[static_cast<std::size_t>(i)] * kUnity;
    }
    WDL_real_fft(buf.data(), kFrameLen, 0);
  };
  double loudest = -1.0;
  std::int64_t loudestCentre = centres[0];
  for (std::int64_t c : centres) {
    double sq = 0.0;
    int count = 0;
    for (int i = 0; i < kFrameLen; ++i) {
      const std::int64_t s = c - kHalf + i;
      if (s < 0 || s >= n) continue;
      sq += static_cast<double>(mono[static_cast<std::size_t>(s)]) * mono[static_cast<std::size_t>(s)];
      ++count;
    }
    // Averages over the samples that exist, so windows hanging over an end are not rated quieter
    // than they are. On a tie the earlier centre stays.
    const double rms = count ? std::sqrt(sq / count) : 0.0;
    if (rms > loudest) {
      loudest = rms;
      loudestCentre = c;
    }
  }
  std::vector<float> phase(kHalf, 0.0f), buf(kFrameLen);
  if (loudest > kSilentRms) {
    windowed(loudestCentre, buf);
    for (int k = 1; k < kHalf; ++k) {
      const int p = permute(k);
      phase[static_cast<std::size_t>(k)] = std::atan2(buf[static_cast<std::size_t>(2 * p + 1)], buf[static_cast<std::size_t>(2 * p)]);
    }
  } else {
    // Near silence the measured angles would be meaningless, so a fixed curve, quadratic in k,
    // stands in.
    for (int k = 1; k < kHalf; ++k)
      phase[static_cast<std::size_t>(k)] = static_cast<float>(k) * -std::numbers::pi_v<float> * static_cast<float>(k - 1) / 1023.0f;
  }
  Frames out;
  out.reserve(static_cast<std::size_t>(F));
  for (std::int64_t c : centres) {
    windowed(c, buf);
    // Wipes the samples the previous inverse left behind. Slot 0 is not written below, so frames
    // carry neither DC nor Nyquist.
    std::fill(spec.begin(), spec.end(), 0.0f);
    for (int k = 1; k < kHalf; ++k) {
      const int p = permute(k);
      const float re = buf[static_cast<std::size_t>(2 * p)], im = buf[static_cast<std::size_t>(2 * p + 1)];
      const float m = std::sqrt(re * re + im * im);
      spec[static_cast<std::size_t>(2 * p)] = m * std::cos(phase[static_cast<std::size_t>(k)]);
      spec[static_cast<std::size_t>(2 * p + 1)] = m * std::sin(phase[static_cast<std::size_t>(k)]);
    }
    out.push_back(inverse(spec));
  }
  return out;
}

// hz and fellBack may be null. When no cycle can be cut, plain slices are returned, hz stays 0 and
// fellBack tells the caller that the frames are not single periods.
Frames convertPitchSplice(const std::vector<float>& mono, int rate, double* hz, bool* fellBack) {
  if (hz) *hz = 0.0;
  if (fellBack) *fellBack = false;
  const SpliceResult r = spliceCycles(mono, rate, kMaxFrames);
  if (!r.ok) {
    if (fellBack) *fellBack = true;
    return convertWavetableSeeds(mono);
  }
  Frames out;
  for (std::size_t i = 0; i < r.starts.size() && out.size() < kMaxFrames; ++i) {
    Frame f;
    // Cycles of differing lengths all become kFrameLen samples, which removes the source's pitch
    // drift.
    vxcycle::resampleSpanHermite(mono.data(), static_cast<int>(mono.size()), r.starts[i], r.ends[i], f.data());
    out.push_back(f);
  }
  if (hz) *hz = r.hz;
  return out;
}

// frames and srcHz are reset first, so a failed read leaves them empty and 0. A file without a
// usable rate is treated as 44100 Hz.
bool convertAudioFile(const char* path, int mode, Frames& frames, float& srcHz) {
  frames.clear();
  srcHz = 0.0f;
  if (!path || !*path) return false;
  std::vector<float> left, right;
  double rate = 0.0;
  if (!vxio::readAudioFile(path, left, right, rate) || left.empty()) return false;
  if (!(rate > 0.0)) rate = 44100.0;
  frames = convertAudio(left, right, rate, mode, srcHz);
  return !frames.empty();
}

Frames convertAudio(const std::vector<float>& left, const std::vector<float>& right, double rate, int mode, float& srcHz) {
  srcHz = 0.0f;
  std::vector<float> mono = left;
  // Channels are averaged only when their lengths match; otherwise the left one is used alone.
  if (!right.empty() && right.size() == left.size())
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (left[i] + right[i]) * 0.5f;
  const std::int64_t n = static_cast<std::int64_t>(mono.size());
  Frames frames;
  double hz = 0.0;
  int pitchMode = mode;
  if (mode == 2) {
    bool fell = false;
    frames = convertPitchSplice(mono, static_cast<int>(rate), &hz, &fell);
    // After a fallback the frames are plain slices, so their frequency must follow the rule for
    // mode 0.
    pitchMode = fell ? 0 : 2;
  } else if (mode == 1) {
    frames = convertVocode(mono);
  } else {
    frames = convertWavetableSeeds(mono);
  }
  if (frames.empty()) return frames;
  if (frames.size() > kMaxFrames) frames.resize(kMaxFrames);
  levelFrames(frames, mode == 1 ? Level::Rms : Level::Peak);
  const float h = srcHzFor(pitchMode, rate, n, pitchMode == 2 ? hz : 0.0, kFrameLen);
  // A frequency outside 1 Hz to 20 kHz, or not finite, is reported as 0, meaning unknown.
  srcHz = (std::isfinite(h) && h >= 1.0f && h < kMaxSourceHz) ? h : 0.0f;
  return frames;
}

} // namespace vxs2wt
