// The note lists an arpeggiator steps through: held and latched keys (or the
// remembered chord while the transport plays without keys), in press or pitch
// order, each key with its chord-stack notes, repeated over the octave range.
#include <algorithm>
#include <cmath>

#include "engine/arp/ArpEngine.h"
#include "engine/arp/ArpRhythm.h"
#include "engine/core/TestParams.h"

namespace vxnode {

namespace {
constexpr int kCustomChord = 64;
constexpr int kStackTypes = 19;
constexpr int kMyChordMax = 36;
constexpr float kCentsPerSemitone = 100.0f;
constexpr float kPhi1 = 833.0902099609375f;
constexpr float kPhi2 = 1666.1802978515625f;
constexpr int kMaxOctaves = 4;
constexpr float kVelocityFloor = 0.05f;
constexpr int kRememberedNote = 60;
constexpr float kRememberedVelocity = 0.8f;

// Intervals in cents of chord-stack types 1..19; 0 = none (always last).
constexpr float kStackCents[kStackTypes][3] = {
    {700, 0, 0},      {400, 700, 0},   {700, 1200, 0},   {300, 700, 0},   {1200, 0, 0},
    {kPhi1, 0, 0},    {kPhi1, kPhi2, 0}, {300, 700, 1000}, {400, 700, 1100}, {400, 700, 1000},
    {300, 600, 0},    {300, 600, 900}, {300, 600, 1000}, {400, 800, 0},   {200, 700, 0},
    {500, 700, 0},    {400, 700, 1400}, {400, 700, 900}, {300, 700, 900},
};

// Moves a note by whole octaves until it lies in 0..127, which keeps its pitch class: 132 becomes
// 120 and -3 becomes 9.
int foldOctaves(int n) {
  while (n > 127) n -= 12;
  while (n < 0) n += 12;
  return n;
}

// The source is the pressed key an entry comes from. A chord note keeps it so that writeList can
// give it the velocity of that key.
struct Entry {
  int note;
  int source;
};

// Appends each key with its chord notes; optionally sorts by note and drops
// repeated notes.
int expand(const int* keys, int k, const float* cents, bool sort, Entry* out) {
  int count = 0;
  for (int i = 0; i < k && count < ArpEngine::kMaxListNotes; ++i) {
    const int s = keys[i];
    out[count++] = {s, s};
    if (!cents) continue;
    for (int c = 0; c < 3; ++c) {
      // A zero ends the row, so the intervals must stand in front of the zeros. Key 60 with 400,
      // 700, 0 gives 60, 64 and 67.
      if (cents[c] == 0.0f || count >= ArpEngine::kMaxListNotes) break;
      int n = s + static_cast<int>(std::lround(cents[c] / kCentsPerSemitone));
      while (n > 127) n -= 12;
      out[count++] = {n, s};
    }
  }
  // Without chord notes the sort is skipped, because both callers that ask for it then pass keys
  // already in ascending order.
  if (sort && cents) {
    // Notes are 0..127: a stable counting sort, keeping the first of equal notes.
    int first[ArpEngine::kNumKeys];
    std::fill(first, first + ArpEngine::kNumKeys, -1);
    // With 60 and 64 held and a 400, 700 stack, note 64 first appears as a chord note of 60, so it
    // keeps source 60 and plays with that key's velocity.
    for (int i = 0; i < count; ++i)
      if (first[out[i].note] < 0) first[out[i].note] = out[i].source;
    int w = 0;
    for (int n = 0; n < ArpEngine::kNumKeys; ++n)
      if (first[n] >= 0) out[w++] = {n, first[n]};
    count = w;
  }
  return count;
}

// Writes the octave passes of an expansion into a list; returns its count.
int writeList(const ArpEngine& e, const Entry* entries, int count, int range, std::int32_t* notes, float* vel) {
  int w = 0;
  // Modulation can push the range to any number, so the passes are held to 1..4 here.
  const int passes = std::clamp(range, 1, kMaxOctaves);
  for (int pass = 0; pass < passes; ++pass)
    for (int i = 0; i < count && w < ArpEngine::kMaxListNotes; ++i) {
      notes[w] = foldOctaves(entries[i].note + 12 * pass);
      const float kv = e.keyVelocity[static_cast<std::size_t>(std::clamp(entries[i].source, 0, 127))];
      // A key without a usable stored velocity borrows the last one played.
      vel[w] = kv > kVelocityFloor ? kv : e.lastVelocity;
      ++w;
    }
  return w;
}

// Sequence length of the arp: the selected song's or the chain's.
int sequenceLength(const TestParams::ArpBankState& b, bool& song) {
  // The flag tells arpSeqAt which list to read. A result of 0 means there is neither song nor
  // chain, and the selected pattern plays alone.
  song = b.selSong >= 0 && b.selSong < TestParams::kArpSongs && b.songs[b.selSong].len > 0;
  if (song) return std::min(b.songs[b.selSong].len, TestParams::kArpSongEntries);
  return std::clamp(b.chainLen, 0, TestParams::kArpPatterns);
}
} // namespace

void arpChordStack(const ArpHost& host, int& type, float* custom) {
  custom[0] = custom[1] = custom[2] = 0.0f;
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const int v = static_cast<int>(host.param(arpid::kMyChordNote2 + i));
    // Intervals outside 1..36 semitones are skipped and the rest packed and sorted, so unused
    // places stay as zeros at the end, where expand expects them. Notes 7, 0, 4 become 400, 700, 0
    // cents.
    if (v >= 1 && v <= kMyChordMax) custom[n++] = static_cast<float>(v);
  }
  std::sort(custom, custom + n);
  for (int i = 0; i < n; ++i) custom[i] *= kCentsPerSemitone;
  const int chordType = static_cast<int>(host.param(arpid::kChordType));
  // A "Chord Type" above 0 wins over the custom chord, which in turn needs its switch on and at
  // least one valid interval.
  if (chordType > 0)
    type = chordType;
  else if (host.param(arpid::kMyChordOn) >= 0.5 && n > 0)
    type = kCustomChord;
  else
    type = 0;
}

