#include "engine/osc/OscTableBank.h"

#include <bit>

namespace vxnode {

namespace {

constexpr std::uint64_t kHashStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

int effectiveMaxHarmonics(int maxHarmonics) {
  return maxHarmonics < 1 ? Wavetable::kDefaultMaxHarmonics : maxHarmonics;
}

bool validOsc(int osc) { return osc >= 0 && osc < OscTableBank::kOscs; }

} // namespace

void OscTableBank::defaultBuilder(Wavetable& table, Frames frames, int maxHarmonics, bool keepDc) {
  table.buildFromSeeds(frames, maxHarmonics, keepDc);
  table.finalizeMips();
}

std::uint64_t OscTableBank::contentHash(Frames frames, int maxHarmonics, bool keepDc, bool rawTop) {
  std::uint64_t h = kHashStart;
  auto mix = [&h](std::uint32_t v) { h = (h ^ v) * kFnvPrime; };
  mix(static_cast<std::uint32_t>(frames.size()));
  mix(static_cast<std::uint32_t>(effectiveMaxHarmonics(maxHarmonics)));
  mix(keepDc ? 1u : 0u);
  mix(rawTop ? 1u : 0u);
  for (const auto& frame : frames)
    for (float x : frame) mix(std::bit_cast<std::uint32_t>(x));
  return h;
}

void OscTableBank::activate_(int osc, int slot, std::uint64_t hash) {
  activeSlot[osc].store(slot);
  switchCount[osc].fetch_add(1);
  currentHash[osc] = hash;
  lastUse[osc][slot] = ++useClock;
  retired[osc][slot].store(false);
}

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
  std::unique_lock<std::mutex> lock(bankMutex);
  const int maxHarm = effectiveMaxHarmonics(maxHarmonics);
  const std::uint64_t h = contentHash(frames, maxHarm, keepDc, rawTop);
  if (customActive[osc].load() && h == currentHash[osc]) return;

  for (int s = 0; s < kSlots; ++s)
    if (slotValid[osc][s] && slotHash[osc][s] == h) {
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
  for (auto& built : table.levelBuilt) built.store(false);
  builder_(table, frames, maxHarm, keepDc);
  if (rawTop) table.overwriteLevel0(frames);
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
      building[o][s].exchange(true);
      if (inUse()) {
        building[o][s].exchange(false);
        retired[o][s].store(false);
        continue;
      }
      freeSlot_(o, s);
    }
}

void OscTableBank::freeSlot_(int osc, int slot) {
  slots[osc][slot].releaseTable();
  slotValid[osc][slot] = false;
  slotHash[osc][slot] = 0;
  lastUse[osc][slot] = 0;
  retired[osc][slot].store(false);
  // The claim goes last, so a binder that sees it gone sees the empty slot.
  building[osc][slot].exchange(false);
}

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
  holdMask[osc].exchange(mask);
}

void OscTableBank::forgetContent(int osc) {
  if (!validOsc(osc)) return;
  {
    std::lock_guard<std::mutex> lock(bankMutex);
    currentHash[osc] = 0;
  }
  customActive[osc].store(false);
}

} // namespace vxnode
