/*
 * Edits the two arpeggiators' pattern banks from the editor's side while the audio thread may be
 * playing them. Small reads copy or load single cells. A pattern move instead builds a complete
 * bank image aside, marks it ready and has it written into the parameters under the gate. Each
 * arpeggiator has one image slot, so a move or a file load first settles the image before it.
 */
#include "app/ArpPatterns.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "io/ArpPatternFile.h"

namespace vxapp {

namespace {
// Counted in polls of at least 1 ms each, so the real wait can be longer.
constexpr int kMaxWaitMs = 200;
constexpr int kLastPattern = ArpPatterns::kPatterns - 1;
} // namespace

int ArpPatterns::selected(int arp) const { return std::clamp(static_cast<int>(bank(arp).selPattern), 0, kLastPattern); }

ArpPatterns::Lanes ArpPatterns::shown(int arp, Snap& copy) {
  {
    const vxnode::ArpGateLock hold(p_.arpGate);
    // save() takes no gate itself, so it can run inside this hold.
    save(arp, selected(arp), copy);
  }
  return Params::arpLanesOf(copy, &p_.arpLive[arp & 1].playStep);
}

int ArpPatterns::playingPattern(int arp) const { return bank(arp).playPattern.load(std::memory_order_relaxed); }

int ArpPatterns::sequencePosition(int arp) const { return bank(arp).playEntry.load(std::memory_order_relaxed); }

void ArpPatterns::settleImage_(int arp) {
  const int a = arp & 1;
  // An earlier image the audio thread has not taken yet: the new one must
  // start from it. Without a reader the editor writes it in itself.
  for (int waited = 0; images_.state(a) != vxnode::ArpBankImages::kFree; ++waited) {
    // From poll 200 on, each further round tries the take again until the slot is free.
    if ((audioIdle_ && audioIdle_()) || waited >= kMaxWaitMs) {
      images_.take(p_, a, nullptr);
      if (images_.state(a) == vxnode::ArpBankImages::kFree) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ArpPatterns::Renumber ArpPatterns::moveBankPattern(int arp, int from, int to) {
  const int a = arp & 1;
  from = std::clamp(from, 0, kLastPattern);
  to = std::clamp(to, 0, kLastPattern);
  settleImage_(a);
  // Old pattern order[k] becomes pattern k.
  int order[kPatterns];
  int n = 0;
  for (int i = 0; i < kPatterns; ++i)
    if (i != from) order[n++] = i;
  // Opens a gap at `to`. Moving 1 to 3 turns 0,2,3,4... into 0,2,3,1,4..., so r.to maps 1 to 3, 2
  // to 1 and 3 to 2.
  for (int k = kLastPattern; k > to; --k) order[k] = order[k - 1];
  order[to] = from;
  Renumber r{};
  for (int k = 0; k < kPatterns; ++k) r.to[order[k]] = k;

  Params::ArpBankImage& img = images_.slot(a);
  const Bank& b = bank(a);
  for (int k = 0; k < kPatterns; ++k) {
    img.pats[k] = Snap{};
    img.pats[k].length = Params::kArpDefaultLength;
    p_.arpPatSave(a, order[k], img.pats[k]);
  }
  const int chained = std::clamp(static_cast<int>(b.chainLen), 0, kPatterns);
  std::memcpy(img.chain, b.chain, sizeof img.chain);
  // Only the entries in use are renumbered; those past the chain's length keep their copied
  // values.
  for (int i = 0; i < chained; ++i) img.chain[i] = r.to[std::clamp(static_cast<int>(b.chain[i]), 0, kLastPattern)];
  img.chainLen = b.chainLen;
  std::memcpy(img.songs, b.songs, sizeof img.songs);
  for (auto& song : img.songs) {
    const int count = std::clamp(static_cast<int>(song.len), 0, kSongEntries);
    for (int i = 0; i < count; ++i) song.entries[i] = r.to[std::clamp(static_cast<int>(song.entries[i]), 0, kLastPattern)];
  }
  const std::uint32_t oldMute = static_cast<std::uint32_t>(b.muteMask);
  // Bits above the low sixteen are not pattern mutes here and pass through unchanged.
  std::uint32_t mute = oldMute & ~0xFFFFu;
  for (int k = 0; k < kPatterns; ++k)
    if ((oldMute >> order[k]) & 1u) mute |= 1u << k;
  img.muteMask = static_cast<std::int32_t>(mute);
  for (int k = 0; k < kPatterns; ++k) {
    img.transpose[k] = b.transpose[order[k]];
    img.keySwitch[k] = b.keySwitch[order[k]];
    std::memcpy(img.laneRange[k], b.laneRange[order[k]], sizeof img.laneRange[k]);
  }
  img.selPattern = to;
  // A negative solo names no pattern and is kept as it is.
  img.solo = b.solo >= 0 ? r.to[std::min(static_cast<int>(b.solo), kLastPattern)] : b.solo;
  // Both indices are below 32, so one number holds the pair: 1 to 3 gives 35.
  img.moveNotice = from * 32 + to;
  std::memcpy(img.renumber, r.to, sizeof img.renumber);
  images_.markReady(a);
  // Written in here under the gate, so the editor never reads a bank the
  // audio thread is writing.
  const vxnode::ArpGateLock hold(p_.arpGate);
  images_.take(p_, a, nullptr);
  return r;
}

bool ArpPatterns::savePatternFile(const std::string& path, int arp, int pattern, std::string& why) {
  return vxarpfile::SavePatternFile(path, p_, arp & 1, pattern, why);
}

bool ArpPatterns::loadPatternFile(const std::string& path, int arp, int pattern, std::string& why) {
  // An image still waiting would otherwise land later and overwrite the loaded pattern.
  settleImage_(arp);
  return vxarpfile::LoadPatternFile(path, p_, arp & 1, pattern, why);
}

} // namespace vxapp
