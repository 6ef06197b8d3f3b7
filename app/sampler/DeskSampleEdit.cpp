// Destructive edits of the sampler's single sample. Requests queue for one
// worker on a loader thread, so edits change the source and rebuild the zone
// in the order they were asked for; each keeps the audio before it in an
// undo stack of its own. The clipboard of copied audio is shared by every
// instance of the process.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/FallbackRates.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <cmath>

#include "engine/sampler/SampleEdit.h"

namespace {

using Layer = vxnode::PolySamplerLayer;
namespace se = vxnode::smpedit;

// Carries out cut, paste, undo and similar edits on the audio held in book_.sourceLeft and
// book_.sourceRight. applySamplerEdit freezes the marks, the root and two generation numbers in a
// request, and the worker passes it to runSamplerEdit_. That method first changes source and
// history under book_.nameMutex, then rebuilds the layer as one zone under its write lock,
// comparing the generations in both stages. Restored marks and the changed flag go back through
// atomics in tools_ that idleSamplerTools_ collects. Where the name mutex and the clipboard mutex
// are both needed, the name mutex is taken first.
constexpr int kSampRoot = 294, kSampStart = 295, kSampEnd = 296;
// A stored source rate at or below this counts as unusable, and the fallback rate takes its place.
constexpr double kMinRate = 1000.0;
constexpr std::int64_t kMinCopyFrames = 16;
constexpr double kMaxCopySeconds = 120.0;
constexpr int kMaxGroup = 1048576;
constexpr float kMaxTune = 4800.0f, kMaxGain = 8.0f;

std::size_t bytesOf(const std::vector<vxapp::SmpEditSnap>& stack) {
  std::size_t b = 0;
  for (const auto& e : stack) b += (e.left.size() + e.right.size()) * sizeof(float);
  return b;
}

} // namespace

// The reference is to one object made at first use; hold smpClipMtx_ for as long as it is used.
vxapp::SmpClip& vxapp::SamplerDesk::smpClip_() {
  static SmpClip clip;
  return clip;
}

std::mutex& vxapp::SamplerDesk::smpClipMtx_() {
  static std::mutex m;
  return m;
}

bool vxapp::SamplerDesk::hasSmpClip() const {
  std::lock_guard<std::mutex> lock(smpClipMtx_());
  return !smpClip_().left.empty();
}

double vxapp::SamplerDesk::smpClipSec() {
  std::lock_guard<std::mutex> lock(smpClipMtx_());
  const SmpClip& c = smpClip_();
  return c.left.empty() || !(c.rate > 0.0) ? 0.0 : static_cast<double>(c.left.size()) / c.rate;
}

std::size_t vxapp::SamplerDesk::smpUndoDepth() const {
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  return tools_.smpUndo.size();
}

std::size_t vxapp::SamplerDesk::smpRedoDepth() const {
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  return tools_.smpRedo.size();
}

// One lock covers the audio and both depths, so they belong to the same edit; separate calls could
// straddle one.
vxapp::SamplerDesk::EditSnapshot vxapp::SamplerDesk::editSnapshot() const {
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  return {book_.sourceLeft, book_.sourceRight, tools_.smpUndo.size(), tools_.smpRedo.size()};
}

// The caller holds book_.nameMutex. Entries leave from the front, the oldest first, and one entry
// stays even when it alone is over the byte limit, so a very long sample still has one step.
void vxapp::SamplerDesk::trimSmpEditHistory_() {
  auto& undo = tools_.smpUndo;
  auto& redo = tools_.smpRedo;
  std::size_t bytes = bytesOf(undo) + bytesOf(redo);
  while (undo.size() + redo.size() > 1 &&
         (undo.size() > kSmpEditHistoryMax || redo.size() > kSmpEditHistoryMax || bytes > kSmpEditHistoryBytes)) {
    // The longer stack gives way, undo on a tie: with 5 undo and 3 redo entries over the byte
    // limit, undo shrinks first. A stack that alone exceeds the count limit is also the longer
    // one.
    auto& from = undo.size() >= redo.size() ? undo : redo;
    bytes -= (from.front().left.size() + from.front().right.size()) * sizeof(float);
    from.erase(from.begin());
  }
}

// Takes book_.nameMutex itself, so a caller must not hold it. The history goes with the source,
// since an undo entry would swap audio of the dropped sample back in.
void vxapp::SamplerDesk::dropSamplerSource_() {
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  book_.dropSourceLocked();
  clearSmpEditHistory_();
}

// Swapping with an empty vector also releases the stack's own storage, which clear() would keep.
// Called with book_.nameMutex held.
void vxapp::SamplerDesk::clearSmpEditHistory_() {
  std::vector<SmpEditSnap>().swap(tools_.smpUndo);
  std::vector<SmpEditSnap>().swap(tools_.smpRedo);
}

