#pragma once
// Handing tables edited on the UI thread to the audio thread without a lock
// on the audio side: two buffers per table, the audio thread reads the one
// the front index names, and the UI side rewrites the other only when the
// render counter has moved two renders past the last flip (or audio is idle).
// Edits that come too early wait in a staging copy for a later tick.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vxapp {

// What the UI side knows of the audio thread: a render counter, the time of
// the latest block and the peak interval between blocks.
struct AudioClock {
  // Renders that must pass after a flip before its old buffer is free.
  static constexpr std::uint64_t kSettleRenders = 2;
  // Intervals this long (a stall, a stop) do not raise the peak.
  static constexpr std::int64_t kMaxIntervalUs = 250000;

  std::atomic<std::uint64_t> renderCount{0};
  std::atomic<std::int64_t> lastAudioTickUs{0};
  std::atomic<int> audioIntervalPeakUs{0};
  // Set while the audio thread is inside a block or a MIDI message: the time
  // since the last render says nothing about a render that is running now.
  std::atomic<bool> inside{false};

  // Audio thread, on entering a block or a MIDI message (before it takes any
  // published pointer) and on leaving it.
  void enter() { inside.store(true, std::memory_order_seq_cst); }
  void leave() { inside.store(false, std::memory_order_release); }
  // Audio thread, after each render: count it, stamp its time and keep the
  // decaying peak of the interval.
  void onRender(std::int64_t nowUs);
  static std::int64_t nowUs();
};

// True when nobody can be reading a published buffer: the audio thread is
// not inside a block or a MIDI message, and no block has run yet or the last
// is older than twice the peak interval or two block periods (at least 3 ms).
bool audioIdleNoReader(const AudioClock& clock, double sampleRate, int blockSize, std::int64_t nowUs);
// Sleep steps of the cooling wait: 2.5 block periods in milliseconds, 3..79.
int coolingWaitLimit(double sampleRate, int blockSize);
// Returns when a slot flipped at stamp may be rewritten, or when the wait
// gives up (audio stopped, or the step limit reached); at once for stamp 0.
// Returns the number of 1 ms sleeps it made.
int waitSlotCool(const AudioClock& clock, std::uint64_t stamp, double sampleRate, int blockSize);

// The custom single-cycle waves and wavetables of the three oscillators and
// eight LFOs, double-buffered.
class CustomWaveStore {
public:
  static constexpr int kSlots = 11;
  static constexpr int kMaxFrames = 256;
  static constexpr int kFrameLen = 512;
  static constexpr std::size_t kSlotSamples = static_cast<std::size_t>(kMaxFrames) * kFrameLen;
  // Rounds of the flush before it leaves the rest to the idle tick.
  static constexpr int kFlushRounds = 8;

  // wake: keeps the engine rendering while a write waits for its counter.
  CustomWaveStore(const AudioClock& clock, std::function<void()> wake);
  ~CustomWaveStore();

  void setTiming(double sampleRate, int blockSize);

  // UI thread. One cycle (cut to 512 samples): written at once when the slot
  // is free, else staged for a later tick.
  void setCustomWave(int slot, const float* samples, int length);
  // A whole wavetable (frames x 512 samples, at most 256 frames), or a cleared
  // slot of one silent frame. Written at once when the slot is free; else the
  // table is parked whole and published by a later tick, never dropped and
  // never written into a buffer the audio thread may read.
  void setCustomWT(int slot, const float* samples, int frames);
  void clearCustomWT(int slot);
  // One pass over the pending slots; never waits.
  void drainPending();
  // Publishes every pending slot, waiting up to kFlushRounds cooling waits.
  // False when some slot is still pending afterwards.
  bool flushPending();
  bool pending(int slot) const;

  // Any thread: the published frames of a slot (nullptr and 0 when never written).
  const float* front(int slot, int& frames) const;
  // UI side: a copy of the newest frames of a slot, a parked edit not yet
  // published included (what a save or an undo step must hold); empty when
  // never written.
  std::vector<float> latest(int slot) const;

private:
  struct Slot {
    std::atomic<int> front{0};
    std::atomic<int> frames[2] = {0, 0};
    std::uint64_t stamp = 0;
    bool pending = false;
    std::vector<float> staging;  // the parked content, frames x 512
    int stagedFrames = 0;
  };
  bool cooling_(const Slot& s) const;
  bool eligible_(const Slot& s, bool idle) const;
  // Writes data into the back buffer and flips (lock held).
  void writeAndFlip_(int slot, const float* samples, std::size_t count, int frames);
  void stage_(int slot, const float* samples, std::size_t count, int frames);
  void write_(int slot, const float* samples, std::size_t count, int frames);
  float* buffer_(int which);
  bool idle_() const;

  static constexpr unsigned long kBufferBytes = kSlotSamples * kSlots * sizeof(float);

  const AudioClock& clock_;
  std::function<void()> wake_;
  double sampleRate_ = 48000.0;
  int blockSize_ = 64;
  mutable std::mutex publishLock_;
  // Allocated on first use and published with release; readers acquire.
  // They are untouched zero pages: only the frames written cost memory.
  std::atomic<float*> buffers_[2] = {nullptr, nullptr};
  bool bufferPages_[2] = {false, false};
  Slot slots_[kSlots];
  // Some slot may be pending: raised by every stage, lowered by a drain that
  // left none, so that a tick with nothing parked takes no lock.
  std::atomic<bool> anyPending_{false};
};

} // namespace vxapp
