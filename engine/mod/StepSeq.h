#pragma once
// Step sequences of the LFOs and the node lists of drawn LFO shapes: the
// step record with its 228-byte stored form, baking into a 512-entry wave,
// and the two-bank publication to the audio thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vxnode {

struct StepSeq {
  static constexpr int kMaxSteps = 32;
  static constexpr std::size_t kSerializedSize = 228;
  std::int32_t count = 16;
  float values[kMaxSteps] = {};
  std::uint8_t gate[kMaxSteps] = {};
  std::uint8_t glide[kMaxSteps] = {};
  std::uint8_t ratchet[kMaxSteps] = {};
};
static_assert(sizeof(StepSeq) == StepSeq::kSerializedSize, "the step record is stored as it lies in memory");

// 512 entries of a baked step wave.
constexpr int kStepWaveLength = 512;
// Steps clamped to 1..32, each value held (or ramped from the previous step
// when its glide flag is set) across its share of the wave.
void bakeStepSeq(const StepSeq& seq, float* wave);

// Publishes step records of the eight LFOs: a record goes into the bank the
// audio thread is not reading, and the read index flips with release order.
// A record that comes less than two audio blocks after the LFO's previous
// one waits as pending until flushPending, so a buffer the audio thread may
// still read is never rewritten, unless the caller knows no block can be
// reading either bank (audio stopped or never started).
class StepSeqBank {
public:
  static constexpr int kLfos = 8;
  static constexpr std::uint64_t kSettleBlocks = 2;

  StepSeqBank();
  // UI or loader thread; ignored for an LFO outside 0..7.
  void publish(int lfo, const StepSeq& seq, std::uint64_t blockCounter);
  // Idle-time completion of pending records: each one two blocks after its
  // LFO's previous record, or at once when idle (no block can be reading).
  // True when none waits afterwards; else newestWaiting (when given) gets
  // the block counter of the latest record the waiting ones follow.
  bool flushPending(std::uint64_t blockCounter, bool idle = false, std::uint64_t* newestWaiting = nullptr);
  bool pending(int lfo) const;
  // The newest record of an LFO, one still pending included; false (out
  // untouched) before the first publish or outside 0..7.
  bool latest(int lfo, StepSeq& out) const;
  // Audio thread: the record in force, null before the first publish.
  const StepSeq* current(int lfo) const;
  // Any thread but the audio thread: the step count of the record in force
  // (0 before the first publish or outside 0..7), and how many records were
  // put in force since start, all LFOs together (wraps at 2^32).
  int stepsInForce(int lfo) const;
  std::uint32_t recordsPutInForce() const { return putInForce_.load(std::memory_order_relaxed); }

private:
  void publishLocked_(int lfo, const StepSeq& seq, std::uint64_t blockCounter);

  std::array<std::array<StepSeq, kLfos>, 2> banks_{};
  static constexpr int kNoBank = -1;
  std::array<std::atomic<int>, kLfos> front_{};
  std::array<StepSeq, kLfos> pendingSeq_{};
  std::array<bool, kLfos> pending_{};
  std::array<bool, kLfos> published_{};
  std::array<std::uint64_t, kLfos> lastBlock_{};
  std::atomic<std::uint32_t> putInForce_{0};
  // Some record waits: read first by flushPending, so a quiet tick takes no lock.
  std::atomic<bool> anyPending_{false};
  mutable std::mutex mutex_;
};

} // namespace vxnode

namespace vxstep {
// Writes the 228 bytes of a record; false when out has less room.
bool writeSlot(const vxnode::StepSeq& seq, std::uint8_t* out, std::size_t room);
// Reads one record with the range clamps. A record shorter than 228 bytes
// is refused and seq is left untouched.
bool readSlot(const std::uint8_t* in, std::size_t length, vxnode::StepSeq& seq);
} // namespace vxstep

namespace vxlfo {
struct Node {
  float x = 0.0f;     // 0..1, non-decreasing
  float y = 0.0f;     // -1..1
  float curve = 0.0f; // -1..1
  std::uint8_t type = 0;
};
constexpr int kMaxNodes = 128;
constexpr int kNodeBytes = 13;
// Reads a stored node list (count byte, then 13-byte records). Returns the
// bytes consumed, or 0 with outCount 0 when the list does not fit length.
int readSlot(const std::uint8_t* in, int length, Node* nodes, int& outCount);
} // namespace vxlfo
