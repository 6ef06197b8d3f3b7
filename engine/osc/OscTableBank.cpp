/*
 * Turns sets of frames into finished tables and decides which slot each oscillator plays from. An
 * update hashes the frames, then either reactivates a slot that already has that hash or claims
 * one, fills it and activates it. Filling copies what it can from the active table and runs the
 * whole builder when the layouts differ. Housekeeping follows each build: expired slots are freed
 * first, then surplus ones are retired, so a slot retired by one update waits for a later one to
 * be freed. The audio side takes part through hold counts, condensed into one bit mask per
 * oscillator that claiming, retiring and freeing consult.
 */
#include "engine/osc/OscTableBank.h"

#include <bit>

namespace vxnode {

namespace {

constexpr std::uint64_t kHashStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// Applied before hashing and before building, so a request for 0 harmonics and one for the
// explicit default give the same hash and share a slot.
int effectiveMaxHarmonics(int maxHarmonics) {
  return maxHarmonics < 1 ? Wavetable::kDefaultMaxHarmonics : maxHarmonics;
}

bool validOsc(int osc) { return osc >= 0 && osc < OscTableBank::kOscs; }

} // namespace

void OscTableBank::defaultBuilder(Wavetable& table, Frames frames, int maxHarmonics, bool keepDc) {
  table.buildFromSeeds(frames, maxHarmonics, keepDc);
  table.finalizeMips();
}

std::uint64_t OscTableBank::frameHash(const Wavetable::Frame& frame) {
  std::uint64_t h = kHashStart;
  // Hashes bit patterns, not values: 0.0 and -0.0 count as different frames.
  for (float x : frame) h = (h ^ std::bit_cast<std::uint32_t>(x)) * kFnvPrime;
  return h;
}

namespace {
// Combines the frame hashes in order, so swapping two frames changes the result. The build options
// go in as well, because the same frames with another option give another table.
std::uint64_t hashOfFrameHashes(std::size_t frames, int maxHarmonics, bool keepDc, bool rawTop, const std::uint64_t* hashes) {
  std::uint64_t h = kHashStart;
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * kFnvPrime; };
  mix(frames);
  mix(static_cast<std::uint64_t>(effectiveMaxHarmonics(maxHarmonics)));
  mix(keepDc ? 1u : 0u);
  mix(rawTop ? 1u : 0u);
  for (std::size_t f = 0; f < frames; ++f) mix(hashes[f]);
  return h;
}
} // namespace

std::uint64_t OscTableBank::contentHash(Frames frames, int maxHarmonics, bool keepDc, bool rawTop) {
  std::vector<std::uint64_t> hashes(frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) hashes[f] = frameHash(frames[f]);
  return hashOfFrameHashes(frames.size(), maxHarmonics, keepDc, rawTop, hashes.data());
}

// Also revives a retired slot: clearing the flag keeps collectRetired_ from freeing a table that
// has just become active again.
void OscTableBank::activate_(int osc, int slot, std::uint64_t hash) {
  activeSlot[osc].store(slot);
  switchCount[osc].fetch_add(1);
  currentHash[osc] = hash;
  lastUse[osc][slot] = ++useClock;
  retired[osc][slot].store(false);
}

// With slot 2 active the order is 3, 0, 1. A slot that still caches other content can be claimed
// too, and that content is then lost. Returns -1 when cores hold every candidate. On success the
// claim stays raised, and the caller must drop it.
int OscTableBank::claimSlot_(int osc) {
  // Candidates in order after the active slot; a held one is skipped, and a
  // claim a core bound meanwhile is withdrawn.
  const int active = activeSlot[osc].load();
  for (int i = 1; i < kSlots; ++i) {
    const int s = (active + i) % kSlots;
    const int bit = 1 << s;
    if (holdMask[osc].load() & bit) continue;
    building[osc][s].exchange(true);
    if (!(holdMask[osc].load() & bit)) return s;
    building[osc][s].exchange(false);
  }
  return -1;
}

