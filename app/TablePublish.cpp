/*
 * Publishes edited wave tables to a reader that takes no lock, by writing the buffer not in front
 * and then flipping an index. The audio thread's clock supplies a render count and block timing,
 * from which the writer judges whether the old buffer may be reused. A write to a slot still
 * cooling is copied aside under the publish lock. Later drains, or a flush that waits, put those
 * copies through the same write and flip. Both buffers span all slots, but each slot has its own
 * front index, frame counts and stamp.
 */
#include "app/TablePublish.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "engine/core/ZeroPages.h"

namespace vxapp {
namespace {

constexpr double kFallbackSampleRate = 48000.0;
constexpr double kPeakDecay = 0.999;
constexpr int kMinIdleMs = 3;
constexpr int kMinWaitSteps = 3;
constexpr int kMaxWaitSteps = 79;
constexpr double kWaitBlockPeriods = 2.5;
constexpr int kFirstSleeps = 3;
constexpr int kStallFloorMs = 5;
constexpr int kStallFallbackMs = 4;

// Keeps a rate not yet set, such as 0, from reaching the divisions below.
double usableRate(double sampleRate) { return sampleRate <= 1.0 ? kFallbackSampleRate : sampleRate; }

void sleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

std::uint64_t rendersSince(const AudioClock& clock, std::uint64_t stamp) {
  return clock.renderCount.load(std::memory_order_acquire) - stamp;
}

} // namespace

std::int64_t AudioClock::nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void AudioClock::onRender(std::int64_t now) {
  const std::int64_t last = lastAudioTickUs.exchange(now, std::memory_order_acq_rel);
  // The first tick has no predecessor and only leaves its time. After that a longer interval
  // becomes the peak at once, while others let it decay by a thousandth, cut to whole
  // microseconds: 5000 becomes 4995.
  if (last > 0) {
    const std::int64_t interval = now - last;
    const int peak = audioIntervalPeakUs.load(std::memory_order_relaxed);
    if (interval >= 0 && interval < kMaxIntervalUs && interval > peak)
      audioIntervalPeakUs.store(static_cast<int>(interval), std::memory_order_relaxed);
    else
      audioIntervalPeakUs.store(static_cast<int>(peak * kPeakDecay), std::memory_order_relaxed);
  }
  renderCount.fetch_add(1, std::memory_order_acq_rel);
}

bool audioIdleNoReader(const AudioClock& clock, double sampleRate, int blockSize, std::int64_t nowUs) {
  // A writer publishes before it asks; a block entered after this load takes
  // the new pointer, one entered before it is seen here.
  if (clock.inside.load(std::memory_order_seq_cst)) return false;
  const std::int64_t last = clock.lastAudioTickUs.load(std::memory_order_acquire);
  if (last == 0) return true;
  // Both limits are whole milliseconds, and the larger wins. A block of 512 at 48000 Hz gives
  // 21.3, so 22; a block of 64 gives 2.7, raised to 3.
  const double peakMs = std::ceil(2.0 * clock.audioIntervalPeakUs.load(std::memory_order_relaxed) / 1000.0);
  const double blockMs =
      std::ceil(std::max(2.0 * 1000.0 * std::max(blockSize, 1) / usableRate(sampleRate), double(kMinIdleMs)));
  const double limitMs = std::max(peakMs, blockMs);
  return static_cast<double>(nowUs - last) / 1000.0 > limitMs;
}

int coolingWaitLimit(double sampleRate, int blockSize) {
  const int b = blockSize < 2 ? 1 : blockSize;
  // At 48000 Hz a block of 64 gives 3.3, so 4 steps; 512 gives 27, and 2048 would give 107 but is
  // capped at 79.
  const double ms = std::ceil(kWaitBlockPeriods * 1000.0 * b / usableRate(sampleRate));
  return static_cast<int>(std::clamp(ms, double(kMinWaitSteps), double(kMaxWaitSteps)));
}

int waitSlotCool(const AudioClock& clock, std::uint64_t stamp, double sampleRate, int blockSize) {
  if (stamp == 0) return 0;
  const std::uint64_t start = clock.renderCount.load(std::memory_order_acquire);
  if (start - stamp >= AudioClock::kSettleRenders) return 0;
  const int limit = coolingWaitLimit(sampleRate, blockSize);
  int sleeps = 0;
  // The first three sleeps look only at the render count; the test for stopped audio starts after
  // them.
  for (int k = 0; k < kFirstSleeps; ++k) {
    sleepOneMs();
    ++sleeps;
    if (rendersSince(clock, stamp) >= AudioClock::kSettleRenders) return sleeps;
  }
  // Counting starts at 2, so the loop adds up to limit - 2 sleeps to the first three: a limit of 4
  // allows 5 in all.
  for (int i = 2;; ++i) {
    if (clock.renderCount.load(std::memory_order_acquire) == start) {
      // Nothing rendered since entry: give up when audio has stopped.
      const std::int64_t last = clock.lastAudioTickUs.load(std::memory_order_acquire);
      if (last == 0) return sleeps;
      double t = std::ceil(2.0 * clock.audioIntervalPeakUs.load(std::memory_order_relaxed) / 1000.0);
      // Short peaks share one threshold: a peak of 1000 us doubles to 2 ms, which is below 5 and
      // so becomes 4.
      if (t < kStallFloorMs) t = kStallFallbackMs;
      if (static_cast<double>(AudioClock::nowUs() - last) / 1000.0 > t) return sleeps;
    }
    if (i >= limit) return sleeps;
    sleepOneMs();
    ++sleeps;
    if (rendersSince(clock, stamp) >= AudioClock::kSettleRenders) return sleeps;
  }
}

CustomWaveStore::CustomWaveStore(const AudioClock& clock, std::function<void()> wake)
    : clock_(clock), wake_(std::move(wake)) {}

CustomWaveStore::~CustomWaveStore() {
  for (int i = 0; i < 2; ++i)
    vxmem::zeroPagesFree(buffers_[i].load(std::memory_order_acquire), kBufferBytes, bufferPages_[i]);
}

void CustomWaveStore::setTiming(double sampleRate, int blockSize) {
  // The idle test reads both values under this lock, so it sees a matching pair.
  std::lock_guard<std::mutex> lock(publishLock_);
  sampleRate_ = sampleRate;
  blockSize_ = blockSize;
}

// Allocates on first need and throws before anything is stored if that fails. The callers hold the
// publish lock, which keeps two writers from allocating the same buffer twice.
float* CustomWaveStore::buffer_(int which) {
  float* b = buffers_[which].load(std::memory_order_acquire);
  if (!b) {
    b = static_cast<float*>(vxmem::zeroPagesAlloc(kBufferBytes, bufferPages_[which]));
    if (!b) throw std::bad_alloc();
    buffers_[which].store(b, std::memory_order_release);
  }
  return b;
}

bool CustomWaveStore::idle_() const { return audioIdleNoReader(clock_, sampleRate_, blockSize_, AudioClock::nowUs()); }

bool CustomWaveStore::cooling_(const Slot& s) const {
  // The difference counts renders since the flip: a slot stamped at 10 cools until the count
  // reaches 12. A stamp of 0 counts as cool.
  return s.stamp != 0 && rendersSince(clock_, s.stamp) < AudioClock::kSettleRenders;
}

bool CustomWaveStore::eligible_(const Slot& s, bool idle) const { return idle || !cooling_(s); }

// Call only when the slot is cool or audio is idle, since the back buffer was the front one before
// the last flip. Missing samples become silence: 300 samples in one frame are followed by 212
// zeros. Samples past the given frames keep old content, so readers must go by the frame count.
void CustomWaveStore::writeAndFlip_(int slot, const float* samples, std::size_t count, int frames) {
  Slot& s = slots_[slot];
  const int back = 1 - s.front.load(std::memory_order_relaxed);
  float* dst = buffer_(back) + kSlotSamples * static_cast<std::size_t>(slot);
  const std::size_t total = static_cast<std::size_t>(frames) * kFrameLen;
  const std::size_t n = samples ? std::min(count, total) : 0;
  if (n > 0) std::memcpy(dst, samples, n * sizeof(float));
  std::memset(dst + n, 0, (total - n) * sizeof(float));
  // The reader may find the other buffer still unallocated; give it one too.
  buffer_(1 - back);
  s.frames[back].store(frames, std::memory_order_relaxed);
  // The release store comes after samples and frame count, so a reader that acquires the new index
  // sees both complete.
  s.front.store(back, std::memory_order_release);
  s.stamp = clock_.renderCount.load(std::memory_order_acquire);
}

void CustomWaveStore::stage_(int slot, const float* samples, std::size_t count, int frames) {
  Slot& s = slots_[slot];
  s.staging.assign(static_cast<std::size_t>(frames) * kFrameLen, 0.0f);
  if (samples) std::copy(samples, samples + std::min(count, s.staging.size()), s.staging.begin());
  s.stagedFrames = frames;
  // Replaces whatever this slot had parked, so only the newest edit is published.
  s.pending = true;
  anyPending_.store(true, std::memory_order_release);
  // Runs with the publish lock held, so the callback must not call back into a method that takes
  // it; the mutex is not recursive.
  if (wake_) wake_();
}

void CustomWaveStore::write_(int slot, const float* samples, std::size_t count, int frames) {
  std::lock_guard<std::mutex> lock(publishLock_);
  Slot& s = slots_[slot];
  if (cooling_(s) && !idle_()) {
    stage_(slot, samples, count, frames);
    return;
  }
  // A newer edit replaces anything still parked.
  s.pending = false;
  writeAndFlip_(slot, samples, count, frames);
}

void CustomWaveStore::setCustomWave(int slot, const float* samples, int length) {
  if (slot < 0 || slot >= kSlots) return;
  // A null pointer or a length of 0 or less leaves no samples to copy, so the slot gets one silent
  // frame.
  const std::size_t n = samples ? static_cast<std::size_t>(std::clamp(length, 0, kFrameLen)) : 0;
  write_(slot, samples, n, 1);
}

void CustomWaveStore::setCustomWT(int slot, const float* samples, int frames) {
  if (slot < 0 || slot >= kSlots) return;
  // The array must hold the clamped number of frames times 512 floats: frames 0 becomes 1 and
  // still reads 512 of them.
  const int f = std::clamp(frames, 1, kMaxFrames);
  write_(slot, samples, samples ? static_cast<std::size_t>(f) * kFrameLen : 0, f);
}

void CustomWaveStore::clearCustomWT(int slot) { setCustomWT(slot, nullptr, 1); }

void CustomWaveStore::drainPending() {
  if (!anyPending_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(publishLock_);
  const bool idle = idle_();
  bool left = false;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = slots_[i];
    if (s.pending && eligible_(s, idle)) {
      s.pending = false;
      writeAndFlip_(i, s.staging.data(), s.staging.size(), s.stagedFrames);
    }
    left = left || s.pending;
  }
  // Lowered under the same lock that staging holds, so an edit parked meanwhile cannot have its
  // flag wiped.
  anyPending_.store(left, std::memory_order_release);
}

// Each round writes the slots that are ready, then waits for the rest with the lock released, so
// other calls can get in. Waiting on the newest stamp covers the older ones too. The pending flag
// stays raised, and the next drain lowers it.
bool CustomWaveStore::flushPending() {
  for (int round = 0; round < kFlushRounds; ++round) {
    std::uint64_t newest = 0;
    bool left = false;
    {
      std::lock_guard<std::mutex> lock(publishLock_);
      const bool idle = idle_();
      for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[i];
        if (!s.pending) continue;
        if (eligible_(s, idle)) {
          s.pending = false;
          writeAndFlip_(i, s.staging.data(), s.staging.size(), s.stagedFrames);
        } else {
          left = true;
          newest = std::max(newest, s.stamp);
        }
      }
    }
    if (!left) return true;
    if (wake_) wake_();
    waitSlotCool(clock_, newest, sampleRate_, blockSize_);
  }
  std::lock_guard<std::mutex> lock(publishLock_);
  for (const Slot& s : slots_)
    if (s.pending) return false;
  return true;
}

