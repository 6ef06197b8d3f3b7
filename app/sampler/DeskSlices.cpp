// The sliced sample: the slicing job that chops the current sample into
// slices on a loader thread, the tempo of the slice source, slice editing and
// turning slices into zones on pads, one key or the whole keyboard.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <cmath>
#include <optional>

#include "engine/sampler/PadSound.h"
#include "engine/sampler/StreamSample.h"
#include "engine/sampler/Transients.h"
#include "prefs/PadsLayout.h"
#include "prefs/VXPrefs.h"

namespace {

using Layer = vxnode::PolySamplerLayer;
using BlockPtr = Layer::BlockPtr;

// Cuts the current sample into frame ranges and plays them as zones that share one audio block.
// startSliceJob runs computeSlices on a loader thread; its result waits in an atomic until
// idleSamplerTools_ picks it up and calls mapSlicesToPads. tools_.sliceMtx guards the slice list,
// its source block and the rate as one set, and methods that also need the layer release it before
// taking the write lock. A zone has no link to its slice: the two are matched by block, empty
// sourcePath and equal start and end frames, so moving a slice edge must update the zones as well.
constexpr int kSampRoot = 294;
// Lies outside the values computeSlices returns, which run from -3 up to the slice count, so it
// can stand for no news.
constexpr std::int32_t kNoResult = -99;
constexpr double kSliceStatusMs = 2600.0;
constexpr std::uint8_t kAllArticulations = 255;
constexpr int kMaxMapped = 128;

// The signal a slicing job or the tempo analyses: both channels mixed when
// the block is stereo, else the left one.
std::vector<float> monoOf(const Layer::SampleBlock& b) {
  std::vector<float> x = b.left;
  // The mean keeps the mix within the range of its channels: 0.8 and 0.4 give 0.6. Channels of
  // unequal length fall back to the left one.
  if (b.stereo && b.right.size() == b.left.size())
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = (b.left[i] + b.right[i]) * 0.5f;
  return x;
}

} // namespace

// ---------------------------------------------------------------------------
// The play source and the slice source

bool vxapp::SamplerDesk::samplerBusy_() {
  // Reads flags without taking the write lock, so asking does not wait for a running load. The
  // answer holds for that moment only.
  const Layer& layer = dsp_.samplerLayer();
  return layer.writerPendingCount() > 0 || layer.loadInProgress.load(std::memory_order_acquire) ||
         book_.loading.load(std::memory_order_acquire);
}

// The return value tells whether the layer has zones, not whether audio was found. With zones the
// first one supplies block and rate; without them the slice source does, and either way the block
// may be null.
bool vxapp::SamplerDesk::takePlaySource_(BlockPtr& block, double& rate) {
  block.reset();
  rate = 44100.0;
  Layer& layer = dsp_.samplerLayer();
  bool hadZones = false;
  std::shared_ptr<vxnode::StreamSample> stream;
  {
    Layer::WriteLock write(layer);
    if (layer.zoneCount() > 0) {
      hadZones = true;
      const Layer::Zone* z = layer.zoneAt(0);
      block = z->block;
      rate = z->sampleRate;
      stream = layer.zoneStream(0);
    }
  }
  // Done after the write lock is released, so the layer is not held while the whole stream is
  // turned into a block. If that yields nothing, the zone's own block stays.
  if (stream)
    if (BlockPtr whole = vxnode::vxFullBlockFromStream(*stream); whole && !whole->left.empty()) block = std::move(whole);
  if (!hadZones) {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    block = tools_.sliceSrc;
    rate = tools_.sliceSrcRate;
  }
  return hadZones;
}

// Refuses while a load runs instead of waiting for it, and asks for at least two frames.
bool vxapp::SamplerDesk::smpPlaySource_(BlockPtr& block, double& rate) {
  if (samplerBusy_()) {
    block.reset();
    rate = 44100.0;
    return false;
  }
  takePlaySource_(block, rate);
  return block && block->frames() >= 2;
}

// The returned pointer keeps the block alive after the lock is gone, and the rate is read under
// the same lock so that the two match.
BlockPtr vxapp::SamplerDesk::sliceSource(double* rate) const {
  std::lock_guard<std::mutex> lock(tools_.sliceMtx);
  if (rate) *rate = tools_.sliceSrcRate;
  return tools_.sliceSrc;
}

int vxapp::SamplerDesk::sliceCount() const {
  std::lock_guard<std::mutex> lock(tools_.sliceMtx);
  return static_cast<int>(tools_.slices.size());
}