void OscTableBank::updateTableForOsc(int osc, Frames frames, int maxHarmonics, bool keepDc, bool rawTop) {
  // An empty request would make an empty table active; the old one stays instead.
  if (!validOsc(osc) || frames.empty()) return;
  // Declared before the claim guard, so it is destroyed after it: a failed build is cleaned up
  // while the mutex is still held.
  std::unique_lock<std::mutex> lock(bankMutex);
  const int maxHarm = effectiveMaxHarmonics(maxHarmonics);
  std::vector<std::uint64_t> hashes(frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) hashes[f] = frameHash(frames[f]);
  const std::uint64_t h = hashOfFrameHashes(frames.size(), maxHarm, keepDc, rawTop, hashes.data());
  if (customActive[osc].load() && h == currentHash[osc]) return;

  for (int s = 0; s < kSlots; ++s)
    if (slotValid[osc][s] && slotHash[osc][s] == h) {
      // A retired slot stays valid until it is freed, so going back to recent content needs no
      // build.
      activate_(osc, s, h);
      return;
    }

  const int s = claimSlot_(osc);
  if (s < 0) return;

  // Until the build is committed, a failure (an allocation of the large
  // vectors) must not leave the slot claimed or half-built.
  struct ClaimGuard {
    OscTableBank& bank;
    int osc, slot;
    bool committed = false;
    ~ClaimGuard() {
      if (!committed) bank.freeSlot_(osc, slot);
    }
  } guard{*this, osc, s};

  Wavetable& table = slots[osc][s];
  slotValid[osc][s] = false;
  if (!buildChangedFrames_(osc, s, frames, hashes, maxHarm, keepDc, rawTop)) {
    // Cleared before the build so that, if it throws, freeSlot_ finds no hashes and does not keep
    // half-written storage as the spare.
    frameHashes[osc][s].clear();
    for (auto& built : table.levelBuilt) built.store(false);
    builder_(table, frames, maxHarm, keepDc);
    // The builder is not told about rawTop, so level 0 is replaced once it has finished.
    if (rawTop) table.overwriteLevel0(frames);
  }
  frameHashes[osc][s] = std::move(hashes);
  slotRawTop[osc][s] = rawTop;
  // The slot is complete (valid, not retired) before its claim is dropped, so
  // a binder that sees the claim gone sees the finished slot.
  slotHash[osc][s] = h;
  slotValid[osc][s] = true;
  retired[osc][s].store(false);
  guard.committed = true;
  building[osc][s].exchange(false);
  activate_(osc, s, h);

  collectRetired_();
  evictColdSlots_(osc);
}

// Each frame takes the cheapest route: left in place if the storage already has it, copied if the
// active table has it at the same index, otherwise built. With 64 frames and one edited, at most
// that one is built; a frame that moved to another index may be built again.
bool OscTableBank::buildChangedFrames_(int osc, int slot, Frames frames, const std::vector<std::uint64_t>& hashes,
                                       int maxHarm, bool keepDc, bool rawTop) {
  // A replaced builder (the failure tests) always builds whole.
  if (builder_ != &defaultBuilder) return false;
  const int n = static_cast<int>(frames.size());
  const int active = activeSlot[osc].load();
  const Wavetable& from = slots[osc][active];
  if (active == slot || !slotValid[osc][active] || !from.complete() || from.frameCount != n || from.maxHarmonics != maxHarm ||
      from.keepDc != keepDc || slotRawTop[osc][active] != rawTop || frameHashes[osc][active].size() != hashes.size())
    return false;
  Wavetable& table = slots[osc][slot];
  // What the slot's storage already holds: its own last content, or the spare's.
  std::vector<std::uint64_t> held;
  const auto sameLayout = [&](int mh, bool dc, bool rt) { return mh == maxHarm && dc == keepDc && rt == rawTop; };
  std::vector<float> reuse;
  const std::size_t total = static_cast<std::size_t>(n) * Wavetable::kFloatsPerFrame;
  if (table.storage.size() == total && table.frameCount == n && sameLayout(table.maxHarmonics, table.keepDc, slotRawTop[osc][slot]))
    held = frameHashes[osc][slot];
  else if (table.storage.size() != total && spare_[osc].storage.size() == total) {
    Spare& sp = spare_[osc];
    if (sameLayout(sp.maxHarmonics, sp.keepDc, sp.rawTop)) held = std::move(sp.hashes);
    reuse = std::move(sp.storage);
    sp = Spare{};
  }
  // Without a hash for each frame the storage serves as plain memory and no frame is skipped.
  if (held.size() != hashes.size()) held.clear();
  frameHashes[osc][slot].clear();
  table.beginFrameBuild(n, maxHarm, keepDc, std::move(reuse));
  const std::vector<std::uint64_t>& activeHashes = frameHashes[osc][active];
  std::vector<int> build;
  for (int f = 0; f < n; ++f) {
    const auto i = static_cast<std::size_t>(f);
    if (!held.empty() && held[i] == hashes[i]) continue;
    if (activeHashes[i] == hashes[i]) table.copyFrame(from, f);
    else build.push_back(f);
  }
  table.buildFrames(frames, build, rawTop);
  table.endFrameBuild();
  return true;
}

