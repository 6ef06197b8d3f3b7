/*
 * Works out which key a loose audio file belongs to. chooseRootNote asks for the note stored in
 * the file's sampler chunk first and falls back on a pitch estimate from the decoded samples, then
 * on a fixed note. The estimate compares a short window of the sound with delayed copies of itself
 * and turns the best delay into a note. spreadRoots is a separate step that turns a list of roots
 * into key ranges.
 */
#include "io/SampleRoot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxio {

namespace {

constexpr int kMinEstimateFrames = 4096;
constexpr double kMinEstimateRate = 8000.0;
constexpr double kAttackSkipSeconds = 0.03;
constexpr double kWindowSeconds = 0.25;
constexpr int kMinWindow = 2048;
constexpr double kSilence = 1e-7;
constexpr double kHighestPitch = 1500.0, kLowestPitch = 40.0;
constexpr double kPeakFloor = 0.3, kFirstPeakShare = 0.9;
constexpr double kFlatParabola = 1e-12;
constexpr double kMinPitch = 20.0, kMaxPitch = 5000.0;
constexpr int kMiddleC = 60;

} // namespace

// The walk goes past the sound because the sampler chunk often follows it. It fails only for bytes
// that are not a WAVE file, so just those are tried as FLAC; a WAV without the chunk ends with
// false.
bool readWavSamplerChunk(const std::string& path, WavSamplerChunk& out) {
  out = WavSamplerChunk{};
  const FileBytes f(path);
  WaveLayout w;
  WaveWalk how;
  how.pastData = true;
  if (!f.opened()) return false;
  if (!walkWave(f, w, how)) return findFlacSamplerChunk(f, out);
  if (!w.hasSmpl) return false;
  out = w.sampler;
  return true;
}

int wavSmplRootNote(const std::string& path) {
  if (path.empty()) return -1;
  WavSamplerChunk c;
  return readWavSamplerChunk(path, c) ? c.unityNote : -1;
}

int estimateRootMidiAutocorr(const float* left, const float* right, int frames, double rate) {
  if (!left || frames < kMinEstimateFrames || !std::isfinite(rate) || rate < kMinEstimateRate || rate > kMaxEstimateRate)
    return -1;
  const int quarter = static_cast<int>(rate * kWindowSeconds);
  // Skips the attack, but at most 1/32 of a short sound: 4096 frames at 44100 Hz start at 128
  // rather than 1323.
  int start = std::min(frames / 32, static_cast<int>(rate * kAttackSkipSeconds));
  start = std::min(start, frames - 1);
  int n = std::min(frames - start, quarter);
  if (n < kMinWindow) {
    start = 0;
    n = quarter >= frames ? frames : quarter;
    if (n < kMinWindow) return -1;
  }
  std::vector<float> x(static_cast<std::size_t>(n));
  double mean = 0.0;
  for (int i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(start + i);
    const float v = right ? 0.5f * (left[at] + right[at]) : left[at];
    x[static_cast<std::size_t>(i)] = std::isfinite(v) ? v : 0.0f;
    mean += x[static_cast<std::size_t>(i)];
  }
  // A constant offset would match itself at every delay and hide the peaks, so the mean goes
  // first.
  const float m = static_cast<float>(mean / n);
  double energy = 0.0;
  for (float& v : x) {
    v -= m;
    energy += static_cast<double>(v) * v;
  }
  // Near silence has no pitch, and energy is a divisor below.
  if (energy < kSilence) return -1;
  // The delays to try, in frames: 29 to 1102 at 44100 Hz.
  const int shortest = std::max(2, static_cast<int>(rate / kHighestPitch));
  const int longest = std::min(n - 1, static_cast<int>(rate / kLowestPitch));
  if (longest <= shortest + 2) return -1;
  std::vector<double> r(static_cast<std::size_t>(longest + 1), 0.0);
  for (int k = shortest; k <= longest; ++k) {
    double sum = 0.0;
    for (int i = 0; i + k < n; ++i) sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i + k)];
    // Longer delays have fewer products to add up, so each sum is scaled by n / (n - k). A perfect
    // match scores about 1 whatever the delay.
    r[static_cast<std::size_t>(k)] = sum * n / (energy * (n - k));
  }
  // Strict on one side only, so a flat top counts once. It reads both neighbours, which is why the
  // loops leave out the first and last delay.
  auto peakAt = [&](int k) { return r[k] > r[k - 1] && r[k] >= r[k + 1]; };
  double best = 0.0;
  for (int k = shortest + 1; k < longest; ++k)
    if (peakAt(k) && r[static_cast<std::size_t>(k)] > kPeakFloor) best = std::max(best, r[static_cast<std::size_t>(k)]);
  if (best <= 0.0) return -1;
  // A periodic sound also matches at twice its period, sometimes slightly better. With 0.95 at
  // delay 100 and 0.98 at 200 the bar is 0.882, so 100 wins and the note is not an octave low.
  int lag = -1;
  for (int k = shortest + 1; k < longest; ++k)
    if (peakAt(k) && r[static_cast<std::size_t>(k)] >= kFirstPeakShare * best) {
      lag = k;
      break;
    }
  if (lag < 0) return -1;
  const double a = r[static_cast<std::size_t>(lag - 1)], b = r[static_cast<std::size_t>(lag)],
               c = r[static_cast<std::size_t>(lag + 1)];
  // Fits a parabola through the peak and its neighbours to place it between frames: 0.8, 0.9, 0.7
  // around 100 give -0.167, so 99.833 frames, or 441.7 Hz at 44100, which is note 69.
  const double d = c + a - 2.0 * b;
  const double offset = std::abs(d) <= kFlatParabola ? 0.0 : std::clamp((a - c) * 0.5 / d, -1.0, 1.0);
  const double f = rate / (lag + offset);
  // Written as a negation so that NaN is refused too.
  if (!(f >= kMinPitch && f <= kMaxPitch)) return -1;
  const double note = std::round(12.0 * std::log2(f / 440.0) + 69.0);
  return static_cast<int>(std::clamp(note, 0.0, 127.0));
}

int chooseRootNote(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                   double rate) {
  const int smpl = wavSmplRootNote(path);
  // Note 0 is a valid root; only -1 means none.
  if (smpl >= 0) return smpl;
  const int est = estimateRootMidiAutocorr(left.empty() ? nullptr : left.data(), right.empty() ? nullptr : right.data(),
                                           static_cast<int>(std::min<std::size_t>(left.size(), right.empty() ? left.size() : right.size())), rate);
  return est >= 0 ? est : kMiddleC;
}

// Each range depends on the neighbours in the list, so the ascending order matters. One root alone
// gets 0 to 127, and an empty list gives an empty result.
std::vector<KeySpan> spreadRoots(const std::vector<int>& r) {
  std::vector<KeySpan> out(r.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    KeySpan& s = out[i];
    s.lo = i == 0 ? 0 : (r[i - 1] + r[i] + 1) / 2;
    s.hi = i + 1 == r.size() ? 127 : std::min(127, (r[i] + r[i + 1]) / 2);
    s.lo = std::min(s.lo, r[i]);
    s.hi = std::max(s.hi, r[i]);
  }
  return out;
}

} // namespace vxio