std::vector<vxnode::SliceRange> vxapp::SamplerDesk::sliceSnapshot() const {
  std::lock_guard<std::mutex> lock(tools_.sliceMtx);
  return tools_.slices;
}

void vxapp::SamplerDesk::setSlices(BlockPtr source, double rate, std::vector<vxnode::SliceRange> slices) {
  std::lock_guard<std::mutex> lock(tools_.sliceMtx);
  tools_.sliceSrc = std::move(source);
  // A rate that is zero, negative or not a number becomes 44100.
  tools_.sliceSrcRate = rate > 0.0 ? rate : 44100.0;
  tools_.slices = std::move(slices);
}

// ---------------------------------------------------------------------------
// The slicing job

int vxapp::SamplerDesk::startSliceJob(float sensitivity, float minGapMs) {
  // Taken before the checks, so the plan is used up by this attempt even if no job starts. The
  // method returns 1 for a started job, 0 while one is running, and -1 if the sampler is busy or
  // the loader refuses.
  ChopPlan plan = std::move(tools_.pendingChop);
  tools_.pendingChop = ChopPlan{};
  if (samplerBusy_()) return -1;
  std::uint8_t idle = 0;
  // Test and claim are one atomic step, so two callers cannot both start a job.
  if (!tools_.sliceJobRunning.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return 0;
  const bool started = loaders_.start([this, plan = std::move(plan), sensitivity, minGapMs] {
    // The running flag is cleared however the body ends, so a job that
    // throws cannot lock slicing out; the loader reports the failure.
    struct ClearRunning {
      std::atomic<std::uint8_t>& flag;
      ~ClearRunning() { flag.store(0, std::memory_order_release); }
    } clear{tools_.sliceJobRunning};
    if (sliceJobProbe_) sliceJobProbe_();
    const int result = computeSlices(sensitivity, minGapMs, plan);
    // Stored before the guard above clears the running flag, so after a normal end the result is
    // there once the flag reads 0.
    tools_.sliceJobResult.store(result, std::memory_order_release);
  });
  if (!started) {
    // The job's body did not run, so its guard cannot release the flag.
    tools_.sliceJobRunning.store(0, std::memory_order_release);
    return -1;
  }
  ++tools_.sliceJobSerial;
  return 1;
}

// Returns the number of slices, or 0 without a source, -1 while the sampler is busy, -2 if zones
// exist but give no audio, and -3 if given cuts do not fit. These refusals come before the zones
// are cleared, so they change nothing.
int vxapp::SamplerDesk::computeSlices(float sensitivity, float minGapMs, const ChopPlan& plan) {
  if (samplerBusy_()) return -1;
  Layer& layer = dsp_.samplerLayer();
  BlockPtr block;
  double rate = 44100.0;
  if (!takePlaySource_(block, rate) && (!block || block->left.empty())) return 0;
  if (!block || block->left.empty()) return -2;
  const int n = block->frames();
  // Cuts are frame positions in one particular sample: a plan made for 48000 frames is refused on
  // a block of 44100.
  if (plan.kind == ChopPlan::kGivenCuts && (plan.cuts.empty() || plan.srcFrames != n)) return -3;
  if (!(rate > 0.0)) rate = 44100.0;

  {
    Layer::WriteLock write(layer);
    // The local block pointer keeps the audio alive when its zone goes.
    layer.clearZones();
    layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  book_.hasZones.store(false, std::memory_order_release);

  const std::vector<float> x = monoOf(*block);
  const auto clockSeed =
      static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1u;
  std::vector<vxnode::SliceRange> pieces = vxnode::planSlices(x.data(), n, rate, sensitivity, minGapMs, plan, clockSeed);

  int made = 0;
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    tools_.slices = std::move(pieces);
    tools_.sliceSrc = block;
    tools_.sliceSrcRate = rate;
    made = static_cast<int>(tools_.slices.size());
  }
  {
    std::lock_guard<std::mutex> lock(book_.nameMutex);
    const bool same = !book_.sourceLeft.empty() && book_.sourceLeft.size() == block->left.size() &&
                      book_.sourceRate == rate && book_.sourceLeft.front() == block->left.front();
    if (!same) {
      book_.sourceLeft = block->left;
      if (block->stereo && block->right.size() == block->left.size())
        book_.sourceRight = block->right;
      else
        book_.sourceRight.clear();
      book_.sourceRate = rate;
    }
    // With a source present and this path empty, canMapToWholeKeyboard accepts the sample as a
    // loose one.
    book_.instrumentPath.clear();
  }
  // The slices are a loose sample now: a saved state keeps them, not the
  // library or instrument they were cut from.
  forgetOrchestraFor_({});
  book_.nameChanged.store(true, std::memory_order_release);
  return made;
}

std::string vxapp::SamplerDesk::sliceStatusText(double now) const {
  return now < tools_.sliceStatusUntilMs ? tools_.sliceStatus : std::string{};
}

// Reports a hint once, then waits for the next. After a successful mapping it returns true with an
// empty text.
bool vxapp::SamplerDesk::takeSliceHint(std::string& text) {
  if (!std::exchange(tools_.sliceHintPending, false)) return false;
  text = tools_.sliceStatus;
  return true;
}

// Meant to be called repeatedly: it collects what the loader jobs left in atomics, and the
// exchange lets one call handle a message. A slicing result that arrives while a loader is still
// counted is put back for a later call.
void vxapp::SamplerDesk::idleSamplerTools_() {
  player_.pcm.collect();
  const std::int32_t result = tools_.sliceJobResult.exchange(kNoResult, std::memory_order_acq_rel);
  if (result >= 1) {
    // The job's loader count drops just after its result: map once it has.
    if (loaders_.inFlight().load(std::memory_order_acquire) > 0)
      tools_.sliceJobResult.store(result, std::memory_order_release);
    else {
      mapSlicesToPads();
      tools_.sliceStatus.clear();
      tools_.sliceStatusUntilMs = 0.0;
      tools_.sliceHintPending = true;
    }
  } else if (result != kNoResult) {
    static constexpr const char* kTexts[] = {
        "Nothing to slice - load a sample first", "Sample is still loading - try Slice when the bar finishes",
        "Could not read the sample - nothing was changed",
        "The sample changed - live chop taps were dropped, nothing was changed"};
    // The texts are indexed by the negated result, so -2 picks the third one. A new code in
    // computeSlices needs both a text at its place and a wider bound here.
    if (result <= 0 && result >= -3) {
      tools_.sliceStatus = kTexts[-result];
      tools_.sliceStatusUntilMs = host_.nowMs() + kSliceStatusMs;
      tools_.sliceHintPending = true;
    }
  }
  if (tools_.smpMarkPending.exchange(0, std::memory_order_acq_rel)) {
    constexpr int kSampStart = 295, kSampEnd = 296;
    // The previous state is restored below instead of plain false, so a hold that was already on
    // stays on.
    const bool wasHeld = host_.undoHeld();
    host_.setUndoHeld(true);
    host_.setDerivedParam(kSampStart, tools_.smpMarkStart.load(std::memory_order_acquire));
    host_.setDerivedParam(kSampEnd, tools_.smpMarkEnd.load(std::memory_order_acquire));
    host_.setUndoHeld(wasHeld);
  }
  if (tools_.smpChanged.exchange(0, std::memory_order_acq_rel)) book_.nameChanged.store(true, std::memory_order_release);
  // Waits until no loader but previews is in flight, so several edits queued in a row end in one
  // history reset, and a preview does not delay it.
  if (tools_.pendingSampleEditUndo &&
      loaders_.inFlight().load(std::memory_order_acquire) - loaders_.previewsInFlight().load(std::memory_order_acquire) <= 0) {
    tools_.pendingSampleEditUndo = false;
    host_.resetUndoHistory("Sample Edit");
    host_.zonesTaken();
  }
}

// ---------------------------------------------------------------------------
// Tempo of the slice source

double vxapp::SamplerDesk::sliceSourceTempo(double* confidence) {
  // The slice source comes first; without one, a layer with exactly one zone supplies the sample,
  // as several zones name no single one. No audio gives tempo 0 with confidence 0.
  BlockPtr block;
  double rate = 44100.0;
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    block = tools_.sliceSrc;
    rate = tools_.sliceSrcRate;
  }
  if (!block) {
    Layer& layer = dsp_.samplerLayer();
    if (!samplerBusy_()) {
      thread_local std::vector<Layer::Zone> scratch;
      if (layer.snapshotZones(scratch) && scratch.size() == 1) {
        block = scratch.front().block;
        rate = scratch.front().sampleRate;
      }
      // The list is kept per thread to reuse its storage, but emptied so that it does not keep
      // sample blocks alive.
      scratch.clear();
    }
  }
  if (!block || block->left.empty()) {
    if (confidence) *confidence = 0.0;
    return 0.0;
  }
  // The cache compares the block's address and length, so asking again about the same sample skips
  // the analysis.
  if (block.get() == tools_.tempoCacheSrc && block->frames() == tools_.tempoCacheFrames) {
    if (confidence) *confidence = tools_.tempoCacheConf;
    return tools_.tempoCacheBpm;
  }
  const std::vector<float> x = monoOf(*block);
  tools_.tempoCacheConf = 0.0;
  tools_.tempoCacheBpm = vxnode::estimateTempo(x.data(), static_cast<int>(x.size()), rate, &tools_.tempoCacheConf);
  tools_.tempoCacheSrc = block.get();
  // Holding the block keeps its address from being reused by a different one, which the comparison
  // above would take for the cached sample.
  tools_.tempoCacheHold = block;
  tools_.tempoCacheFrames = block->frames();
  if (confidence) *confidence = tools_.tempoCacheConf;
  return tools_.tempoCacheBpm;
}

