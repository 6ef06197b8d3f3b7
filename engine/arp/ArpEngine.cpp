#include "engine/arp/ArpEngine.h"

namespace vxnode {

namespace {
constexpr std::uint8_t kMaxPresses = 255;

bool validNote(int n) { return n >= 0 && n < ArpEngine::kNumKeys; }

// Drops one press of a note on a channel bit; the bit goes with the last one.
void releaseOne(ArpEngine& e, int note, int bit) {
  std::uint8_t& count = e.pressCount[static_cast<std::size_t>(note)][static_cast<std::size_t>(bit)];
  if (count == 0) return;
  if (--count == 0) e.heldChannels[static_cast<std::size_t>(note)] &= static_cast<std::uint16_t>(~(1u << bit));
}
} // namespace

void ArpEngine::resetAll() {
  heldChannels.fill(0);
  for (auto& counts : pressCount) counts.fill(0);
  latched.fill(0);
  pressStamp.fill(0);
  sourceToNote.fill(-1);
  pressCounter = 0;
  phraseEnded = 1;
  playCount = 0;
  noteCursor = 0;
  soundingNote = -1;
  soundingChord.fill(-1);
  soundingChordCount = 0;
}

void captureArpMidiKey(ArpEngine& e, int sourceKey, int note, bool on, int channel, float velocity) {
  if (!validNote(note)) return;
  const std::size_t n = static_cast<std::size_t>(note);
  const int bit = arpChannelBit(channel);
  const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
  const bool keyKnown = validNote(sourceKey);
  const std::size_t k = static_cast<std::size_t>(keyKnown ? sourceKey : 0);
  if (on) {
    // A repeated press of the same key on the same channel does not count again.
    const bool fresh = !(keyKnown && (e.heldChannels[n] & mask) && e.sourceToNote[k] == note);
    e.heldChannels[n] |= mask;
    std::uint8_t& count = e.pressCount[n][static_cast<std::size_t>(bit)];
    if (fresh && count < kMaxPresses) ++count;
    e.pressStamp[n] = ++e.pressCounter;
    e.lastVelocity = velocity;
    e.keyVelocity[n] = velocity;
    if (keyKnown) {
      // The key was captured as another note before (the quantize changed).
      const int old = e.sourceToNote[k];
      if (validNote(old) && old != note) releaseOne(e, old, bit);
      e.sourceToNote[k] = note;
    }
    if (e.latch.load(std::memory_order_relaxed) != 0 && e.phraseEnded) {
      e.latched.fill(0);
      e.phraseEnded = 0;
    }
    return;
  }
  // The note released is the one the key was captured as.
  int target = note;
  if (keyKnown && e.sourceToNote[k] >= 0) {
    target = e.sourceToNote[k];
    e.sourceToNote[k] = -1;
  }
  if (validNote(target)) {
    const std::size_t t = static_cast<std::size_t>(target);
    if (channel < 0) {
      e.heldChannels[t] = 0;
      e.pressCount[t].fill(0);
    } else {
      releaseOne(e, target, bit);
    }
    if (e.latch.load(std::memory_order_relaxed) != 0) e.latched[t] = 1;
  }
  for (std::uint16_t held : e.heldChannels)
    if (held) return;
  e.phraseEnded = 1;
}

void rebuildArpNotes(ArpEngine& engine) { (void)engine; }

void processArpEngine(ArpEngine& own, ArpEngine& other, int arp, bool on, int segLen, int segStart) {
  (void)own;
  (void)other;
  (void)arp;
  (void)on;
  (void)segLen;
  (void)segStart;
}

} // namespace vxnode
