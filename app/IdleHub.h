#pragma once
// The instrument's idle hub: every 20 ms on the UI thread it serves, in a
// fixed order, the requests other threads left for it: edited tables, MIDI
// requests and parameter pushes, learn actions, tuning, latency,
// preferences, finished loaders and presets, the noise sample, the sampler,
// the orchestral library, slicing and sample edits, oscillator samples and
// the editor's own duties.
#include <cstdint>

class Corvalith;

namespace vxapp {

class IdleHub {
public:
  explicit IdleHub(Corvalith& plug) : plug_(plug) {}
  IdleHub(const IdleHub&) = delete;
  IdleHub& operator=(const IdleHub&) = delete;

  void tick();
  // Sets a parameter to a value the audio side or a part settled on, and
  // tells the host and the editor, as one host gesture.
  void setPushed(int paramIdx, double normalized);
  // Makes the memories of the effect slots switched on resident, so that the
  // audio thread does not fault them in. At each tick only after a value
  // changed; `now` does it at once (a reset, a slot switched on), with
  // parameter `coming` read as `value` when it is about to be set.
  void effectMemory(bool now, int coming = -1, double value = 0.0);

private:
  void midiRequests();
  void masterTuneAndMorph();
  void bendRange(int paramIdx, int semitones);
  void dirtyParams();
  void refreshRequests();
  // Reports a new measured latency when the watch says it has settled.
  void latency();
  // A failed noise-sample load: the noise type goes back, the reason shows.
  void noiseSample();
  void reverbIr();
  void reverbIrArrived();
  void stateRefusal();

  Corvalith& plug_;
  int prefsPollTicks_ = 0;
  std::uint64_t effectMemoryCount_ = ~std::uint64_t{0};
};

} // namespace vxapp