// ---------------------------------------------------------------------------
// Editing the slice list

void vxapp::SamplerDesk::syncPadsToSliceWindow_(int oldStart, int oldEnd, int newStart, int newEnd) {
  // Zones follow only if their window equals the old slice exactly. When a slice of 0 to 1000
  // shrinks to 0 to 800, a pad with 0 to 1000 follows, while one trimmed to 0 to 900 stays as it
  // is.
  if (oldStart == newStart && oldEnd == newEnd) return;
  Layer& layer = dsp_.samplerLayer();
  Layer::WriteLock write(layer);
  for (int i = 0; i < layer.zoneCount(); ++i) {
    const Layer::Zone* z = layer.zoneAt(i);
    if (!z || !z->sourcePath.empty() || z->startFrame != oldStart || z->endFrame != oldEnd) continue;
    Layer::Zone copy = *z;
    copy.startFrame = newStart;
    copy.endFrame = newEnd;
    layer.setZone(i, copy);
  }
}

bool vxapp::SamplerDesk::setSliceEdge(int i, bool endEdge, int f, bool linked) {
  vxnode::SliceRange before{}, after{}, prevBefore{}, prevAfter{};
  bool prevMoved = false;
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    auto& s = tools_.slices;
    if (i < 0 || i >= static_cast<int>(s.size())) return false;
    const int N = tools_.sliceSrc ? tools_.sliceSrc->frames() : 0;
    f = std::clamp(f, 0, N);
    auto& cur = s[static_cast<std::size_t>(i)];
    before = cur;
    if (endEdge) {
      // The end moves alone and leaves at least one frame: in a slice of 100 to 200, a request for
      // 50 gives 101.
      cur.second = std::max(cur.first + 1, f);
    } else if (linked && i > 0 && s[static_cast<std::size_t>(i - 1)].second >= cur.first &&
               s[static_cast<std::size_t>(i - 1)].first < cur.first) {
      auto& prev = s[static_cast<std::size_t>(i - 1)];
      prevBefore = prev;
      // A shared border stays inside both slices, one frame from their outer ends: between 0 to
      // 100 and 100 to 200, a request for 250 gives 199 and one for 0 gives 1. A gap before the
      // slice keeps the neighbour out of this branch.
      const int start = std::min(cur.second - 1, std::max(prev.first + 1, f));
      cur.first = start;
      prev.second = start;
      prevAfter = prev;
      prevMoved = true;
    } else {
      cur.first = std::min(cur.second - 1, f);
    }
    after = cur;
  }
  if (prevMoved) syncPadsToSliceWindow_(prevBefore.first, prevBefore.second, prevAfter.first, prevAfter.second);
  syncPadsToSliceWindow_(before.first, before.second, after.first, after.second);
  return true;
}

