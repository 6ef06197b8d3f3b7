/*
 * Converts the host input, measures it and turns the measurements into modulation sources. In each
 * sub-block beginSubBlock reopens the conversion and the first prepareInput fills the buffers;
 * processInputForYin then feeds the tracker and the feature analyser and writes the sources, while
 * releaseAudioSources lets them fall back to rest instead. Level, mirror, pitch-hold and
 * decimation state carry over between blocks.
 */
#include "engine/input/AudioInputChain.h"
#include "framework/plugin/FallbackRates.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {
// The input features are taken at about this rate, whatever the device runs at.
constexpr double kFeatureRate = 48000.0;
constexpr double kLevelSeconds = 0.3;
constexpr double kMirrorSwingSeconds = 0.01;
// One side counts as silent below these mean squares.
constexpr double kSideOn = 1e-10;
constexpr double kSideSilent = 1e-8;
constexpr double kSideRatio = 1e-6;
// Leaving the one-sided state takes ten times the level or a hundred times the ratio that entering
// it allows, so a side near the limit does not flip back and forth.
constexpr double kSideBack = 1e-7;
constexpr double kSideBackRatio = 1e-4;
constexpr double kPitchHoldSeconds = 0.35;
constexpr double kSourceGlideSeconds = 0.03;
constexpr float kPitchRest = 0.5f;
constexpr float kPitchSnap = 1e-4f;
constexpr float kLowestNote = 21.0f;
constexpr float kNoteSpan = 106.0f;

double positiveRate(double r) { return r > 0.0 ? r : vxrate::kFallbackEngineRate; }
} // namespace

void AudioInputChain::prepare(double sampleRate, int maxBlock) {
  rate_ = positiveRate(sampleRate);
  const std::size_t frames = static_cast<std::size_t>(std::max(maxBlock, 1));
  left_.assign(frames, 0.0f);
  right_.assign(frames, 0.0f);
  prepared_ = false;
  tracker_.setBand(kTrackerMinHz, kTrackerMaxHz);
  tracker_.setThreshold(0.15f);
  tracker_.prepare(rate_, kTrackerWindow);
  // Whole-number decimation: 96 kHz gives 2, 44.1 kHz gives 1. The analyser is prepared with the
  // rate that results.
  featureDecimation_ = std::max(1, static_cast<int>(std::lround(rate_ / kFeatureRate)));
  featureSum_ = 0.0f;
  featureCount_ = 0;
  features_.prepare(static_cast<float>(rate_ / featureDecimation_));
  lastPitch_ = -1.0f;
  holdCounter_ = 0;
  vocoder.prepare(rate_);
  psola.prepare(rate_);
  phaseVocoder.prepare(rate_);
  klatt.prepare(rate_);
  lpc.prepare(rate_);
}

void AudioInputChain::prepareInput(const double* const* inputs, int n) {
  if (prepared_) return;
  prepared_ = true;
  // A block longer than prepare allowed for is cut to the buffer size.
  n = std::clamp(n, 0, static_cast<int>(left_.size()));
  double sumL = 0.0, sumR = 0.0;
  for (int i = 0; i < n; ++i) {
    float l = inputs && inputs[0] ? static_cast<float>(inputs[0][i]) : 0.0f;
    float r = inputs && inputs[1] ? static_cast<float>(inputs[1][i]) : 0.0f;
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    left_[static_cast<std::size_t>(i)] = l;
    right_[static_cast<std::size_t>(i)] = r;
    sumL += static_cast<double>(l) * l;
    sumR += static_cast<double>(r) * r;
  }
  // The weight follows the block length, so the 0.3 s averaging does not depend on block size; n =
  // 0 gives 0 and leaves the levels alone.
  const double k = 1.0 - std::exp(-n / (kLevelSeconds * rate_));
  levelL_ += (sumL / std::max(n, 1) - levelL_) * k;
  levelR_ += (sumR / std::max(n, 1) - levelR_) * k;

  // A microphone on one input only would feed half a stereo image.
  const double pl = levelL_, pr = levelR_;
  float target = 0.0f;
  if (oneSided_ == 0) {
    // With the left at a mean square of 1e-4, the right must lie below 1e-10 to count as silent,
    // because the ratio is then the stricter test.
    if (pl > kSideOn && pr < kSideSilent && pr < pl * kSideRatio) oneSided_ = 1;
    else if (pr > kSideOn && pl < kSideSilent && pl < pr * kSideRatio) oneSided_ = 2;
    if (oneSided_ != 0) {
      // latched_ keeps the side after oneSided_ returns to 0, so the fade-out still mirrors in the
      // same direction.
      latched_ = oneSided_;
      target = 1.0f;
    }
  } else if (oneSided_ == 1) {
    // With the left at 1e-4, a right side above 1e-8 already ends the mirroring through the ratio.
    if (pr > kSideBack || pr > pl * kSideBackRatio) oneSided_ = 0;
    else target = 1.0f;
  } else {
    if (pl > kSideBack || pl > pr * kSideBackRatio) oneSided_ = 0;
    else target = 1.0f;
  }
  if (target == 0.0f && blend_ == 0.0f) return;
  // The blend crosses its full range in 10 ms, 480 samples at 48 kHz, so the silent side neither
  // clicks in nor out.
  const float step = 1.0f / static_cast<float>(std::max(1.0, kMirrorSwingSeconds * rate_));
  float* dst = latched_ == 1 ? right_.data() : left_.data();
  const float* src = latched_ == 1 ? left_.data() : right_.data();
  for (int i = 0; i < n; ++i) {
    blend_ = blend_ < target ? std::min(target, blend_ + step) : std::max(target, blend_ - step);
    if (blend_ >= 1.0f) dst[i] = src[i];
    else dst[i] = (1.0f - blend_) * dst[i] + blend_ * src[i];
  }
}

