// The arpeggiator pattern model's operations: addressing, resets, the
// reset-content test, snapshots, the tests for the optional state sections
// and the sequence lookup.
#include <algorithm>
#include <cstring>

#include "engine/core/TestParams.h"

namespace vxnode {

namespace {
constexpr float kFullLevel = 1.0f;
constexpr std::int32_t kNoRatchet = 1;
constexpr std::int32_t kFullGate = 100;
constexpr std::int32_t kCertain = 100;

int arpOf(int arp) { return arp != 0 ? 1 : 0; }
// Pattern 0 and any number out of range are no bank pattern, so the callers fall back to the live
// pattern.
bool isBank(int pattern) { return pattern >= 1 && pattern <= TestParams::kArpBankPatterns; }

// -0 counts as zero, a NaN does not.
bool floatNonZero(float v) {
  // Testing the bits keeps the answer independent of the floating-point mode: a denormal counts as
  // nonzero even where the processor flushes denormals.
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7FFFFFFFu) != 0;
}

// Visits both arpeggiators and each pattern, the live one (0) included, and stops at the first
// step that satisfies the predicate.
template <class Pred>
bool anyStepOfAnyPattern(TestParams& tp, Pred&& pred) {
  for (int a = 0; a < 2; ++a)
    for (int p = 0; p < TestParams::kArpPatterns; ++p) {
      const TestParams::ArpLaneRefs l = tp.arpLanesAt(a, p);
      for (int s = 0; s < TestParams::kArpSteps; ++s)
        if (pred(l, s)) return true;
    }
  return false;
}
} // namespace

// The lanes of a pattern held in fields of the lanes' names.
template <class Pattern>
TestParams::ArpLaneRefs lanesOf(Pattern& p, std::atomic<std::int32_t>* playStep) {
  TestParams::ArpLaneRefs r{};
  r.length = &p.length;
  r.on = p.on;
  r.degree = p.degree;
  r.level = p.level;
  r.tie = p.tie;
  r.ratchet = p.ratchet;
  r.pitch = p.pitch;
  r.gate = p.gate;
  r.chance = p.chance;
  r.chord = p.chord;
  r.accent = p.accent;
  r.octave = p.octave;
  r.playStep = playStep;
  for (int k = 0; k < TestParams::kArpModLanes; ++k) r.mod[k] = p.mod[k];
  r.delay = p.delay;
  return r;
}

TestParams::ArpLaneRefs TestParams::arpLanesAt(int arp, int pattern) {
  const int a = arpOf(arp);
  ArpLivePattern& live = arpLive[a];
  // Bank pattern 1 sits in slot 0. Bank lanes still carry the live pattern's playStep, as there is
  // one play position per arpeggiator, so a writer must check which pattern it has before touching
  // it.
  if (isBank(pattern)) return lanesOf(arpBank[a].slots[pattern - 1], &live.playStep);
  return lanesOf(live, &live.playStep);
}

TestParams::ArpLaneRefs TestParams::arpLanesOf(ArpPatSnap& copy, std::atomic<std::int32_t>* playStep) {
  return lanesOf(copy, playStep);
}

void TestParams::arpStepInit_(const ArpLaneRefs& l, int s, int degree) {
  l.on[s] = 1;
  l.degree[s] = degree;
  l.level[s] = kFullLevel;
  l.tie[s] = 0;
  l.ratchet[s] = kNoRatchet;
  l.pitch[s] = 0;
  l.gate[s] = kFullGate;
  l.chance[s] = kCertain;
  l.chord[s] = 0;
  l.accent[s] = 0;
  l.octave[s] = 0;
  // Modulation and delay lanes may be null in the refs handed in; the other lanes must be present.
  for (float* m : l.mod)
    if (m) m[s] = 0.0f;
  if (l.delay) l.delay[s] = 0;
}

void TestParams::arpPatResetAt(int arp, int pattern) {
  const ArpLaneRefs l = arpLanesAt(arp, pattern);
  *l.length = kArpDefaultLength;
  // The degrees climb and start over every kArpDegreeCycle steps; arpPatIsInit tests for this same
  // pattern, so the two must change together.
  for (int s = 0; s < kArpSteps; ++s) arpStepInit_(l, s, s % kArpDegreeCycle);
  // Resetting a bank pattern must leave the shared play position alone, or the display of the live
  // pattern would lose its step.
  if (!isBank(pattern)) l.playStep->store(-1, std::memory_order_relaxed);
}

// Unlike the reset, this sets all degrees to 0 and keeps the pattern's length.
void TestParams::arpPatClearNeutralAt(int arp, int pattern) {
  const ArpLaneRefs l = arpLanesAt(arp, pattern);
  for (int s = 0; s < kArpSteps; ++s) arpStepInit_(l, s, 0);
  if (!isBank(pattern)) l.playStep->store(-1, std::memory_order_relaxed);
}

bool TestParams::arpPatIsInit(int arp, int pattern) {
  const ArpLaneRefs l = arpLanesAt(arp, pattern);
  if (*l.length != kArpDefaultLength) return false;
  for (int s = 0; s < kArpSteps; ++s) {
    // Flags are judged by bit 0 alone. The level test is written as a negated equality, so a NaN
    // level counts as changed content.
    if (!(l.on[s] & 1) || l.degree[s] != s % kArpDegreeCycle || !(l.level[s] == kFullLevel) || (l.tie[s] & 1) ||
        l.ratchet[s] != kNoRatchet || l.pitch[s] != 0 || l.gate[s] != kFullGate || l.chance[s] != kCertain ||
        l.chord[s] != 0 || (l.accent[s] & 1) || l.octave[s] != 0 || l.delay[s] != 0)
      return false;
    for (const float* m : l.mod)
      if (floatNonZero(m[s])) return false;
  }
  return true;
}

