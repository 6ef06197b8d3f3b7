/*
 * Forwards the arpeggiators' calls to the engine and reads parameter values from the host. Chord
 * detune and markers go straight into per-key arrays of the engine, while modulation output is
 * either written at once or queued, depending on the engine's current MIDI event offset.
 */
#include "engine/runtime/ArpBridge.h"

#include "engine/mirror/FrontHost.h"
#include "engine/mirror/ModRead.h"
#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

namespace {
bool validKey(int key) { return key >= 0 && key < DspCoreRuntime::kNumKeys; }
} // namespace

double ArpBridge::param(int index) const { return host_.paramValue(index); }

double ArpBridge::modulated(int index, int dest) const {
  const float o = modOffset(dest);
  // Without an offset the plain value is returned and vxModValSlow_ is skipped. An out-of-range
  // dest takes this way too, as modOffset then gives 0.
  if (o == 0.0f) return host_.paramValue(index);
  return vxModValSlow_(host_.param(index), o);
}

float ArpBridge::modOffset(int dest) const {
  const auto& offsets = dsp_.params().gmod.modOffset;
  return (dest >= 0 && static_cast<std::size_t>(dest) < offsets.size()) ? offsets[static_cast<std::size_t>(dest)] : 0.0f;
}

void ArpBridge::noteOn(int key, float velocity) { dsp_.noteOn(key, velocity, DspCoreRuntime::kNoChannel); }
void ArpBridge::noteOff(int key) { dsp_.noteOff(key, DspCoreRuntime::kNoChannel, -1.0f); }
void ArpBridge::releaseGlobalEnv(int key) { dsp_.releaseGlobalEnvRefcountGuarded(key); }
void ArpBridge::setEventOffset(int offset) { dsp_.setMidiEventOffset(offset); }
int ArpBridge::eventOffset() const { return dsp_.midiEventOffset(); }

void ArpBridge::setDetune(int key, float cents, bool on) {
  if (!validKey(key)) return;
  dsp_.chordDetune().cents[static_cast<std::size_t>(key)] = cents;
  dsp_.chordDetune().on[static_cast<std::size_t>(key)] = on ? 1 : 0;
}

// Returns the stored cents whether or not the key's on flag is set.
float ArpBridge::detune(int key) const {
  return validKey(key) ? dsp_.chordDetune().cents[static_cast<std::size_t>(key)] : 0.0f;
}

void ArpBridge::setChordMarker(int key, bool on) {
  if (validKey(key)) dsp_.chordDetune().addedByChord[static_cast<std::size_t>(key)] = on ? 1 : 0;
}

void ArpBridge::sendModOut(int index, float value) {
  if (index < 0 || index > 7) return;
  // A negative event offset means no sample position is set, so the value takes effect directly;
  // from 0 up it is queued. setEventOffset therefore has to come before this call.
  if (dsp_.midiEventOffset() < 0)
    dsp_.params().arpModOut[index] = value;
  else
    dsp_.queueArpModValue(index, value);
}

} // namespace vxnode
