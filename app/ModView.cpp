#include "app/ModView.h"

#include <algorithm>

#include "engine/core/ModIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "presets/PartPresets.h"

namespace vxapp {

namespace {
bool validDest(int dest) { return dest >= 0 && dest < vxnode::kNumModDests; }
bool validSource(int source) { return source >= 0 && source < vxnode::kNumModSources; }
bool validGen(int g) { return g >= 0 && g < vxnode::RandomGenerators::kCount; }
} // namespace

float ModView::destOffset(int dest) const {
  return validDest(dest) ? dsp_.params().gmod.modOffset[static_cast<std::size_t>(dest)] : 0.0f;
}

float ModView::destAbs(int dest) const {
  return validDest(dest) ? dsp_.params().gmod.modAbs[static_cast<std::size_t>(dest)] : 0.0f;
}

float ModView::sourceValue(int source) const {
  return validSource(source) ? dsp_.params().gmod.sourceSnapshot[static_cast<std::size_t>(source)] : 0.0f;
}

bool ModView::sourceBipolar(int source) const {
  return validSource(source) && dsp_.globalModState().srcBipolar[static_cast<std::size_t>(source)] != 0;
}

float ModView::sourceScale(int source) const {
  return validSource(source) ? dsp_.globalModState().srcScale[static_cast<std::size_t>(source)] : 0.0f;
}

vxnode::EngineUiValues ModView::engineValues() const {
  vxnode::EngineUiValues v;
  dsp_.envUiCells().values.read(v);
  return v;
}

std::array<float, vxnode::RandomGenerators::kHistory> ModView::randomHistory(int g) const {
  std::array<float, vxnode::RandomGenerators::kHistory> out{};
  if (!validGen(g)) return out;
  const auto& gen = dsp_.globalModState().rand.gens[static_cast<std::size_t>(g)];
  const std::uint32_t pos = gen.written;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = gen.history[(pos + i) % out.size()];
  return out;
}

std::uint32_t ModView::randomWritten(int g) const {
  return validGen(g) ? dsp_.globalModState().rand.gens[static_cast<std::size_t>(g)].written : 0u;
}

vxnode::RemapCurves::Bank ModView::remapBank() const { return dsp_.remapCurves().bankCopy(); }

std::vector<vxnode::RemapNode> ModView::remapNodes(int curve) const { return dsp_.remapCurves().nodes(curve); }

const vxnode::MpEnvStore::Shape& ModView::mpEnvShape(int env) const {
  return dsp_.mpEnvStore().shapes[static_cast<std::size_t>(std::clamp(env, 0, vxnode::MpEnvStore::kEnvs - 1))];
}

std::string ModView::macroName(int macro) const { return macros_.get(macro); }

int ModView::macroNameVersion() const { return macros_.version(); }

const vxnode::StepSeqBank& ModView::stepSeqs() const { return dsp_.stepSeqBank(); }

vxnode::StepSeq ModView::latestStepSeq(int lfo) const {
  vxnode::StepSeq seq;
  if (!dsp_.stepSeqBank().latest(lfo, seq)) seq = vxparts::neutralSteps();
  return seq;
}

} // namespace vxapp
