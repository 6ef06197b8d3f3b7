#pragma once
// What the editor's scopes and meters read of the output: the scope ring
// (written by the audio thread, read here without a lock), its spectrum,
// the sample rate, the clip mark and the oversampling in force.
#include "engine/runtime/ScopeTap.h"

class Corvalith;

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class ScopeView {
public:
  explicit ScopeView(const Corvalith& plug);

  // The output ring: position, samples, the last loud sample, voices sounding.
  const vxnode::ScopeTap& tap() const;
  // The spectrum of the newest frames into ScopeTap::kSpecBins values, marked as read.
  void readSpectrum(float* bins) const;
  double sampleRate() const;
  // The output clipped since the mark was last cleared.
  bool clipped() const;
  int oversampleFactor() const;

private:
  const vxnode::DspCoreRuntime& dsp_;
};

} // namespace vxapp