// The ends are fractions of the sample in either order: 0.75 and 0.25 of 1000 frames copy frames
// 250 up to 750 and return 500. A return of 0 means the range was refused and the clipboard keeps
// what it had.
int vxapp::SamplerDesk::samplerCopyRange(double a, double b) {
  std::lock_guard<std::mutex> lock(book_.nameMutex);
  const auto& L = book_.sourceLeft;
  const auto& Rt = book_.sourceRight;
  const auto n = static_cast<std::int64_t>(L.size());
  if (n < 2) return 0;
  const double rate = book_.sourceRate > kMinRate ? book_.sourceRate : vxrate::kFallbackSourceRate;
  const std::int64_t lo = std::llround(std::clamp(std::min(a, b), 0.0, 1.0) * static_cast<double>(n));
  const std::int64_t hi = std::llround(std::clamp(std::max(a, b), 0.0, 1.0) * static_cast<double>(n));
  // The upper limit depends on the rate: 120 seconds at 48000 allow 5760000 frames.
  if (hi - lo < kMinCopyFrames || static_cast<double>(hi - lo) > kMaxCopySeconds * rate) return 0;
  SmpClip copy;
  copy.left.assign(L.begin() + lo, L.begin() + hi);
  if (Rt.size() == L.size()) copy.right.assign(Rt.begin() + lo, Rt.begin() + hi);
  copy.rate = rate;
  // The copy is complete by now, so the process-wide lock is held just for the move.
  std::lock_guard<std::mutex> clipLock(smpClipMtx_());
  smpClip_() = std::move(copy);
  return static_cast<int>(hi - lo);
}

void vxapp::SamplerDesk::applySamplerEdit(int op, double a, double b) {
  vxapp::SmpEditRequest req;
  req.op = op;
  req.a = a;
  req.b = b;
  // The edit runs later, perhaps after a load. These two numbers let runSamplerEdit_ recognise
  // that the sample the request was meant for has been replaced.
  req.loadGen = loaders_.generation();
  req.smpGeneration = samplerGeneration();
  req.startMark = host_.param(kSampStart) ? host_.param(kSampStart)->Value() : 0.0;
  req.endMark = host_.param(kSampEnd) ? host_.param(kSampEnd)->Value() : 1.0;
  req.root = host_.param(kSampRoot) ? static_cast<int>(host_.param(kSampRoot)->Value()) : 60;
  tools_.pendingSampleEditUndo = true;
  // Held until the method returns, also across the start below: a new worker waits at its first
  // lock until the mark and the queue are settled.
  std::lock_guard<std::mutex> lock(tools_.editQueueMtx);
  tools_.editQueue.push_back(req);
  // No request is lost here: the worker clears its mark under this same mutex, and on its normal
  // way out only after finding the queue empty.
  if (tools_.editWorkerRunning) return;
  tools_.editWorkerRunning = true;
  const bool started = loaders_.start([this] {
    // A worker that ends by an exception still clears its mark, so a later
    // request starts a new one.
    struct Done {
      vxapp::SamplerTools& t;
      bool finished = false;
      ~Done() {
        // After a normal end the lock is already free, and another request may have started a new
        // worker. Clearing here again would wipe that worker's mark and queue.
        if (finished) return;
        std::lock_guard<std::mutex> lock(t.editQueueMtx);
        t.editWorkerRunning = false;
        t.editQueue.clear();
      }
    } done{tools_};
    for (;;) {
      vxapp::SmpEditRequest next;
      {
        std::lock_guard<std::mutex> lock(tools_.editQueueMtx);
        if (tools_.editQueue.empty()) {
          tools_.editWorkerRunning = false;
          done.finished = true;
          return;
        }
        // Taken out under the lock but run outside it, so further requests can be queued while a
        // long edit computes.
        next = tools_.editQueue.front();
        tools_.editQueue.pop_front();
      }
      if (!loaders_.shuttingDown()) runSamplerEdit_(next);
      // Counts requests handled, including those refused, stale or skipped at shutdown.
      tools_.editsDone.fetch_add(1, std::memory_order_acq_rel);
    }
  });
  if (!started) {
    tools_.editWorkerRunning = false;
    tools_.editQueue.clear();
  }
}