// The result points into the constant table or into the caller's buffer, so that buffer must live
// as long as the result is used. Null means no stack.
const float* chordStackCents_(int type, const ArpContext& ctx, float* buf) {
  if (type == kCustomChord) {
    for (int i = 0; i < 3; ++i) buf[i] = ctx.customChord[i];
    return (buf[0] != 0.0f || buf[1] != 0.0f || buf[2] != 0.0f) ? buf : nullptr;
  }
  if (type >= 1 && type <= kStackTypes) return kStackCents[type - 1];
  return nullptr;
}

void refreshArpEuclid(ArpEngine& e, const ArpEngineIds& ids, const ArpHost& host) {
  e.euclidSteps = static_cast<int>(host.param(ids.eucStepsId));
  e.euclidPulses = std::min(static_cast<int>(host.param(ids.eucPulsesId)), e.euclidSteps);
  e.euclidRotate = static_cast<int>(host.param(ids.eucRotateId));
  bool m[16];
  vxarp::euclidMask(e.euclidSteps, e.euclidPulses, e.euclidRotate, m);
  for (int i = 0; i < 16; ++i) e.euclidMask[static_cast<std::size_t>(i)] = m[i] ? 1 : 0;
}

void rebuildArpNotes(ArpEngine& e, int arp, const ArpContext& ctx) {
  const ArpEngineIds& ids = kArpIds[arp != 0 ? 1 : 0];
  // The old count is kept because a change from empty to filled is what marks the start of a
  // phrase further down.
  const int prev = e.playCount;
  e.chordStackType = ctx.chordStackType;
  e.builtMode = e.mode;
  e.builtOctaves = e.octaves;
  e.builtOrder = e.noteOrder;

  int keys[ArpEngine::kNumKeys];
  int k = 0;
  const bool latchOn = e.latch.load(std::memory_order_relaxed) != 0;
  for (int n = 0; n < ArpEngine::kNumKeys; ++n) {
    const std::size_t i = static_cast<std::size_t>(n);
    if (e.heldChannels[i] != 0 || (latchOn && e.latched[i] == 1)) keys[k++] = n;
  }
  // This comes before the remembered chord is filled in, so the published keys are just the held
  // and latched ones.
  e.publishSources(keys, k);
  // The chord is remembered when the key count grows, not when it shrinks. Letting go of three
  // keys one after another therefore still leaves all three in memory.
  if (k > e.prevKeyCount) {
    e.chordMemCount = std::min(k, ArpEngine::kChordMemory);
    for (int i = 0; i < e.chordMemCount; ++i) {
      const std::size_t key = static_cast<std::size_t>(keys[i]);
      e.chordMemKeys[static_cast<std::size_t>(i)] = keys[i];
      e.chordMemVel[static_cast<std::size_t>(i)] = e.keyVelocity[key];
      e.chordMemStamp[static_cast<std::size_t>(i)] = e.pressStamp[key];
    }
  }
  e.prevKeyCount = k;

  if (k == 0) {
    if (e.transportPlay != 1) {
      e.playCount = 0;
      if (e.restartOnPhrase != 0) {
        e.noteCursor = 0;
        e.noteDirection = 1;
        e.maskPhase = 0;
        e.stepTick = 0;
      }
      return;
    }
    if (e.chordMemCount < 1) {
      e.chordMemCount = 1;
      e.chordMemKeys[0] = kRememberedNote;
      e.chordMemVel[0] = kRememberedVelocity;
      e.chordMemStamp[0] = 0;
    }
    // Velocity and press stamp go back into the per-key arrays, since the ordering and writeList
    // below read them from there.
    for (int i = 0; i < e.chordMemCount; ++i) {
      const int n = std::clamp(e.chordMemKeys[static_cast<std::size_t>(i)], 0, 127);
      keys[k++] = n;
      e.keyVelocity[static_cast<std::size_t>(n)] = e.chordMemVel[static_cast<std::size_t>(i)];
      e.pressStamp[static_cast<std::size_t>(n)] = e.chordMemStamp[static_cast<std::size_t>(i)];
    }
  }

  int playKeys[ArpEngine::kNumKeys];
  std::copy(keys, keys + k, playKeys);
  if (e.noteOrder == 0)
    // First pressed first; an insertion sort needs no buffer on the audio thread.
    for (int i = 1; i < k; ++i) {
      const int key = playKeys[i];
      int j = i;
      // Comparing with a strict greater-than leaves keys with equal stamps in ascending pitch
      // order.
      for (; j > 0 && e.pressStamp[static_cast<std::size_t>(playKeys[j - 1])] > e.pressStamp[static_cast<std::size_t>(key)]; --j)
        playKeys[j] = playKeys[j - 1];
      playKeys[j] = key;
    }

  // Only whole-semitone rows stack notes into the lists.
  float buf[3];
  const float* cents = chordStackCents_(e.chordStackType, ctx, buf);
  if (cents && e.chordStackType != kCustomChord)
    for (int c = 0; c < 3; ++c) {
      const float v = cents[c];
      // A row with 833.09 cents leaves a remainder of 33.09, so the whole stack is dropped here
      // and the lists hold the plain keys.
      if (v != 0.0f && v - kCentsPerSemitone * std::round(v / kCentsPerSemitone) != 0.0f) cents = nullptr;
      if (!cents) break;
    }

  const double plainOct = ctx.host.param(ids.octaveId);
  const double oct = ctx.host.modulated(ids.octaveId, kArpDests[arp != 0 ? 1 : 0].octave);
  // The difference is stored so that segmentEntry can tell when the rounded modulated octave has
  // changed and the lists need rebuilding.
  e.octaveModDelta = static_cast<int>(std::lround(oct)) - static_cast<int>(plainOct);
  const int range = e.octaves + e.octaveModDelta;

  Entry entries[ArpEngine::kMaxListNotes];
  int count = expand(playKeys, k, cents, e.noteOrder == 1, entries);
  e.playCount = writeList(e, entries, count, range, e.playNotes.data(), e.playVel.data());
  count = expand(keys, k, cents, true, entries);
  e.pitchCount = writeList(e, entries, count, range, e.pitchNotes.data(), e.pitchVel.data());

  if (e.mode == 2 && e.playCount >= 2) {
    std::reverse(e.playNotes.begin(), e.playNotes.begin() + e.playCount);
    std::reverse(e.playVel.begin(), e.playVel.begin() + e.playCount);
  }
  // Mode 5 walks there and back, 2n - 2 places a round: 6 for four notes, and at least 1. A cursor
  // beyond a list that shrank starts over.
  const int limit = e.mode == 5 ? std::max(2 * e.playCount, 3) - 2 : e.playCount;
  if (e.noteCursor >= limit) e.noteCursor = 0;

  // From here on the code runs just when the list was empty before and now has notes.
  if (prev != 0 || e.playCount <= 0) return;
  // A phrase begins.
  if (ctx.host.param(ids.startDelayId) > 0.0) e.startDelayArmed = 1;
  const TestParams::ArpBankState& b = ctx.params.arpBank[arp != 0 ? 1 : 0];
  bool song = false;
  const int seqLen = sequenceLength(b, song);
  int start = seqLen > 0 ? ctx.params.arpSeqAt(arp, 0, song) : b.selPattern;
  start = std::clamp(start, 0, TestParams::kArpPatterns - 1);
  const ArpXMorph& xm = ctx.xm;
  if (xm.aimsAt(arp)) {
    if (xm.target == 3)
      start = std::clamp(xm.patternA + static_cast<int>(std::lround((xm.patternB - xm.patternA) * xm.pos)), 0, 15);
    else if (xm.target == 2)
      start = std::clamp(xm.patternA, 0, 15);
  }
  e.curPattern = start;
  e.seqEntry = 0;
  // Marks the position as newly set, so pick does not take it for the end of a pattern.
  e.freshStart = 1;
  e.transportStopped = 0;
  if (e.restartOnPhrase != 0) {
    e.noteCursor = 0;
    e.noteDirection = 1;
    e.patternPasses.fill(0);
    e.rescaleStepLen = 0.0;
    e.maskPhase = e.stepTick = e.stepIndex = e.patternStep = 0;
    e.rescaleParity = -1;
    e.rescaleSwing = 0.0;
    // Makes the next clock call treat the running step as over, so the phrase sounds at once
    // instead of waiting for a grid step.
    e.clockRestart = 1;
    e.ratchetNext = e.stepDelay = 0.0;
    e.ratchetLeft = 0;
    e.ratchetNote = -1;
    e.ratchetChordCount = 0;
    e.ratchetChord.fill(-1);
  }
}

} // namespace vxnode
