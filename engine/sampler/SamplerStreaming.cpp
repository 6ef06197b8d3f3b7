// The layer's side of disk streaming: streams attached to zones, the worker
// that keeps the lanes' rings ahead of their play positions, and a whole
// streamed file read back into memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/sampler/SamplerLane.h"
#include "engine/sampler/StreamSample.h"

namespace vxnode {

namespace {
constexpr int kReaderFrames = StreamReader::kDefaultRing;
constexpr int kWorkerBudgetChunks = 2;
constexpr auto kWorkerSleep = std::chrono::milliseconds(2);
constexpr std::int64_t kMaxWholeFrames = 691200000;
constexpr int kWholeChunk = 65536;
// Worker passes between idle sweeps, and streams a pass looks at in one.
constexpr int kSweepEveryPasses = 500;
constexpr int kSweepStreamsPerPass = 32;
} // namespace

void PolySamplerLayer::setZoneStream(int index, std::shared_ptr<StreamSample> stream) {
  WriteLock lock(*this);
  if (index < 0) return;
  const bool any = stream != nullptr;
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    if (static_cast<int>(streamSlots_.size()) <= index) streamSlots_.resize(static_cast<std::size_t>(index) + 1);
    streamSlots_[static_cast<std::size_t>(index)] = std::move(stream);
    recountStreams_();
  }
  if (any) armStreamReaders_();
}

void PolySamplerLayer::armStreamReaders_() {
  wakeStreamWorker_();
  std::lock_guard<std::mutex> g(streamFillMutex_);
  for (int i = 0; i < kLanes; ++i) {
    StreamReader& r = readers_[static_cast<std::size_t>(i)];
    r.ensureAlloc(kReaderFrames);
    r.marginFrames = std::clamp(static_cast<int>(std::lround(sampleRate_ / 1000.0)), 8, 1024);
    r.fadeInStep = 1.0f / std::max(static_cast<float>(sampleRate_) * 0.005f, 16.0f);
  }
}

std::shared_ptr<StreamSample> PolySamplerLayer::zoneStream(int index) {
  std::lock_guard<std::mutex> g(streamMutex_);
  if (index < 0 || index >= static_cast<int>(streamSlots_.size())) return {};
  return streamSlots_[static_cast<std::size_t>(index)];
}

bool PolySamplerLayer::zoneIsStreamed(int index, std::int64_t& frames) {
  auto s = zoneStream(index);
  if (!s) return false;
  frames = s->frames;
  return true;
}

void PolySamplerLayer::startStreamWorker_() {
  if (streamWorkerRunning_.exchange(true)) return;
  streamWorker_ = std::thread([this] { streamWorkerLoop_(); });
}

// One lane's ring filled from the stream of the zone it reads; the stream is
// held while it is read, so a writer may drop the zone meanwhile.
void PolySamplerLayer::fillReader_(int lane) {
  std::shared_ptr<StreamSample> s;
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    const int z = readerZone_[static_cast<std::size_t>(lane)].load(std::memory_order_acquire);
    if (z >= 0 && z < static_cast<int>(streamSlots_.size())) s = streamSlots_[static_cast<std::size_t>(z)];
  }
  if (!s) return;
  std::lock_guard<std::mutex> g(streamFillMutex_);
  readers_[static_cast<std::size_t>(lane)].prefetch(s.get(), &streamWorkerRunning_,
                                                     kWorkerBudgetChunks);
}

bool PolySamplerLayer::streamsFilledAhead(int frames) const {
  for (int i = 0; i < kLanes; ++i) {
    const auto lane = static_cast<std::size_t>(i);
    if (!lanes_[lane].active.load(std::memory_order_acquire) || readerZone_[lane].load(std::memory_order_acquire) < 0)
      continue;
    if (!readers_[lane].filledAhead(frames)) return false;
  }
  return true;
}

// True while the worker has something to keep up: a zone that streams or
// an overview to build.
void PolySamplerLayer::recountStreams_() {
  const auto held = std::count_if(streamSlots_.begin(), streamSlots_.end(), [](const auto& s) { return s != nullptr; });
  streamsAttached_.store(static_cast<int>(held), std::memory_order_release);
}