// Inside a slice this splits it; outside, it makes a new slice up to the next start or the end of
// the audio. False means no source, a start already at that frame, or fewer than two frames of
// room.
bool vxapp::SamplerDesk::addSliceAt(int f) {
  vxnode::SliceRange before{}, after{};
  bool split = false;
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    if (!tools_.sliceSrc || tools_.sliceSrc->left.empty()) return false;
    const int N = tools_.sliceSrc->frames();
    f = std::clamp(f, 0, N - 1);
    auto& s = tools_.slices;
    for (std::size_t k = 0; k < s.size() && !split; ++k) {
      if (s[k].first == f) return false; // a slice starts here already
      if (s[k].first < f && f < s[k].second) {
        before = s[k];
        s[k].second = f;
        after = s[k];
        // Uses the end saved in before, since the slice itself was just shortened: 0 to 1000 split
        // at 400 gives 0 to 400 and 400 to 1000. A pad mapped to the old slice follows the first
        // part.
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(k) + 1, vxnode::SliceRange{f, before.second});
        split = true;
      }
    }
    if (!split) {
      // In a gap, before the first slice, after the last, or on an end where nothing starts.
      std::size_t next = s.size();
      // Finds the nearest start after the frame, with the end of the audio as default. With slices
      // 0 to 300 and 600 to 900 in 1000 frames, 400 gives 400 to 600 at index 1, and 950 gives 950
      // to 1000 at the end.
      int A = N;
      for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k].first > f && s[k].first < A) {
          A = s[k].first;
          next = k;
        }
      if (A - f < 2) return false;
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(next), vxnode::SliceRange{f, A});
      // No existing window changed, so there are no zones to update.
      return true;
    }
  }
  syncPadsToSliceWindow_(before.first, before.second, after.first, after.second);
  return true;
}

