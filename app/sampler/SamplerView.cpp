// The desk's view of its sampler layer for the editors.
#include "app/sampler/SamplerView.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxapp {

namespace {

using BlockPtr = SamplerBlockPtr;

// Frees sample blocks on a thread of its own: returning the pages of a long
// sample takes milliseconds, more than an editor frame can spare.
class BlockReleaser {
public:
  static BlockReleaser& instance() {
    static BlockReleaser releaser;
    return releaser;
  }
  void release(std::vector<BlockPtr> blocks) {
    if (blocks.empty()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(blocks));
      if (!thread_.joinable()) thread_ = std::thread([this] { run_(); });
    }
    wake_.notify_one();
  }
  ~BlockReleaser() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

private:
  void run_() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::vector<std::vector<BlockPtr>> batch;
      batch.swap(queue_);
      lock.unlock();
      batch.clear();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::vector<BlockPtr>> queue_;
  std::thread thread_;
  bool stop_ = false;
};

} // namespace

// The last copy of the zones and the layer's counts it was made at: writers
// taken, queued edit batches applied and list replacements.
struct SamplerView::SharedZones {
  std::shared_ptr<std::vector<SamplerZone>> list;
  std::int32_t writes = 0, generation = 0;
  std::uint32_t edits = 0;
  std::uint64_t version = 0;
  // Blocks the zones no longer use, kept until no editor's copy holds them
  // and then freed by the releaser: the editor never frees a sample.
  std::vector<BlockPtr> leaving;

  ~SharedZones() {
    list.reset();
    BlockReleaser::instance().release(std::move(leaving));
  }
  void releaseUnheld() {
    std::vector<BlockPtr> unheld;
    std::erase_if(leaving, [&](BlockPtr& b) {
      if (b.use_count() > 1) return false;
      unheld.push_back(std::move(b));
      return true;
    });
    BlockReleaser::instance().release(std::move(unheld));
  }
  // Keeps the blocks of the replaced copy that the new copy lacks.
  void keepLeaving(std::vector<BlockPtr> before) {
    if (before.empty()) return;
    // Once each: a block is shared by every zone cut from its file, and a
    // second reference here would keep it from ever being unheld.
    std::sort(before.begin(), before.end(), [](const BlockPtr& a, const BlockPtr& b) { return a.get() < b.get(); });
    before.erase(std::unique(before.begin(), before.end()), before.end());
    std::vector<const vxnode::PolySamplerLayer::SampleBlock*> now;
    for (const SamplerZone& z : *list)
      for (const BlockPtr* b : {&z.block, &z.endBlock})
        if (*b) now.push_back(b->get());
    std::sort(now.begin(), now.end());
    for (BlockPtr& b : before)
      if (!std::binary_search(now.begin(), now.end(), b.get())) leaving.push_back(std::move(b));
    releaseUnheld();
  }
};

SamplerView::SamplerView(vxnode::PolySamplerLayer& layer) : layer_(layer), shared_(std::make_unique<SharedZones>()) {}

SamplerView::~SamplerView() = default;

bool SamplerView::writerActive() const { return layer_.writerPendingCount() > 0; }

void SamplerView::loadProgress(int& done, int& total) const {
  done = layer_.progressDone.load(std::memory_order_relaxed);
  total = layer_.progressTotal.load(std::memory_order_relaxed);
}

int SamplerView::zoneCount() const { return layer_.zoneCount(); }
int SamplerView::zoneGeneration() const { return layer_.zoneGeneration.load(std::memory_order_acquire); }
std::int32_t SamplerView::writeCount() const { return layer_.writeCount.load(std::memory_order_acquire); }
std::uint32_t SamplerView::zoneEditsApplied() const { return layer_.zoneEditsApplied(); }
bool SamplerView::snapshotZones(std::vector<SamplerZone>& out) { return layer_.snapshotZones(out); }

SamplerZoneList SamplerView::zones() {
  SharedZones& s = *shared_;
  // Read before the copy: a change that lands during it only costs one more copy.
  const std::int32_t writes = writeCount();
  const std::uint32_t edits = zoneEditsApplied();
  const std::int32_t generation = zoneGeneration();
  if (!s.leaving.empty()) s.releaseUnheld();
  if (s.list && s.writes == writes && s.edits == edits && s.generation == generation) return s.list;
  // Copies still held elsewhere stay as they are; else the storage is reused.
  auto next = s.list && s.list.use_count() == 1 ? s.list : std::make_shared<std::vector<SamplerZone>>();
  std::vector<BlockPtr> before;
  if (s.list)
    for (const SamplerZone& z : *s.list)
      for (const BlockPtr* b : {&z.block, &z.endBlock})
        if (*b) before.push_back(*b);
  if (!layer_.snapshotZones(*next)) return nullptr;
  s.list = std::move(next);
  s.keepLeaving(std::move(before));
  s.writes = writes;
  s.edits = edits;
  s.generation = generation;
  ++s.version;
  return s.list;
}

std::uint64_t SamplerView::zonesVersion() const { return shared_->version; }

bool SamplerView::zoneStreamed(int zone, std::int64_t& total) {
  std::int64_t t = 0;
  if (!layer_.zoneIsStreamed(zone, t) || t <= 0) return false;
  total = t;
  return true;
}

void SamplerView::requestOverview(int zone, int columns, std::int64_t first, std::int64_t end) {
  layer_.requestZoneOverview(zone, columns, first, end);
}

bool SamplerView::overview(int zone, std::vector<float>& mins, std::vector<float>& maxs, std::int64_t& total,
                           std::int64_t& first, std::int64_t& end) {
  return layer_.zoneStreamOverview(zone, mins, maxs, total, first, end);
}

bool SamplerView::streamWorker() const { return layer_.streamWorkerStarted(); }

const vxnode::SamplerPlayState& SamplerView::play() {
  layer_.publishPlayStateIdle();
  const auto& cell = layer_.playState();
  const std::uint32_t v = cell.version();
  if (v != playSeen_ && cell.read(play_)) playSeen_ = v;
  return play_;
}

bool SamplerView::playRegion01(int zone, float& r0, float& r1) {
  const SamplerZoneList list = zones();
  if (!list || zone < 0 || zone >= static_cast<int>(list->size())) return false;
  const vxnode::SamplerPlayState& st = play();
  return vxnode::samplerPlayRegion01((*list)[static_cast<std::size_t>(zone)], st.start, st.end, r0, r1);
}

bool SamplerView::passesGateSafe(int zone, bool& lockFree) {
  const SamplerZoneList list = zones();
  lockFree = list != nullptr;
  if (!list || zone < 0 || zone >= static_cast<int>(list->size())) return false;
  const vxnode::SamplerGateInputs& g = play().gate;
  return vxnode::samplerZonePasses((*list)[static_cast<std::size_t>(zone)], g,
                                   vxnode::samplerArtBitsIn(*list, g.articulation, g.keyExt != 0, g.section));
}

bool SamplerView::toggleSlotMask(int slot, bool include) {
  if (slot < 0 || slot >= 32) return false;
  vxnode::PolySamplerLayer::TryWriteLock write(layer_);
  if (!write.acquired) return false;
  (include ? layer_.slotIncludeMask : layer_.slotExcludeMask) ^= 1u << slot;
  return true;
}

} // namespace vxapp
