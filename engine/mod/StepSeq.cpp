/*
 * Holds step sequences for a set of LFOs, bakes them into waves and stores them as bytes. An edit
 * goes into the bank not in front and the front index is then switched, so current can read
 * without a lock; an edit that comes too soon after the last switch waits until flushPending puts
 * it in force. The mutex guards the waiting edits and the writers. The slot functions below use
 * fixed byte offsets and bring what they read into range.
 */
#include "engine/mod/StepSeq.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxnode {

void bakeStepSeq(const StepSeq& seq, float* wave) {
  const int h = std::clamp(seq.count, 1, StepSeq::kMaxSteps);
  constexpr float kLast = static_cast<float>(kStepWaveLength - 1);
  for (int i = 0; i < kStepWaveLength; ++i) {
    const float o = static_cast<float>(i) / kLast * static_cast<float>(h);
    // The last sample gives o = h, one past the final step, so the index is held at h - 1.
    const int k = std::min(static_cast<int>(std::floor(o)), h - 1);
    float v = seq.values[k];
    if (seq.glide[k]) {
      // A gliding step ramps from the value of the step before it to its own across its full
      // length; the modulo lets step 0 glide from the last step. From 0.2 to 0.6, the middle of
      // the step reads 0.4.
      const float w = seq.values[(k + h - 1) % h];
      v = w + (o - static_cast<float>(k)) * (seq.values[k] - w);
    }
    wave[i] = v;
  }
}

StepSeqBank::StepSeqBank() {
  for (auto& f : front_) f.store(kNoBank, std::memory_order_relaxed);
}

void StepSeqBank::publish(int lfo, const StepSeq& seq, std::uint64_t blockCounter) {
  if (lfo < 0 || lfo >= kLfos) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto u = static_cast<std::size_t>(lfo);
  // A second switch soon after the first would overwrite the bank a reader may still be using, so
  // the edit waits. Only one is kept per LFO, and a newer edit replaces it.
  if (published_[u] && blockCounter - lastBlock_[u] < kSettleBlocks) {
    pendingSeq_[u] = seq;
    pending_[u] = true;
    anyPending_.store(true, std::memory_order_release);
    return;
  }
  publishLocked_(lfo, seq, blockCounter);
}

// Call with the mutex held. The sequence is written to the back bank before the release store of
// the index, which pairs with the acquire load in current, so a reader that sees the new index
// also sees the complete sequence.
void StepSeqBank::publishLocked_(int lfo, const StepSeq& seq, std::uint64_t blockCounter) {
  const auto u = static_cast<std::size_t>(lfo);
  const int back = front_[u].load(std::memory_order_relaxed) == 0 ? 1 : 0;
  banks_[static_cast<std::size_t>(back)][u] = seq;
  front_[u].store(back, std::memory_order_release);
  published_[u] = true;
  pending_[u] = false;
  lastBlock_[u] = blockCounter;
  putInForce_.fetch_add(1, std::memory_order_relaxed);
}

// Returns true when nothing is left waiting. The first test spares the lock in the usual case and
// leaves newestWaiting untouched. With idle set, waiting edits go in without the settling time.
bool StepSeqBank::flushPending(std::uint64_t blockCounter, bool idle, std::uint64_t* newestWaiting) {
  if (!anyPending_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  bool waiting = false;
  std::uint64_t newest = 0;
  for (int k = 0; k < kLfos; ++k) {
    const auto u = static_cast<std::size_t>(k);
    if (pending_[u] && (idle || blockCounter - lastBlock_[u] >= kSettleBlocks)) publishLocked_(k, pendingSeq_[u], blockCounter);
    // Runs after the publish, which clears the flag, so it takes in only the edits still held
    // back: newest is the latest switch block among them.
    if (pending_[u]) newest = std::max(newest, lastBlock_[u]);
    waiting = waiting || pending_[u];
  }
  anyPending_.store(waiting, std::memory_order_release);
  if (newestWaiting) *newestWaiting = newest;
  return !waiting;
}

bool StepSeqBank::pending(int lfo) const {
  if (lfo < 0 || lfo >= kLfos) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_[static_cast<std::size_t>(lfo)];
}

// Prefers the waiting edit to the one in force, so a caller reads back what it last published.
// False, with out unchanged, if nothing was ever published.
bool StepSeqBank::latest(int lfo, StepSeq& out) const {
  if (lfo < 0 || lfo >= kLfos) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto u = static_cast<std::size_t>(lfo);
  if (pending_[u]) {
    out = pendingSeq_[u];
    return true;
  }
  const int f = front_[u].load(std::memory_order_relaxed);
  if (f == kNoBank) return false;
  out = banks_[static_cast<std::size_t>(f)][u];
  return true;
}

int StepSeqBank::stepsInForce(int lfo) const {
  if (lfo < 0 || lfo >= kLfos) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const int f = front_[static_cast<std::size_t>(lfo)].load(std::memory_order_relaxed);
  return f == kNoBank ? 0 : banks_[static_cast<std::size_t>(f)][static_cast<std::size_t>(lfo)].count;
}

// The pointer leads into a live bank: the next switch for this LFO writes the other bank, the one
// after that writes this one, so fetch it anew instead of keeping it.
const StepSeq* StepSeqBank::current(int lfo) const {
  if (lfo < 0 || lfo >= kLfos) return nullptr;
  const int f = front_[static_cast<std::size_t>(lfo)].load(std::memory_order_acquire);
  if (f == kNoBank) return nullptr;
  return &banks_[static_cast<std::size_t>(f)][static_cast<std::size_t>(lfo)];
}

} // namespace vxnode

