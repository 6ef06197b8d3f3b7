#pragma once
// Fundamental-frequency tracker of a mono signal by the YIN method: the
// difference function, its cumulative mean normalisation, an absolute
// threshold and a parabolic refinement, then a median, a glide and a stable
// note with hysteresis. A plain value: prepare sizes it (the only allocation),
// feed runs per sample on whichever thread owns it.
#include <cstdint>
#include <vector>

namespace vxnode {

class YinTracker {
public:
  static constexpr int kHistory = 9;
  static constexpr int kUnvoicedSaturation = 0x100000;
  static constexpr int kMinWindow = 256;

  // Sizes the rings for a rate and a requested window; keeps the band,
  // threshold, glide, smoothing, voiced gate and median settings.
  void prepare(double sampleRate, int requestedWindow);

  // One input sample (already mono); decimates, follows the envelope, and
  // analyses every half window. Returns true when an analysis ran.
  bool feed(float x) {
    if (decimation_ >= 2) {
      decimSum_ += x;
      if (++decimCount_ < decimation_) return false;
      x = decimSum_ * (1.0f / static_cast<float>(decimation_));
      decimSum_ = 0.0f;
      decimCount_ = 0;
    }
    const float a = x < 0.0f ? -x : x;
    envelope_ = a > envelope_ ? a : a + (envelope_ - a) * envCoef_;
    ring_[static_cast<std::size_t>(writeIndex_)] = x;
    if (++writeIndex_ >= window_) writeIndex_ = 0;
    bool ran = false;
    if (++hopCount_ >= window_ / 2) {
      analyse();
      hopCount_ = 0;
      lastAnalysisPos = samplePos;
      ran = true;
    }
    ++samplePos;
    return ran;
  }
  void analyse();

  // Settings (the live chain sets them before each block's feed).
  void setBand(float minHz, float maxHz) {
    minFreq_ = minHz;
    maxFreq_ = maxHz;
  }
  void setThreshold(float t) { threshold_ = t; }
  void setGlide(float seconds) { glide_ = seconds; }
  void setEnvelopeSmoothing(float seconds);
  void setVoicedGate(float g) { voicedGate_ = g; }
  float voicedGate() const { return voicedGate_; }
  void setMedianLength(int n) { medianLength_ = n; }
  // Median length for a smoothing time: 1, 3, 5, 7 or 9 analysis hops.
  int medianLengthFor(double ms) const;

  // Position in the caller's block, in samples that reached the tracker.
  int samplePos = 0;
  int lastAnalysisPos = -1;

  float frequency() const { return frequency_; }
  float lastVoicedFrequency() const { return lastVoicedFreq_; }
  float confidence() const { return confidence_; }
  bool voiced() const { return voiced_; }
  float envelope() const { return envelope_; }
  int stableNote() const { return stableNote_; }
  int unvoicedRun() const { return unvoicedRun_; }
  int window() const { return window_; }
  int minLag() const { return minLag_; }
  int maxLag() const { return maxLag_; }
  int decimation() const { return decimation_; }
  double trackerRate() const { return trackerRate_; }

private:
  void updateStableNote_();

  int stableNote_ = -1;
  int nearCount_ = 0;
  int jumpCount_ = 0;
  int nearCandidate_ = -1;
  int jumpCandidate_ = -1;
  float noteHistory_[kHistory] = {};
  int historyIndex_ = 0;
  int historyCount_ = 0;
  int unvoicedRun_ = kUnvoicedSaturation;
  double trackerRate_ = 48000.0;
  double inputRate_ = 48000.0;
  int decimation_ = 1;
  float decimSum_ = 0.0f;
  int decimCount_ = 0;
  int window_ = 0;
  int minLag_ = 2;
  int maxLag_ = 2;
  float minFreq_ = 50.0f;
  float maxFreq_ = 1500.0f;
  float threshold_ = 0.15f;
  float glide_ = 0.0f;
  float envSmoothing_ = 0.08f;
  float envCoef_ = 0.0f;
  std::vector<float> ring_;
  std::vector<float> diff_;
  std::vector<float> frame_;
  int writeIndex_ = 0;
  int hopCount_ = 0;
  float envelope_ = 0.0f;
  float frequency_ = 0.0f;
  float lastVoicedFreq_ = 0.0f;
  float confidence_ = 0.0f;
  bool voiced_ = false;
  float voicedGate_ = 0.0f;
  int medianLength_ = 1;
  float medianHistory_[kHistory] = {};
  int medianIndex_ = 0;
  int medianCount_ = 0;
};

} // namespace vxnode