void AudioInputChain::applySettings(const TrackerSettings& s) {
  // Settings in milliseconds become seconds here, and the limits keep the smoothing time above
  // zero.
  tracker_.setThreshold(std::clamp(s.threshold, 0.02f, 0.5f));
  tracker_.setEnvelopeSmoothing(std::max(0.001f, s.envSmoothingMs * 0.001f));
  tracker_.setGlide(std::max(0.0f, s.glideMs * 0.001f));
  tracker_.setVoicedGate(std::max(0.0f, s.voicedGate));
  tracker_.setMedianLength(tracker_.medianLengthFor(s.jitterMs));
}

void AudioInputChain::processInputForYin(const float* l, const float* r, int n, InputFeatures& src) {
  if (!l || !r || n < 1) return;
  tracker_.samplePos = 0;
  tracker_.lastAnalysisPos = -1;
  for (int i = 0; i < n; ++i) tracker_.feed((l[i] + r[i]) * 0.5f);

  const float f = tracker_.frequency();
  const float c = tracker_.confidence();
  if (f > 1.0f && c > 0.0f) {
    // Notes 21 to 127 map to 0..1: 440 Hz is note 69, which gives 48/106, about 0.45.
    const float v = std::clamp((12.0f * std::log2(f / 440.0f) + 69.0f - kLowestNote) / kNoteSpan, 0.0f, 1.0f);
    lastPitch_ = v;
    holdCounter_ = 0;
    src.pitch = v;
  } else {
    // The cap keeps the sample count from overflowing during long unvoiced stretches.
    holdCounter_ = std::min(holdCounter_ + n, 1 << 30);
    // A lost pitch is held for 0.35 s, 16800 samples at 48 kHz, which bridges short gaps; after
    // that the source glides to the middle.
    if (lastPitch_ >= 0.0f && holdCounter_ < static_cast<int>(kPitchHoldSeconds * rate_)) {
      src.pitch = lastPitch_;
    } else {
      src.pitch += (kPitchRest - src.pitch) * static_cast<float>(1.0 - std::exp(-n / (kSourceGlideSeconds * rate_)));
      if (std::fabs(src.pitch - kPitchRest) < kPitchSnap) {
        src.pitch = kPitchRest;
        // Once at rest the old pitch is forgotten, so it cannot be held again.
        lastPitch_ = -1.0f;
      }
    }
  }
  src.confidence = c;
  src.envelope = tracker_.envelope();

  // The tracker has received the whole block, but the features take just its last
  // kMaxFeatureFrames samples, which bounds their cost.
  const int first = n - std::min(n, kMaxFeatureFrames);
  for (int i = first; i < n; ++i) {
    const float x = (l[i] + r[i]) * 0.5f;
    if (featureDecimation_ > 1) {
      // Each group of samples is averaged into one. An unfinished group stays in featureSum_ and
      // continues in the next block.
      featureSum_ += x;
      if (++featureCount_ < featureDecimation_) continue;
      features_.feed(featureSum_ * (1.0f / static_cast<float>(featureDecimation_)));
      featureSum_ = 0.0f;
      featureCount_ = 0;
    } else {
      features_.feed(x);
    }
  }
  src.brightness = features_.output(SpectralFeatures::kCentroid);
  src.flux = features_.output(SpectralFeatures::kFlux);
  src.formant1 = features_.output(SpectralFeatures::kF1);
  src.formant2 = features_.output(SpectralFeatures::kF2);
  src.zeroCrossing = features_.output(SpectralFeatures::kZcr);
  for (int i = 0; i < InputFeatures::kCoefficients; ++i)
    src.coef[static_cast<std::size_t>(i)] = features_.output(SpectralFeatures::kMfcc0 + i);
}

void AudioInputChain::releaseAudioSources(int n, InputFeatures& src) {
  const float k = static_cast<float>(1.0 - std::exp(-std::max(n, 0) / (kSourceGlideSeconds * rate_)));
  auto glide = [k](float& v, float rest) { v += (rest - v) * k; };
  glide(src.pitch, kPitchRest);
  glide(src.confidence, 0.0f);
  glide(src.envelope, 0.0f);
  glide(src.brightness, 0.0f);
  glide(src.flux, 0.0f);
  glide(src.formant1, 0.0f);
  glide(src.formant2, 0.0f);
  glide(src.zeroCrossing, 0.0f);
  for (float& c : src.coef) glide(c, 0.0f);
  // Without this, the next unvoiced block could jump back to a pitch from before the release.
  lastPitch_ = -1.0f;
}

} // namespace vxnode
