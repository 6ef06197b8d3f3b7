/*
 * Counts the keys that hold a note, with a 16-bit channel mask per key, and tells the caller when
 * the count leaves zero or returns to it. A press sets a channel's bit; a release either clears it
 * through letGo_ or parks the key in a pedal's list, where it still counts as held. Lifting a
 * pedal drains its list, through letGo_ or, for sostenuto under a held sustain, into the sustain
 * list.
 */
#include "engine/runtime/KeyHolds.h"

#include <algorithm>

namespace vxnode {

namespace {
constexpr int kMaxKey = KeyHolds::kNumKeys - 1;
constexpr int kKeysPerChannelCode = 256;
constexpr std::int32_t kKeyCodeMask = kKeysPerChannelCode - 1;

// A parked key and its channel in one number: key + 256 x (channel + 1).
std::int32_t parkCode(int key, int channel) { return key + kKeysPerChannelCode * (channel + 1); }
int parkedKey(std::int32_t code) { return code % kKeysPerChannelCode; }
int parkedChannel(std::int32_t code) { return code / kKeysPerChannelCode - 1; }
} // namespace

void KeyHolds::reserve() {
  sustainedKeys_.reserve(kListCapacity);
  sostenutoReleased_.reserve(kListCapacity);
}

void KeyHolds::appendBounded_(std::vector<std::int32_t>& list, std::int32_t entry) {
  // The lists never grow on the audio thread: at capacity the entry is dropped.
  if (list.size() < list.capacity()) list.push_back(entry);
}

void KeyHolds::removeParked_(std::vector<std::int32_t>& list, std::int32_t entry) {
  // Takes out one matching entry at most. The last entry fills the gap, so list order is not kept.
  auto it = std::find(list.begin(), list.end(), entry);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

bool KeyHolds::press(int note, int channel) {
  const int before = holdCount_;
  if (note > kMaxKey || note < 0) {
    // Keys outside the table have no mask, so every press counts, repeats included.
    ++holdCount_;
  } else {
    std::uint16_t& mask = keyMask_[static_cast<std::size_t>(note)];
    const std::uint16_t bit = channelBit(channel);
    if (mask & bit) {
      // The key was parked: played again, it holds again.
      removeParked_(sustainedKeys_, parkCode(note, channel));
      removeParked_(sostenutoReleased_, parkCode(note, channel));
    } else {
      // A key counts once however many channels hold it.
      if (mask == 0) ++holdCount_;
      mask = static_cast<std::uint16_t>(mask | bit);
    }
  }
  return before == 0 && holdCount_ > 0;
}

bool KeyHolds::release(int note, int channel) {
  // Sostenuto is tested before sustain, so a latched key stays parked when only the sustain pedal
  // lifts.
  if (note >= 0 && note <= kMaxKey && sostenutoLatched_ &&
      (sostenutoKeyMask_[static_cast<std::size_t>(note)] & channelBit(channel))) {
    appendBounded_(sostenutoReleased_, parkCode(note, channel));
    return false;
  }
  if (sustainDown_) {
    appendBounded_(sustainedKeys_, parkCode(note, channel));
    return false;
  }
  return letGo_(note, channel);
}

bool KeyHolds::releaseAnyChannel(int key) {
  if (sustainDown_) {
    // A code below 256 unpacks to channel -1, which letGo_ takes as every channel.
    appendBounded_(sustainedKeys_, key & kKeyCodeMask);
    return false;
  }
  return letGo_(key, -1);
}

bool KeyHolds::letGo_(int key, int channel) {
  if (key > kMaxKey || key < 0) {
    if (holdCount_ > 0) --holdCount_;
  } else {
    std::uint16_t& mask = keyMask_[static_cast<std::size_t>(key)];
    if (mask == 0) return false;
    const std::uint16_t next = channel < 0 ? 0 : static_cast<std::uint16_t>(mask & ~channelBit(channel));
    // A channel that was not holding the key changes nothing, so a repeated release cannot report
    // the last hold again.
    if (next == mask) return false;
    mask = next;
    if (next == 0 && holdCount_ > 0) --holdCount_;
  }
  return holdCount_ == 0;
}

bool KeyHolds::setSustain(bool down) {
  sustainDown_ = down ? 1 : 0;
  if (down) return false;
  bool lastWent = false;
  while (!sustainedKeys_.empty()) {
    const std::int32_t code = sustainedKeys_.back();
    sustainedKeys_.pop_back();
    // letGo_ stands left of the || so that it runs for every entry, even after one has returned
    // true.
    lastWent = letGo_(parkedKey(code), parkedChannel(code)) || lastWent;
  }
  return lastWent;
}

bool KeyHolds::setSostenuto(bool down) {
  if (down) {
    sostenutoLatched_ = 1;
    sostenutoKeyMask_ = keyMask_;
    // Keys that are only held by the sustain pedal are not latched.
    for (const std::int32_t code : sustainedKeys_) {
      const int key = parkedKey(code);
      if (key >= 0 && key <= kMaxKey)
        sostenutoKeyMask_[static_cast<std::size_t>(key)] &= static_cast<std::uint16_t>(~channelBit(parkedChannel(code)));
    }
    return false;
  }
  sostenutoLatched_ = 0;
  sostenutoKeyMask_.fill(0);
  bool lastWent = false;
  while (!sostenutoReleased_.empty()) {
    const std::int32_t code = sostenutoReleased_.back();
    sostenutoReleased_.pop_back();
    // With the sustain still down, the key changes lists and the hold count stays as it is.
    if (sustainDown_)
      appendBounded_(sustainedKeys_, code);
    else
      lastWent = letGo_(parkedKey(code), parkedChannel(code)) || lastWent;
  }
  return lastWent;
}

void KeyHolds::clear(bool keepPedals) {
  holdCount_ = 0;
  keyMask_.fill(0);
  sostenutoKeyMask_.fill(0);
  sustainedKeys_.clear();
  sostenutoReleased_.clear();
  // A kept sostenuto latch now covers no key, its mask being zero, until the pedal goes down
  // again.
  if (keepPedals) return;
  sustainDown_ = 0;
  sostenutoLatched_ = 0;
}

} // namespace vxnode
