// Whether a mirror pass has anything new to write, and the short pass that
// runs when it has not.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/core/FxParams.h"
#include "engine/core/StoreChanged.h"
#include "engine/mirror/FrontHost.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

namespace {

constexpr int kFirstLfoWaveSlot = 3; // custom-wave slots 3..10 belong to LFO 1..8
constexpr int kMiddleC = 60;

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

// The order here matches the list of counters in auditedPass_, so a record added or moved must
// change in both places. An absent sampler or cascade becomes a record of size 0, which the copy
// and the comparison pass over without touching its pointer.
std::array<Record, kAuditRecords> records(const TestParams& p, const FxParams& fx, const MirrorInputs& in) {
  return {{{&p, sizeof(TestParams)},
           {&fx, sizeof(FxParams)},
           {in.sampler, layerSettingsBytes(in.sampler)},
           {in.samplerCascade, in.samplerCascade ? sizeof(SamplerFilterCascade) : 0},
           {in.noiseCascade, in.noiseCascade ? sizeof(SamplerFilterCascade) : 0}}};
}

} // namespace

ParamMirror::InputKey ParamMirror::inputKey_(const FrontHost& host, const TestParams& params, const MirrorInputs& in) {
  InputKey k;
  k.paramChanges = host.paramChangeCount();
  k.sampleRate = in.sampleRate;
  const HostTransport none{};
  const HostTransport& t = in.transport ? *in.transport : none;
  // The -1.0 stands for a missing transport, so a transport that appears with default values still
  // changes the key.
  k.tempo = in.transport ? t.tempo : -1.0;
  k.numerator = t.numerator;
  k.denominator = t.denominator;
  k.engineQuality = in.engineQuality;
  k.refFreqMode = host.refFreqMode();
  k.modWheel = in.modWheel;
  k.restoring = host.restoreInProgress();
  k.hasOffsets = in.modOffset != nullptr;
  k.hasVoiceOffsets = in.voiceOffset != nullptr;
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
    k.sourcePitches[u] = host.oscSourcePitch(n);
    // Taken from the parameter block itself and not from the host, so a layout change made there
    // also leads to a whole pass.
    k.customLayouts[u] = params.osc[n].customLayout;
  }
  // Kept as bits so that key equality is exact: a NaN equals itself, and 0.0 differs from -0.0.
  if (in.sampler) k.middleCTuneBits = std::bit_cast<std::uint32_t>(in.sampler->keyTuneCents(kMiddleC));
  return k;
}

bool ParamMirror::offsetsSame_(const std::array<std::uint64_t, ModReader::kReadWords>& reads,
                               const std::array<float, ModReader::kNumDestinations>& kept, const float* offsets) {
  // Bit for bit, as the pass would see them. Most destinations of a word are
  // read, so a whole word's 64 offsets are compared at once, eight lanes at
  // a time, and only then masked by what the pass read.
  constexpr std::size_t kLanes = 8;
  constexpr auto kDestinations = static_cast<std::size_t>(ModReader::kNumDestinations);
  constexpr std::size_t kWholeWords = kDestinations / 64;
  for (std::size_t w = 0; w < reads.size(); ++w) {
    // No destination of this word was read by the tracked pass, so nothing in it can alter the
    // result.
    if (reads[w] == 0) continue;
    const std::size_t first = 64 * w;
    std::uint64_t differ = 0;
    if (w < kWholeWords) {
      for (std::size_t k = 0; k < 64; k += kLanes) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept.data() + first + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + first + k));
        // Equal lanes set their bit, lane 0 lowest. If only lane 2 differs at k = 8, same is 0xFB,
        // its masked inverse is 0x04, and the shift sets bit 10 for destination first + 10.
        const auto same = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))));
        differ |= static_cast<std::uint64_t>(~same & 0xffu) << k;
      }
    } else {
      // The last, partly filled word goes one by one, since eight-lane loads could run past the
      // end of both arrays. With 130 destinations, for example, word 2 would cover only 128 and
      // 129.
      for (std::size_t d = first; d < kDestinations; ++d)
        if (std::bit_cast<std::uint32_t>(kept[d]) != std::bit_cast<std::uint32_t>(offsets[d]))
          differ |= std::uint64_t{1} << (d - first);
    }
    if ((differ & reads[w]) != 0) return false;
  }
  return true;
}

ParamMirror::PassKind ParamMirror::passKind_(const FrontHost& host, const TestParams& params, const MirrorInputs& in) {
  const InputKey k = inputKey_(host, params, in);
  // Envelope cells some of whose parameters are missing cannot be put back
  // whole; such a host runs every pass whole.
  bool stages = haveKey_ && keptEnvCellsValid_ && k.paramChanges != FrontHost::kUncountedChanges && k == key_;
  bool samplerFx = true;
  if (in.modOffset) {
    // The stages read both sums, so a move in either runs them.
    const float* voice = in.voiceOffset ? in.voiceOffset : in.modOffset;
    // Without voice offsets the plain ones stand in for them. The key records which of the two
    // cases held, so switching between them runs a whole pass even when the numbers agree.
    if (stages) stages = offsetsSame_(stageReads_, offsets_, in.modOffset) && offsetsSame_(stageReads_, voiceOffsets_, voice);
    if (stages) samplerFx = offsetsSame_(samplerFxReads_, offsets_, in.modOffset);
    // Both arrays are copied entire, not just the destinations read so far, because the coming
    // pass may read others and its new read set is compared with these values next time. When
    // nothing that was read has moved, the old copies stay good.
    if (!stages || !samplerFx) {
      std::memcpy(offsets_.data(), in.modOffset, sizeof(float) * offsets_.size());
      std::memcpy(voiceOffsets_.data(), voice, sizeof(float) * voiceOffsets_.size());
    }
  }
  // Stored on every path, so the next call compares with this call's inputs even when this one
  // runs whole.
  key_ = k;
  haveKey_ = true;
  if (!stages) return PassKind::Whole;
  return samplerFx ? PassKind::Standing : PassKind::SamplerFx;
}

