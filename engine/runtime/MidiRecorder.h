#pragma once
// What the engine played, for the outside: the MIDI-out ring the host drains
// after each block and the capture ring of the last played phrase that the
// editor copies. Both are written only by the audio thread; the block clocks
// that time-stamp the records live here too.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vxnode {

// One event of the MIDI capture (the last played phrase), as readers get it.
struct MidiCaptureEvent {
  std::int64_t time = 0;
  float tempo = 0.0f;
  float sampleRate = 0.0f;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::uint8_t on = 0;
};

// One record of the MIDI-capture ring: the event and the count that
// publishes it.
struct MidiCaptureRecord {
  MidiCaptureEvent event;
  std::atomic<std::uint64_t> sequence{0};
};

// One message the MIDI output was handed, as readers of the sent log get it.
struct MidiOutMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

// One record of the MIDI-out ring.
struct MidiOutRecord {
  std::uint8_t note = 0; // MidiRecorder::kMarker: all notes off
  std::uint8_t velocity = 0;
  std::uint8_t on = 0;
  std::int32_t frame = 0;
};

class MidiRecorder {
public:
  static constexpr int kCaptureRingSize = 16384;
  static constexpr int kMidiOutRingSize = 1024;
  static constexpr std::uint8_t kMarker = 255;
  static constexpr float kDefaultCaptureRate = 44100.0f;

  // ---- block clocks (audio thread) -----------------------------------------
  void beginBlock(int nFrames, float captureSampleRate);
  void setSubBlockOffset(int offset) { subBlockOffset_ = offset; }
  int subBlockOffset() const { return subBlockOffset_; }
  std::uint64_t frameCounter() const { return frameCounter_; }
  std::uint64_t blockStartFrame() const { return blockStartFrame_; }
  void setCaptureTempo(float bpm) { captureTempo_ = bpm; }
  float captureSampleRate() const { return captureSampleRate_; }

  // ---- records (audio thread) -----------------------------------------------
  // A note at a sample offset of the current sub-block (velocity 0..1).
  void note(int note, float velocity, bool on, int offset);
  // All notes off (a panic or controller 123).
  void marker(int offset);

  // ---- MIDI out --------------------------------------------------------------
  void setMidiOutEnabled(bool on) { midiOutEnabled_ = on ? 1 : 0; }
  // Hands every unread MIDI-out record to fn in order and marks them read.
  template <class Fn>
  void drainMidiOut(Fn&& fn) {
    while (midiOutRead_ != midiOutWrite_) {
      fn(midiOut_[midiOutRead_ % kMidiOutRingSize]);
      ++midiOutRead_;
    }
  }
  std::uint32_t midiOutDropped() const { return midiOutDropped_.load(std::memory_order_relaxed); }

  // ---- what the MIDI output was handed ---------------------------------------
  // The drain logs every message it hands the host (audio thread); readers
  // on any thread copy the log without consuming it. A slot holds its
  // message together with the count it was written at, so a reader tells a
  // slot overwritten during its copy from the one it wanted.
  void logSent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const std::uint32_t n = sentCount_.load(std::memory_order_relaxed);
    const std::uint64_t packed = static_cast<std::uint64_t>(n) << 32 | static_cast<std::uint64_t>(status) << 16 |
                                 static_cast<std::uint64_t>(data1) << 8 | data2;
    sent_[n % kMidiOutRingSize].store(packed, std::memory_order_relaxed);
    sentCount_.store(n + 1, std::memory_order_release);
  }
  // Messages ever logged (wraps at 2^32).
  std::uint32_t sentCount() const { return sentCount_.load(std::memory_order_acquire); }
  // The last min(count, ring size) messages, oldest first, and in count the
  // messages ever logged as of the copy; one the audio thread overwrote
  // while they were copied is left out. Any thread.
  std::vector<MidiOutMessage> sentSnapshot(std::uint32_t& count) const;
  // The output's held-note table: how many note-ons of each key went out
  // that no note-off has ended yet. The drain writes it; anyone reads it.
  std::uint8_t held(int note) const { return held_[static_cast<std::size_t>(note & 127)].load(std::memory_order_relaxed); }
  void setHeld(int note, std::uint8_t count) {
    held_[static_cast<std::size_t>(note & 127)].store(count, std::memory_order_relaxed);
  }
  // Keys the table holds on.
  int heldNotes() const;

  // ---- capture -----------------------------------------------------------------
  std::uint64_t captureCount() const { return captureCount_.load(std::memory_order_acquire); }
  // Copies the valid capture records, oldest first. UI thread.
  std::vector<MidiCaptureEvent> captureSnapshot() const;

private:
  void recordMidiOut_(std::uint8_t note, std::uint8_t velocity, std::uint8_t on, int frame);
  void recordCapture_(std::uint8_t note, std::uint8_t velocity, std::uint8_t on, int frame);

  std::array<MidiCaptureRecord, kCaptureRingSize> capture_{};
  std::atomic<std::uint64_t> captureCount_{0};
  std::array<MidiOutRecord, kMidiOutRingSize> midiOut_{};
  std::uint32_t midiOutWrite_ = 0;
  std::uint32_t midiOutRead_ = 0;
  std::atomic<std::uint32_t> midiOutDropped_{0};
  std::array<std::atomic<std::uint64_t>, kMidiOutRingSize> sent_{};
  std::atomic<std::uint32_t> sentCount_{0};
  std::array<std::atomic<std::uint8_t>, 128> held_{};
  std::uint8_t midiOutEnabled_ = 0;
  std::uint64_t blockStartFrame_ = 0;
  std::uint64_t frameCounter_ = 0;
  std::int32_t subBlockOffset_ = 0;
  float captureTempo_ = 120.0f;
  float captureSampleRate_ = kDefaultCaptureRate;
};

} // namespace vxnode