bool CustomWaveStore::pending(int slot) const {
  if (slot < 0 || slot >= kSlots) return false;
  std::lock_guard<std::mutex> lock(publishLock_);
  return slots_[slot].pending;
}

const float* CustomWaveStore::front(int slot, int& frames) const {
  frames = 0;
  if (slot < 0 || slot >= kSlots) return nullptr;
  const Slot& s = slots_[slot];
  const int f = s.front.load(std::memory_order_acquire);
  const float* b = buffers_[f].load(std::memory_order_acquire);
  if (!b) return nullptr;
  frames = s.frames[f].load(std::memory_order_relaxed);
  // A buffer exists as soon as one slot has been written, so a frame count of 0 is what marks this
  // slot as still empty.
  return frames > 0 ? b + kSlotSamples * static_cast<std::size_t>(slot) : nullptr;
}

std::vector<float> CustomWaveStore::latest(int slot) const {
  if (slot < 0 || slot >= kSlots) return {};
  // Writers take the same lock, so the front buffer can be neither flipped nor rewritten while it
  // is copied.
  std::lock_guard<std::mutex> lock(publishLock_);
  const Slot& s = slots_[slot];
  if (s.pending) return s.staging;
  int frames = 0;
  const float* p = front(slot, frames);
  if (!p) return {};
  return std::vector<float>(p, p + static_cast<std::size_t>(frames) * kFrameLen);
}

} // namespace vxapp