// Copies all kArpSteps steps, also those beyond the length, so that lengthening the pattern later
// brings them back. Flags are reduced to bit 0, which makes them 0 or 1 in the snapshot.
void TestParams::arpPatSave(int arp, int pattern, ArpPatSnap& out) {
  const ArpLaneRefs l = arpLanesAt(arp, pattern);
  out.length = *l.length;
  for (int s = 0; s < kArpSteps; ++s) {
    out.on[s] = l.on[s] & 1;
    out.tie[s] = l.tie[s] & 1;
    out.accent[s] = l.accent[s] & 1;
    out.degree[s] = l.degree[s];
    out.ratchet[s] = l.ratchet[s];
    out.pitch[s] = l.pitch[s];
    out.gate[s] = l.gate[s];
    out.chance[s] = l.chance[s];
    out.chord[s] = l.chord[s];
    out.octave[s] = l.octave[s];
    out.delay[s] = l.delay[s];
    out.level[s] = l.level[s];
    for (int k = 0; k < kArpModLanes; ++k) out.mod[k][s] = l.mod[k][s];
  }
}

// The length is forced into 1..kArpSteps: 0 or -3 becomes 1, and anything above kArpSteps is cut
// to it. Step values are taken over unchecked, while any nonzero flag becomes 1. The play position
// is not touched.
void TestParams::arpPatLoad(int arp, int pattern, const ArpPatSnap& in) {
  const ArpLaneRefs l = arpLanesAt(arp, pattern);
  *l.length = in.length < 2 ? 1 : std::min(in.length, kArpSteps);
  for (int s = 0; s < kArpSteps; ++s) {
    l.on[s] = in.on[s] != 0;
    l.tie[s] = in.tie[s] != 0;
    l.accent[s] = in.accent[s] != 0;
    l.degree[s] = in.degree[s];
    l.ratchet[s] = in.ratchet[s];
    l.pitch[s] = in.pitch[s];
    l.gate[s] = in.gate[s];
    l.chance[s] = in.chance[s];
    l.chord[s] = in.chord[s];
    l.octave[s] = in.octave[s];
    l.delay[s] = in.delay[s];
    l.level[s] = in.level[s];
    for (int k = 0; k < kArpModLanes; ++k) l.mod[k][s] = in.mod[k][s];
  }
}

bool TestParams::arpXNeeded(int arp) const {
  const ArpBankState& b = arpBank[arpOf(arp)];
  for (int p = 0; p < kArpPatterns; ++p) {
    // One transposed pattern, key switch or lane range bound other than zero is enough to need the
    // section.
    if (b.transpose[p] != 0 || b.keySwitch[p] != 0) return true;
    for (const ArpLaneRange& r : b.laneRange[p])
      if (r.loStart || r.loEnd || r.hiStart || r.hiEnd) return true;
  }
  return false;
}

bool TestParams::arpDlyNeeded() const {
  // The lane refs hold writable pointers, hence the cast; the predicates passed here only read
  // through them.
  return anyStepOfAnyPattern(const_cast<TestParams&>(*this),
                             [](const ArpLaneRefs& l, int s) { return l.delay[s] != 0; });
}

bool TestParams::arpOctNeeded() const {
  return anyStepOfAnyPattern(const_cast<TestParams&>(*this),
                             [](const ArpLaneRefs& l, int s) { return l.octave[s] != 0; });
}

bool TestParams::arpModNeeded() const {
  return anyStepOfAnyPattern(const_cast<TestParams&>(*this), [](const ArpLaneRefs& l, int s) {
    for (const float* m : l.mod)
      if (floatNonZero(m[s])) return true;
    return false;
  });
}

// True as soon as anything beyond pattern 0 differs from its reset state. Pattern 0 is left out of
// the loop, so edits to the live pattern alone do not count. A selected song counts even when it
// is empty, because selSong is -1 or lower when none is chosen.
bool TestParams::arpBankNeeded(int arp) {
  const ArpBankState& b = arpBank[arpOf(arp)];
  if (b.selPattern != 0 || b.chainLen != 0 || b.muteMask != 0 || b.selSong >= 0) return true;
  for (const ArpSong& song : b.songs)
    if (song.len > 0) return true;
  for (int p = 1; p < kArpPatterns; ++p)
    if (!arpPatIsInit(arp, p)) return true;
  return false;
}

// An unselected, out-of-range or empty song falls back to the chain. The entry is clamped to the
// table and not wrapped or checked against the song's or chain's length, so stepping within that
// length is up to the caller.
int TestParams::arpSeqAt(int arp, int entry, bool useSong) const {
  const ArpBankState& b = arpBank[arpOf(arp)];
  int v;
  if (useSong && b.selSong >= 0 && b.selSong < kArpSongs && b.songs[b.selSong].len > 0)
    v = b.songs[b.selSong].entries[std::clamp(entry, 0, kArpSongEntries - 1)];
  else
    v = b.chain[std::clamp(entry, 0, kArpPatterns - 1)];
  // Stored numbers are clamped too, so the result can index the pattern tables directly: a stored
  // -1 gives pattern 0.
  return std::clamp(v, 0, kArpPatterns - 1);
}

} // namespace vxnode
