#pragma once
// What the editor reads of the modulation running in the engine: the live
// offsets and values of destinations, the sources' values with their
// polarity and scale, the envelopes' display values, the random generators'
// recent outputs and the remap curves' tables; and the stores the editors
// draw from: remap nodes, envelope shapes, macro names, LFO step records and
// custom waves; the LFOs and envelopes as they run, the matrix's routes, the
// tempo, and the pictures of the modulation shapes the editors draw.
// Read-only; every id outside its table reads as 0.
#include <string>
#include <vector>

#include <array>
#include <cstdint>

#include "engine/core/ModShapeTable.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/RandomGen.h"
#include "engine/mod/MacroNames.h"
#include "engine/mod/MpEnvStore.h"
#include "engine/mod/RemapCurves.h"
#include "engine/mod/StepSeq.h"
#include "engine/runtime/EditorValues.h"

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class CustomWaveStore;

// The editor's copy of the modulation readings the render publishes, made
// again only when a newer publication is there. Kept by the instrument for
// its editor (UI thread only); its fields keep their addresses.
class ModReadings {
public:
  explicit ModReadings(const vxnode::DspCoreRuntime& dsp) : dsp_(dsp) {}
  ModReadings(const ModReadings&) = delete;
  ModReadings& operator=(const ModReadings&) = delete;
  const vxnode::ModUiValues& get();

private:
  const vxnode::DspCoreRuntime& dsp_;
  vxnode::ModUiValues values_;
  std::uint32_t seen_ = ~0u;
};

class ModView {
public:
  ModView(const vxnode::DspCoreRuntime& dsp, const vxnode::MacroNames& macros, const CustomWaveStore& waves,
          const vxnode::ModShapeTable& shapes, ModReadings& readings)
      : dsp_(dsp), macros_(macros), waves_(waves), shapes_(shapes), readings_(readings) {}

  // A destination's modulation offset and its modulated value at the last block.
  float destOffset(int dest) const;
  float destAbs(int dest) const;
  // The offset's cell itself, for a control that reads it on every frame
  // (it lives as long as the instrument; null outside the table).
  const float* destOffsetCell(int dest) const;
  // A source's value as the engine published it, whether it runs bipolar, and its scale.
  float sourceValue(int source) const;
  bool sourceBipolar(int source) const;
  float sourceScale(int source) const;
  vxnode::EngineUiValues engineValues() const;
  // Random generator g's outputs, oldest first, and how many it wrote so far.
  std::array<float, vxnode::RandomGenerators::kHistory> randomHistory(int g) const;
  std::uint32_t randomWritten(int g) const;
  vxnode::RemapCurves::Bank remapBank() const;
  // Curve 0..15's nodes.
  std::vector<vxnode::RemapNode> remapNodes(int curve) const;
  // Envelope 0..5's drawn shape for its multi-point mode (others clamp to the nearest).
  const vxnode::MpEnvStore::Shape& mpEnvShape(int env) const;
  // Display names of macros 0..3, with a counter that moves when one changes.
  std::string macroName(int macro) const;
  int macroNameVersion() const;
  // The LFOs' step records and the custom waves of oscillators and LFOs.
  const vxnode::StepSeqBank& stepSeqs() const;
  const CustomWaveStore& customWaves() const { return waves_; }
  // The newest step record of LFO 0..7, a neutral record before any.
  vxnode::StepSeq latestStepSeq(int lfo) const;
  // The multi-point envelope shapes as a whole.
  const vxnode::MpEnvStore& mpEnvStore() const;

  // The matrix's routes.
  std::vector<vxnode::ModSlot> routes() const;
  // Global envelope 0..5 as it runs: its level and mix amount; and the live
  // records of all six (stage, progress, level, time scale) with the values
  // only the render knows.
  float envLevel(int env) const;
  float envMix(int env) const;
  const vxnode::EnvUiCells& envCells() const;
  // LFO 0..7 as it runs: smoothing, rate in Hz, mode and phase offset in
  // force; its playhead phase (negative before it ran) and fade-in gain; and
  // whether a route uses it.
  float lfoSmooth(int lfo) const;
  float lfoRateHz(int lfo) const;
  int lfoMode(int lfo) const;
  float lfoPhaseOffset(int lfo) const;
  float lfoPhase(int lfo) const;
  float lfoGate(int lfo) const;
  bool lfoRouted(int lfo) const;
  // Cross-morph 1 or 2: whether it runs, and its position.
  bool xMorphOn(int which) const;
  float xMorph(int which) const;
  // The tempo and bar length of the last rendered block.
  float tempo() const;
  float beatsPerBar() const;
  // The pictures of the LFO and envelope shapes the editors keep for each other.
  const vxnode::ModShapeTable& modShapes() const { return shapes_; }

private:
  const vxnode::DspCoreRuntime& dsp_;
  const vxnode::MacroNames& macros_;
  const CustomWaveStore& waves_;
  const vxnode::ModShapeTable& shapes_;
  ModReadings& readings_;
};

} // namespace vxapp
