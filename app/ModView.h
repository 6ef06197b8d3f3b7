#pragma once
// What the editor reads of the modulation running in the engine: the live
// offsets and values of destinations, the sources' values with their
// polarity and scale, the envelopes' display values, the random generators'
// recent outputs and the remap curves' tables. Read-only; every id outside
// its table reads as 0.
#include <array>
#include <cstdint>

#include "engine/core/ModShapeTable.h"
#include "engine/mod/RandomGen.h"
#include "engine/mod/RemapCurves.h"

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class ModView {
public:
  explicit ModView(const vxnode::DspCoreRuntime& dsp) : dsp_(dsp) {}

  // A destination's modulation offset and its modulated value at the last block.
  float destOffset(int dest) const;
  float destAbs(int dest) const;
  // A source's value as the engine published it, whether it runs bipolar, and its scale.
  float sourceValue(int source) const;
  bool sourceBipolar(int source) const;
  float sourceScale(int source) const;
  vxnode::EngineUiValues engineValues() const;
  // Random generator g's outputs, oldest first, and how many it wrote so far.
  std::array<float, vxnode::RandomGenerators::kHistory> randomHistory(int g) const;
  std::uint32_t randomWritten(int g) const;
  vxnode::RemapCurves::Bank remapBank() const;

private:
  const vxnode::DspCoreRuntime& dsp_;
};

} // namespace vxapp
