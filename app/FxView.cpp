/*
 * Gives the editor bounds-checked readings of the running effect chains. Meters and equalizer
 * curves are copied from published values, while spectrum points are loaded one by one from the
 * arrays the audio thread writes. Some readings take the largest value over the chains, others the
 * first chain or a chosen one. Reading a spectrum also marks its analyser as read.
 */
#include "app/FxView.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "app/Corvalith.h"

static_assert(vxapp::FxView::kChains == vxnode::FxStage::kNumChains);

namespace vxapp {

namespace {
// Used by maxOverChains(); inside FxView's members the class's own kChains hides it, so the two
// counts must agree.
constexpr int kChains = vxnode::DspCoreRuntime::kNumChains;

// The largest reading over the chains.
template <typename Read>
float maxOverChains(const vxnode::DspCoreRuntime& dsp, Read read) {
  // Starting from 0 means that negative readings come out as 0.
  float m = 0.0f;
  for (int c = 0; c < kChains; ++c) m = std::max(m, read(dsp.fxChain(c)));
  return m;
}

bool validBand(int band) { return band >= 0 && band < vxnode::FxMeterValues::kBands; }
} // namespace

FxView::FxView(const Corvalith& plug) : dsp_(plug.dsp()) {}

FxView::Order FxView::order() const { return dsp_.fxChain(0).publishedOrder(); }

float FxView::slotLevel(int slot) const {
  if (slot < 0 || slot >= vxnode::FxChain::kNumSlots) return 0.0f;
  return maxOverChains(dsp_, [slot](const vxnode::FxChain& c) { return c.slotLevel(slot); });
}

// Each call takes a new copy, so a caller wanting several values from the same reading should keep
// one result.
vxnode::FxMeterValues FxView::meters() const {
  vxnode::FxMeterValues m;
  dsp_.fxMeterValues().read(m);
  return m;
}

float FxView::compressorReductionDb() const { return meters().compressorGrDb; }

float FxView::compressorBandReductionDb(int band) const {
  return validBand(band) ? meters().compressorBandGrDb[static_cast<std::size_t>(band)] : 0.0f;
}

float FxView::distortionBandDb(int band) const {
  return validBand(band) ? meters().distortionBandDb[static_cast<std::size_t>(band)] : 0.0f;
}

float FxView::distortionSpectrum(int bin) const {
  // The cast folds both bounds into one test: -1 becomes a huge unsigned number and fails it.
  if (static_cast<unsigned>(bin) >= static_cast<unsigned>(vxnode::Distortion::kBins)) return 0.0f;
  return maxOverChains(dsp_, [bin](const vxnode::FxChain& c) {
    const vxnode::Distortion& dist = c.dist.distMain;
    dist.markSpectrumRead();
    // atomic_ref needs a non-const object, hence the cast, though it is only loaded. Relaxed order
    // keeps each bin whole but does not tie bins together, so one drawing can mix two analyses.
    return std::atomic_ref<float>(const_cast<float&>(dist.bins[static_cast<std::size_t>(bin)])).load(std::memory_order_relaxed);
  });
}

float FxView::compressorSpectrum(int bin) const {
  if (static_cast<unsigned>(bin) >= static_cast<unsigned>(kCompressorBins)) return 0.0f;
  return maxOverChains(dsp_, [bin](const vxnode::FxChain& c) {
    const vxnode::Compressor& comp = c.compSlot.comp[0];
    comp.markAnalysisRead();
    return std::atomic_ref<float>(const_cast<float&>(comp.spectrum[static_cast<std::size_t>(bin)])).load(std::memory_order_relaxed);
  });
}

float FxView::eqSpectrum(int point) const {
  const vxnode::MultibandEq& eq = dsp_.fxChain(0).eqSlot.eq;
  const auto& spec = eq.spectrum;
  if (point < 0 || point >= static_cast<int>(spec.size())) return 0.0f;
  eq.markSpectrumRead();
  // The audio thread writes the points as the analysis runs.
  return std::atomic_ref<float>(const_cast<float&>(spec[static_cast<std::size_t>(point)])).load(std::memory_order_relaxed);
}

// Copies the whole curve for each frequency; to draw many points, take eqCurve() once and evaluate
// that copy.
float FxView::eqBandMagnitudeDb(int chain, int band, float hz) const {
  return vxnode::eqCurveBandDb(eqCurve(chain), band, hz);
}

float FxView::eqTiltMagnitudeDb(int chain, float hz) const { return vxnode::eqCurveTiltDb(eqCurve(chain), hz); }

vxnode::EqCurve FxView::eqCurve(int chain) const {
  vxnode::EqCurve c;
  // An outside chain is clamped, 9 to 5 and -1 to 0, whereas chainSlotLevel() returns 0 for it.
  dsp_.eqCurve(std::clamp(chain, 0, kChains - 1)).read(c);
  return c;
}

// Read the version before copying the curve: a publication in between then leaves an older number
// with the copy, and the next comparison fetches it again.
std::uint32_t FxView::eqCurveVersion(int chain) const {
  return dsp_.eqCurve(std::clamp(chain, 0, kChains - 1)).version();
}

float FxView::chainSlotLevel(int chain, int slot) const {
  if (chain < 0 || chain >= kChains || slot < 0 || slot >= vxnode::FxChain::kNumSlots) return 0.0f;
  return dsp_.fxChain(chain).slotLevel(slot);
}

FxView::Grain FxView::chainGrain(int chain, int i) const {
  // Outside either range the result is a value-initialized Grain.
  if (chain < 0 || chain >= kChains || i < 0 || i >= kGrains) return {};
  return dsp_.fxChain(chain).granular.grainView(i);
}

FxView::Grain FxView::grain(int i) const {
  if (i < 0 || i >= kGrains) return {};
  return dsp_.fxChain(0).granular.grainView(i);
}

} // namespace vxapp