// Runs all stages while collecting the destinations they read. The sampler effects get the
// untracked inputs, so their reads land in a set of their own and a move seen only there can rerun
// them alone. keepRewritten_ comes last because it must copy the finished values.
void ParamMirror::wholePass_(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in,
                             int frames) {
  stageReads_.fill(0);
  MirrorInputs tracked = in;
  tracked.modReads = stageReads_.data();
  run(host, params, tracked, frames);
  mirrorFxBlock(host, fx, tracked);
  samplerFxPass_(host, params, in);
  keepRewritten_(params);
}

void ParamMirror::samplerFxPass_(const FrontHost& host, const TestParams& params, const MirrorInputs& in) {
  samplerFxReads_.fill(0);
  MirrorInputs tracked = in;
  tracked.modReads = samplerFxReads_.data();
  mirrorSamplerFx(host, params, tracked);
}

// Does the work that is due even with unchanged inputs: tempo, LFO transport lock, the kept fields
// and the sampler's controllers and root. It relies on an earlier whole pass having filled the
// kept values, which passKind_ ensures.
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
  // An incomplete set of rows leaves this false, and passKind_ then chooses a whole pass each
  // time.
  keptEnvCellsValid_ = envTimeRows_.filledAll();
  if (keptEnvCellsValid_) keptEnvCells_ = p.gmod.envCell;
}

void ParamMirror::restoreRewritten_(TestParams& p) const {
  storeChanged(p.masterTuneCents, keptMasterTune_);
  storeChanged(p.transposeCents, keptTranspose_);
  for (int n = 0; n < TestParams::kNumOsc; ++n) storeChanged(p.osc[n].fineCents, keptFine_[static_cast<std::size_t>(n)]);
  if (keptEnvCellsValid_) storeChanged(p.gmod.envCell, keptEnvCells_);
}

// Returns true when the whole pass ran, audited or not. A short pass returns false, even when it
// mirrored the sampler effects again.
bool ParamMirror::pass(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in, int frames) {
  const PassKind kind = passKind_(host, params, in);
  if (kind == PassKind::Whole) {
    wholePass_(host, params, fx, in, frames);
    return true;
  }
  if (audit_) {
    auditedPass_(host, params, fx, in, frames, kind == PassKind::SamplerFx);
    return true;
  }
  standingPass_(host, params, in, frames);
  if (kind == PassKind::SamplerFx) samplerFxPass_(host, params, in);
  return false;
}

// Reserves an upper bound, as the sampler's settings are no larger than the layer. auditedPass_
// can then fill the buffer without allocating, since clear() keeps the capacity.
void ParamMirror::auditSkips(bool on) {
  audit_ = on;
  if (on) auditBytes_.reserve(sizeof(TestParams) + sizeof(FxParams) + sizeof(PolySamplerLayer) + 2 * sizeof(SamplerFilterCascade));
}

void ParamMirror::auditedPass_(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in,
                               int frames, bool samplerFx) {
  // What the short pass leaves, then what the whole pass writes over it from
  // the same transport state.
  const TransportTracker xport = xport_;
  standingPass_(host, params, in, frames);
  if (samplerFx) samplerFxPass_(host, params, in);
  const std::array<Record, kAuditRecords> rec = records(params, fx, in);
  auditBytes_.clear();
  for (const Record& r : rec) {
    const auto* b = static_cast<const unsigned char*>(r.at);
    auditBytes_.insert(auditBytes_.end(), b, b + r.size);
  }
  // The short pass has already used the tracker for this block, so without this the whole pass
  // would start from a later state and differ for that reason alone.
  xport_ = xport;
  wholePass_(host, params, fx, in, frames);
  ++skipAudit_.shortened;
  std::size_t at = 0;
  bool changed = false;
  // One counter per record, in the order of records(). Both cascades share the last one, so it
  // does not tell which of them differed.
  int* first[kAuditRecords] = {&skipAudit_.firstParamsByte, &skipAudit_.firstFxByte, &skipAudit_.firstSamplerByte,
                               &skipAudit_.firstCascadeByte, &skipAudit_.firstCascadeByte};
  for (std::size_t i = 0; i < kAuditRecords; ++i) {
    const auto* b = static_cast<const unsigned char*>(rec[i].at);
    for (std::size_t j = 0; j < rec[i].size; ++j)
      if (b[j] != auditBytes_[at + j]) {
        changed = true;
        // Negative means nothing recorded yet; later differences leave the first offset, counted
        // from the start of its record, in place.
        if (*first[i] < 0) *first[i] = static_cast<int>(j);
        break;
      }
    // Advances by the full record size even after an early break, so the next record lines up with
    // its bytes in the buffer.
    at += rec[i].size;
  }
  // Counts passes, not records: differences in three records of one pass add 1.
  if (changed) ++skipAudit_.wroteNew;
}

} // namespace vxnode
