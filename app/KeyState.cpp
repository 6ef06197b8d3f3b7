/*
 * Answers the editor's questions about played keys straight from the engine front and keeps no
 * copy, so two calls in a row may see different keys.
 */
#include "app/KeyState.h"

#include <algorithm>

#include "engine/runtime/EngineFront.h"

namespace vxapp {

namespace {
std::array<bool, 128> bits(const std::array<std::uint32_t, 4>& words) {
  std::array<bool, 128> keys{};
  // Key 60 is bit 28 of word 1: 60 >> 5 is 1 and 60 & 31 is 28.
  for (int n = 0; n < 128; ++n) keys[static_cast<std::size_t>(n)] = (words[static_cast<std::size_t>(n >> 5)] >> (n & 31)) & 1u;
  return keys;
}
} // namespace

std::array<bool, 128> KeyState::held() const { return bits(front_.keysDownWords()); }

std::array<bool, 128> KeyState::lastChord() const { return bits(front_.lastChordWords()); }

bool KeyState::engineKeyDown(int note) const { return front_.keyDown(note); }

std::array<std::uint32_t, 4> KeyState::engineKeysDown() const { return front_.keysDownWords(); }

int KeyState::droneHoldNote() const { return front_.droneHoldNote(); }

bool KeyState::chakraOn(int index) const { return front_.chakra().active(index); }

int KeyState::arpMonitorCount(int arp) const {
  return std::max(front_.arp(arp).sourceCount.load(std::memory_order_acquire), 0);
}

int KeyState::arpSources(int arp, std::array<int, 16>& out) const {
  const vxnode::ArpEngine& e = front_.arp(arp);
  static_assert(vxnode::ArpEngine::kShownSources == 16);
  // The acquire read of the count comes before the relaxed reads of the entries. Places in out
  // from n on stay as the caller left them.
  const int n = std::clamp(e.sourceCount.load(std::memory_order_acquire), 0, vxnode::ArpEngine::kShownSources);
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = e.sources[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
  return n;
}

} // namespace vxapp