// Retires the least recently used slots until two are live. With last uses 5, 7 and 9, and 9
// active, the slot at 5 goes. If cores hold all the others, more than two stay live.
void OscTableBank::evictColdSlots_(int osc) {
  const int active = activeSlot[osc].load();
  const int held = holdMask[osc].load();
  for (;;) {
    int live = 0;
    for (int s = 0; s < kSlots; ++s) live += slotValid[osc][s] && !retired[osc][s].load();
    if (live <= kMaxLiveSlots) return;
    int coldest = -1;
    for (int s = 0; s < kSlots; ++s) {
      if (!slotValid[osc][s] || retired[osc][s].load() || s == active || (held & (1 << s))) continue;
      if (coldest < 0 || lastUse[osc][s] < lastUse[osc][coldest]) coldest = s;
    }
    if (coldest < 0) return;
    retired[osc][coldest].store(true);
    // Added as unsigned: the epoch counter wraps.
    retireAt[osc][coldest] = static_cast<int>(static_cast<unsigned>(blockEpoch.load()) + kRetireBlocks);
    // Counted like an activation, so the counter moves on a retirement too.
    switchCount[osc].fetch_add(1);
  }
}

void OscTableBank::collectRetired_() {
  const int epoch = blockEpoch.load();
  for (int o = 0; o < kOscs; ++o)
    for (int s = 0; s < kSlots; ++s) {
      if (!retired[o][s].load()) continue;
      auto inUse = [&] { return s == activeSlot[o].load() || (holdMask[o].load() & (1 << s)); };
      if (inUse()) {
        retired[o][s].store(false);
        continue;
      }
      // Wrap-safe: the epoch counter may overflow.
      if (static_cast<int>(static_cast<unsigned>(epoch) - static_cast<unsigned>(retireAt[o][s])) < 0) continue;
      // The first check ran before the claim was raised, so a core may have bound the slot in
      // between. The second check catches that, and the slot goes back to being live.
      building[o][s].exchange(true);
      if (inUse()) {
        building[o][s].exchange(false);
        retired[o][s].store(false);
        continue;
      }
      freeSlot_(o, s);
    }
}

// Expects the claim to be raised and bankMutex held. It serves both expired slots and failed
// builds.
void OscTableBank::freeSlot_(int osc, int slot) {
  Wavetable& table = slots[osc][slot];
  std::vector<float> storage = table.takeStorage();
  // A complete table's storage is kept for the next claim; a failed build's is not.
  if (!frameHashes[osc][slot].empty() && static_cast<int>(frameHashes[osc][slot].size()) == table.frameCount) {
    Spare& sp = spare_[osc];
    sp.storage = std::move(storage);
    sp.hashes = std::move(frameHashes[osc][slot]);
    sp.maxHarmonics = table.maxHarmonics;
    sp.keepDc = table.keepDc;
    sp.rawTop = slotRawTop[osc][slot];
  }
  frameHashes[osc][slot].clear();
  slotValid[osc][slot] = false;
  slotHash[osc][slot] = 0;
  lastUse[osc][slot] = 0;
  retired[osc][slot].store(false);
  // The claim goes last, so a binder that sees it gone sees the empty slot.
  building[osc][slot].exchange(false);
}

// Several cores can hold one slot, so holds are counted and a slot's bit clears only when its
// count reaches zero. A table from outside this oscillator's slots changes nothing, and the core
// keeps its earlier hold.
void OscTableBank::publishBound(int osc, const Wavetable* table, int& heldSlot) {
  if (!validOsc(osc)) return;
  auto release = [&](int s) {
    if (s >= 0 && s < kSlots && holdCount[osc][s] > 0) --holdCount[osc][s];
  };
  if (table) {
    int s = 0;
    while (s < kSlots && table != &slots[osc][s]) ++s;
    if (s == kSlots) return;
    if (heldSlot != s) {
      // The new hold is counted before the old one is released, and the mask is published once
      // after both, so other threads see the move in one step.
      ++holdCount[osc][s];
      release(heldSlot);
      heldSlot = s;
    }
  } else if (heldSlot != -1) {
    release(heldSlot);
    heldSlot = -1;
  }
  int mask = 0;
  for (int s = 0; s < kSlots; ++s)
    if (holdCount[osc][s] > 0) mask |= 1 << s;
  // Counts of 0, 2, 0, 1 publish the mask 10, bits 1 and 3.
  holdMask[osc].exchange(mask);
}

// The slots keep their tables and the active slot does not change. With the flag down, an update
// with the same content passes the early return and finds its slot by hash.
void OscTableBank::forgetContent(int osc) {
  if (!validOsc(osc)) return;
  {
    std::lock_guard<std::mutex> lock(bankMutex);
    currentHash[osc] = 0;
    spare_[osc] = Spare{};
  }
  customActive[osc].store(false);
}

} // namespace vxnode
