#pragma once
// What the editor reads of the keys playing the instrument: the keys held
// now and the last set of two or more keys held at once (both kept by the
// engine's MIDI handling, after the keys a live-chop take or a key switch
// claims), the held drone note and the chakra figure's drone switches.
#include <array>
#include <cstdint>

namespace vxnode {
class EngineFront;
}

namespace vxapp {

class KeyState {
public:
  explicit KeyState(const vxnode::EngineFront& front) : front_(front) {}
  KeyState(const KeyState&) = delete;
  KeyState& operator=(const KeyState&) = delete;

  // Keys held now, and the last chord (chord capture): a note-on leaving
  // two or more keys held copies the held set, which is never cleared.
  std::array<bool, 128> held() const;
  std::array<bool, 128> lastChord() const;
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
  const vxnode::EngineFront& front_;
};

} // namespace vxapp
