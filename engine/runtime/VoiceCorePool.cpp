#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/VoiceCorePool.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/ZeroLaneBuffers.h"

namespace vxnode {

namespace {
constexpr int kLanes = VoiceCorePool::kLanesPerCore;
constexpr int kBuffers = VoiceCorePool::kBuffersPerCore;
// Active cores a pool job list holds; beyond it every core renders inline.
constexpr int kMaxJobs = 64;
constexpr std::size_t kCoreAlign = 32;
constexpr std::size_t kScratchAlignFloats = 16; // 64 bytes
// Per-note tuning offsets reach the cores within four octaves.
constexpr float kMaxNoteCents = 4800.0f;

// Marks the mix cursor while one thread mixes the core it names.
constexpr int kMixing = 1 << 30;

// The cores of a chunk apply their patches on several threads at once, and
// a voice's patch may keep the glide source and the sounding pitch of the
// last note in the engine's record of it. Each core's task points its voices
// at a copy of their own while it patches them, and the copies are merged
// back in core order after the job, so the record ends as one thread
// patching the cores in turn leaves it. A value no arithmetic yields marks
// a field of a copy no voice wrote.
constexpr std::uint32_t kUnwrittenBits = 0x7FA5A5A5u;
bool written(float v) { return std::bit_cast<std::uint32_t>(v) != kUnwrittenBits; }

// A core's copy, on a line of its own; left unset until its task fills it.
union alignas(64) CoreNoteRecord {
  CoreNoteRecord() {}
  LastNoteRecord record;
};

// One control chunk's pool job: the cores and the chunk, and whether each
// task applies its core's patch before it renders the core.
struct RenderJob {
  RenderJob(VoiceCorePool* p, VoiceManager<PolyTestVoice>* v, PolyVoiceCore* const* c, int n, float* lanes,
            std::size_t laneStride, float* const* out)
      : pool(p), voices(v), cores(c), len(n), scratch(lanes), stride(laneStride), buses(out) {}
  VoiceCorePool* pool = nullptr;
  VoiceManager<PolyTestVoice>* voices = nullptr;
  PolyVoiceCore* const* cores = nullptr;
  int list[kMaxJobs] = {};
  // Set by a patching task that also rendered its core.
  std::atomic<std::uint8_t> rendered[kMaxJobs] = {};
  int len = 0;
  float* scratch = nullptr;
  std::size_t stride = 0;
  bool patch = false;
  bool renderAfterPatch = true;
  // The cores of list[0..mixCount) are mixed into the buses in list order,
  // each as soon as it and every core before it has rendered, by whichever
  // thread finds it so: mixNext is the next list entry to mix, with
  // kMixing set while a thread mixes it.
  float* const* buses = nullptr;
  int mixCount = 0;
  std::atomic<int> mixNext{0};
  // By core: the lane buffers its render left unwritten, each +0 in every
  // sample (null: every buffer written). Set before the core is marked
  // rendered, read by its mix.
  std::uint8_t* zeroBuffers = nullptr;
  // The engine's last-note record, and each listed core's copy of it (null
  // when the voices write the record itself, one core at a time).
  LastNoteRecord* lastNote = nullptr;
  CoreNoteRecord notes[kMaxJobs];
};

// Merges the copies of the patched cores list[0..count) into the record.
void mergeNoteCopies(const RenderJob& ctx, int count) {
  LastNoteRecord& to = *ctx.lastNote;
  for (int i = 0; i < count; ++i) {
    const LastNoteRecord& copy = ctx.notes[i].record;
    if (written(copy.glideSourceHz)) {
      to.glideSourceHz = copy.glideSourceHz;
      to.glideSourceOctaveCents = copy.glideSourceOctaveCents;
    }
    if (written(copy.lastNoteSoundingHz)) to.lastNoteSoundingHz = copy.lastNoteSoundingHz;
    if (written(copy.trackedHz)) to.trackedHz = copy.trackedHz;
    if (written(copy.keyHz)) to.keyHz = copy.keyHz;
  }
}

float* alignedScratch(std::vector<float>& v) {
  const auto addr = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t mask = kScratchAlignFloats * sizeof(float) - 1;
  return reinterpret_cast<float*>((addr + mask) & ~mask);
}

void laneBuffers(float* base, std::size_t stride, float** out) {
  for (int b = 0; b < kBuffers; ++b) out[b] = base + static_cast<std::size_t>(b) * stride;
}

// Mixes the voices of core c into the job's buses.
void mixCore(RenderJob& ctx, int c) {
  float* lanes[kBuffers];
  laneBuffers(ctx.scratch + static_cast<std::size_t>(c) * kBuffers * ctx.stride, ctx.stride, lanes);
  // A buffer the render left unwritten reaches the mix as null, which it reads as +0.
  const unsigned zero = ctx.zeroBuffers ? ctx.zeroBuffers[c] : 0u;
  for (int b = 0; b < kBuffers; ++b)
    if ((zero >> b & 1u) != 0) lanes[b] = nullptr;
  const int first = c * kLanes;
  const int last = std::min(first + kLanes, ctx.voices->voiceCount());
  PolyTestVoice* coreVoices[kLanes];
  for (int v = first; v < last; ++v) coreVoices[v - first] = &ctx.voices->voice(v);
  PolyTestVoice::mixCoreLanes(coreVoices, last - first, lanes, ctx.buses, ctx.len);
}

void advanceMix(RenderJob& ctx) {
  // Every bus sample still sums the cores in list order: a core is mixed
  // only after the one before it, and one thread at a time holds the
  // cursor. The stores that mark a core rendered and hand the cursor on,
  // and the loads that look at them, are sequentially consistent, so a core
  // rendered while another thread mixes is seen by one of the two.
  for (;;) {
    int m = ctx.mixNext.load(std::memory_order_seq_cst);
    if ((m & kMixing) != 0 || m >= ctx.mixCount) return;
    if (ctx.rendered[m].load(std::memory_order_seq_cst) == 0) return;
    if (!ctx.mixNext.compare_exchange_strong(m, m | kMixing, std::memory_order_seq_cst)) continue;
    mixCore(ctx, ctx.list[m]);
    ctx.mixNext.store(m + 1, std::memory_order_seq_cst);
  }
}

// Renders core `index` of the job into its lane buffers, noting those it left unwritten.
void renderCore(RenderJob& ctx, int index, float* const* buffers) {
  if (!ctx.zeroBuffers) {
    ctx.cores[index]->renderPerLaneStereoPerOsc(buffers, ctx.len);
    return;
  }
  tZeroLaneBuffers = &ctx.zeroBuffers[index];
  ctx.cores[index]->renderPerLaneStereoPerOsc(buffers, ctx.len);
  tZeroLaneBuffers = nullptr;
}

// True when the core holds exactly the table slots its oscillators are bound
// to, so its render needs no pin moved first.
bool tableHoldsStand(const PolyVoiceCore& core, const OscTableBank& tables) {
  for (int o = 0; o < OscTableBank::kOscs; ++o) {
    const int held = core.osc.oscHeldSlot[o];
    const Wavetable* table = core.osc.oscBound[o] ? core.osc.oscBoundTable[o] : nullptr;
    int slot = -1;
    for (int s = 0; table && s < OscTableBank::kSlots && slot < 0; ++s)
      if (table == &tables.slots[o][s]) slot = s;
    if (slot != held) return false;
  }
  return true;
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

void VoiceCorePool::releaseCores() {
  std::lock_guard<std::mutex> poolLock(mutex_);
  ready_.store(0, std::memory_order_release);
  for (int i = 0; i < voices_.voiceCount(); ++i) voices_.voice(i).bindCore(nullptr, -1);
  destroyCores_();
}

void VoiceCorePool::destroyCores_() {
  for (PolyVoiceCore* c : cores_) deletePolyVoiceCore(c);
  cores_.clear();
}

void VoiceCorePool::setNoteCents(const float* noteCents) {
  for (PolyVoiceCore* c : cores_) {
    for (int k = 0; k < PolyVoiceCore::kNumKeys; ++k) {
      const float cents = noteCents ? noteCents[k] : 0.0f;
      c->noteCents[static_cast<std::size_t>(k)] =
          std::isfinite(cents) ? std::clamp(cents, -kMaxNoteCents, kMaxNoteCents) : 0.0f;
    }
  }
}

void VoiceCorePool::rebuild(int firstVoice, double sampleRate, int oversample, const float* noteCents, int chunkLen) {
  const int voices = voices_.voiceCount();
  const int wantCores = (voices + kLanes - 1) / kLanes;
  {
    std::lock_guard<std::mutex> poolLock(mutex_);
    ready_.store(0, std::memory_order_release);
    if (firstVoice < 1) {
      lastNote_ = LastNoteLink{};
      for (int i = 0; i < voices; ++i) voices_.voice(i).bindCore(nullptr, -1);
      destroyCores_();
      for (int o = 0; o < OscTableBank::kOscs; ++o) {
        for (int s = 0; s < OscTableBank::kSlots; ++s) tables_.holdCount[o][s] = 0;
        tables_.holdMask[o].exchange(0);
      }
    }
    cores_.reserve(static_cast<std::size_t>(wantCores));
    patchVoice_.assign(static_cast<std::size_t>(wantCores), -1);
    coreActive_.assign(static_cast<std::size_t>(wantCores), 0);
    while (static_cast<int>(cores_.size()) < wantCores) {
      PolyVoiceCore* c = newPolyVoiceCore();
      cores_.push_back(c);
      c->prepare(sampleRate);
      c->seedBase = static_cast<std::uint32_t>(cores_.size() - 1) * PolyVoiceCore::kCoreSeedStep;
      c->applyLfoSeedBases_();
      c->applySeedDerivedBases_();
    }
    ready_.store(1, std::memory_order_release);
  }

  for (int v = std::max(firstVoice, 0); v < voices; ++v) {
    PolyTestVoice& voice = voices_.voice(v);
    voice.bindCore(cores_[static_cast<std::size_t>(v / kLanes)], v % kLanes, &lastNote_);
    voice.setGlobalVoiceIdx(v);
    // Each engine counts its own notes, so the random start phases a note
    // draws do not depend on what other instances played before it.
    voice.setNoteCounter(&noteSerial_);
  }

  // Oscillator oversampling, and the filter-stage rate it implies.
  appliedOversample_ = oversample;
  for (int v = std::max(firstVoice, 0); v < voices; ++v) {
    if (PolyVoiceCore* c = voices_.voice(v).core()) c->setDistOversample(oversample);
  }
  applyFilterStageRate_(oversample);

  setNoteCents(noteCents);

  // The lane scratch only grows: eight buffers per core of the longest chunk.
  const std::size_t scratch = laneScratchFloats(builtCount(), chunkLen);
  if (laneScratch_.size() < scratch) laneScratch_.resize(scratch, 0.0f);
}

void VoiceCorePool::applyOversample(int factor) {
  if (factor == appliedOversample_) return;
  appliedOversample_ = factor;
  for (PolyVoiceCore* c : cores_) c->setDistOversample(factor);
  applyFilterStageRate_(factor);
}

void VoiceCorePool::applyFilterStageRate_(int factor) {
  const int stageRate = factor >= 2 ? 2 : 1;
  for (PolyVoiceCore* c : cores_) {
    if (c->filt.qualityLevel == stageRate) continue;
    c->filt.qualityLevel = stageRate;
    c->updateLin1xAll_();
  }
}

namespace {
// Whether a core without a sounding voice stands as its empty patch and its
// released table pins leave it.
bool standsIdle(const PolyVoiceCore* core, std::int32_t patchVoice, std::uint8_t active) {
  if (!core || patchVoice != -1 || active != 0 || core->patch.soundingLanes != 0) return false;
  for (const std::int32_t held : core->osc.oscHeldSlot)
    if (held >= 0) return false;
  return true;
}
} // namespace

void VoiceCorePool::renderThunk_(void* context, int job) {
  RenderJob& ctx = *static_cast<RenderJob*>(context);
  const int index = ctx.list[job];
  float* buffers[kBuffers];
  laneBuffers(ctx.scratch + static_cast<std::size_t>(index) * kBuffers * ctx.stride, ctx.stride, buffers);
  if (!ctx.patch) {
    renderCore(ctx, index, buffers);
    return;
  }
  // The patch: the first sounding voice of the core applies the core-wide
  // patch, then every sounding voice its lane patch. It touches only the core
  // and its own voices, so the cores of a chunk may be patched at once on
  // different threads.
  VoiceCorePool& pool = *ctx.pool;
  VoiceManager<PolyTestVoice>& voices = pool.voices_;
  const int c = index;
  const int len = ctx.len;
  const std::size_t cc = static_cast<std::size_t>(c);
  const int first = c * kLanes;
  const int last = std::min(first + kLanes, voices.voiceCount());
  int j = -1;
  std::uint8_t sounding = 0;
  for (int v = first; v < last; ++v) {
    if (!voices.voice(v).sounding()) continue;
    if (j < 0) j = v;
    sounding = static_cast<std::uint8_t>(sounding | (1u << (v - first)));
  }
  if (PolyVoiceCore* core = pool.cores_[cc]) {
    core->patch.soundingLanes = sounding;
    if (j >= 0) core->noteModulationChanges();
  }
  pool.coreActive_[cc] = 0;
  if (j < 0) {
    pool.patchVoice_[cc] = -1;
    return;
  }
  const int p = pool.patchVoice_[cc];
  PolyTestVoice* previous =
      (p >= 0 && p != j && voices.voice(p).phase != Voice::Idle) ? &voices.voice(p) : nullptr;
  LastNoteRecord* copy = nullptr;
  if (ctx.lastNote) {
    copy = new (&ctx.notes[job].record) LastNoteRecord(*ctx.lastNote);
    copy->glideSourceHz = std::bit_cast<float>(kUnwrittenBits);
    copy->lastNoteSoundingHz = std::bit_cast<float>(kUnwrittenBits);
    copy->trackedHz = std::bit_cast<float>(kUnwrittenBits);
    copy->keyHz = std::bit_cast<float>(kUnwrittenBits);
  }
  for (int v = first; v < last; ++v) {
    PolyTestVoice& voice = voices.voice(v);
    if (!voice.sounding()) continue;
    if (copy) voice.setLastNoteRecord(copy);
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
    if (copy) voice.setLastNoteRecord(ctx.lastNote);
  }
  pool.patchVoice_[cc] = j;
  pool.coreActive_[cc] = 1;
  // The core renders at once unless its table pins must move first, which
  // only the audio thread does, between the patch and the render.
  if (ctx.renderAfterPatch && tableHoldsStand(*ctx.cores[index], pool.tables_)) {
    renderCore(ctx, index, buffers);
    ctx.rendered[job].store(1, std::memory_order_seq_cst);
    advanceMix(ctx);
  }
}

void VoiceCorePool::render(float* const* buses, int len, LastNoteRecord& lastNote) {
  const int nCores = builtCount();
  if (len <= 0 || nCores == 0) return;
  const std::size_t stride = laneStride(len);
  // Sized by prepare for the longest chunk; a longer one is never asked for.
  if (laneScratch_.size() < laneScratchFloats(nCores, len)) return;
  float* scratch = alignedScratch(laneScratch_);

  RenderJob job(this, &voices_, cores_.data(), len, scratch, stride, buses);
  const bool pooled = vxpool::workers() > 0;

  const int voices = voices_.voiceCount();
  if (nCores > kMaxJobs) {
    // More cores than one job list holds: patch, pin and render each core
    // here, in turn.
    job.patch = true;
    job.renderAfterPatch = false;
    for (int c = 0; c < nCores; ++c) {
      job.list[0] = c;
      renderThunk_(&job, 0);
    }
    for (int c = 0; c < nCores; ++c) syncTableHolds_(static_cast<std::size_t>(c), coreActive_[static_cast<std::size_t>(c)] != 0);
    job.patch = false;
    for (int c = 0; c < nCores; ++c) {
      if (!coreActive_[static_cast<std::size_t>(c)]) continue;
      job.list[0] = c;
      renderThunk_(&job, 0);
    }
    // Mix in a fixed order, so the sums are the same for any worker count.
    for (int c = 0; c < nCores; ++c)
      if (coreActive_[static_cast<std::size_t>(c)]) mixCore(job, c);
  } else {
    // Every core with a sounding voice is patched and rendered by one task,
    // on the workers when there are several; cores that sound nothing take
    // their (empty) patch here.
    job.patch = true;
    std::uint8_t zeroBuffers[kMaxJobs] = {};
    job.zeroBuffers = zeroBuffers;
    // A core that sounds nothing and stood so after the last chunk (no patch
    // voice, no sounding lane, no table slot held) would take its empty patch
    // and its table pins again without a change: it is left as it stands.
    std::uint8_t standing[kMaxJobs] = {};
    int jobs = 0;
    for (int c = 0; c < nCores; ++c) {
      bool sounds = false;
      for (int v = c * kLanes; v < std::min(c * kLanes + kLanes, voices) && !sounds; ++v)
        sounds = voices_.voice(v).sounding();
      job.list[jobs] = c;
      job.rendered[jobs].store(0, std::memory_order_relaxed);
      if (sounds) ++jobs;
      else if (standsIdle(cores_[static_cast<std::size_t>(c)], patchVoice_[static_cast<std::size_t>(c)],
                          coreActive_[static_cast<std::size_t>(c)]))
        standing[c] = 1;
      else renderThunk_(&job, jobs);
    }
    // Every core that sounds was patched active, so the list is the mix's
    // order; each task mixes what it can as it finishes.
    const int patched = jobs;
    job.mixCount = patched;
    job.lastNote = &lastNote;
    if (jobs > 1 && pooled) vxpool::run(&VoiceCorePool::renderThunk_, &job, jobs);
    else
      for (int i = 0; i < jobs; ++i) renderThunk_(&job, i);
    mergeNoteCopies(job, patched);

    // Table pins of the cores not rendered yet (those that sound nothing, and
    // those whose pins move), in core order; then the render of the latter,
    // and the mix from the first of them on.
    std::uint8_t done[kMaxJobs] = {};
    int listed[kMaxJobs] = {};
    for (int i = 0; i < patched; ++i) {
      done[job.list[i]] = job.rendered[i].load(std::memory_order_relaxed);
      listed[job.list[i]] = i;
    }
    for (int c = 0; c < nCores; ++c)
      if (!done[c] && !standing[c]) syncTableHolds_(static_cast<std::size_t>(c), coreActive_[static_cast<std::size_t>(c)] != 0);
    RenderJob late(this, &voices_, cores_.data(), len, scratch, stride, nullptr);
    late.zeroBuffers = zeroBuffers;
    jobs = 0;
    for (int c = 0; c < nCores; ++c)
      if (coreActive_[static_cast<std::size_t>(c)] && !done[c]) late.list[jobs++] = c;
    if (jobs > 1 && pooled) vxpool::run(&VoiceCorePool::renderThunk_, &late, jobs);
    else
      for (int i = 0; i < jobs; ++i) renderThunk_(&late, i);
    for (int i = 0; i < jobs; ++i) job.rendered[listed[late.list[i]]].store(1, std::memory_order_relaxed);
    advanceMix(job);
  }
}


void VoiceCorePool::syncTableHolds_(std::size_t c, bool active) {
  PolyVoiceCore& core = *cores_[c];
  for (int o = 0; o < OscTableBank::kOscs; ++o) {
    int& held = core.osc.oscHeldSlot[o];
    const Wavetable* table = core.osc.oscBound[o] ? core.osc.oscBoundTable[o] : nullptr;
    if (!active || !table) {
      if (held >= 0) tables_.publishBound(o, nullptr, held);
      continue;
    }
    int slot = -1;
    for (int s = 0; s < OscTableBank::kSlots && slot < 0; ++s)
      if (table == &tables_.slots[o][s]) slot = s;
    if (slot == held) continue;
    if (slot < 0) {
      tables_.publishBound(o, nullptr, held);
      continue;
    }
    tables_.publishBound(o, table, held);
    if (tables_.building[o][slot].load(std::memory_order_seq_cst)) {
      // The bank is rewriting the slot: the oscillator lets go of it at once.
      core.osc.oscBound[o] = 0;
      core.osc.oscBoundTable[o] = nullptr;
      core.setOscTable(o, nullptr, 0, 0);
      tables_.publishBound(o, nullptr, held);
      ++unbindCount_;
    }
  }
}

void VoiceCorePool::clearCustomUnisonNow() {
  for (PolyVoiceCore* c : cores_) {
    for (int l = 0; l < kLanes; ++l) {
      for (int o = 0; o < PolyVoiceCore::kOsc; ++o) {
        c->osc.uniCustomCount[l][o] = 0;
        c->osc.touchLaneImage(l);
        if (c->laneActive[l]) c->rebuildOscSubVoices_(l, o, false);
      }
    }
  }
}

} // namespace vxnode
