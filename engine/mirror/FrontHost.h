#pragma once
// What the audio path needs of the instrument and its host: the parameters,
// the transport, MIDI out, the learn map and the tables the instrument
// publishes. The mirror pass reads it; the engine front is driven through it.
#include <cstdint>

#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"

namespace vxnode {

struct StepSeq;
struct SampleView;
struct SampleStack;

// The host's transport record as the audio path reads and advances it.
struct HostTransport {
  double tempo = 120.0;
  double samplePos = -1.0;
  double ppqPos = -1.0;
  double lastBarPos = -1.0;
  double loopStart = 0.0;
  double loopEnd = 0.0;
  int numerator = 4;
  int denominator = 4;
  bool running = false;
  bool loopEnabled = false;
};

// What the audio path needs of the instrument and its host.
class FrontHost {
public:
  virtual double sampleRate() const = 0;
  // Channels declared per direction by the channel I/O text.
  virtual int declaredInputs() const = 0;
  virtual int declaredOutputs() const = 0;
  virtual int inputChannelsConnected() const = 0;
  // Plain (not normalised) value of a parameter.
  virtual double paramValue(int index) const = 0;
  // The parameter object (range, step, shape), null when there is none.
  virtual const iplug::IParam* param(int index) const {
    (void)index;
    return nullptr;
  }
  // A count that grows whenever a parameter value changes, read with acquire
  // order; kUncountedChanges from a host that keeps none, whose every mirror
  // pass then runs whole.
  static constexpr std::uint64_t kUncountedChanges = ~std::uint64_t{0};
  virtual std::uint64_t paramChangeCount() const { return kUncountedChanges; }
  virtual void readTransport(HostTransport& t) const = 0;
  virtual void sendMidi(const iplug::IMidiMsg& msg) = 0;
  virtual bool invertWheels() const { return false; }
  // Engine quality from the preferences: 0 eco, 1 normal, 2 high.
  virtual int engineQuality() const { return 2; }

  // MIDI learn map and parameter access (owned by the instrument). The
  // defaults describe an instrument without a learn map.
  virtual int learnArmed() const { return -1; }
  virtual void setLearnArmed(int target) { (void)target; }
  virtual int learnTargetOf(int cc) const {
    (void)cc;
    return -1;
  }
  virtual void setLearnTargetOf(int cc, int target) {
    (void)cc;
    (void)target;
  }
  virtual bool learnToggleOf(int cc) const {
    (void)cc;
    return false;
  }
  virtual void setLearnToggleOf(int cc, bool toggle) {
    (void)cc;
    (void)toggle;
  }
  // True for a bool parameter or an int or enum with exactly two values.
  virtual bool learnTwoState(int index) const {
    (void)index;
    return false;
  }
  virtual double paramNormalized(int index) const {
    (void)index;
    return 0.0;
  }

  // Tables and tuning state the instrument publishes to the audio thread.
  // The current custom wave of a slot (0..2 the oscillators, 3..10 the LFOs),
  // null while the slot has none.
  virtual const float* customWave(int slot) const {
    (void)slot;
    return nullptr;
  }
  // The current step sequence of LFO 0..7.
  virtual const StepSeq* stepSeq(int lfo) const {
    (void)lfo;
    return nullptr;
  }
  // The editor's live-table value of an oscillator (0 while there is none).
  virtual int liveTableValue(int osc) const {
    (void)osc;
    return 0;
  }
  // An oscillator's (0..2) active sample, its sample stack and the sample's
  // change counter; null and 0 while the oscillator has none.
  virtual const SampleView* oscSample(int osc) const {
    (void)osc;
    return nullptr;
  }
  virtual const SampleStack* oscSampleStack(int osc) const {
    (void)osc;
    return nullptr;
  }
  virtual int oscSampleVersion(int osc) const {
    (void)osc;
    return 0;
  }
  // The pitch in Hz of the audio an oscillator's own table was converted
  // from, while that table is the one it plays; 0 otherwise or when unknown.
  virtual float oscSourcePitch(int osc) const {
    (void)osc;
    return 0.0f;
  }
  // True while a state restore or a deferred instrument load runs.
  virtual bool restoreInProgress() const { return false; }
  // The reference-frequency mode the parameter dispatch keeps (0 = A440).
  virtual int refFreqMode() const { return 0; }
  // The frequency of a MIDI note under the instrument's tuning and "Octave";
  // 12-tone equal temperament from A440 while no tuning table is loaded.
  virtual double noteToFreq(int note) const;
  // Sets a parameter from a learned controller and runs its change hook.
  virtual void setParamFromMidi(int index, double normalized) {
    (void)index;
    (void)normalized;
  }

protected:
  ~FrontHost() = default;
};

} // namespace vxnode