void vxapp::SamplerDesk::runSamplerEdit_(const vxapp::SmpEditRequest& req) {
  // Asked again under the layer's write lock, because a load may come in after the source was
  // edited and its zones must not be replaced by this request's.
  auto stale = [&] {
    return loaders_.generation() != req.loadGen || samplerGeneration() != req.smpGeneration;
  };
  se::Channels now;
  double rate = vxrate::kFallbackSourceRate;
  se::Markers markers;
  {
    std::lock_guard<std::mutex> lock(book_.nameMutex);
    if (stale()) return;
    auto& L = book_.sourceLeft;
    auto& Rt = book_.sourceRight;
    const bool history = req.op == se::kUndo || req.op == se::kRedo;
    // Undo and redo may run on an empty source, since they bring their own audio.
    if (L.empty() && !history) return;
    if (history) {
      auto& from = req.op == se::kUndo ? tools_.smpUndo : tools_.smpRedo;
      auto& to = req.op == se::kUndo ? tools_.smpRedo : tools_.smpUndo;
      if (from.empty()) return;
      SmpEditSnap entry = std::move(from.back());
      from.pop_back();
      // The entry and the source trade buffers, so the same entry, now holding the other state,
      // moves to the opposite stack without a copy.
      std::swap(entry.left, L);
      std::swap(entry.right, Rt);
      // The marks must be read before the next lines overwrite them. If the entry holds 0.2 and
      // 0.8 and the current marks are 0 and 1, the page gets 0.2 and 0.8 back and the entry keeps
      // 0 and 1 for the way back.
      if (se::movesAudio(entry.op)) markers = {true, entry.startMark, entry.endMark};
      entry.startMark = req.startMark;
      entry.endMark = req.endMark;
      to.push_back(std::move(entry));
      trimSmpEditHistory_();
    } else {
      rate = book_.sourceRate > kMinRate ? book_.sourceRate : vxrate::kFallbackSourceRate;
      // The audio leaves the book for the length of the edit. It has to return below whether or
      // not the edit is accepted; the name mutex, held throughout, hides the gap.
      se::Channels c{std::move(L), std::move(Rt)};
      se::Plan plan;
      bool go = true;
      if (req.op == se::kPaste) {
        se::Clip clip;
        {
          std::lock_guard<std::mutex> clipLock(smpClipMtx_());
          clip.left = smpClip_().left;
          clip.right = smpClip_().right;
          clip.rate = smpClip_().rate;
        }
        go = se::check(req.op, c, rate, req.a, req.b, &clip, plan);
      } else {
        go = se::check(req.op, c, rate, req.a, req.b, nullptr, plan);
      }
      if (go) {
        // Copied before apply changes the channels, and only for an accepted edit, so a refused
        // request adds no undo step and leaves redo intact.
        tools_.smpUndo.push_back({c.left, c.right, req.startMark, req.endMark, req.op});
        tools_.smpRedo.clear();
        trimSmpEditHistory_();
        se::apply(req.op, c, rate, req.a, req.b, plan, req.startMark, req.endMark, markers);
      }
      L = std::move(c.left);
      Rt = std::move(c.right);
      if (!go) return;
    }
    rate = book_.sourceRate > kMinRate ? book_.sourceRate : vxrate::kFallbackSourceRate;
    now.left = L;
    // The layer gets copies, as the book keeps its audio for the next edit. A mono source supplies
    // its left channel twice.
    now.right = Rt.empty() ? L : Rt;
  }

  Layer& layer = dsp_.samplerLayer();
  {
    Layer::WriteLock write(layer);
    if (stale()) return;
    const bool single = layer.zoneCount() == 1;
    Layer::Zone kept;
    // A copy by value, because clearZones would leave a pointer into the layer dangling. With
    // several zones there is no single set of settings to carry over.
    if (single) kept = *layer.zoneAt(0);
    layer.clearZones();
    Layer::ZoneArgs a;
    a.rate = rate;
    a.root = std::clamp(req.root, 0, 127);
    const int index = layer.addZone(std::move(now.left), std::move(now.right), a);
    if (const Layer::Zone* z = layer.zoneAt(index)) {
      Layer::Zone copy = *z;
      copy.switchSlot = -1;
      copy.artMask = 255;
      if (single && layer.zoneCount() == 1) {
        copy.keyLo = std::clamp(kept.keyLo, 0, 127);
        copy.keyHi = std::clamp(kept.keyHi, 0, 127);
        // A reversed pair is turned round: 72 to 60 becomes 60 to 72.
        if (copy.keyLo > copy.keyHi) std::swap(copy.keyLo, copy.keyHi);
        copy.groupId = std::clamp(kept.groupId, 0, kMaxGroup);
        copy.rootKey = std::clamp(kept.rootKey, 0, 127);
        copy.pan = std::clamp(kept.pan, -1.0f, 1.0f);
        copy.tuneCents = std::clamp(kept.tuneCents, -kMaxTune, kMaxTune);
        copy.gain = std::min(kept.gain, kMaxGain);
        copy.noExtend = kept.noExtend;
        // The stored pair as it was: snapping it again to velocity steps
        // would take its exclusive top for the highest velocity that plays
        // and widen the range by one step at every edit.
        copy.velLo = kept.velLo;
        copy.velHi = kept.velHi;
      }
      layer.setZone(index, copy);
    }
    layer.zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  if (markers.restore) {
    tools_.smpMarkStart.store(static_cast<float>(markers.start), std::memory_order_release);
    tools_.smpMarkEnd.store(static_cast<float>(markers.end), std::memory_order_release);
    // Stored last with release order, so the reader that takes this flag also sees the two marks
    // written before it.
    tools_.smpMarkPending.store(1, std::memory_order_release);
  }
  tools_.smpChanged.store(1, std::memory_order_release);
}
