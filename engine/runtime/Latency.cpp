// The engine's latency: what the routed chains add now, and what they will
// add once they follow a set of parameter values. Both follow the effect
// stage's alignment: every source path is delayed to the slowest one, so the
// output lags by the slowest path plus the master chain.
#include <algorithm>
#include <cmath>

#include "engine/fx/FxChainInternal.h"
#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

using fxchainimpl::kAudible;
using fxchainimpl::kDistLatency;
using fxchainimpl::kFilterLatency;
using fxchainimpl::kFilterOsDriveDb;

namespace {

// The oversampled distortion and filter effect delay their signal by about
// 4.43 and 3.48 samples; each alone rounds down to its whole-sample latency,
// but together they come to 7.9, a whole sample more than their sum.
constexpr int kDistFilterRounding = 1;

bool slotDelays(const FxChain& chain, int slot) {
  return chain.settings.slotBypass[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed) == 0 &&
         chain.slotLatency(slot) > 0;
}

// The whole-sample delay of a chain as it sounds.
int chainDelay(const FxChain& chain) {
  const bool both = slotDelays(chain, FxChain::kSlotDist) && slotDelays(chain, FxChain::kSlotFilter);
  return chain.getLatencySamples() + (both ? kDistFilterRounding : 0);
}

} // namespace

FxStage::Routing DspCoreRuntime::fxRouting_() const {
  FxStage::Routing r;
  // Each send as a bit, without a branch per send.
  for (int s = 0; s < kNumSourceRows; ++s) {
    std::uint32_t sends = 0;
    for (int k = 0; k < FxChain::kNumSlots; ++k) sends |= static_cast<std::uint32_t>(params_.fxSrcEnable[s][k] != 0) << k;
    r.source[static_cast<std::size_t>(s)] |= sends;
  }
  const FxParams& fx = fx_.params();
  const bool sampSend[FxChain::kNumSlots] = {fx.sampToEq,    fx.sampToDist,      fx.sampToComp,    fx.sampToChorus, fx.sampToDelay,
                                             fx.sampToReverb, false,             fx.sampToFlanger, fx.sampToPhaser, fx.sampToTrem,
                                             fx.sampToBitcrush, fx.sampToRingMod, fx.sampToGran,    false,           false,
                                             fx.sampToTransient, fx.sampToWah,   fx.sampToGate,    fx.sampToFilterFx};
  for (int k = 0; k < FxChain::kNumSlots; ++k) {
    r.sampler |= static_cast<std::uint32_t>(sampSend[k]) << k;
    r.master |= static_cast<std::uint32_t>(params_.fxMasterEnable[k] != 0) << k;
  }
  return r;
}

int DspCoreRuntime::getLatencySamplesAgg() const { return fx_.latencySamples(fxRouting_()); }

int DspCoreRuntime::predictLatencySamplesAgg(const PdcInputs& in) const { return fx_.predictLatencySamples(in); }

int FxStage::latencySamples(const Routing& routing) const {
  const std::uint32_t* masks = routing.source.data();
  const std::uint32_t sampMask = routing.sampler;
  // Sources with the same sends share the lowest one's chain: count it once.
  int slowest = 0;
  for (int s = 0; s < kNumSourceRows; ++s) {
    if (masks[s] == 0) continue;
    int owner = s;
    for (int t = 0; t < s; ++t)
      if (masks[t] == masks[s]) {
        owner = t;
        break;
      }
    if (owner == s) slowest = std::max(slowest, chainDelay(*chainTable_[s]));
  }
  if (sampMask != 0) slowest = std::max(slowest, chainDelay(samplerChain_));
  return slowest + chainDelay(masterChain_);
}

int FxStage::predictLatencySamples(const PdcInputs& in) const {
  // Every chain is prepared alike: the first one's buffers stand for all.
  const FxChain& ref = oscChains_[0];
  const Compressor& comp = ref.compSlot.comp[0];
  const float compMs = std::isfinite(in.compLookaheadMs) ? std::max(in.compLookaheadMs, 0.0f) : 0.0f;
  const int compLatency = static_cast<int>(
      std::min(compMs * 0.001f * static_cast<float>(comp.sampleRate), static_cast<float>(comp.delayLen - 1)));
  const int eqLatency = ref.eqSlot.eq.fftSize;
  auto route = [&](int r) {
    const auto& on = in.routing[static_cast<std::size_t>(r)];
    int lat = 0;
    const bool dist = on[kPdcDist] && in.distMix >= kAudible && in.distOversample >= 1;
    const bool filter = on[kPdcFilter] && in.fltFxDrive > kFilterOsDriveDb && in.fltFxMix > kAudible;
    if (dist) lat += kDistLatency;
    if (filter) lat += kFilterLatency;
    if (dist && filter) lat += kDistFilterRounding;
    if (on[kPdcComp] && in.compAmount >= kAudible) lat += std::max(compLatency, 0);
    if (on[kPdcEq] && in.eqPhase == 1) lat += eqLatency;
    return lat;
  };
  int sources = 0;
  for (int r = 0; r < kNumSourceRows; ++r) sources = std::max(sources, route(r));
  const Limiter& lim = masterChain_.limiter;
  int limiter = 0;
  if (in.limMix >= kAudible) {
    const double la = std::isfinite(in.limLookaheadMs) ? std::max(in.limLookaheadMs, 0.0f) : 0.0;
    limiter = std::max(0, static_cast<int>(std::min(static_cast<double>(lim.delayLen - 1), std::floor(la * 0.001 * lim.sampleRate))));
  }
  return limiter + route(kPdcMaster) + std::max(sources, route(kPdcSmp));
}

} // namespace vxnode
