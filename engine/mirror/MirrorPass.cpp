// Whether a mirror pass has anything new to write, and the short pass that
// runs when it has not.
#include <algorithm>
#include <cstring>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/core/FxParams.h"
#include "engine/core/StoreChanged.h"
#include "engine/mirror/FrontHost.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

namespace {

constexpr int kFirstLfoWaveSlot = 3; // custom-wave slots 3..10 belong to LFO 1..8

// The records a pass writes, as one run of bytes each, in a fixed order.
struct Record {
  const void* at;
  std::size_t size;
};
constexpr std::size_t kAuditRecords = 5;

// The sampler layer's settings: its fields up to the last one the pass
// writes (the layer's own state beyond them moves with its worker threads).
std::size_t layerSettingsBytes(const PolySamplerLayer* s) {
  if (!s) return 0;
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&s->uniStackId + 1) -
                                  reinterpret_cast<const unsigned char*>(s));
}

std::array<Record, kAuditRecords> records(const TestParams& p, const FxParams& fx, const MirrorInputs& in) {
  return {{{&p, sizeof(TestParams)},
           {&fx, sizeof(FxParams)},
           {in.sampler, layerSettingsBytes(in.sampler)},
           {in.samplerCascade, in.samplerCascade ? sizeof(SamplerFilterCascade) : 0},
           {in.noiseCascade, in.noiseCascade ? sizeof(SamplerFilterCascade) : 0}}};
}

} // namespace

ParamMirror::InputKey ParamMirror::inputKey_(const FrontHost& host, const MirrorInputs& in) {
  InputKey k;
  k.paramChanges = host.paramChangeCount();
  k.sampleRate = in.sampleRate;
  const HostTransport none{};
  const HostTransport& t = in.transport ? *in.transport : none;
  k.tempo = in.transport ? t.tempo : -1.0;
  k.numerator = t.numerator;
  k.denominator = t.denominator;
  k.engineQuality = in.engineQuality;
  k.refFreqMode = host.refFreqMode();
  k.modWheel = in.modWheel;
  k.restoring = host.restoreInProgress();
  k.hasOffsets = in.modOffset != nullptr;
  k.sampler = in.sampler;
  k.samplerCascade = in.samplerCascade;
  k.noiseCascade = in.noiseCascade;
  for (int l = 0; l < TestParams::kNumLfos; ++l) {
    const auto u = static_cast<std::size_t>(l);
    k.lfoTables[u] = host.customWave(kFirstLfoWaveSlot + l);
    k.stepSeqs[u] = host.stepSeq(l);
  }
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    const auto u = static_cast<std::size_t>(n);
    k.samples[u] = host.oscSample(n);
    k.sampleStacks[u] = host.oscSampleStack(n);
    k.sampleVersions[u] = host.oscSampleVersion(n);
    k.liveTables[u] = host.liveTableValue(n);
  }
  return k;
}

bool ParamMirror::unchanged_(const FrontHost& host, const MirrorInputs& in) {
  const InputKey k = inputKey_(host, in);
  // Envelope cells some of whose parameters are missing cannot be put back
  // whole; such a host runs every pass whole.
  bool same = haveKey_ && keptEnvCellsValid_ && k.paramChanges != FrontHost::kUncountedChanges && k == key_;
  if (in.modOffset) {
    const std::size_t bytes = sizeof(float) * offsets_.size();
    if (same) same = std::memcmp(offsets_.data(), in.modOffset, bytes) == 0;
    if (!same) std::memcpy(offsets_.data(), in.modOffset, bytes);
  }
  key_ = k;
  haveKey_ = true;
  return same;
}

void ParamMirror::wholePass_(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in,
                             int frames) {
  run(host, params, in, frames);
  mirrorFxBlock(host, fx, in);
  mirrorSamplerFx(host, params, in);
  keepRewritten_(params);
}

void ParamMirror::standingPass_(const FrontHost& host, TestParams& params, const MirrorInputs& in, int frames) {
  hostTempo_(params, in);
  lfoTransportLock_(host, params, in, frames);
  restoreRewritten_(params);
  if (in.sampler) {
    samplerControllers_(*in.sampler);
    samplerRoot_(*in.sampler, lastRoot_);
  }
}

void ParamMirror::keepRewritten_(const TestParams& p) {
  keptMasterTune_ = p.masterTuneCents.load(std::memory_order_relaxed);
  keptTranspose_ = p.transposeCents.load(std::memory_order_relaxed);
  for (int n = 0; n < TestParams::kNumOsc; ++n)
    keptFine_[static_cast<std::size_t>(n)] = p.osc[n].fineCents.load(std::memory_order_relaxed);
  keptEnvCellsValid_ = envTimeRows_.filledAll();
  if (keptEnvCellsValid_) keptEnvCells_ = p.gmod.envCell;
}

void ParamMirror::restoreRewritten_(TestParams& p) const {
  storeChanged(p.masterTuneCents, keptMasterTune_);
  storeChanged(p.transposeCents, keptTranspose_);
  for (int n = 0; n < TestParams::kNumOsc; ++n) storeChanged(p.osc[n].fineCents, keptFine_[static_cast<std::size_t>(n)]);
  if (keptEnvCellsValid_) storeChanged(p.gmod.envCell, keptEnvCells_);
}

bool ParamMirror::pass(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in, int frames) {
  const bool same = unchanged_(host, in);
  if (audit_ && same) {
    auditedPass_(host, params, fx, in, frames);
    return true;
  }
  if (same) {
    standingPass_(host, params, in, frames);
    return false;
  }
  wholePass_(host, params, fx, in, frames);
  return true;
}

void ParamMirror::auditSkips(bool on) {
  audit_ = on;
  if (on) auditBytes_.reserve(sizeof(TestParams) + sizeof(FxParams) + sizeof(PolySamplerLayer) + 2 * sizeof(SamplerFilterCascade));
}

void ParamMirror::auditedPass_(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in,
                               int frames) {
  // What the short pass leaves, then what the whole pass writes over it from
  // the same transport state.
  const TransportTracker xport = xport_;
  standingPass_(host, params, in, frames);
  const std::array<Record, kAuditRecords> rec = records(params, fx, in);
  auditBytes_.clear();
  for (const Record& r : rec) {
    const auto* b = static_cast<const unsigned char*>(r.at);
    auditBytes_.insert(auditBytes_.end(), b, b + r.size);
  }
  xport_ = xport;
  wholePass_(host, params, fx, in, frames);
  ++skipAudit_.shortened;
  std::size_t at = 0;
  bool changed = false;
  int* first[kAuditRecords] = {&skipAudit_.firstParamsByte, &skipAudit_.firstFxByte, &skipAudit_.firstSamplerByte,
                               &skipAudit_.firstCascadeByte, &skipAudit_.firstCascadeByte};
  for (std::size_t i = 0; i < kAuditRecords; ++i) {
    const auto* b = static_cast<const unsigned char*>(rec[i].at);
    for (std::size_t j = 0; j < rec[i].size; ++j)
      if (b[j] != auditBytes_[at + j]) {
        changed = true;
        if (*first[i] < 0) *first[i] = static_cast<int>(j);
        break;
      }
    at += rec[i].size;
  }
  if (changed) ++skipAudit_.wroteNew;
}

} // namespace vxnode
