// The pool of voice cores: building it, rendering the active cores of a
// control chunk on the worker pool, mixing their voices into the source
// buses, the table-slot holds, and the request to drop custom unison layouts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/runtime/WorkerPool.h"

namespace vxnode {

namespace {
constexpr int kLanes = DspCoreRuntime::kLanesPerCore;
constexpr int kBuffers = DspCoreRuntime::kBuffersPerCore;
// Active cores a pool job list holds; beyond it every core renders inline.
constexpr int kMaxJobs = 64;
constexpr std::size_t kCoreAlign = 32;
constexpr std::size_t kScratchAlignFloats = 16; // 64 bytes
// Per-note tuning offsets reach the cores within four octaves.
constexpr float kMaxNoteCents = 4800.0f;
// How long the custom-unison clear waits for the audio thread.
constexpr auto kClearWait = std::chrono::milliseconds(20);

// One control chunk's pool job: the engine, the active cores, the chunk.
struct RenderJob {
  DspCoreRuntime* engine = nullptr;
  PolyVoiceCore* const* cores = nullptr;
  int list[kMaxJobs] = {};
  int len = 0;
  float* scratch = nullptr;
  std::size_t stride = 0;
};

float* alignedScratch(std::vector<float>& v) {
  const auto addr = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t mask = kScratchAlignFloats * sizeof(float) - 1;
  return reinterpret_cast<float*>((addr + mask) & ~mask);
}

void laneBuffers(float* base, std::size_t stride, float** out) {
  for (int b = 0; b < kBuffers; ++b) out[b] = base + static_cast<std::size_t>(b) * stride;
}

} // namespace

PolyVoiceCore* newPolyVoiceCore() {
  void* mem = std::aligned_alloc(kCoreAlign, (sizeof(PolyVoiceCore) + kCoreAlign - 1) / kCoreAlign * kCoreAlign);
  if (!mem) throw std::bad_alloc();
  std::memset(mem, 0, sizeof(PolyVoiceCore));
  try {
    return new (mem) PolyVoiceCore();
  } catch (...) {
    std::free(mem);
    throw;
  }
}

void deletePolyVoiceCore(PolyVoiceCore* c) {
  if (!c) return;
  c->~PolyVoiceCore();
  std::free(c);
}

void DspCoreRuntime::destroyCores_() {
  for (PolyVoiceCore* c : cores_) deletePolyVoiceCore(c);
  cores_.clear();
}

void DspCoreRuntime::rebuildCorePool_(int firstVoice) {
  const int voices = voiceManager_.voiceCount();
  const int wantCores = (voices + kLanes - 1) / kLanes;
  {
    std::lock_guard<std::mutex> poolLock(corePoolMutex_);
    poolReady_.store(0, std::memory_order_release);
    if (firstVoice < 1) {
      envCarryValue_ = 0.0f;
      envCarryOwner_ = -1;
      for (int i = 0; i < voices; ++i) voiceManager_.voice(i).bindCore(nullptr, -1);
      destroyCores_();
      for (int o = 0; o < OscTableBank::kOscs; ++o) {
        for (int s = 0; s < OscTableBank::kSlots; ++s) oscTableBank_.holdCount[o][s] = 0;
        oscTableBank_.holdMask[o].exchange(0);
      }
    }
    cores_.reserve(static_cast<std::size_t>(wantCores));
    patchVoice_.assign(static_cast<std::size_t>(wantCores), -1);
    coreActive_.assign(static_cast<std::size_t>(wantCores), 0);
    while (static_cast<int>(cores_.size()) < wantCores) {
      PolyVoiceCore* c = newPolyVoiceCore();
      cores_.push_back(c);
      c->prepare(sampleRate_);
      c->seedBase = static_cast<std::uint32_t>(cores_.size() - 1) * PolyVoiceCore::kCoreSeedStep;
      c->applyLfoSeedBases_();
      c->applySeedDerivedBases_();
      c->noteCounterRef = &noteCounter_;
      c->lastNoteRef = &lastNote_;
      c->envCarryValueRef = &envCarryValue_;
      c->envCarryOwnerRef = &envCarryOwner_;
    }
    poolReady_.store(1, std::memory_order_release);
  }

  for (int v = std::max(firstVoice, 0); v < voices; ++v) {
    PolyTestVoice& voice = voiceManager_.voice(v);
    voice.bindCore(cores_[static_cast<std::size_t>(v / kLanes)], v % kLanes);
    voice.setGlobalVoiceIdx(v);
    // Each engine counts its own notes, so the random start phases a note
    // draws do not depend on what other instances played before it.
    voice.setNoteCounter(&voiceNoteSerial_);
  }

  // Oscillator oversampling, and the filter-stage rate it implies.
  const int factor = oscOversampleFactor_();
  appliedOscOversample_ = factor;
  for (int v = std::max(firstVoice, 0); v < voices; ++v) {
    if (PolyVoiceCore* c = voiceManager_.voice(v).core()) c->setDistOversample(factor);
  }
  applyFilterStageRate_(factor);

  // Per-note tuning into every core.
  for (PolyVoiceCore* c : cores_) {
    for (int k = 0; k < kNumKeys; ++k) {
      const float cents = noteCents_[static_cast<std::size_t>(k)];
      c->noteCents[static_cast<std::size_t>(k)] =
          hasNoteCents_ && std::isfinite(cents) ? std::clamp(cents, -kMaxNoteCents, kMaxNoteCents) : 0.0f;
    }
  }

  // The lane scratch only grows: eight buffers per core of the longest chunk.
  const std::size_t scratch = laneScratchFloats(builtCoreCount(), controlChunkLength());
  if (laneScratch_.size() < scratch) laneScratch_.resize(scratch, 0.0f);
}

int DspCoreRuntime::oscOversampleFactor_() const {
  const int f = params_.oscOversample.load(std::memory_order_relaxed);
  return (f == 1 || f == 2 || f == 4 || f == 8) ? f : 1;
}

void DspCoreRuntime::applyOscOversampleChange_() {
  const int factor = oscOversampleFactor_();
  if (factor == appliedOscOversample_) return;
  appliedOscOversample_ = factor;
  for (PolyVoiceCore* c : cores_) c->setDistOversample(factor);
  applyFilterStageRate_(factor);
}

void DspCoreRuntime::applyFilterStageRate_(int factor) {
  const int stageRate = factor >= 2 ? 2 : 1;
  for (PolyVoiceCore* c : cores_) {
    if (c->filt.qualityLevel == stageRate) continue;
    c->filt.qualityLevel = stageRate;
    c->updateLin1xAll_();
  }
}

void DspCoreRuntime::renderThunk_(void* context, int job) {
  const RenderJob& ctx = *static_cast<const RenderJob*>(context);
  const int index = ctx.list[job];
  float* buffers[kBuffers];
  laneBuffers(ctx.scratch + static_cast<std::size_t>(index) * kBuffers * ctx.stride, ctx.stride, buffers);
  ctx.cores[index]->renderPerLaneStereoPerOsc(buffers, ctx.len);
}

void DspCoreRuntime::renderAddPoolPerOsc_(float* const* oscBuses, int len, int pos) {
  const int nCores = builtCoreCount();
  if (len <= 0 || nCores == 0) return;
  const std::size_t stride = laneStride(len);
  // Sized by prepare for the longest chunk; a longer one is never asked for.
  if (laneScratch_.size() < laneScratchFloats(nCores, len)) return;
  float* scratch = alignedScratch(laneScratch_);
  std::fill(miniBus_[0].begin() + pos, miniBus_[0].begin() + pos + len, 0.0f);
  std::fill(miniBus_[1].begin() + pos, miniBus_[1].begin() + pos + len, 0.0f);

  const int voices = voiceManager_.voiceCount();
  // Patch: the first sounding voice of a core applies the core-wide patch.
  for (int c = 0; c < nCores; ++c) {
    const std::size_t cc = static_cast<std::size_t>(c);
    coreActive_[cc] = 0;
    const int first = c * kLanes;
    const int last = std::min(first + kLanes, voices);
    int j = -1;
    for (int v = first; v < last && j < 0; ++v)
      if (voiceManager_.voice(v).sounding()) j = v;
    if (j < 0) {
      patchVoice_[cc] = -1;
      continue;
    }
    const int p = patchVoice_[cc];
    PolyTestVoice* previous = (p >= 0 && p != j && voiceManager_.voice(p).phase != Voice::Idle)
                                  ? &voiceManager_.voice(p)
                                  : nullptr;
    for (int v = first; v < last; ++v) {
      PolyTestVoice& voice = voiceManager_.voice(v);
      if (!voice.sounding()) continue;
      voice.setChunkLength(len);
      if (PolyVoiceCore* core = voice.core()) {
        const float k = voice.chunkSmoothingCoef(len);
        core->patchChunkCoef = k > 0.0f ? std::min(k, 1.0f) : 0.0f;
      }
      if (v == j) {
        if (v != p) {
          voice.snapCoreShadows_();
          if (previous && previous != &voice) voice.inheritCoreShadowsFrom(*previous);
        }
        voice.applyPatchCore_();
      }
      voice.applyPatchLane_(true);
    }
    patchVoice_[cc] = j;
    coreActive_[cc] = 1;
  }

  for (int c = 0; c < nCores; ++c) syncCoreVobHolds_(static_cast<std::size_t>(c), coreActive_[static_cast<std::size_t>(c)] != 0);

  // Render: one pool job per active core, or inline.
  RenderJob job;
  job.engine = this;
  job.cores = cores_.data();
  job.len = len;
  job.scratch = scratch;
  job.stride = stride;
  int active = 0;
  int jobs = 0;
  for (int c = 0; c < nCores; ++c) {
    if (!coreActive_[static_cast<std::size_t>(c)]) continue;
    ++active;
    if (jobs < kMaxJobs) job.list[jobs++] = c;
  }
  if (active > 1 && active == jobs && vxpool::workers() > 0) {
    vxpool::run(&DspCoreRuntime::renderThunk_, &job, jobs);
  } else {
    for (int c = 0; c < nCores; ++c) {
      if (!coreActive_[static_cast<std::size_t>(c)]) continue;
      float* buffers[kBuffers];
      laneBuffers(scratch + static_cast<std::size_t>(c) * kBuffers * stride, stride, buffers);
      cores_[static_cast<std::size_t>(c)]->renderPerLaneStereoPerOsc(buffers, len);
    }
  }

  // Mix in a fixed order, so the sums are the same for any worker count.
  float* buses[kBuffers] = {oscBuses[0], oscBuses[1], oscBuses[2], oscBuses[3], oscBuses[4], oscBuses[5],
                            miniBus_[0].data() + pos, miniBus_[1].data() + pos};
  for (int c = 0; c < nCores; ++c) {
    if (!coreActive_[static_cast<std::size_t>(c)]) continue;
    float* lanes[kBuffers];
    laneBuffers(scratch + static_cast<std::size_t>(c) * kBuffers * stride, stride, lanes);
    const int first = c * kLanes;
    const int last = std::min(first + kLanes, voices);
    for (int v = first; v < last; ++v) voiceManager_.voice(v).postCoreRenderPerOsc(lanes, buses, len);
  }
}

void DspCoreRuntime::syncCoreVobHolds_(std::size_t c, bool active) {
  PolyVoiceCore& core = *cores_[c];
  for (int o = 0; o < OscTableBank::kOscs; ++o) {
    int& held = core.osc.oscHeldSlot[o];
    const Wavetable* table = core.osc.oscBound[o] ? core.osc.oscBoundTable[o] : nullptr;
    if (!active || !table) {
      if (held >= 0) oscTableBank_.publishBound(o, nullptr, held);
      continue;
    }
    int slot = -1;
    for (int s = 0; s < OscTableBank::kSlots && slot < 0; ++s)
      if (table == &oscTableBank_.slots[o][s]) slot = s;
    if (slot == held) continue;
    if (slot < 0) {
      oscTableBank_.publishBound(o, nullptr, held);
      continue;
    }
    oscTableBank_.publishBound(o, table, held);
    if (oscTableBank_.building[o][slot].load(std::memory_order_seq_cst)) {
      // The bank is rewriting the slot: the oscillator lets go of it at once.
      core.osc.oscBound[o] = 0;
      core.osc.oscBoundTable[o] = nullptr;
      core.setOscTable(o, nullptr, 0, 0);
      oscTableBank_.publishBound(o, nullptr, held);
      ++unbindCount_;
    }
  }
}

void DspCoreRuntime::clearCustomUnisonNow_() {
  for (PolyVoiceCore* c : cores_) {
    for (int l = 0; l < kLanes; ++l) {
      for (int o = 0; o < PolyVoiceCore::kOsc; ++o) {
        c->osc.uniCustomCount[l][o] = 0;
        if (c->laneActive[l]) c->rebuildOscSubVoices_(l, o, false);
      }
    }
  }
}

void DspCoreRuntime::consumeCustomUnisonClear_() {
  if (customUnisonClear_.exchange(0, std::memory_order_acq_rel)) clearCustomUnisonNow_();
}

void DspCoreRuntime::clearAllCustomUnison() {
  // The audio thread is running when its heartbeat, which every sub-block
  // advances (idle or rendering), moves while we wait; then it clears.
  customUnisonClear_.store(1, std::memory_order_release);
  const std::uint64_t before = audioHeartbeatCount();
  std::this_thread::sleep_for(kClearWait);
  if (audioHeartbeatCount() != before) return;
  if (customUnisonClear_.exchange(0, std::memory_order_acq_rel)) clearCustomUnisonNow_();
}

} // namespace vxnode
