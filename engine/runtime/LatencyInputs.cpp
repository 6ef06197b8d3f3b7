// The latency the front measures every rendered sub-block, and the one it
// predicts from parameter values alone (at a reset or a state load, before
// the chains have been set up for the new values).
#include <algorithm>

#include "engine/core/EngineParamIds.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/RowApply.h"
#include "engine/mirror/SpecialParams.h"
#include "engine/runtime/EngineFront.h"

namespace vxnode {

namespace {

constexpr int kModeHardTune = 5;
constexpr int kModePvShift = 6;
constexpr double kPercent = 0.01;

// The effect column of the prediction for a latency-bearing slot, -1 for others.
int pdcColumn(int slot) {
  switch (slot) {
  case FxChain::kSlotEq:
    return DspCoreRuntime::kPdcEq;
  case FxChain::kSlotDist:
    return DspCoreRuntime::kPdcDist;
  case FxChain::kSlotComp:
    return DspCoreRuntime::kPdcComp;
  case FxChain::kSlotFilter:
    return DspCoreRuntime::kPdcFilter;
  default:
    return -1;
  }
}

// The routing as the mirroring will write it, from the stored values.
DspCoreRuntime::PdcInputs pdcInputs(const FrontHost& host) {
  DspCoreRuntime::PdcInputs in;
  auto v = [&](int index) { return static_cast<float>(host.paramValue(index)); };
  in.limMix = v(pid::kLimMix);
  in.limLookaheadMs = v(pid::kLimLookahead);
  in.compAmount = std::clamp(v(pid::kSacredComp), 0.0f, 1.0f);
  in.compLookaheadMs = v(pid::kCompLookahead);
  in.eqPhase = static_cast<int>(host.paramValue(pid::kEqPhase));
  in.distMix = std::clamp(v(pid::kDistMix), 0.0f, 1.0f);
  in.distOversample = static_cast<int>(host.paramValue(pid::kDistOs));
  in.fltFxDrive = v(pid::kFilterFxDrive);
  in.fltFxMix = std::clamp(static_cast<float>(host.paramValue(pid::kFilterFxMix) * kPercent), 0.0f, 1.0f);

  const bool allOn = host.paramValue(mirror::fxp::kFxAllOn) >= mirror::kSwitchOn;
  for (const mirror::FxSlotSwitchRow& row : mirror::fxSlotSwitchRows()) {
    const int col = pdcColumn(row.slot);
    if (col < 0) continue;
    const bool on = allOn && host.paramValue(row.on) >= mirror::kSwitchOn;
    const bool toMaster = host.paramValue(row.toMaster) >= mirror::kSwitchOn;
    const auto c = static_cast<std::size_t>(col);
    in.routing[DspCoreRuntime::kPdcMaster][c] = on && toMaster ? 1 : 0;
    for (int src = 0; src < TestParams::kFxSources; ++src)
      in.routing[static_cast<std::size_t>(src)][c] =
          on && !toMaster && static_cast<int>(host.paramValue(row.src[src])) != 0 ? 1 : 0;
  }
  // The sampler's sends, field by field as the mirroring sets them.
  FxParams sends;
  for (const mirror::SampRouteRow& row : mirror::sampRouteRows())
    row.field(sends) = host.paramValue(row.send) > mirror::kSwitchOn && allOn && host.paramValue(row.effectOn) >= mirror::kSwitchOn &&
                       host.paramValue(row.toMaster) < mirror::kSwitchOn;
  auto& smp = in.routing[DspCoreRuntime::kPdcSmp];
  smp[DspCoreRuntime::kPdcEq] = sends.sampToEq ? 1 : 0;
  smp[DspCoreRuntime::kPdcDist] = sends.sampToDist ? 1 : 0;
  smp[DspCoreRuntime::kPdcComp] = sends.sampToComp ? 1 : 0;
  smp[DspCoreRuntime::kPdcFilter] = sends.sampToFilterFx ? 1 : 0;
  return in;
}

} // namespace

int EngineFront::inputLatency_(const FrontHost& host) const {
  // Only the pitch corrector and the phase vocoder delay the live input they replace.
  if (host.inputChannelsConnected() < 2) return 0;
  const int mode = static_cast<int>(host.paramValue(pid::kAudioInMode));
  if (mode == kModeHardTune) return input_.psola.latency();
  if (mode == kModePvShift) return input_.phaseVocoder.latency();
  return 0;
}

void EngineFront::latencyStage_(const FrontHost& host) {
  latencyCandidate_.store(dsp_.getLatencySamplesAgg() + inputLatency_(host), std::memory_order_relaxed);
}

int EngineFront::predictLatency(const FrontHost& host) const {
  return dsp_.predictLatencySamplesAgg(pdcInputs(host)) + inputLatency_(host);
}

} // namespace vxnode
