#pragma once
// What the editor reads of the sound playing: the voices sounding, the last
// note's frequency, the reference pitch of a loaded tuning, the noise sample
// the voices play, the oscillators' grains and the gates' gain reduction;
// the wheels as the engine holds them, the sampler's legato time, and each
// oscillator's unison table with the spread it plays.
// Read-only, lock-free: controls call it while drawing.
#include <cstdint>
#include <memory>

#include "engine/core/TestParams.h"
#include "engine/osc/UnisonTables.h"

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class PlayView {
public:
  explicit PlayView(const vxnode::DspCoreRuntime& dsp) : dsp_(dsp) {}

  int soundingVoices() const;
  // The voice limit the engine plays with: "Max Voices" within the cap of
  // the engine quality, as last applied on the audio thread.
  int voiceLimit() const;
  // Whether any voice sounds now (tails included).
  bool anyVoiceSounding() const;
  // Whether the live displays follow the sound now (voices or tails sounding).
  bool soundingForUI() const;
  float lastNoteHz() const;
  // The key the filters track: the last note's as it glides, else where it
  // started (0 for none).
  float keyHz() const;
  // The key the filters' key tracking leaves unmoved: middle C or the loaded
  // tuning's reference, moved down by the octave shift.
  float keyTrackCentreHz() const;
  // The noise sample the voices play, and a count that moves with each new one.
  std::shared_ptr<const vxnode::TestParams::NoiseSampleBuf> noiseSample() const;
  int noiseSampleVersion() const;
  // Oscillator osc's grains (position, phase, balance; at most capacity) and
  // the lanes' grain counters in stamp; the count written.
  int grains(int osc, float* position, float* phase, float* balance, int capacity, std::uint32_t& stamp) const;
  // The deepest gain reduction of the effect chains' gates, in dB.
  float gateReductionDb() const;
  // The pitch wheel -1..1 and the modulation wheel 0..1 as the engine holds them.
  float pitchBend() const;
  float modWheel() const;
  // The sampler's legato glide time in ms (0 or less: no legato).
  float samplerLegatoMs() const;
  // Oscillator o's own unison table (the working copy the editor edits) and
  // the spread its voices play now (o clamped to 0..2).
  const vxnode::UnisonTable& unisonTable(int o) const;
  const vxnode::UnisonTables::Preview& unisonSpread(int o) const;

private:
  const vxnode::DspCoreRuntime& dsp_;
};

} // namespace vxapp
