#pragma once
// The editor's window on the two arpeggiators' patterns: the lanes of one
// pattern, the bank fields beside them (selection, chain, songs, mutes,
// transposes, key switches, level ramps) and the cells the audio thread
// writes (play step, playing pattern, sequence position, record state).
//
// The audio thread reads and writes this memory while the arpeggiators run,
// so every edit is made holding the arpeggiators' gate (editing()): the
// arpeggiators then wait a sub-block instead of reading a half-made edit. An
// edit of many fields at once (a pattern move) is built aside and written in
// whole under the gate (moveBankPattern).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/ArpBankImages.h"
#include "engine/core/TestParams.h"

namespace vxapp {

class ArpPatterns {
public:
  using Params = vxnode::TestParams;
  using Lanes = Params::ArpLaneRefs;
  using Bank = Params::ArpBankState;
  using Snap = Params::ArpPatSnap;
  static constexpr int kPatterns = Params::kArpPatterns;
  static constexpr int kSteps = Params::kArpSteps;
  static constexpr int kSongs = Params::kArpSongs;
  static constexpr int kSongEntries = Params::kArpSongEntries;

  // audioIdle: true while no audio block can be running (the editor then
  // hands a rebuilt bank over itself).
  ArpPatterns(Params& params, vxnode::ArpBankImages& images, std::function<bool()> audioIdle = {})
      : p_(params), images_(images), audioIdle_(std::move(audioIdle)) {}

  // Held for the length of one edit, never across a dialog or a wait.
  [[nodiscard]] vxnode::ArpGateLock editing() { return vxnode::ArpGateLock(p_.arpGate); }

  Lanes lanes(int arp, int pattern) { return p_.arpLanesAt(arp & 1, pattern); }
  Bank& bank(int arp) { return p_.arpBank[arp & 1]; }
  const Bank& bank(int arp) const { return p_.arpBank[arp & 1]; }
  // The selected pattern, read clamped to 0..15.
  int selected(int arp) const;
  void select(int arp, int pattern) {
    const vxnode::ArpGateLock hold(p_.arpGate);
    bank(arp).selPattern = pattern < 0 ? 0 : (pattern > 15 ? 15 : pattern);
  }
  // The lanes of the selected pattern.
  Lanes edited(int arp) { return lanes(arp, selected(arp)); }
  // The selected pattern as `copy` holds it, copied under the gate: what the
  // editor draws and compares while the audio thread records into the
  // pattern. Only the play step stays the live cell.
  Lanes shown(int arp, Snap& copy);

  // Cells the audio thread writes.
  int playStep(int arp) const { return p_.arpLive[arp & 1].playStep.load(std::memory_order_relaxed); }
  int playingPattern(int arp) const;
  int sequencePosition(int arp) const;
  int solo(int arp) const { return bank(arp).solo; }
  int word(int arp, int index) const {
    // Read as the audio thread writes them, atomically; the cell itself is plain.
    auto& cell = const_cast<std::int32_t&>(bank(arp).xport[index]);
    return std::atomic_ref<std::int32_t>(cell).load(std::memory_order_relaxed);
  }
  // The engine's X-Morph position 0..1, negative while there is none.
  float morphPosition() const { return p_.xmShownPos.load(std::memory_order_relaxed); }
  // The step "Step Strum" plays, -1 for every other target.
  int morphStep() const { return p_.xmShownStep.load(std::memory_order_relaxed); }

  void save(int arp, int pattern, Snap& out) { p_.arpPatSave(arp & 1, pattern, out); }
  void load(int arp, int pattern, const Snap& in) {
    const vxnode::ArpGateLock hold(p_.arpGate);
    p_.arpPatLoad(arp & 1, pattern, in);
  }
  bool isInit(int arp, int pattern) { return p_.arpPatIsInit(arp & 1, pattern); }
  void resetPattern(int arp, int pattern) {
    const vxnode::ArpGateLock hold(p_.arpGate);
    p_.arpPatResetAt(arp & 1, pattern);
  }
  void clearNeutral(int arp, int pattern) {
    const vxnode::ArpGateLock hold(p_.arpGate);
    p_.arpPatClearNeutralAt(arp & 1, pattern);
  }

  // Moves pattern `from` to index `to` and renumbers everything that names
  // patterns by index (chain, songs, mutes, solo, transposes, key switches,
  // level ramps, the playing pattern); the whole new bank reaches the audio
  // thread in one hand-over. Returns the new index of every old pattern.
  struct Renumber {
    int to[kPatterns];
  };
  Renumber moveBankPattern(int arp, int from, int to);

  // ".vxarp" files of a pattern (-1: the selected one); false with why.
  bool savePatternFile(const std::string& path, int arp, int pattern, std::string& why);
  bool loadPatternFile(const std::string& path, int arp, int pattern, std::string& why);

private:
  // Waits until an earlier rebuilt bank has been taken (taking it itself
  // while no audio runs), so the next edit starts from it.
  void settleImage_(int arp);

  Params& p_;
  vxnode::ArpBankImages& images_;
  std::function<bool()> audioIdle_;
};

} // namespace vxapp