// Changes the list alone: zones mapped from the slice stay, and later slices move down one index.
bool vxapp::SamplerDesk::deleteSlice(int i) {
  std::lock_guard<std::mutex> lock(tools_.sliceMtx);
  if (i < 0 || i >= static_cast<int>(tools_.slices.size())) return false;
  tools_.slices.erase(tools_.slices.begin() + i);
  return true;
}

// ---------------------------------------------------------------------------
// Slices onto keys

int vxapp::SamplerDesk::mapSlicesToPads() {
  if (loaders_.inFlight().load(std::memory_order_acquire) > 0) {
    // Status 1 stands for a loader still at work and 2 for a missing source or slice;
    // assignSliceToKey resets it to 0 before its own checks.
    tools_.mapStatus.store(1, std::memory_order_release);
    return 0;
  }
  BlockPtr src;
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    src = tools_.sliceSrc;
    count = static_cast<int>(tools_.slices.size());
  }
  if (!src || count == 0) {
    tools_.mapStatus.store(2, std::memory_order_release);
    return 0;
  }
  Layer& layer = dsp_.samplerLayer();
  {
    Layer::WriteLock write(layer);
    // Runs backwards so that removing a zone does not shift the indices still to be visited. Zones
    // from files, from other blocks or without a real window stay.
    for (int i = layer.zoneCount() - 1; i >= 0; --i) {
      const Layer::Zone* z = layer.zoneAt(i);
      if (z && z->block == src && z->sourcePath.empty() && z->startFrame < z->endFrame) layer.removeZone(i);
    }
  }
  const vxpads::Spec pads = vxpads::parse(vxprefs::padsSpec());
  int mapped = 0;
  // Slices past the first 128 stay in the list without a key. If two pads name the same key, both
  // assignments are counted, though the later one clears that key first.
  for (int i = 0; i < std::min(kMaxMapped, count); ++i)
    if (assignSliceToKey(i, pads.keys[static_cast<std::size_t>(i)])) ++mapped;
  book_.hasZones.store(layer.zoneCount() > 0, std::memory_order_release);
  return mapped;
}

bool vxapp::SamplerDesk::assignSliceToKey(int i, int k) {
  tools_.mapStatus.store(0, std::memory_order_release);
  if (loaders_.inFlight().load(std::memory_order_acquire) > 0) {
    tools_.mapStatus.store(1, std::memory_order_release);
    return false;
  }
  BlockPtr src;
  double rate = 44100.0;
  vxnode::SliceRange range{};
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    src = tools_.sliceSrc;
    rate = tools_.sliceSrcRate;
    if (!src || i < 0 || i >= static_cast<int>(tools_.slices.size())) {
      tools_.mapStatus.store(2, std::memory_order_release);
      return false;
    }
    range = tools_.slices[static_cast<std::size_t>(i)];
  }
  Layer& layer = dsp_.samplerLayer();
  Layer::WriteLock write(layer);
  k = std::clamp(k, 0, 127);
  // Must come before the new zone is added, which covers this key too.
  layer.removeZonesCoveringKey(k, false);
  markSliceZone_(layer.addZoneSharing(src, sliceZoneArgs_(rate, k, k, k, range.first, range.second)), true);
  return true;
}

bool vxapp::SamplerDesk::canMapToWholeKeyboard() {
  if (loaders_.inFlight().load(std::memory_order_acquire) > 0) return false;
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  return !book_.sourceLeft.empty() && book_.instrumentPath.empty();
}

