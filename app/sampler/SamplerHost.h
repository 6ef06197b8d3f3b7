#pragma once
// What the sampler desk asks of the instrument it belongs to: its
// parameters, the host's audio settings, the undo history, whether a restore
// is applying values, and the oscillators and mini sampler a zone can be
// copied onto. The instrument answers; the desk knows nothing else of it.
#include <string>
#include <vector>

#include "engine/osc/Wavetable.h"

namespace iplug {
class IParam;
}

namespace vxapp {

class SamplerHost {
public:
  virtual ~SamplerHost() = default;

  // --- Parameters ---
  // The instrument's parameter (null outside the set).
  virtual iplug::IParam* param(int index) = 0;
  // A value that follows from another change: snapped, clamped, one host
  // gesture, no undo step of its own.
  virtual void setDerivedParam(int index, double plain) = 0;
  // One complete user gesture to a plain value.
  virtual void sendGesture(int index, double plain) = 0;
  // Sets a parameter at once, runs its change and tells the editor.
  virtual void setAndPublish(int index, double plain) = 0;

  // --- The host ---
  virtual double sampleRate() const = 0;
  virtual int blockSize() const = 0;
  // The computer keyboard plays notes (it then takes no live-chop keys).
  virtual bool qwertyOn() const = 0;
  // The steady clock the editor's status texts compare with, in ms.
  virtual double nowMs() const = 0;

  // --- Undo ---
  // While held, parameter changes and aux steps record no undo step.
  virtual bool undoHeld() const = 0;
  virtual void setUndoHeld(bool held) = 0;
  virtual void pushAuxUndo(bool coalesce) = 0;
  virtual void resetUndoHistory(const char* label) = 0;
  // The zones now in force were taken as the history's start.
  virtual void zonesTaken() = 0;
  // One undo step for an edit of the editor's own (the slices) after a
  // change of parameters outside a restore.
  virtual void recordEditStep(const char* label) = 0;
  // A state restore runs; or any bulk application of values (restore or preset).
  virtual bool restoreInProgress() const = 0;
  virtual bool applyingValues() const = 0;

  // --- Oscillators and the mini sampler ---
  virtual bool installSampleWt(int osc, std::vector<vxnode::Wavetable::Frame>& frames, float srcHz) = 0;
  virtual bool convertSampleToWt(int osc, const char* path, int mode) = 0;
  virtual bool loadOscWav(int osc, const char* path, bool autoSet) = 0;
  virtual void loadNoiseSampleAsync(const char* path) = 0;
  // The noise type a failed noise-sample load returns to.
  virtual void setNoiseReturnType(int type) = 0;
  // The name an oscillator's sample shows (empty for none).
  virtual std::string oscSampleName(int osc) const = 0;
};

} // namespace vxapp
