#include "app/KeyState.h"

#include <algorithm>

#include "engine/runtime/EngineFront.h"
#include "framework/plugin/IMidiMsg.h"

namespace vxapp {

void KeyState::track(const iplug::IMidiMsg& msg) {
  constexpr int kAllSoundOff = 120;
  constexpr int kAllNotesOff = 123;
  const iplug::IMidiMsg::EStatusMsg status = msg.StatusMsg();
  if (status == iplug::IMidiMsg::kControlChange) {
    const int cc = msg.mData1;
    if (cc == kAllSoundOff || cc == kAllNotesOff)
      for (auto& w : held_) w.store(0, std::memory_order_relaxed);
    return;
  }
  if (status != iplug::IMidiMsg::kNoteOn && status != iplug::IMidiMsg::kNoteOff) return;
  const int note = msg.NoteNumber() & 127;
  const std::uint64_t bit = std::uint64_t{1} << (note & 63);
  auto& word = held_[static_cast<std::size_t>(note >> 6)];
  if (status == iplug::IMidiMsg::kNoteOn && msg.Velocity() > 0) {
    word.fetch_or(bit, std::memory_order_relaxed);
    const std::uint64_t a = held_[0].load(std::memory_order_relaxed), b = held_[1].load(std::memory_order_relaxed);
    if (__builtin_popcountll(a) + __builtin_popcountll(b) >= 2) {
      lastChord_[0].store(a, std::memory_order_relaxed);
      lastChord_[1].store(b, std::memory_order_relaxed);
    }
  } else {
    word.fetch_and(~bit, std::memory_order_relaxed);
  }
}

std::array<bool, 128> KeyState::bits(const Words& words) {
  std::array<bool, 128> keys{};
  for (int n = 0; n < 128; ++n)
    keys[static_cast<std::size_t>(n)] = (words[static_cast<std::size_t>(n >> 6)].load(std::memory_order_relaxed) >> (n & 63)) & 1u;
  return keys;
}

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
  const int n = std::clamp(e.sourceCount.load(std::memory_order_acquire), 0, vxnode::ArpEngine::kShownSources);
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = e.sources[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
  return n;
}

} // namespace vxapp
