#pragma once
// What the editor reads of the sound playing: the voices sounding, the last
// note's frequency, the reference pitch of a loaded tuning, the noise sample
// the voices play, the oscillators' grains and the gates' gain reduction.
// Read-only, lock-free: controls call it while drawing.
#include <cstdint>
#include <memory>

#include "engine/core/TestParams.h"

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class PlayView {
public:
  explicit PlayView(const vxnode::DspCoreRuntime& dsp) : dsp_(dsp) {}

  int soundingVoices() const;
  // Whether the live displays follow the sound now (voices or tails sounding).
  bool soundingForUI() const;
  float lastNoteHz() const;
  // The loaded tuning's reference pitch, 0 while none is in force.
  float tuningRefHz() const;
  // The noise sample the voices play, and a count that moves with each new one.
  std::shared_ptr<const vxnode::TestParams::NoiseSampleBuf> noiseSample() const;
  int noiseSampleVersion() const;
  // Oscillator osc's grains (position, phase, balance; at most capacity) and
  // the lanes' grain counters in stamp; the count written.
  int grains(int osc, float* position, float* phase, float* balance, int capacity, std::uint32_t& stamp) const;
  // The deepest gain reduction of the effect chains' gates, in dB.
  float gateReductionDb() const;

private:
  const vxnode::DspCoreRuntime& dsp_;
};

} // namespace vxapp
