#include "app/FxView.h"

#include <algorithm>
#include <cstddef>

#include "app/Corvalith.h"

static_assert(vxapp::FxView::kChains == vxnode::FxStage::kNumChains);

namespace vxapp {

namespace {
constexpr int kChains = vxnode::DspCoreRuntime::kNumChains;

// The largest reading over the chains.
template <typename Read>
float maxOverChains(const vxnode::DspCoreRuntime& dsp, Read read) {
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
  const auto& bins = dsp_.fxChain(0).dist.distMain.bins;
  return bin >= 0 && bin < static_cast<int>(bins.size()) ? bins[static_cast<std::size_t>(bin)] : 0.0f;
}

float FxView::eqSpectrum(int point) const {
  const auto& spec = dsp_.fxChain(0).eqSlot.eq.spectrum;
  return point >= 0 && point < static_cast<int>(spec.size()) ? spec[static_cast<std::size_t>(point)] : 0.0f;
}

float FxView::eqBandMagnitudeDb(int chain, int band, float hz) const {
  return vxnode::eqCurveBandDb(eqCurve(chain), band, hz);
}

float FxView::eqTiltMagnitudeDb(int chain, float hz) const { return vxnode::eqCurveTiltDb(eqCurve(chain), hz); }

vxnode::EqCurve FxView::eqCurve(int chain) const {
  vxnode::EqCurve c;
  dsp_.eqCurve(std::clamp(chain, 0, kChains - 1)).read(c);
  return c;
}

std::uint32_t FxView::eqCurveVersion(int chain) const {
  return dsp_.eqCurve(std::clamp(chain, 0, kChains - 1)).version();
}

FxView::Grain FxView::grain(int i) const {
  if (i < 0 || i >= kGrains) return {};
  return dsp_.fxChain(0).granular.grainView(i);
}

} // namespace vxapp
