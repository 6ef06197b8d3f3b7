#pragma once
// The held-key side of one arpeggiator: the keys it holds per channel, their
// press order and velocities, latching, and the reset of its run state. The
// stepping, the note lists and the random generators are the arpeggiator's
// own (the instrument keeps its seeds); this keeps the key input the audio
// path hands to it.
#include <array>
#include <atomic>
#include <cstdint>

namespace vxnode {

struct ArpEngine {
  static constexpr int kNumKeys = 128;
  static constexpr int kChannelBits = 16;
  static constexpr int kMaxListNotes = 512;
  static constexpr int kChordNotes = 3;

  ArpEngine() { sourceToNote.fill(-1); }

  // Clears the key input and the run state. Releases no note itself:
  // callers silence the engine first.
  void resetAll();

  // "Arp Mode", 0 also while the arp's "Arp On" is off: 0 takes no keys.
  std::int32_t mode = 0;
  std::atomic<std::int32_t> latch{0};
  std::array<std::uint16_t, kNumKeys> heldChannels{};
  std::array<std::array<std::uint8_t, kChannelBits>, kNumKeys> pressCount{};
  std::array<std::uint8_t, kNumKeys> latched{};
  std::array<std::int32_t, kNumKeys> pressStamp{};
  std::array<std::int32_t, kNumKeys> sourceToNote{};
  std::int32_t pressCounter = 0;
  std::uint8_t phraseEnded = 1;
  std::array<float, kNumKeys> keyVelocity{};
  std::int32_t playCount = 0;
  std::int32_t noteCursor = 0;
  std::int32_t soundingNote = -1;
  std::array<std::int32_t, kChordNotes> soundingChord{-1, -1, -1};
  std::int32_t soundingChordCount = 0;
  float lastVelocity = 0.7f;
};

// One key press or release offered to the arpeggiators.
struct ArpKeyEvent {
  std::int32_t offset = 0;
  std::int16_t sourceKey = 0;
  std::int16_t note = 0;
  std::int8_t channel = 1;
  bool on = false;
  std::uint8_t toArp1 = 0;
  std::uint8_t toArp2 = 0;
  float velocity = 0.0f;
};

// Bit of a MIDI channel in the per-key channel words: channel - 1 for
// channels 2..16, bit 0 for channel 1 and every other value.
constexpr int arpChannelBit(int channel) { return (channel >= 2 && channel <= 16) ? channel - 1 : 0; }

// Enters one press or release into the engine's held-key state.
void captureArpMidiKey(ArpEngine& engine, int sourceKey, int note, bool on, int channel, float velocity);

// Rebuilds the note lists from the held and latched keys; the lists belong to
// the arpeggiator's stepping, which plays nothing yet.
void rebuildArpNotes(ArpEngine& engine);

// Runs one arpeggiator over a segment of the sub-block (own engine, the
// other one, arp index, whether it is on, segment length and start). The
// stepping plays nothing yet.
void processArpEngine(ArpEngine& own, ArpEngine& other, int arp, bool on, int segLen, int segStart);

} // namespace vxnode