bool PolySamplerLayer::streamWorkHeld_() const {
  return overviewPending_.load(std::memory_order_acquire) != 0 ||
         streamsAttached_.load(std::memory_order_acquire) > 0;
}

void PolySamplerLayer::wakeStreamWorker_() {
  // Taking the mutex orders this wake after the worker's last look.
  { std::lock_guard<std::mutex> g(streamWakeMutex_); }
  streamWake_.notify_all();
}

void PolySamplerLayer::stopStreamWorker_() {
  if (!streamWorkerRunning_.exchange(false)) return;
  wakeStreamWorker_();
  if (streamWorker_.joinable()) streamWorker_.join();
}

void PolySamplerLayer::streamWorkerLoop_() {
  while (streamWorkerRunning_.load(std::memory_order_acquire)) {
    {
      // A layer without streams has nothing to prefetch: no 2 ms wakes.
      std::unique_lock<std::mutex> lk(streamWakeMutex_);
      while (streamWorkerRunning_.load(std::memory_order_acquire) && !streamWorkHeld_()) {
        streamWorkerSleeps.fetch_add(1, std::memory_order_relaxed);
        streamWake_.wait(lk);
      }
    }
    if (!streamWorkerRunning_.load(std::memory_order_acquire)) break;
    streamWorkerPasses.fetch_add(1, std::memory_order_relaxed);
    for (int k = 0; k < kLanes && streamWorkerRunning_.load(std::memory_order_relaxed); ++k) {
      const int lane = (streamWorkerCursor_ + k) % kLanes;
      if (lanes_[static_cast<std::size_t>(lane)].active.load(std::memory_order_acquire)) fillReader_(lane);
    }
    streamWorkerCursor_ = (streamWorkerCursor_ + 1) % kLanes;
    if (overviewPending_.load(std::memory_order_acquire)) buildPendingOverview_();
    if (sweepCursor_ < 0 && ++sweepTick_ >= kSweepEveryPasses) {
      sweepTick_ = 0;
      sweepCursor_ = 0;
    }
    if (sweepCursor_ >= 0) sweepStreamsFrom_(sweepCursor_, kSweepStreamsPerPass);
    std::this_thread::sleep_for(kWorkerSleep +
                                std::chrono::microseconds(streamWorkerExtraSleepUs.load(std::memory_order_relaxed)));
  }
}

// The streams are held while they are looked at, outside streamMutex_; a
// file several zones play is looked at once a batch.
void PolySamplerLayer::sweepStreamsFrom_(int& cursor, int most) {
  std::vector<std::shared_ptr<StreamSample>> batch;
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    const int slots = static_cast<int>(streamSlots_.size());
    for (; cursor < slots && static_cast<int>(batch.size()) < most; ++cursor) {
      const auto& s = streamSlots_[static_cast<std::size_t>(cursor)];
      if (s && std::find(batch.begin(), batch.end(), s) == batch.end()) batch.push_back(s);
    }
    if (cursor >= slots) cursor = -1;
  }
  for (const auto& s : batch) s->sweepIdleCache();
}

void PolySamplerLayer::sweepIdleStreams() {
  for (int cursor = 0; cursor >= 0;) sweepStreamsFrom_(cursor, std::numeric_limits<int>::max());
}

PolySamplerLayer::BlockPtr vxFullBlockFromStream(StreamSample& s) {
  if (s.frames < 1 || s.frames > kMaxWholeFrames) return {};
  const auto n = static_cast<std::size_t>(s.frames);
  std::vector<float> left(n, 0.0f), right(s.channels == 2 ? n : 0, 0.0f);
  for (std::int64_t at = 0; at < s.frames; at += kWholeChunk) {
    const int count = static_cast<int>(std::min<std::int64_t>(kWholeChunk, s.frames - at));
    if (s.readDisk(at, count, left.data() + at, right.empty() ? nullptr : right.data() + at) <= 0) return {};
  }
  return PolySamplerLayer::makeBlock(std::move(left), std::move(right), true);
}

} // namespace vxnode
