#pragma once
// The engine's store of custom wavetables: four table slots for each of the
// three oscillators. Content (a set of 2048-sample frames) is recognised by a
// 64-bit hash; new content is built, with all mip levels, into a slot no voice
// core holds and becomes the oscillator's active table. Slots no longer needed
// are retired and freed no earlier than two engine blocks later, and never
// while a core holds them.
//
// Writers (UI and loader threads) hold bankMutex for a whole update. The audio
// thread never locks: it publishes the cores' holds (publishBound) and reads
// the active slot, the claim flags and the tables. A binder raises its hold
// and then checks `building`; a writer raises `building` and then checks the
// holds; with sequentially consistent exchanges one of them backs off.
#include "engine/osc/Wavetable.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace vxnode {

class OscTableBank {
public:
  static constexpr int kOscs = 3;
  static constexpr int kSlots = 4;
  static constexpr int kRetireBlocks = 2;
  static constexpr int kMaxLiveSlots = 2; // the active table and the most recently used other

  using Frames = std::span<const Wavetable::Frame>;
  // Builds a table from frames (seeding and every mip level). Replaceable so
  // that a failing build can be exercised.
  using TableBuilder = void (*)(Wavetable& table, Frames frames, int maxHarmonics, bool keepDc);
  static void defaultBuilder(Wavetable& table, Frames frames, int maxHarmonics, bool keepDc);

  explicit OscTableBank(TableBuilder builder = &defaultBuilder) : builder_(builder) {}
  OscTableBank(const OscTableBank&) = delete;
  OscTableBank& operator=(const OscTableBank&) = delete;

  // Makes the content the oscillator's active custom table (UI or loader
  // thread). maxHarmonics below 1 means 1023. When no slot can be claimed the
  // content is dropped and the old table stays. A failed build (allocation)
  // leaves the slot empty, the previous table active and the bank unlocked,
  // and rethrows.
  void updateTableForOsc(int osc, Frames frames, int maxHarmonics, bool keepDc, bool rawTop);
  // Audio thread: records that a core now binds `table` (or nothing) for the
  // oscillator; heldSlot is the core's record of the slot it holds (-1 none).
  void publishBound(int osc, const Wavetable* table, int& heldSlot);
  // Forgets the oscillator's content (state restore, undo without custom content).
  void forgetContent(int osc);

  // The engine's once-per-render-call step of blockEpoch.
  void advanceRender() { blockEpoch.fetch_add(1); }

  // The table of the oscillator's active slot.
  const Wavetable& activeTable(int osc) const { return slots[osc][activeSlot[osc].load()]; }
  static std::uint64_t contentHash(Frames frames, int maxHarmonics, bool keepDc, bool rawTop);
  static std::uint64_t frameHash(const Wavetable::Frame& frame);

  std::mutex bankMutex;
  Wavetable slots[kOscs][kSlots];
  std::atomic<int> activeSlot[kOscs] = {};
  std::atomic<bool> customActive[kOscs] = {};
  std::uint64_t currentHash[kOscs] = {};
  std::uint64_t slotHash[kOscs][kSlots] = {};
  std::atomic<int> switchCount[kOscs] = {};
  bool slotValid[kOscs][kSlots] = {};
  std::uint64_t lastUse[kOscs][kSlots] = {};
  std::atomic<bool> retired[kOscs][kSlots] = {};
  std::atomic<bool> building[kOscs][kSlots] = {};
  int retireAt[kOscs][kSlots] = {};
  std::uint64_t useClock = 0;
  std::atomic<int> blockEpoch{0};     // advanced by the engine once per render call
  int holdCount[kOscs][kSlots] = {};  // audio thread only
  std::atomic<int> holdMask[kOscs] = {};
  // Each built slot's content hash per frame and its exact-top choice: a
  // commit that changes a few frames of the active table builds only those
  // and takes the others from the slot's own storage or the active table.
  std::vector<std::uint64_t> frameHashes[kOscs][kSlots];
  bool slotRawTop[kOscs][kSlots] = {};

private:
  // A freed slot's storage and frame hashes, kept (one per oscillator) for
  // the next claim, so a run of commits neither allocates nor rebuilds what
  // it already has.
  struct Spare {
    std::vector<float> storage;
    std::vector<std::uint64_t> hashes;
    int maxHarmonics = 0;
    bool keepDc = false, rawTop = false;
  };
  Spare spare_[kOscs];
  // Builds the claimed slot frame by frame; false (nothing written) when no
  // complete table of the same layout is there to take unchanged frames from.
  bool buildChangedFrames_(int osc, int slot, Frames frames, const std::vector<std::uint64_t>& hashes, int maxHarmonics,
                           bool keepDc, bool rawTop);
  void collectRetired_();
  void evictColdSlots_(int osc);
  int claimSlot_(int osc);
  void activate_(int osc, int slot, std::uint64_t hash);
  // Frees a claimed slot's table, clears its records and drops the claim.
  void freeSlot_(int osc, int slot);

  TableBuilder builder_;
};

} // namespace vxnode
