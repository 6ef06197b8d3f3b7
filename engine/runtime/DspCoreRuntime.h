#pragma once
// The audio engine of one instrument instance. Held by value inside the
// instrument; built on the UI thread, prepared before audio runs, rendered on
// the audio thread.
#include <cstdint>
#include <mutex>

#include "engine/mod/ModMatrix.h"
#include "engine/runtime/TestParams.h"

namespace iplug::igraphics {
class IControl;
}

namespace vxnode {

class DspCoreRuntime {
public:
  DspCoreRuntime();
  ~DspCoreRuntime();
  DspCoreRuntime(const DspCoreRuntime&) = delete;
  DspCoreRuntime& operator=(const DspCoreRuntime&) = delete;

  // Sizes everything for a sample rate and a maximum block. Waits for the
  // engine mutex; the host does not render while this runs.
  void prepare(double sampleRate, int maxBlock);

  // Renders n frames (n <= 64) into the two outputs, replacing their content.
  // Returns true when the result was silent.
  bool renderReplace(float* outL, float* outR, int nFrames);

  TestParams& params() { return params_; }
  const TestParams& params() const { return params_; }
  ModMatrix& matrix() { return modMatrix_; }
  const ModMatrix& matrix() const { return modMatrix_; }

  double sampleRate() const { return sampleRate_; }
  int maxBlock() const { return maxBlock_; }

private:
  TestParams params_;
  ModMatrix modMatrix_;
  std::mutex engineMutex_;
  double sampleRate_ = 44100.0;
  int maxBlock_ = 512;
};

// The engine of the instrument whose editor the control belongs to.
DspCoreRuntime* runtimeFor(iplug::igraphics::IControl* control);
const DspCoreRuntime* runtimeFor(const iplug::igraphics::IControl* control);

} // namespace vxnode
