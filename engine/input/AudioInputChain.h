#pragma once
// The live input as the engine sees it: the host's input converted once per
// sub-block into two float buffers (non-finite samples as 0, an input fed on
// one side only mirrored to the other), the pitch tracker and the feature
// analyser fed from it, and the modulation sources they drive. Audio thread
// only after prepare; nothing here allocates, locks or logs.
#include <vector>

#include "engine/core/InputFeatures.h"
#include "engine/input/KlattFormant.h"
#include "engine/input/Lpc.h"
#include "engine/input/PhaseVocoder.h"
#include "engine/input/Psola.h"
#include "engine/input/SpectralFeatures.h"
#include "engine/input/Vocoder.h"
#include "engine/input/YinTracker.h"

namespace vxnode {

// The tracker's settings as the parameters give them, handed over before
// every feed.
struct TrackerSettings {
  float threshold = 0.15f;
  float envSmoothingMs = 80.0f;
  float glideMs = 0.0f;
  float jitterMs = 60.0f;
  float voicedGate = 0.005f;
};

class AudioInputChain {
public:
  static constexpr float kTrackerMinHz = 50.0f;
  static constexpr float kTrackerMaxHz = 1500.0f;
  static constexpr int kTrackerWindow = 1024;
  static constexpr int kMaxFeatureFrames = 4096;

  // Sizes the buffers for the longest sub-block and prepares the analysers.
  void prepare(double sampleRate, int maxBlock);
  // A new sub-block: the next prepareInput converts again.
  void beginSubBlock() { prepared_ = false; }
  // Converts and conditions one sub-block of host input; later calls in the
  // same sub-block return at once.
  void prepareInput(const double* const* inputs, int n);
  bool prepared() const { return prepared_; }
  float* left() { return left_.data(); }
  float* right() { return right_.data(); }

  void applySettings(const TrackerSettings& s);
  // Feeds the tracker and the feature analyser, then updates the sources.
  void processInputForYin(const float* l, const float* r, int n, InputFeatures& sources);
  // Lets the sources glide back to rest (pitch 0.5, the others 0) over 30 ms.
  void releaseAudioSources(int n, InputFeatures& sources);

  YinTracker& tracker() { return tracker_; }
  const YinTracker& tracker() const { return tracker_; }
  const SpectralFeatures& features() const { return features_; }
  // Side fed alone: 0 both, 1 left only, 2 right only.
  int oneSidedState() const { return oneSided_; }
  float mirrorBlend() const { return blend_; }
  double rate() const { return rate_; }

  // The processors of the input modes, prepared with the chain.
  Vocoder vocoder;
  Psola psola;
  PhaseVocoder phaseVocoder;
  KlattFormant klatt;
  Lpc lpc;

private:
  double rate_ = 48000.0;
  std::vector<float> left_, right_;
  bool prepared_ = false;
  double levelL_ = 0.0, levelR_ = 0.0;
  int oneSided_ = 0;
  int latched_ = 1;
  float blend_ = 0.0f;
  YinTracker tracker_;
  SpectralFeatures features_;
  float lastPitch_ = -1.0f;
  int holdCounter_ = 0;
  int featureDecimation_ = 1;
  float featureSum_ = 0.0f;
  int featureCount_ = 0;
};

} // namespace vxnode
