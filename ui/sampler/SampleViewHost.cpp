// The sample view's host over the instrument's sampler layer.
#include "ui/sampler/SampleViewHost.h"

#include "app/Corvalith.h"
#include "app/CorvalithRuntime.h"
#include "app/ScopeView.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxsview {

namespace {

using Layer = vxnode::PolySamplerLayer;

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

// The last copy of one layer's zones and the layer's counts it was made at:
// writers taken, queued edit batches applied and list replacements.
struct SharedZones {
  std::shared_ptr<std::vector<Zone>> list;
  std::int32_t writes = 0, generation = 0;
  std::uint32_t edits = 0;
  std::uint64_t version = 0;
  // Blocks the zones no longer use, kept until no editor's copy holds them
  // and then freed by the releaser: the editor never frees a sample.
  std::vector<BlockPtr> leaving;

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
    for (const Zone& z : *list)
      for (const BlockPtr* b : {&z.block, &z.endBlock})
        if (*b) now.push_back(b->get());
    std::sort(now.begin(), now.end());
    for (BlockPtr& b : before)
      if (!std::binary_search(now.begin(), now.end(), b.get())) leaving.push_back(std::move(b));
    releaseUnheld();
  }
};

// The copy shared by every host of a layer, kept while a host holds it.
std::shared_ptr<SharedZones> sharedZonesOf(const Layer& layer) {
  static std::mutex mutex;
  static std::vector<std::pair<const Layer*, std::weak_ptr<SharedZones>>> all;
  const std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(all, [](const auto& e) { return e.second.expired(); });
  for (auto& [of, weak] : all)
    if (of == &layer) {
      auto shared = weak.lock();
      // A new host may be of a new instrument at the same address: copy again.
      shared->list.reset();
      return shared;
    }
  auto shared = std::make_shared<SharedZones>();
  all.emplace_back(&layer, shared);
  return shared;
}

class PlugHost final : public Host {
public:
  explicit PlugHost(Corvalith& plug)
      : plug_(plug), layer_(plug.dsp().samplerLayer()), shared_(sharedZonesOf(layer_)) {}