// A zone index of 0 or more takes that zone as the model; otherwise d picks a slice, and a
// negative d means the whole sample. Returns the new zone's index, or -1 while a loader runs, -2
// if the sample or zone belongs to an instrument file, and -3 if the slice, zone or audio is not
// there.
int vxapp::SamplerDesk::mapToWholeKeyboard(int d, int zone) {
  tools_.mapStatus.store(0, std::memory_order_release);
  if (loaders_.inFlight().load(std::memory_order_acquire) > 0) {
    tools_.mapStatus.store(1, std::memory_order_release);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(book_.nameMutex);
    if (book_.sourceLeft.empty() || !book_.instrumentPath.empty()) return -2;
  }
  BlockPtr src;
  double srcRate = 44100.0;
  vxnode::SliceRange range{-1, -1};
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    src = tools_.sliceSrc;
    srcRate = tools_.sliceSrcRate;
    if (d >= 0 && zone < 0) {
      if (d >= static_cast<int>(tools_.slices.size())) return -3;
      range = tools_.slices[static_cast<std::size_t>(d)];
    }
  }
  const int root = std::clamp(static_cast<int>(host_.param(kSampRoot)->Value()), 0, 127);
  Layer& layer = dsp_.samplerLayer();
  int added = -1;
  {
    Layer::WriteLock write(layer);
    const Layer::Zone* tpl = nullptr;
    if (zone >= 0) {
      tpl = layer.zoneAt(zone);
      if (!tpl) return -3;
      if (!tpl->sourcePath.empty()) return -2;
    } else {
      for (int i = 0; i < layer.zoneCount() && !tpl; ++i) {
        const Layer::Zone* z = layer.zoneAt(i);
        if (!z->sourcePath.empty() || !z->block) continue;
        // A zone that already plays the requested part becomes the template, so its loop and pad
        // sound carry over. A negative start marks a zone over the whole sample.
        if (d < 0 ? z->startFrame < 0 : (z->block == src && z->startFrame == range.first && z->endFrame == range.second))
          tpl = z;
      }
    }
    // Block, window and pad sound are copied out of the template from here on, because
    // removeVisibleZones may take away the zone that tpl points to.
    const BlockPtr block = tpl ? tpl->block : src;
    if (block && !block->left.empty()) {
      Layer::ZoneArgs a;
      a.root = root;
      a.keyLo = 0;
      a.keyHi = 127;
      std::optional<Layer::Zone> pad;
      if (tpl) {
        a.rate = tpl->sampleRate;
        a.start = tpl->startFrame;
        a.end = tpl->endFrame;
        a.loopStart = tpl->loopStart;
        a.loopEnd = tpl->loopEnd;
        a.loopMode = tpl->loopMode;
        if (tpl->hasPadSound) pad = *tpl;
      } else {
        a.rate = srcRate;
        a.start = range.first;
        a.end = range.second;
        a.loopMode = range.first < 0 ? -1 : 0;
      }
      // Reached only with audio in hand, so a call that finds none leaves the zones as they are.
      layer.removeVisibleZones();
      added = layer.addZoneSharing(block, a);
      if (const Layer::Zone* z = layer.zoneAt(added)) {
        Layer::Zone copy = *z;
        copy.switchSlot = -1;
        copy.artMask = kAllArticulations;
        copy.isSlice = 1;
        copy.kitFile = 1;
        if (pad) vxpadsound::setZonePadSound(copy, vxpadsound::recordOf(*pad, 0));
        layer.setZone(added, copy);
      }
    }
  }
  if (added < 0) return -3;
  book_.hasZones.store(true, std::memory_order_release);
  // While the host restores a state, the new zone is not recorded as an edit step.
  if (!host_.restoreInProgress()) {
    host_.recordEditStep("Matrix / Editor");
  }
  return added;
}

// Counts zones that do not play a window of the slice source: those with another block, a source
// file or no real window. Without a slice source, the layer's whole count is returned.
int vxapp::SamplerDesk::samplerZoneCountNonSlice() {
  const BlockPtr src = sliceSource();
  Layer& layer = dsp_.samplerLayer();
  Layer::WriteLock write(layer);
  if (!src) return layer.zoneCount();
  int count = 0;
  for (int i = 0; i < layer.zoneCount(); ++i) {
    const Layer::Zone* z = layer.zoneAt(i);
    if (z->block != src || !z->sourcePath.empty() || z->startFrame >= z->endFrame) ++count;
  }
  return count;
}
