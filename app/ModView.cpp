/*
 * Gives the editor its view of modulation. Meter values come mainly from one cached snapshot,
 * which ModReadings::get() refreshes only when the engine's version has moved, so repeated calls
 * between publications cost one copy. LFO phase and gate, tempo, curves, shapes, steps and matrix
 * routes bypass that snapshot and are asked of the core at each call. Source, destination, LFO,
 * envelope and generator indices are checked before they index an array, and a bad one gives a
 * fixed value instead.
 */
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
bool validLfo(int lfo) { return lfo >= 0 && lfo < vxnode::LfoUiCells::kLfos; }
bool validEnv(int env) { return env >= 0 && env < vxnode::EnvUiCells::kEnvs; }
} // namespace

const vxnode::ModUiValues& ModReadings::get() {
  const auto& cell = dsp_.modUiValues();
  const std::uint32_t v = cell.version();
  // The version is taken before the copy, so a publication in between is copied again at the next
  // call rather than missed. A read that returns false leaves seen_ alone, and the next call tries
  // again.
  if (v != seen_ && cell.read(values_)) seen_ = v;
  return values_;
}

float ModView::destOffset(int dest) const {
  return validDest(dest) ? readings_.get().destOffset[static_cast<std::size_t>(dest)] : 0.0f;
}

float ModView::destAbs(int dest) const {
  return validDest(dest) ? readings_.get().destAbs[static_cast<std::size_t>(dest)] : 0.0f;
}

// The pointer goes into the cached snapshot, not the engine: it stays the same for a given
// destination, and the value behind it changes only when a later reading refreshes the snapshot.
const float* ModView::destOffsetCell(int dest) const {
  return validDest(dest) ? &readings_.get().destOffset[static_cast<std::size_t>(dest)] : nullptr;
}

float ModView::sourceValue(int source) const {
  return validSource(source) ? readings_.get().source[static_cast<std::size_t>(source)] : 0.0f;
}

bool ModView::sourceBipolar(int source) const {
  return validSource(source) && readings_.get().sourceBipolar[static_cast<std::size_t>(source)] != 0;
}

float ModView::sourceScale(int source) const {
  return validSource(source) ? readings_.get().sourceScale[static_cast<std::size_t>(source)] : 0.0f;
}

vxnode::EngineUiValues ModView::engineValues() const {
  vxnode::EngineUiValues v;
  dsp_.envUiCells().values.read(v);
  return v;
}

std::array<float, vxnode::RandomGenerators::kHistory> ModView::randomHistory(int g) const {
  std::array<float, vxnode::RandomGenerators::kHistory> out{};
  if (!validGen(g)) return out;
  const auto& gen = readings_.get().random[static_cast<std::size_t>(g)];
  const std::uint32_t pos = gen.written;
  // Starts at slot written % size and goes once round: in a ring of 8 with 11 written, out[0] is
  // slot 3 and out[7] is slot 2.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = gen.history[(pos + i) % out.size()];
  return out;
}

std::uint32_t ModView::randomWritten(int g) const {
  return validGen(g) ? readings_.get().random[static_cast<std::size_t>(g)].written : 0u;
}

vxnode::RemapCurves::Bank ModView::remapBank() const { return dsp_.remapCurves().bankCopy(); }

std::vector<vxnode::RemapNode> ModView::remapNodes(int curve) const { return dsp_.remapCurves().nodes(curve); }

const vxnode::MpEnvStore::Shape& ModView::mpEnvShape(int env) const {
  // Clamped rather than refused, since a reference has to name some shape: -1 gives the shape of
  // envelope 0.
  return dsp_.mpEnvStore().shapes[static_cast<std::size_t>(std::clamp(env, 0, vxnode::MpEnvStore::kEnvs - 1))];
}

std::string ModView::macroName(int macro) const { return macros_.get(macro); }

int ModView::macroNameVersion() const { return macros_.version(); }

const vxnode::StepSeqBank& ModView::stepSeqs() const { return dsp_.stepSeqBank(); }

vxnode::StepSeq ModView::latestStepSeq(int lfo) const {
  vxnode::StepSeq seq;
  // When the bank has no sequence to give, the neutral steps stand in, so the caller need not
  // check.
  if (!dsp_.stepSeqBank().latest(lfo, seq)) seq = vxparts::neutralSteps();
  return seq;
}

const vxnode::MpEnvStore& ModView::mpEnvStore() const { return dsp_.mpEnvStore(); }

std::vector<vxnode::ModSlot> ModView::routes() const { return dsp_.matrix().slotsCopy(); }

float ModView::envLevel(int env) const {
  return validEnv(env) ? readings_.get().envLevel[static_cast<std::size_t>(env)] : 0.0f;
}

float ModView::envMix(int env) const {
  return validEnv(env) ? readings_.get().envMix[static_cast<std::size_t>(env)] : 0.0f;
}

const vxnode::EnvUiCells& ModView::envCells() const { return dsp_.envUiCells(); }

float ModView::lfoSmooth(int lfo) const {
  return validLfo(lfo) ? readings_.get().lfoSmooth[static_cast<std::size_t>(lfo)] : 0.0f;
}

float ModView::lfoRateHz(int lfo) const {
  return validLfo(lfo) ? readings_.get().lfoRateHz[static_cast<std::size_t>(lfo)] : 0.0f;
}

int ModView::lfoMode(int lfo) const {
  return validLfo(lfo) ? readings_.get().lfoMode[static_cast<std::size_t>(lfo)] : 0;
}

float ModView::lfoPhaseOffset(int lfo) const {
  return validLfo(lfo) ? readings_.get().lfoPhaseOffset[static_cast<std::size_t>(lfo)] : 0.0f;
}

float ModView::lfoPhase(int lfo) const {
  // An index out of range gives -1 here, so that it can be told from phase 0.
  return validLfo(lfo) ? dsp_.lfoUiCells().phase[static_cast<std::size_t>(lfo)].load(std::memory_order_relaxed) : -1.0f;
}

float ModView::lfoGate(int lfo) const {
  return validLfo(lfo) ? dsp_.lfoUiCells().gate[static_cast<std::size_t>(lfo)].load(std::memory_order_relaxed) : 0.0f;
}

bool ModView::lfoRouted(int lfo) const {
  return validLfo(lfo) && readings_.get().lfoRouted[static_cast<std::size_t>(lfo)] != 0;
}

bool ModView::xMorphOn(int which) const {
  const vxnode::ModUiValues& m = readings_.get();
  // Any which other than 1 means the first morph.
  return (which == 1 ? m.xMorph2On : m.xMorphOn) != 0;
}

float ModView::xMorph(int which) const {
  const vxnode::ModUiValues& m = readings_.get();
  return which == 1 ? m.xMorph2 : m.xMorph;
}

// Tempo and bar length are read apart, so the values from the two calls may belong to different
// publications.
float ModView::tempo() const {
  vxnode::PlayUiValues v;
  dsp_.playUiValues().read(v);
  return v.tempo;
}

float ModView::beatsPerBar() const {
  vxnode::PlayUiValues v;
  dsp_.playUiValues().read(v);
  return v.beatsPerBar;
}

} // namespace vxapp
