// The sampler layer as a container: the writer handshake, the zone list and
// its copies, and the pooled sample blocks with their mip levels.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>

#include "engine/sampler/SampleBlock.h"
#include "engine/sampler/SamplerGate.h"
#include "engine/sampler/SamplerLane.h"
#include "engine/sampler/SamplerPlayState.h"
#include "engine/sampler/SamplerRead.h"
#include "engine/sampler/StreamSample.h"

namespace vxnode {

namespace {

// Owns the zone list and the sample blocks that zones share. Each change to the list runs under a
// WriteLock, which holds zoneMutex_ against other writers and copiers and busy against whoever
// uses the lanes; zones are then sanitized and afterZoneListChange_ refreshes what is derived from
// them. Zone indices are also held by lanes, readers and stream slots, so a removal shifts these
// together under streamMutex_, taken after zoneMutex_. Sample blocks are looked up first in the
// layer's own map, then in a process-wide pool, and are built only if both miss.
constexpr int kYieldAttempts = 64;
constexpr int kMaxLevels = PolySamplerLayer::kMaxMipLevels;
constexpr int kMinLevelSource = 64;
constexpr float kMaxZoneDb = 24.0f;
constexpr float kMinZoneDb = -96.0f;
constexpr float kFloorGain = 1.5848932e-5f; // 10^(-4.8)
constexpr float kMaxZoneGain = 8.0f;
constexpr float kMaxTuneCents = 4800.0f;
constexpr float kVelocitySteps = 127.0f;

// The process-wide pool: weak references, so it never keeps a block alive.
std::mutex& poolMutex() {
  static std::mutex m;
  return m;
}
// The caller must hold poolMutex() for as long as it uses the returned map.
std::map<std::string, std::weak_ptr<const PolySamplerLayer::SampleBlock>>& blockPool() {
  static std::map<std::string, std::weak_ptr<const PolySamplerLayer::SampleBlock>> pool;
  return pool;
}

} // namespace

// ---- construction ----

PolySamplerLayer::PolySamplerLayer()
    : lanes_(std::make_unique<Lane[]>(kLanes)), heldRuns_(std::make_unique<HeldRun[]>(kMixWindow)),
      readers_(std::make_unique<StreamReader[]>(kLanes)), playOut_(std::make_unique<PlayStateOut>()) {
  // -1 means that the lane reads no stream; fillReader_ and streamsFilledAhead skip it.
  for (auto& z : readerZone_) z.store(-1, std::memory_order_relaxed);
  slotDefaultSwitch.fill(-1);
  tailBuf_.assign(static_cast<std::size_t>(kLanes) * 2 * kTailBufFrames, 0.0f);
  sympLineL_.assign(static_cast<std::size_t>(kSympSlots * kSympLine), 0.0f);
  sympLineR_.assign(static_cast<std::size_t>(kSympSlots * kSympLine), 0.0f);
  resetControllers_();
}

void PolySamplerLayer::resetControllers_() {
  // Volume and expression at their full value, every other controller at 0.
  for (auto& c : ccValue) c.store(0, std::memory_order_relaxed);
  for (auto& c : ccFraction) c.store(0, std::memory_order_relaxed);
  ccValue[kVolumeCc].store(kMaxController, std::memory_order_relaxed);
  ccValue[kExpressionCc].store(kMaxController, std::memory_order_relaxed);
}

PolySamplerLayer::~PolySamplerLayer() {
  // The worker runs on this object, so it has to be joined before the members it uses are
  // destroyed.
  stopStreamWorker_();
}

// ---- the writer handshake ----

PolySamplerLayer::WriteLock::WriteLock(PolySamplerLayer& layer) : layer_(layer) {
  // Only this thread can have stored its own id, so a match proves that it already holds the lock.
  // Nesting lets setBuffer call clearZones and addZone as one unbroken change.
  if (layer.writerThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
    nested_ = true;
    return;
  }
  // The mutex comes first, so that blocking writers queue here and one at a time contends for
  // busy.
  lock_ = std::unique_lock<std::mutex>(layer.zoneMutex_);
  // Announces the writer before the wait for busy begins.
  layer.writerPending.fetch_add(1, std::memory_order_acq_rel);
  // Yields 64 times for a short hold, then sleeps 1 ms per try so that a long hold does not burn a
  // core.
  for (int attempt = 0; layer.busy.exchange(1, std::memory_order_acquire) != 0; ++attempt) {
    if (attempt < kYieldAttempts)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  layer.writerThread_.store(std::this_thread::get_id(), std::memory_order_release);
  layer.writeCount.fetch_add(1, std::memory_order_acq_rel);
}

PolySamplerLayer::WriteLock::~WriteLock() {
  // The outer lock still owns everything, so a nested one must release nothing.
  if (nested_) return;
  lock_.unlock();
  // The id is cleared before busy is released: the next writer stores its own id only after taking
  // busy, so this cannot wipe it.
  layer_.writerThread_.store(std::thread::id{}, std::memory_order_release);
  layer_.writerPending.fetch_sub(1, std::memory_order_acq_rel);
  layer_.busy.store(0, std::memory_order_release);
}

// Takes the lock only if it is free right now. The caller must check acquired, which also stays
// false when this thread already holds a WriteLock.
PolySamplerLayer::TryWriteLock::TryWriteLock(PolySamplerLayer& layer) : layer_(layer) {
  if (layer.writerThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) return;
  if (layer.busy.exchange(1, std::memory_order_acquire) != 0) return;
  layer.writerPending.fetch_add(1, std::memory_order_acq_rel);
  // Busy is already held here, the reverse of the order in WriteLock; only a try is possible, as
  // blocking could deadlock with a writer that holds the mutex and waits for busy.
  lock_ = std::unique_lock<std::mutex>(layer.zoneMutex_, std::try_to_lock);
  if (!lock_.owns_lock()) {
    layer.writerPending.fetch_sub(1, std::memory_order_acq_rel);
    layer.busy.store(0, std::memory_order_release);
    return;
  }
  layer.writerThread_.store(std::this_thread::get_id(), std::memory_order_release);
  layer.writeCount.fetch_add(1, std::memory_order_acq_rel);
  acquired = true;
}

PolySamplerLayer::TryWriteLock::~TryWriteLock() {
  if (!acquired) return;
  lock_.unlock();
  layer_.writerThread_.store(std::thread::id{}, std::memory_order_release);
  layer_.writerPending.fetch_sub(1, std::memory_order_acq_rel);
  layer_.busy.store(0, std::memory_order_release);
}

// Tries at least once, even with ms at 0. On true the caller owns busy and must clear it.
bool PolySamplerLayer::acquireBusyFor_(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (busy.exchange(1, std::memory_order_acquire) != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// ---- the zone list ----

void PolySamplerLayer::afterZoneListChange_() {
  zoneCount_.store(static_cast<std::int32_t>(zones_.size()), std::memory_order_release);
  anySolo_ = 0;
  for (const Zone& z : zones_) anySolo_ |= z.solo;
  for (auto& m : switchMasks_) m = {0, 0};
  for (const Zone& z : zones_)
    if (z.swLast >= 0 && z.swLast < kNumKeys)
      switchMasks_[switchSlotOf(z)][static_cast<std::size_t>(z.swLast >> 6)] |= 1ull << (z.swLast & 63);
  zoneGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Controller numbers index 128-entry tables on the audio thread: entries that
// name a controller above 127 are dropped, and counts are kept in range.
void PolySamplerLayer::sanitizeZone_(Zone& z) {
  // Packs the valid entries to the front and shortens the count: controllers 1, 200, 7 become 1, 7
  // with a count of 2. The target index never passes the source index, so no unread entry is
  // overwritten. A negative count ends as 0.
  auto keep = [](auto& count, int cap, auto&& valid, auto&& move) {
    int out = 0;
    const int n = std::min<int>(count, cap);
    for (int i = 0; i < n; ++i)
      if (valid(i)) move(out++, i);
    count = static_cast<std::remove_reference_t<decltype(count)>>(out);
  };
  keep(z.ccCondCount, kCcConditions, [&](int i) { return z.ccCondNum[i] <= kMaxController; },
       [&](int o, int i) {
         z.ccCondNum[o] = z.ccCondNum[i];
         z.ccCondLo[o] = z.ccCondLo[i];
         z.ccCondHi[o] = z.ccCondHi[i];
       });
  keep(z.ccRouteCount, kCcRoutes, [&](int i) { return z.ccRouteCc[i] <= kMaxController; },
       [&](int o, int i) {
         z.ccRouteCc[o] = z.ccRouteCc[i];
         z.ccRouteDest[o] = z.ccRouteDest[i];
         z.ccRouteAmount[o] = z.ccRouteAmount[i];
         z.ccRouteCurve[o] = z.ccRouteCurve[i];
       });
  keep(z.ccXfadeCount, kCcXfades, [&](int i) { return z.ccXfadeCc[i] <= kMaxController; },
       [&](int o, int i) {
         z.ccXfadeCc[o] = z.ccXfadeCc[i];
         z.ccXfinLo[o] = z.ccXfinLo[i];
         z.ccXfinHi[o] = z.ccXfinHi[i];
         z.ccXfoutLo[o] = z.ccXfoutLo[i];
         z.ccXfoutHi[o] = z.ccXfoutHi[i];
       });
  if (z.gainCc > kMaxController) z.gainCc = 1;
  if (z.attackCc > kMaxController) z.attackCc = 1;
  z.rootKey = std::clamp(z.rootKey, 0, kNumKeys - 1);
  z.keyLo = std::clamp(z.keyLo, 0, kNumKeys - 1);
  z.keyHi = std::clamp(z.keyHi, 0, kNumKeys - 1);
  // Swapped after clamping, so a reversed key range becomes a usable one instead of matching no
  // key.
  if (z.keyHi < z.keyLo) std::swap(z.keyLo, z.keyHi);
  z.velCurveCount = std::clamp(z.velCurveCount, 0, static_cast<int>(z.velCurveKeys.size()));
}

// Common end of the add methods. The returned index equals the new zoneId, but later removals move
// the index and leave the id as it is.
int PolySamplerLayer::appendZone_(Zone z) {
  WriteLock lock(*this);
  sanitizeZone_(z);
  z.zoneId = static_cast<std::int32_t>(zones_.size());
  zones_.push_back(std::move(z));
  // Kept as long as the zone list; the new zone starts unmarked.
  zoneUsedMarks_.resize(zones_.size(), 0);
  afterZoneListChange_();
  return static_cast<int>(zones_.size()) - 1;
}

PolySamplerLayer::BlockPtr PolySamplerLayer::makeBlock(std::vector<float> left, std::vector<float> right,
                                                       bool detectMono) {
  auto b = std::make_shared<SampleBlock>();
  // Must be decided before left is moved from. A right channel of another length is dropped and
  // the block becomes mono.
  b->stereo = !right.empty() && right.size() == left.size();
  b->left = std::move(left);
  if (b->stereo) b->right = std::move(right);
  buildMipmap_(*b, detectMono);
  return b;
}

// Returns the new index, or -1 for an empty left channel. The samples are consumed either way if
// the caller moved them in.
int PolySamplerLayer::addZone(std::vector<float> left, std::vector<float> right, const ZoneArgs& a) {
  if (left.empty()) return -1;
  return addZoneSharing(makeBlock(std::move(left), std::move(right), true), a);
}

// Adds a zone that refers to an existing block, so several zones can play the same samples without
// copying them. Returns -1 for a null or empty block.
int PolySamplerLayer::addZoneSharing(BlockPtr block, const ZoneArgs& a) {
  if (!block || block->left.empty()) return -1;
  Zone z;
  z.block = std::move(block);
  z.sampleRate = a.rate;
  z.rootKey = a.root;
  z.keyLo = a.keyLo;
  z.keyHi = a.keyHi;
  z.velLo = std::clamp(a.velLo, 0.0f, 1.0f);
  z.velHi = std::clamp(a.velHi, 0.0f, 1.0f);
  if (z.velLo > z.velHi) std::swap(z.velLo, z.velHi);
  z.groupId = a.group;
  z.tuneCents = std::clamp(a.tuneCents, -kMaxTuneCents, kMaxTuneCents);
  const float db = std::min(a.volumeDb, kMaxZoneDb);
  // Below -96 dB the gain rests at 10^(-96/20), about 0.0000158, and not at zero. At the top, 24
  // dB would be about 15.8 but is capped at 8, roughly 18 dB.
  z.gain = db < kMinZoneDb ? kFloorGain : std::min(std::pow(10.0f, db / 20.0f), kMaxZoneGain);
  z.pan = std::clamp(a.pan, -1.0f, 1.0f);
  z.attackMs = a.attackMs;
  z.releaseMs = a.releaseMs;
  z.filterType = a.filterType;
  z.cutoffHz = a.cutoffHz;
  z.resonance = a.resonance;
  z.decayMs = a.decayMs;
  z.sustain = a.sustain;
  z.startFrame = a.start;
  z.endFrame = a.end;
  z.loopStart = a.loopStart;
  z.loopEnd = a.loopEnd;
  z.loopMode = a.loopMode;
  z.xfinVelLo = a.xfinVelLo;
  z.xfinVelHi = a.xfinVelHi;
  z.xfoutVelLo = a.xfoutVelLo;
  z.xfoutVelHi = a.xfoutVelHi;
  z.xfinKeyLo = a.xfinKeyLo;
  z.xfinKeyHi = a.xfinKeyHi;
  z.xfoutKeyLo = a.xfoutKeyLo;
  z.xfoutKeyHi = a.xfoutKeyHi;
  return appendZone_(std::move(z));
}

int PolySamplerLayer::addZoneBlock(BlockPtr block, double rate, int root, int keyLo, int keyHi, float velLo,
                                   float velHi, int group) {
  ZoneArgs a;
  a.rate = rate;
  a.root = root;
  a.keyLo = keyLo;
  a.keyHi = keyHi;
  a.velLo = velLo;
  a.velHi = velHi;
  a.group = group;
  return addZoneSharing(std::move(block), a);
}

// Replaces the whole list with one zone under a single lock, so other lock holders do not see the
// empty list in between. An empty left channel leaves the layer cleared.
void PolySamplerLayer::setBuffer(std::vector<float> left, std::vector<float> right, double rate) {
  WriteLock lock(*this);
  clearZones();
  ZoneArgs a;
  a.rate = rate;
  a.root = rootKey;
  const int i = addZone(std::move(left), std::move(right), a);
  if (i < 0) return;
  // No switch slot and all eight articulation bits: the zone passes the section and articulation
  // tests of zoneVisible_ whatever is selected.
  zones_[static_cast<std::size_t>(i)].switchSlot = -1;
  zones_[static_cast<std::size_t>(i)].artMask = 255;
  zoneSetGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool PolySamplerLayer::setZone(int index, const Zone& zone) {
  WriteLock lock(*this);
  if (index < 0 || index >= static_cast<int>(zones_.size())) return false;
  Zone& z = zones_[static_cast<std::size_t>(index)];
  // The block and id stay with the list position; those in the caller's zone are ignored, so an
  // edit cannot swap the samples.
  BlockPtr block = z.block;
  const std::int32_t id = z.zoneId;
  z = zone;
  z.block = std::move(block);
  z.zoneId = id;
  sanitizeZone_(z);
  afterZoneListChange_();
  return true;
}

void PolySamplerLayer::setZoneSourcePath(int index, const char* path) {
  WriteLock lock(*this);
  if (!path || index < 0 || index >= static_cast<int>(zones_.size())) return;
  zones_[static_cast<std::size_t>(index)].sourcePath = path;
}

// Snaps two velocities in 0..1, given in either order, to 127 steps and returns the range stored.
// The upper end is the start of the step after the top one: 0.8 rounds to step 102, so hi is
// 103/127. A bad index returns the full range and changes nothing.
std::pair<float, float> PolySamplerLayer::setZoneVelRange(int index, float a, float b) {
  WriteLock lock(*this);
  if (index < 0 || index >= static_cast<int>(zones_.size())) return {0.0f, 1.0f};
  // Tested before clamping, since std::clamp would let a NaN through.
  a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
  b = std::isfinite(b) ? std::clamp(b, 0.0f, 1.0f) : 0.0f;
  const int top = static_cast<int>(std::lround(kVelocitySteps * std::max(a, b)));
  const int bottom = static_cast<int>(std::lround(kVelocitySteps * std::min(a, b)));
  float lo = static_cast<float>(bottom) / kVelocitySteps;
  float hi = std::min(static_cast<float>(top + 1) / kVelocitySteps, 1.0f);
  // A top of step 126 gives 127/127, which is exactly 1.0; the next float below keeps that value
  // apart from a range that reaches full velocity.
  if (top < kMaxController && hi >= 1.0f) hi = std::nextafter(1.0f, 0.0f);
  if (!(lo < hi)) hi = std::min(lo + 1.0f / kVelocitySteps, 1.0f);
  Zone& z = zones_[static_cast<std::size_t>(index)];
  z.velLo = lo;
  z.velHi = hi;
  afterZoneListChange_();
  return {lo, hi};
}

// A lane that plays the removed zone stops at once; every other holder of a
// zone index moves down with the list.
void PolySamplerLayer::fixLanesAfterRemoval_(int index) {
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.zoneIndex == index) {
      l.reset();
    } else if (l.zoneIndex > index) {
      --l.zoneIndex;
    }
    auto& rz = readerZone_[static_cast<std::size_t>(i)];
    const int z = rz.load(std::memory_order_relaxed);
    if (z == index)
      rz.store(-1, std::memory_order_release);
    else if (z > index)
      rz.store(z - 1, std::memory_order_release);
    // A fading tail holds its own zone index, which can differ from the lane's, and is corrected
    // separately.
    if (l.tailActive) {
      if (l.tailZone == index)
        l.tailActive = 0;
      else if (l.tailZone > index)
        --l.tailZone;
    }
  }
}

bool PolySamplerLayer::removeZone(int index) {
  WriteLock lock(*this);
  if (index < 0 || index >= static_cast<int>(zones_.size())) return false;
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    fixLanesAfterRemoval_(index);
    // The slot list can be shorter than the zone list, as it grows only when a stream is attached.
    if (index < static_cast<int>(streamSlots_.size())) streamSlots_.erase(streamSlots_.begin() + index);
    recountStreams_();
  }
  zones_.erase(zones_.begin() + index);
  zoneUsedMarks_.resize(zones_.size());
  afterZoneListChange_();
  return true;
}

// Removes each zone that passes the test and returns how many went. With no match it leaves early,
// so the generation does not change.
template <class Test> int PolySamplerLayer::removeZonesWhere_(Test test) {
  WriteLock lock(*this);
  if (std::none_of(zones_.begin(), zones_.end(), test)) return 0;
  int removed = 0;
  // Runs from the back so that an erase does not shift the zones still to be tested.
  for (int i = static_cast<int>(zones_.size()) - 1; i >= 0; --i) {
    if (!test(zones_[static_cast<std::size_t>(i)])) continue;
    // Taken per zone, so the worker can get at the streams between two removals; indices and slots
    // agree each time it is released.
    std::lock_guard<std::mutex> g(streamMutex_);
    fixLanesAfterRemoval_(i);
    if (i < static_cast<int>(streamSlots_.size())) streamSlots_.erase(streamSlots_.begin() + i);
    recountStreams_();
    zones_.erase(zones_.begin() + i);
    ++removed;
  }
  afterZoneListChange_();
  return removed;
}

// True if the zone belongs to the current section and articulation and passes the required,
// excluded and slot masks.
bool PolySamplerLayer::zoneVisible_(const Zone& z) const {
  // Only the low three bits count, so articulation 10 tests bit 2.
  const std::uint32_t bit = 1u << (articulation & 7);
  if (!(z.switchSlot < 0 || z.switchSlot == section)) return false;
  if (!(z.artMask & bit)) return false;
  if (artRequireMask_ != 0 && !(z.artMask & artRequireMask_)) return false;
  if (z.artMask & artExcludeMask_) return false;
  if (z.switchSlot >= 0 && z.switchSlot < 32) {
    const std::uint32_t s = 1u << z.switchSlot;
    // A nonzero include mask decides alone; the exclude mask is consulted only when it is 0.
    if (slotIncludeMask != 0 ? !(slotIncludeMask & s) : (slotExcludeMask & s) != 0) return false;
  }
  return true;
}

int PolySamplerLayer::removeZonesCoveringKey(int key, bool onlyVisible) {
  return removeZonesWhere_(
      [&](const Zone& z) { return z.keyLo <= key && key <= z.keyHi && (!onlyVisible || zoneVisible_(z)); });
}

void PolySamplerLayer::removeVisibleZones() {
  removeZonesWhere_([&](const Zone& z) { return zoneVisible_(z); });
}

// Empties the list and returns controllers, switches, counters, held keys and legato to their
// starting state. It takes streamMutex_, streamFillMutex_ and sampleMapMutex_ one after another,
// never nested in each other.
void PolySamplerLayer::clearZones() {
  WriteLock lock(*this);
  sustainController = kDefaultSustainCC;
  sostenutoController = kDefaultSostenutoCC;
  resetControllers_();
  for (int i = 0; i < kLanes; ++i) lanes_[static_cast<std::size_t>(i)].reset();
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    streamSlots_.clear();
    recountStreams_();
    // Done together with clearing the slots, so the worker's next lookup finds no stream for any
    // lane.
    for (auto& z : readerZone_) z.store(-1, std::memory_order_release);
  }
  {
    // Waits for a prefetch in progress to finish before the ring memory is released.
    std::lock_guard<std::mutex> g(streamFillMutex_);
    for (int i = 0; i < kLanes; ++i) readers_[static_cast<std::size_t>(i)].release();
  }
  zones_.clear();
  zoneUsedMarks_.clear();
  afterZoneListChange_();
  {
    std::lock_guard<std::mutex> g(sampleMapMutex_);
    // Drops the layer's own references; a block still held elsewhere lives on and can be found
    // again through the pool.
    sampleMap_.clear();
  }
  switchKey_ = -1;
  slotDefaultSwitch.fill(-1);
  rrCounter_.fill(0);
  seqCounter_.fill(0);
  for (auto& c : keyNoteCount) c.store(0, std::memory_order_relaxed);
  for (auto& m : keyChannelMask) m.store(0, std::memory_order_relaxed);
  for (auto& m : pendingKeyMask) m.store(0, std::memory_order_relaxed);
  legatoFadeSamples_ = legatoGlideSamples_ = 0;
  legatoFromKey_ = -1;
  legatoGain_ = 1.0f;
}

// The pointer goes stale when the list changes, so it must not be kept past that.
const PolySamplerLayer::Zone* PolySamplerLayer::zoneAt(int index) const {
  if (index < 0 || index >= static_cast<int>(zones_.size())) return nullptr;
  return &zones_[static_cast<std::size_t>(index)];
}

int PolySamplerLayer::zoneRootKey(int zone) const {
  const Zone* z = zoneAt(zone);
  return z ? z->rootKey : -1;
}

void PolySamplerLayer::setZoneRootKey(int zone, int key) {
  if (zone >= 0 && zone < static_cast<int>(zones_.size()))
    zones_[static_cast<std::size_t>(zone)].rootKey = std::clamp(key, 0, kNumKeys - 1);
}

bool PolySamplerLayer::playRegion01Of(int zone, float& startOut, float& endOut) const {
  const Zone* z = zoneAt(zone);
  return z && samplerPlayRegion01(*z, start, end, startOut, endOut);
}

// ---- copies ----

bool PolySamplerLayer::snapshotZones(std::vector<Zone>& out) {
  std::unique_lock<std::mutex> lock(zoneMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  out.assign(zones_.begin(), zones_.end());
  return true;
}

bool PolySamplerLayer::tryReadSoleRoot(int& zones, int& root) {
  std::unique_lock<std::mutex> lock(zoneMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  zones = static_cast<int>(zones_.size());
  // The root is reported only when exactly one zone exists; otherwise it is -1.
  root = zones == 1 ? zones_.front().rootKey : -1;
  return true;
}

std::vector<PolySamplerLayer::Zone> PolySamplerLayer::cloneZones() {
  // The owning writer already holds the mutex; it reads its own list.
  if (writerThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) return zones_;
  std::lock_guard<std::mutex> lock(zoneMutex_);
  return zones_;
}

PolySamplerLayer::ZoneCopy PolySamplerLayer::cloneZoneCopy() {
  std::unique_lock<std::mutex> lock(zoneMutex_, std::defer_lock);
  // The owning writer already holds the mutex.
  if (writerThread_.load(std::memory_order_acquire) != std::this_thread::get_id()) lock.lock();
  ZoneCopy copy;
  copy.zones = zones_;
  // Taken while zoneMutex_ is held, the same nesting as in removeZone, so zones and streams are
  // copied from the same state.
  std::lock_guard<std::mutex> g(streamMutex_);
  copy.streams.assign(streamSlots_.begin(), streamSlots_.begin() + static_cast<std::ptrdiff_t>(std::min(streamSlots_.size(), zones_.size())));
  // One entry per zone, null where nothing streams, so both lists share their indices.
  copy.streams.resize(zones_.size());
  return copy;
}

// Puts back a zone list with its streams, as cloneZoneCopy returns them. Streams may be fewer than
// zones, since a lookup past the end counts as no stream. Lanes stop and the round robin counters
// start over.
void PolySamplerLayer::restoreZonesSnapshot(std::vector<Zone> zones, std::vector<std::shared_ptr<StreamSample>> streams) {
  WriteLock lock(*this);
  if (streams.size() > zones.size()) streams.resize(zones.size());
  // Must be found before the swap below, after which streams holds the old list.
  const bool streaming = std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s != nullptr; });
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    for (int i = 0; i < kLanes; ++i) lanes_[static_cast<std::size_t>(i)].reset();
    streamSlots_.swap(streams); // the old streams are let go below, outside the mutex
    recountStreams_();
    for (auto& z : readerZone_) z.store(-1, std::memory_order_release);
  }
  // Called after streamMutex_ is released; it sizes the lanes' rings and wakes the worker, which
  // may be asleep if nothing streamed before.
  if (streaming) armStreamReaders_();
  for (Zone& z : zones) sanitizeZone_(z);
  zones_.swap(zones);
  zoneUsedMarks_.assign(zones_.size(), 0);
  afterZoneListChange_();
  rrCounter_.fill(0);
  seqCounter_.fill(0);
}

// ---- blocks ----

void PolySamplerLayer::buildMipmap_(SampleBlock& b, bool detectMono) {
  b.mipsLeft.clear();
  b.mipsRight.clear();
  if (b.left.empty()) return;
  if (detectMono && b.stereo && b.right.size() == b.left.size() &&
      std::equal(b.left.begin(), b.left.end(), b.right.begin(),
                 [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; })) {
    b.stereo = false;
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<float>().swap(b.right);
  }
  // Level 0 is an empty placeholder because the full samples stay in left and right; the index in
  // the list is then the level itself.
  b.mipsLeft.emplace_back();
  if (b.stereo) b.mipsRight.emplace_back();
  for (int level = 1; level < kMaxLevels; ++level) {
    const std::vector<float>& srcL = level == 1 ? b.left : b.mipsLeft.back();
    if (static_cast<int>(srcL.size()) < kMinLevelSource) break;
    std::vector<float> outL;
    halveForLevel(srcL, outL);
    if (b.stereo) {
      const std::vector<float>& srcR = level == 1 ? b.right : b.mipsRight.back();
      std::vector<float> outR;
      halveForLevel(srcR, outR);
      b.mipsRight.push_back(std::move(outR));
    }
    // Added only after the last use of srcL, which may refer into this same vector and would
    // dangle if it grew.
    b.mipsLeft.push_back(std::move(outL));
  }
}

// Counts capacity and not size, so memory that is reserved but unused is included. Blocks held
// only by zones or other layers are left out.
std::uint64_t PolySamplerLayer::heldSampleBytes() const {
  auto bytes = [](const std::vector<float>& v) { return static_cast<std::uint64_t>(v.capacity()) * sizeof(float); };
  std::uint64_t total = 0;
  std::lock_guard<std::mutex> g(sampleMapMutex_);
  for (const auto& [key, block] : sampleMap_) {
    if (!block) continue;
    total += bytes(block->left) + bytes(block->right);
    for (const auto& m : block->mipsLeft) total += bytes(m);
    for (const auto& m : block->mipsRight) total += bytes(m);
  }
  return total;
}

// Returns the block for a key, building it only if neither this layer nor the pool has it. The
// passed samples are ignored on a hit, so the key must identify the content and also detectMono.
PolySamplerLayer::BlockPtr PolySamplerLayer::getOrCreateSampleBlock(const std::string& key, std::vector<float> left,
                                                                    std::vector<float> right, bool detectMono) {
  {
    std::lock_guard<std::mutex> g(sampleMapMutex_);
    for (const auto& [k, b] : sampleMap_)
      if (k == key) return b;
  }
  BlockPtr block;
  {
    // Held through the build, so two threads asking for the same key do not both build it;
    // requests for other keys wait meanwhile.
    std::lock_guard<std::mutex> g(poolMutex());
    auto& pool = blockPool();
    // lock() gives null once the last owner is gone, and the block is then built anew under the
    // same entry.
    if (auto it = pool.find(key); it != pool.end()) block = it->second.lock();
    if (!block) {
      block = makeBlock(std::move(left), std::move(right), detectMono);
      pool[key] = block;
    }
    // Entries whose blocks have died are cleared out here, which keeps the pool from growing with
    // old keys.
    std::erase_if(pool, [](const auto& entry) { return entry.second.expired(); });
  }
  std::lock_guard<std::mutex> g(sampleMapMutex_);
  // Searched again because the map was unlocked during the build and another thread may have added
  // the key.
  for (auto& [k, b] : sampleMap_)
    if (k == key) {
      b = block;
      return block;
    }
  sampleMap_.emplace_back(key, block);
  return block;
}

// Looks without building and does not add a pool hit to this layer's map, so the caller has to
// hold the returned pointer to keep the block alive.
PolySamplerLayer::BlockPtr PolySamplerLayer::findSampleBlock(const std::string& key) const {
  {
    std::lock_guard<std::mutex> g(sampleMapMutex_);
    for (const auto& [k, b] : sampleMap_)
      if (k == key) return b;
  }
  std::lock_guard<std::mutex> g(poolMutex());
  auto& pool = blockPool();
  if (auto it = pool.find(key); it != pool.end()) return it->second.lock();
  return {};
}

// Text made of file size and write time, such as |2048_ followed by the clock's tick count, which
// changes when the file is rewritten with another size or time. Empty if the size cannot be read;
// the size alone if only the time fails.
std::string vxPoolFileSig(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  std::string sig = "|";
  sig += std::to_string(size);
  const auto t = std::filesystem::last_write_time(path, ec);
  if (!ec) sig.append("_").append(std::to_string(t.time_since_epoch().count()));
  return sig;
}

// ---- curves ----

void PolySamplerLayer::installDefaultSfzCurves() {
  constexpr int kDefaults = 7;
  for (int k = 0; k < kDefaults; ++k) {
    // Grows the list as far as index k, so that the reference taken below is valid.
    while (static_cast<int>(curves.size()) <= k) {
      CurveTable t;
      for (int i = 0; i < 128; ++i) t.values[static_cast<std::size_t>(i)] = static_cast<float>(i) / 127.0f;
      curves.push_back(t);
    }
    CurveTable& c = curves[static_cast<std::size_t>(k)];
    for (int i = 0; i < 128; ++i) {
      const float x = static_cast<float>(i) / 127.0f;
      float y = x;
      // Curve 0 stays linear. For i = 64, x is about 0.504: curve 1 gives 0.008, curve 2 0.496,
      // curve 4 0.254 and curve 5 0.710. Curves 1 and 3 span -1 to 1, the others 0 to 1.
      switch (k) {
      case 1: y = 2.0f * x - 1.0f; break;
      case 2: y = 1.0f - x; break;
      case 3: y = 1.0f - 2.0f * x; break;
      case 4: y = x * x; break;
      case 5: y = std::sqrt(x); break;
      case 6: y = 1.0f - std::sqrt(x); break;
      default: break;
      }
      c.values[static_cast<std::size_t>(i)] = y;
    }
    c.valid = 1;
  }
}

} // namespace vxnode