  bool loading() const override { return writerActive() || plug_.sampler().loading(); }
  bool writerActive() const override { return layer_.writerPendingCount() > 0; }
  void loadProgress(int& done, int& total) const override {
    done = layer_.progressDone.load(std::memory_order_relaxed);
    total = layer_.progressTotal.load(std::memory_order_relaxed);
    if (total <= 0) {
      // An orchestral load counts its instruments in its own book.
      plug_.sampler().orchestraProgress(done, total);
    }
  }
  int zoneCount() const override { return layer_.zoneCount(); }
  int zoneGeneration() const override { return layer_.zoneGeneration.load(std::memory_order_acquire); }
  bool snapshotZones(std::vector<Zone>& out) override { return layer_.snapshotZones(out); }
  ZoneList zones() override {
    SharedZones& s = *shared_;
    // Read before the copy: a change that lands during it only costs one more copy.
    const std::int32_t writes = layer_.writeCount.load(std::memory_order_acquire);
    const std::uint32_t edits = layer_.zoneEditsApplied();
    const std::int32_t generation = layer_.zoneGeneration.load(std::memory_order_acquire);
    if (!s.leaving.empty()) s.releaseUnheld();
    if (s.list && s.writes == writes && s.edits == edits && s.generation == generation) return s.list;
    // Copies still held elsewhere stay as they are; else the storage is reused.
    auto next = s.list && s.list.use_count() == 1 ? s.list : std::make_shared<std::vector<Zone>>();
    std::vector<BlockPtr> before;
    if (s.list)
      for (const Zone& z : *s.list)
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
  std::uint64_t zonesVersion() const override { return shared_->version; }
  bool zoneStreamed(int zone, std::int64_t& total) override {
    std::int64_t t = 0;
    if (!layer_.zoneIsStreamed(zone, t) || t <= 0) return false;
    total = t;
    return true;
  }
  void requestOverview(int zone, int columns, std::int64_t first, std::int64_t end) override {
    layer_.requestZoneOverview(zone, columns, first, end);
  }
  bool overview(int zone, std::vector<float>& mins, std::vector<float>& maxs, std::int64_t& total, std::int64_t& first,
                std::int64_t& end) override {
    return layer_.zoneStreamOverview(zone, mins, maxs, total, first, end);
  }
  bool streamWorker() const override { return layer_.streamWorkerStarted(); }
  std::uint64_t lastPlayedZone() const override { return layer_.lastPlayedZoneWord(); }
  int keySwitch() const override { return layer_.switchKey(); }
  std::uint32_t artBits(const std::vector<Zone>& zones) const override { return layer_.currentArtBits(zones); }
  bool passesGate(const Zone& z, std::uint32_t artBits) const override { return layer_.zonePassesUiGate(z, artBits); }
  bool conditionsHold(const Zone& z) const override { return layer_.zoneConditionsHold(z); }
  bool playRegion01(int zone, float& r0, float& r1) const override { return layer_.playRegion01Of(zone, r0, r1); }
  bool lane(int i, LaneView& out) const override {
    if (i < 0 || i >= Layer::kLanes) return false;
    out = LaneView{};
    out.active = layer_.laneActive(i);
    if (!out.active) return true;
    out.zone = layer_.laneZone(i);
    out.pos = layer_.lanePos(i);
    out.looping = layer_.laneLoop(i, out.loopStart, out.loopEnd);
    out.reverse = layer_.laneReverse(i);
    out.domain = layer_.laneDomainFrames(i);
    return true;
  }
  int grains(float* pos, float* phase, float* spread, int capacity) const override {
    return layer_.grainVisCollect(pos, phase, spread, capacity);
  }
  int oscGrains(int osc, float* pos, float* phase, float* spread, int capacity) const override {
    std::uint32_t stamp = 0;
    if (!pos) {
      float p[kMaxOscGrains], f[kMaxOscGrains], s[kMaxOscGrains];
      return plug_.playView().grains(osc, p, f, s, kMaxOscGrains, stamp);
    }
    return plug_.playView().grains(osc, pos, phase, spread, capacity, stamp);
  }
  void setDropPreview(int slice, int key) override {
    layer_.dropPreviewSlice.store(slice, std::memory_order_relaxed);
    layer_.dropPreviewKey.store(key, std::memory_order_relaxed);
  }
  int dropPreviewSlice() const override { return layer_.dropPreviewSlice.load(std::memory_order_relaxed); }
  bool spectrum(float* bins) override {
    vxapp::ScopeView(plug_).readSpectrum(bins);
    return true;
  }
  std::uint64_t editSerial() const override {
    return (static_cast<std::uint64_t>(plug_.sampler().samplerEditsDone()) << 32) ^
           static_cast<std::uint32_t>(layer_.zoneGeneration.load(std::memory_order_acquire));
  }

  std::uint64_t gateSignature() const override {
    std::uint64_t h = 1469598103934665603ull;
    const auto fold = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    fold(static_cast<std::uint32_t>(layer_.switchKey()));
    fold(layer_.slotIncludeMask);
    fold(layer_.slotExcludeMask);
    fold(static_cast<std::uint32_t>(layer_.section));
    fold(static_cast<std::uint32_t>(layer_.articulation));
    fold(static_cast<std::uint32_t>(layer_.keyExt));
    return h;
  }

  std::uint32_t zoneEditsApplied() const override { return layer_.zoneEditsApplied(); }
  bool passesGateSafe(int zone, bool& lockFree) override { return layer_.zonePassesUiGateSafe(zone, lockFree); }
  void globalEnvelope(float& attackMs, float& decayMs, float& sustain, float& releaseMs) const override {
    attackMs = layer_.followAttackMs;
    decayMs = layer_.followDecayMs;
    sustain = layer_.followSustain;
    releaseMs = layer_.followReleaseMs;
  }
  void slotMasks(std::uint32_t& include, std::uint32_t& exclude) const override {
    include = layer_.slotIncludeMask;
    exclude = layer_.slotExcludeMask;
  }
  bool toggleSlotMask(int slot, bool include) override {
    if (slot < 0 || slot >= 32) return false;
    Layer::TryWriteLock write(layer_);
    if (!write.acquired) return false;
    (include ? layer_.slotIncludeMask : layer_.slotExcludeMask) ^= 1u << slot;
    return true;
  }
  void globalFilter(int& mode, float& cutoffHz, float& resonance) const override {
    mode = layer_.filterType;
    cutoffHz = layer_.cutoffHz;
    resonance = layer_.resonance;
  }

private:
  static constexpr int kMaxOscGrains = 128;
  Corvalith& plug_;
  Layer& layer_;
  std::shared_ptr<SharedZones> shared_;
};

} // namespace

std::unique_ptr<Host> makeHost(Corvalith& plug) { return std::make_unique<PlugHost>(plug); }

} // namespace vxsview
