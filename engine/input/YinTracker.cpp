/*
 * Finds the pitch of a window of samples from the lag at which it best repeats itself, then
 * settles on a steady MIDI note. prepare derives the lag range from the frequency limits and sizes
 * the buffers, so it must run before analyse. analyse computes a normalised difference for each
 * lag, picks a dip, refines it, and smooths the result with a median and a glide. Its last step,
 * updateStableNote_, uses the voiced flag and frequency just set.
 */
#include "engine/input/YinTracker.h"

#include <algorithm>
#include <cmath>

#include "engine/simd/Vec8.h"

namespace vxnode {

namespace {
constexpr double kDecimationBaseRate = 48000.0;
constexpr float kSilentSum = 1e-12f;
constexpr float kFlatParabola = 1e-9f;
constexpr float kMinNoteHz = 20.0f;
constexpr float kJumpSemis = 1.5f;
constexpr float kNearSemis = 0.85f;
constexpr float kDriftSemis = 0.6f;
constexpr int kNearAgreements = 4;
constexpr int kMaxMedian = 9;

// Sum of squared differences over n samples, in eight lanes (then lane 0
// to 7, then the tail): the lag sweep is the tracker's whole cost.
float squaredDistance(const float* a, const float* b, int n) {
  using vxsimd::F8;
  F8 acc = F8::zero();
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    F8 e = F8::loadu(a + j);
    e -= F8::loadu(b + j);
    e *= e;
    acc += e;
  }
  alignas(32) float lanes[8];
  acc.store(lanes);
  float s = 0.0f;
  for (float v : lanes) s += v;
  for (; j < n; ++j) {
    const float e = a[j] - b[j];
    s += e * e;
  }
  return s;
}

int roundHalfAway(double v) { return static_cast<int>(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
} // namespace

void YinTracker::prepare(double sampleRate, int requestedWindow) {
  inputRate_ = sampleRate > 0.0 ? sampleRate : kDecimationBaseRate;
  // Brings high rates down to around 48 kHz: 96 kHz is divided by 2, while 44.1 kHz stays as it
  // is.
  decimation_ = std::max(1, roundHalfAway(inputRate_ / kDecimationBaseRate));
  decimSum_ = 0.0f;
  decimCount_ = 0;
  trackerRate_ = inputRate_ / decimation_;
  int w = requestedWindow > kMinWindow ? requestedWindow : kMinWindow;
  const float minHz = minFreq_ > 1.0f ? minFreq_ : 1.0f;
  const int longest = static_cast<int>(std::ceil(trackerRate_ / minHz));
  // The window must hold two of the longest periods, because half of it is compared with a copy up
  // to one period earlier. At 48 kHz a lowest pitch of 80 Hz needs 600 lags and so 1200 samples.
  if (2 * longest > w) w = 2 * longest;
  window_ = w;
  const float maxHz = maxFreq_ > 1.0f ? maxFreq_ : 1.0f;
  minLag_ = std::max(2, static_cast<int>(std::floor(trackerRate_ / maxHz)));
  maxLag_ = std::min(w / 2, longest);
  if (maxLag_ <= minLag_) minLag_ = maxLag_ >= 4 ? maxLag_ - 1 : 2;
  ring_.assign(static_cast<std::size_t>(w), 0.0f);
  frame_.assign(static_cast<std::size_t>(w), 0.0f);
  // Sized for the larger of the two limits, since analyse falls back to minLag_ even when the lag
  // range is empty.
  diff_.assign(static_cast<std::size_t>(std::max(maxLag_, minLag_) + 1), 0.0f);
  writeIndex_ = hopCount_ = 0;
  envelope_ = frequency_ = lastVoicedFreq_ = confidence_ = 0.0f;
  voiced_ = false;
  historyIndex_ = historyCount_ = 0;
  stableNote_ = -1;
  nearCount_ = jumpCount_ = 0;
  nearCandidate_ = jumpCandidate_ = -1;
  unvoicedRun_ = kUnvoicedSaturation;
  medianIndex_ = medianCount_ = 0;
  samplePos = 0;
  lastAnalysisPos = -1;
  // Comes after trackerRate_ is set, because the coefficient depends on it.
  setEnvelopeSmoothing(envSmoothing_);
}

void YinTracker::setEnvelopeSmoothing(float seconds) {
  envSmoothing_ = seconds;
  const double t = trackerRate_ * static_cast<double>(seconds);
  envCoef_ = t > 0.0 ? static_cast<float>(std::exp(-1.0 / t)) : 0.0f;
}

// Turns a time into an odd number of analyses, counted as half a window apart. With 1200 samples
// at 48 kHz that is 12.5 ms, so 30 ms rounds to 2 and becomes 3. Zero, negative and NaN times give
// 1, which means no median.
int YinTracker::medianLengthFor(double ms) const {
  if (!(ms > 0.0)) return 1;
  const double hop = std::max(1.0, (window_ / 2) * 1000.0 / trackerRate_);
  const int r = roundHalfAway(ms / hop);
  if (r < 0) return 1;
  return std::min(r | 1, kMaxMedian);
}

void YinTracker::analyse() {
  const int w = window_;
  for (int i = 0; i < w; ++i) frame_[static_cast<std::size_t>(i)] = ring_[static_cast<std::size_t>((writeIndex_ + i) % w)];
  const int h = w / 2;
  const int base = w - h;
  float* d = diff_.data();
  d[0] = 1.0f;
  for (int tau = 1; tau <= maxLag_; ++tau) {
    // Compares the newest half of the window with the same length tau samples earlier. maxLag_ is
    // at most half the window, so the earlier pointer never falls before the frame.
    d[tau] = w >= 2 ? squaredDistance(frame_.data() + base, frame_.data() + base - tau, h) : 0.0f;
  }
  // Cumulative mean normalisation, in place.
  float sum = 0.0f;
  // Each difference is divided by the mean of those up to its lag, so a perfect repeat gives 0 and
  // an average one 1. The sum has to start at lag 1, not minLag_. Silence gives 1, no match.
  for (int tau = 1; tau <= maxLag_; ++tau) {
    sum += d[tau];
    d[tau] = sum > kSilentSum ? d[tau] * static_cast<float>(tau) / sum : 1.0f;
  }
  int tau = minLag_;
  if (minLag_ <= maxLag_) {
    int found = -1;
    for (int t = minLag_; t <= maxLag_; ++t) {
      // The first dip under the threshold wins, followed down to its bottom, even if a later one
      // is deeper: multiples of the period match as well and would read an octave or more too low.
      if (d[t] < threshold_) {
        found = t;
        while (found + 1 <= maxLag_ && d[found + 1] < d[found]) ++found;
        break;
      }
    }
    if (found < 0) {
      // With no lag under the threshold the lowest value is taken, or minLag_ if none is below 1.
      float best = 1.0f;
      for (int t = minLag_; t <= maxLag_; ++t)
        if (d[t] < best) {
          best = d[t];
          found = t;
        }
      if (found < 0) found = minLag_;
    }
    tau = found;
  }
  float tauF = static_cast<float>(tau);
  if (tau > minLag_ && tau < maxLag_) {
    const float a = d[tau - 1], b = d[tau], c = d[tau + 1];
    // Fits a parabola through the dip and its neighbours. Values 0.3, 0.1, 0.2 around lag 100 move
    // it to about 100.17. The end lags are left out, as d[tau + 1] would pass the end of the
    // buffer at maxLag_.
    const float den = a - 2.0f * b + c;
    if (std::fabs(den) > kFlatParabola) tauF = static_cast<float>(tau) + (a - c) * 0.5f / den;
  }
  const float raw = tauF > 0.0f ? static_cast<float>(trackerRate_) / tauF : 0.0f;
  float conf = std::clamp(1.0f - d[tau], 0.0f, 1.0f);
  voiced_ = conf >= 1.0f - threshold_ && envelope_ >= voicedGate_;
  float candidate = raw;
  if (voiced_) {
    if (medianLength_ >= 2 && raw > 0.0f) {
      medianHistory_[medianIndex_] = raw;
      medianIndex_ = (medianIndex_ + 1) % kHistory;
      if (medianCount_ < kHistory) ++medianCount_;
      const int m = std::min(medianCount_, medianLength_);
      float v[kHistory];
      // Copies the newest m values, newest first, for sorting. The median drops a lone octave
      // error: 220, 440, 220 gives 220.
      for (int i = 0; i < m; ++i) v[i] = medianHistory_[(medianIndex_ - 1 - i + kHistory) % kHistory];
      for (int i = 1; i < m; ++i)
        for (int j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
      candidate = v[m / 2];
    }
    if (candidate > 0.0f) lastVoicedFreq_ = candidate;
  } else {
    // Holds the last frequency through unvoiced stretches, but empties the median so that old
    // pitches don't leak into the next voiced one.
    candidate = frequency_;
    medianCount_ = 0;
    conf = 0.0f;
  }
  if (glide_ > 0.0f && frequency_ > 0.0f && candidate > 0.0f) {
    // The glide covers one half-window step per analysis. The first pitch after prepare is taken
    // directly, as there is nothing to glide from.
    const double g = std::exp(-(w / 2) / trackerRate_ / glide_);
    frequency_ = static_cast<float>(candidate + g * (frequency_ - candidate));
  } else {
    frequency_ = candidate;
  }
  confidence_ = conf;
  updateStableNote_();
}

void YinTracker::updateStableNote_() {
  if (voiced_ && frequency_ > kMinNoteHz) {
    unvoicedRun_ = 0;
    const float m = 12.0f * std::log2(frequency_ / 440.0f) + 69.0f;
    // Read before the count goes up: true when this value fills the history, so the mean below
    // covers only real entries.
    const bool wasFull = historyCount_ >= kHistory - 1;
    noteHistory_[historyIndex_] = m;
    historyIndex_ = (historyIndex_ + 1) % kHistory;
    if (historyCount_ < kHistory) ++historyCount_;
    const int g = static_cast<int>(std::lround(m));
    if (stableNote_ < 0) {
      stableNote_ = g;
      nearCount_ = jumpCount_ = 0;
      return;
    }
    const float dist = std::fabs(m - static_cast<float>(stableNote_));
    bool committed = false;
    if (g != stableNote_ && dist >= kJumpSemis) {
      if (g == jumpCandidate_) {
        // A jump of 1.5 semitones or more needs two analyses in a row on the same note, so a
        // single stray reading changes nothing.
        if (jumpCount_++ >= 1) {
          stableNote_ = g;
          nearCount_ = jumpCount_ = 0;
          committed = true;
        }
      } else {
        jumpCandidate_ = g;
        jumpCount_ = 1;
      }
    } else {
      jumpCount_ = 0;
    }
    if (!committed) {
      if (g != stableNote_ && dist >= kNearSemis) {
        if (g == nearCandidate_) {
          // A smaller step, from 0.85 semitones, takes at least five agreeing analyses in a row.
          if (nearCount_++ >= kNearAgreements) {
            stableNote_ = g;
            nearCount_ = jumpCount_ = 0;
            committed = true;
          }
        } else {
          nearCandidate_ = g;
          nearCount_ = 1;
        }
      } else {
        nearCount_ = 0;
      }
    }
    // Catches a pitch resting just past the rounding point. At 60.7 with note 60 held, the steps
    // above never trigger, but once the mean is 0.6 or more away the note becomes 61.
    if (!committed && g != stableNote_ && wasFull) {
      float mean = 0.0f;
      for (float v : noteHistory_) mean += v;
      mean /= static_cast<float>(kHistory);
      if (std::fabs(mean - static_cast<float>(stableNote_)) >= kDriftSemis) {
        stableNote_ = g;
        nearCount_ = jumpCount_ = 0;
      }
    }
    return;
  }
  nearCount_ = jumpCount_ = 0;
  // Read before the count goes up, so one unvoiced analysis keeps the note and the second in a row
  // clears it along with the history.
  const bool wasRun = unvoicedRun_ > 0;
  if (unvoicedRun_ < kUnvoicedSaturation) ++unvoicedRun_;
  if (wasRun) {
    stableNote_ = -1;
    historyIndex_ = historyCount_ = 0;
  }
}

} // namespace vxnode