namespace {
// The count fills bytes 0 to 3, then come 32 floats (128 bytes, up to 132) and three runs of 32
// single bytes. Changing an offset makes stored slots unreadable.
constexpr std::size_t kValuesAt = 4;
constexpr std::size_t kGatesAt = 132;
constexpr std::size_t kGlidesAt = 164;
constexpr std::size_t kRatchetsAt = 196;
constexpr int kMaxRatchet = 4;

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
float getF32(const std::uint8_t* p) {
  const std::uint32_t b = getU32(p);
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
} // namespace

namespace vxstep {

bool writeSlot(const vxnode::StepSeq& seq, std::uint8_t* out, std::size_t room) {
  if (!out || room < vxnode::StepSeq::kSerializedSize) return false;
  putU32(out, static_cast<std::uint32_t>(seq.count));
  for (int i = 0; i < vxnode::StepSeq::kMaxSteps; ++i) {
    std::uint32_t b;
    std::memcpy(&b, &seq.values[i], sizeof b);
    putU32(out + kValuesAt + 4 * static_cast<std::size_t>(i), b);
  }
  std::memcpy(out + kGatesAt, seq.gate, sizeof seq.gate);
  std::memcpy(out + kGlidesAt, seq.glide, sizeof seq.glide);
  // A ratchet of 0 plays once, as 1 does, and is read back as 1: it is
  // written so, and a saved sequence reads and saves again to the same bytes.
  for (int i = 0; i < vxnode::StepSeq::kMaxSteps; ++i)
    out[kRatchetsAt + static_cast<std::size_t>(i)] = seq.ratchet[i] == 0 ? 1 : seq.ratchet[i];
  return true;
}

bool readSlot(const std::uint8_t* in, std::size_t length, vxnode::StepSeq& seq) {
  if (!in || length < vxnode::StepSeq::kSerializedSize) return false;
  // Filled in a local and assigned at the end; a slot that is too short leaves seq as it was.
  vxnode::StepSeq r;
  const auto count = static_cast<std::int32_t>(getU32(in));
  // The count is read as signed, so 0xFFFFFFFF becomes -1 and is raised to 1.
  r.count = std::clamp(count, 1, vxnode::StepSeq::kMaxSteps);
  for (int i = 0; i < vxnode::StepSeq::kMaxSteps; ++i) {
    const float v = getF32(in + kValuesAt + 4 * static_cast<std::size_t>(i));
    r.values[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    r.gate[i] = in[kGatesAt + static_cast<std::size_t>(i)] ? 1 : 0;
    r.glide[i] = in[kGlidesAt + static_cast<std::size_t>(i)] ? 1 : 0;
    const int rt = in[kRatchetsAt + static_cast<std::size_t>(i)];
    // 0 reads as 1 and 9 as 4.
    r.ratchet[i] = static_cast<std::uint8_t>(rt == 0 ? 1 : std::min(rt, kMaxRatchet));
  }
  seq = r;
  return true;
}

} // namespace vxstep

namespace vxlfo {

// Returns the bytes consumed, or 0 if the slot is refused. A slot with fewer than two nodes is
// still consumed but reports an outCount of 0, so the caller can step past it. The nodes array
// needs room for the count in the first byte, at most kMaxNodes.
int readSlot(const std::uint8_t* in, int length, Node* nodes, int& outCount) {
  outCount = 0;
  if (!in || length <= 0) return 0;
  const int n = in[0];
  // The count byte and all n nodes must fit, so n * kNodeBytes has to be strictly below length.
  if (n > kMaxNodes || n * kNodeBytes >= length) return 0;
  float maxX = 0.0f;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* p = in + 1 + static_cast<std::ptrdiff_t>(i) * kNodeBytes;
    float x = getF32(p);
    x = (!std::isfinite(x) || x < 0.0f) ? 0.0f : std::min(x, 1.0f);
    // Keeps x from running backwards: 0.5 followed by 0.3 is read as 0.5 and 0.5.
    x = std::max(x, maxX);
    maxX = x;
    const float y = getF32(p + 4);
    const float c = getF32(p + 8);
    Node& node = nodes[i];
    node.x = x;
    node.y = std::isfinite(y) ? std::clamp(y, -1.0f, 1.0f) : 0.0f;
    node.curve = std::isfinite(c) ? std::clamp(c, -1.0f, 1.0f) : 0.0f;
    node.type = p[12] >= 3 ? 0 : p[12];
  }
  outCount = n > 1 ? n : 0;
  return n * kNodeBytes + 1;
}

} // namespace vxlfo
