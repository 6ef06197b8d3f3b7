#pragma once
// What the editor reads of the keys playing the instrument: the keys held
// now and the last set of two or more keys held at once (kept by the MIDI
// handling, atomic bit words only), and the engine's own view of held keys,
// the held drone note and the chakra figure's drone switches. The audio
// thread calls only track().
#include <array>
#include <atomic>
#include <cstdint>

namespace iplug {
struct IMidiMsg;
}

namespace vxnode {
class EngineFront;
}

namespace vxapp {

class KeyState {
public:
  explicit KeyState(const vxnode::EngineFront& front) : front_(front) {}
  KeyState(const KeyState&) = delete;
  KeyState& operator=(const KeyState&) = delete;

  // Audio thread: a note-on leaving two or more keys held copies the held
  // set into the last chord, which is never cleared.
  void track(const iplug::IMidiMsg& msg);
  // Keys held now, and the last chord (chord capture).
  std::array<bool, 128> held() const { return bits(held_); }
  std::array<bool, 128> lastChord() const { return bits(lastChord_); }
  // The engine's keys: held down, the held drone note (-1 none), and
  // whether drone switch i is on.
  bool engineKeyDown(int note) const;
  // engineKeyDown of every key at once: bit k of word k / 32.
  std::array<std::uint32_t, 4> engineKeysDown() const;
  int droneHoldNote() const;
  bool droneHeld() const { return droneHoldNote() >= 0; }
  bool chakraOn(int index) const;
  // What arpeggiator `arp` plays from: the keys its note monitor holds, and
  // up to 16 of them in key order in `out` (the count given back).
  int arpMonitorCount(int arp) const;
  int arpSources(int arp, std::array<int, 16>& out) const;

private:
  using Words = std::array<std::atomic<std::uint64_t>, 2>;
  static std::array<bool, 128> bits(const Words& words);

  const vxnode::EngineFront& front_;
  Words held_{};
  Words lastChord_{};
};

} // namespace vxapp
