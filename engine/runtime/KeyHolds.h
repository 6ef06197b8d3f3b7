#pragma once
// The keys that hold the global envelopes, per key and MIDI channel, and the
// pedals: a key released under the sustain pedal, or one the sostenuto
// latched, is parked until its pedal lifts. The engine starts and releases
// the envelopes when the first hold comes and the last one goes; this part
// only counts. Audio thread, engine mutex held (reserve excepted).
#include <array>
#include <cstdint>
#include <vector>

namespace vxnode {

class KeyHolds {
public:
  static constexpr int kNumKeys = 128;
  // Parked keys kept at most; the lists never grow on the audio thread.
  static constexpr int kListCapacity = 8192;

  // The bit of a MIDI channel in a key's channel mask: bit c - 1 for
  // channels 2..16, bit 0 for channel 1 and notes of no channel.
  static std::uint16_t channelBit(int channel) {
    if (channel >= 2 && channel <= 16) return static_cast<std::uint16_t>(1u << (channel - 1));
    return 1u;
  }

  // Makes room for the parked-key lists. Never on the audio thread.
  void reserve();

  // A tracked key goes down; true when it is the first hold.
  bool press(int note, int channel);
  // A tracked key comes up: parked by the pedal that holds it, or let go.
  // True when the last hold went.
  bool release(int note, int channel);
  // A key released on no particular channel: parked while the sustain is
  // down, let go on every channel otherwise. True when the last hold went.
  bool releaseAnyChannel(int key);
  // Moves a pedal; lifting it lets go of the keys it parked. True when the
  // last hold went. The caller checks for a change first.
  bool setSustain(bool down);
  bool setSostenuto(bool down);
  // Forgets every key and parked key; the pedals stay as they are when
  // keepPedals, and come up otherwise.
  void clear(bool keepPedals);

  // The sampler's own pedal flags and the soft pedal.
  void setSamplerSustain(bool down) { samplerSustain_ = down ? 1 : 0; }
  void setSamplerSostenuto(bool down) { samplerSostenuto_ = down ? 1 : 0; }
  void setSoftPedal(bool down) { softPedal_ = down ? 1 : 0; }

  int count() const { return holdCount_; }
  std::uint16_t keyMask(int key) const { return keyMask_[static_cast<std::size_t>(key & (kNumKeys - 1))]; }
  bool sustainDown() const { return sustainDown_ != 0; }
  bool sostenutoLatched() const { return sostenutoLatched_ != 0; }
  bool samplerSustainDown() const { return samplerSustain_ != 0; }
  bool samplerSostenutoDown() const { return samplerSostenuto_ != 0; }
  bool softPedal() const { return softPedal_ != 0; }
  const std::vector<std::int32_t>& sustainedKeys() const { return sustainedKeys_; }

private:
  // Lets go of one key on a channel (every channel for a negative one);
  // true when the last hold went.
  bool letGo_(int key, int channel);
  static void appendBounded_(std::vector<std::int32_t>& list, std::int32_t entry);
  static void removeParked_(std::vector<std::int32_t>& list, std::int32_t entry);

  std::int32_t holdCount_ = 0;
  std::array<std::uint16_t, kNumKeys> keyMask_{};
  std::array<std::uint16_t, kNumKeys> sostenutoKeyMask_{};
  std::vector<std::int32_t> sustainedKeys_;
  std::vector<std::int32_t> sostenutoReleased_;
  std::uint8_t sustainDown_ = 0;
  std::uint8_t sostenutoLatched_ = 0;
  std::uint8_t samplerSustain_ = 0;
  std::uint8_t samplerSostenuto_ = 0;
  std::uint8_t softPedal_ = 0;
};

} // namespace vxnode
