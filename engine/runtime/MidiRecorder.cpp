/*
 * Turns played notes into two records: a block-relative one queued for the host and an
 * absolute-time one kept in a history that overwrites its oldest entry. beginBlock must run before
 * a block's notes, since their times build on the clocks it sets. Snapshots copy without locking,
 * checking each slot's stored count and skipping slots that were rewritten meanwhile.
 */
#include "engine/runtime/MidiRecorder.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {
// Lowest capture sample rate taken from the host; below it the default is kept.
constexpr float kMinCaptureRate = 1000.0f;
constexpr int kMaxRecordedNote = 255;
constexpr float kVelocityScale = 127.0f;
} // namespace

void MidiRecorder::beginBlock(int nFrames, float captureSampleRate) {
  // A rate of exactly 1000 or a NaN fails this comparison and also gets the default.
  captureSampleRate_ = (captureSampleRate > kMinCaptureRate) ? captureSampleRate : kDefaultCaptureRate;
  // Taken before the counter advances: with 512-frame blocks from 0, the second block starts at
  // 512 while the counter already reads 1024.
  blockStartFrame_ = frameCounter_;
  frameCounter_ += static_cast<std::uint64_t>(std::max(nFrames, 0));
  subBlockOffset_ = 0;
}

void MidiRecorder::note(int note, float velocity, bool on, int offset) {
  if (note < 0 || note > kMaxRecordedNote) return;
  std::uint8_t vel = 0;
  // The lower bound keeps a very soft note-on from getting velocity 0, the value note-offs carry:
  // 0.001 rounds to 0 and becomes 1, while 0.5 gives 64.
  if (on) vel = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(velocity * kVelocityScale)), 1, 127));
  const int frame = subBlockOffset_ + std::max(offset, 0);
  recordMidiOut_(static_cast<std::uint8_t>(note), vel, on ? 1 : 0, frame);
  recordCapture_(static_cast<std::uint8_t>(note), vel, on ? 1 : 0, frame);
}

void MidiRecorder::marker(int offset) {
  const int frame = subBlockOffset_ + std::max(offset, 0);
  recordMidiOut_(kMarker, 0, 0, frame);
  recordCapture_(kMarker, 0, 0, frame);
}

void MidiRecorder::recordMidiOut_(std::uint8_t note, std::uint8_t velocity, std::uint8_t on, int frame) {
  if (!midiOutEnabled_) return;
  // The unsigned difference stays right when the counters wrap. A full ring drops the new record
  // and keeps the unread ones.
  if (midiOutWrite_ - midiOutRead_ >= static_cast<std::uint32_t>(kMidiOutRingSize)) {
    midiOutDropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  midiOut_[midiOutWrite_ % kMidiOutRingSize] = MidiOutRecord{note, velocity, on, frame};
  ++midiOutWrite_;
}

void MidiRecorder::recordCapture_(std::uint8_t note, std::uint8_t velocity, std::uint8_t on, int frame) {
  const std::uint64_t count = captureCount_.load(std::memory_order_relaxed);
  MidiCaptureRecord& r = capture_[static_cast<std::size_t>(count % kCaptureRingSize)];
  // Zero marks the slot as being rewritten, as finished records store count + 1. The fence keeps
  // this store ahead of the event write, so captureSnapshot's second check can notice the change.
  r.sequence.store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  r.event = MidiCaptureEvent{static_cast<std::int64_t>(blockStartFrame_) + frame, captureTempo_, captureSampleRate_,
                             note, velocity, on};
  r.sequence.store(count + 1, std::memory_order_release);
  captureCount_.store(count + 1, std::memory_order_release);
}

std::vector<MidiOutMessage> MidiRecorder::sentSnapshot(std::uint32_t& count) const {
  std::vector<MidiOutMessage> out;
  count = sentCount();
  const std::uint32_t n = std::min<std::uint32_t>(count, kMidiOutRingSize);
  out.reserve(n);
  // Comparing with != lets the index run across the 32-bit wrap.
  for (std::uint32_t i = count - n; i != count; ++i) {
    const std::uint64_t v = sent_[i % kMidiOutRingSize].load(std::memory_order_relaxed);
    // The upper half is the message's number: 1030 shares slot 6 with message 6, so a mismatch
    // means the slot was reused.
    if (static_cast<std::uint32_t>(v >> 32) != i) continue;
    out.push_back(MidiOutMessage{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v)});
  }
  return out;
}

int MidiRecorder::heldNotes() const {
  int n = 0;
  // A key with several open note-ons still counts once.
  for (const auto& h : held_) n += h.load(std::memory_order_relaxed) > 0 ? 1 : 0;
  return n;
}

std::vector<MidiCaptureEvent> MidiRecorder::captureSnapshot() const {
  std::vector<MidiCaptureEvent> out;
  const std::uint64_t count = captureCount_.load(std::memory_order_acquire);
  // With 16390 records written, the oldest one still in the ring is 6.
  const std::uint64_t first = count > kCaptureRingSize ? count - kCaptureRingSize : 0;
  out.reserve(static_cast<std::size_t>(count - first));
  for (std::uint64_t i = first; i < count; ++i) {
    const MidiCaptureRecord& r = capture_[static_cast<std::size_t>(i % kCaptureRingSize)];
    // A record is taken only when its sequence is its own before and after the copy.
    if (r.sequence.load(std::memory_order_acquire) != i + 1) continue;
    const MidiCaptureEvent e = r.event;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (r.sequence.load(std::memory_order_relaxed) != i + 1) continue;
    out.push_back(e);
  }
  return out;
}

} // namespace vxnode
