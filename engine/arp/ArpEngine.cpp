/*
 * Keeps the held-key state of an arpeggiator, resets it, and records played keys into pattern
 * steps. Presses and releases update a channel mask and a press count per note, which must change
 * together: a channel's bit stays set as long as its count is above zero. sourceToNote remembers
 * which note a physical key was captured as, so that its release finds the same note. The recorder
 * works apart from this: it writes the bank's lanes, sounds the key through the host and uses
 * auditionHeld to pair that sound with its release.
 */
#include "engine/arp/ArpEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "engine/arp/ArpRhythm.h"
#include "engine/core/TestParams.h"

namespace vxnode {

namespace {
// The count is a byte; one more press at 255 would wrap it to 0 while the channel bit is still
// set.
constexpr std::uint8_t kMaxPresses = 255;

bool validNote(int n) { return n >= 0 && n < ArpEngine::kNumKeys; }

// Drops one press of a note on a channel bit; the bit goes with the last one.
void releaseOne(ArpEngine& e, int note, int bit) {
  std::uint8_t& count = e.pressCount[static_cast<std::size_t>(note)][static_cast<std::size_t>(bit)];
  // A release without a counted press must stop here, or the decrement would wrap to 255.
  if (count == 0) return;
  if (--count == 0) e.heldChannels[static_cast<std::size_t>(note)] &= static_cast<std::uint16_t>(~(1u << bit));
}
} // namespace

ArpEngine::ArpEngine(int arp) {
  // 0 is a valid note, so "not captured" has to be -1.
  sourceToNote.fill(-1);
  rngState = rngSeed = kSeeds[arp != 0 ? 1 : 0];
  hashSeed = kHashSeeds[arp != 0 ? 1 : 0];
}

void ArpEngine::publishSources(const int* keys, int count) {
  // All slots are written, those past `count` with -1; with a count of 0 the null `keys` is never
  // read. `count` itself may exceed the slots shown.
  for (int i = 0; i < kShownSources; ++i)
    sources[static_cast<std::size_t>(i)].store(static_cast<std::int8_t>(i < count ? keys[i] : -1),
                                               std::memory_order_relaxed);
  // Stored last with release order: a reader that loads the count with acquire order also sees the
  // keys stored before it.
  sourceCount.store(count, std::memory_order_release);
}

// The settings, noteDirection, the remembered chord and patternPasses keep their values here.
void ArpEngine::resetAll() {
  publishSources(nullptr, 0);
  heldChannels.fill(0);
  for (auto& counts : pressCount) counts.fill(0);
  latched.fill(0);
  pressStamp.fill(0);
  sourceToNote.fill(-1);
  pressCounter = 0;
  // Marks the phrase as over, so that the next press under latch starts a new latched set.
  phraseEnded = 1;
  playCount = 0;
  noteCursor = 0;
  maskPhase = stepTick = stepIndex = patternStep = 0;
  stepElapsed = stepShift = 0.0;
  hostPpqEnd = -1.0;
  hostWasPlaying = 0;
  clockRestart = 0;
  soundingNote = -1;
  soundingChord.fill(-1);
  soundingChordCount = 0;
  ratchetNext = stepDelay = 0.0;
  ratchetLeft = 0;
  ratchetNote = -1;
  ratchetChord.fill(-1);
  ratchetChordCents.fill(0.0f);
  ratchetChordCount = 0;
  startDelayArmed = startDelayActive = 0;
  startDelayLeft = 0.0;
  passCount = 0;
  transportPlay = transportStopped = stopSilenced = 0;
  prevKeyCount = 0;
  auditionHeld.fill(0);
  rngState = rngSeed;
}

void arpHostReset(ArpEngine& e, ArpHost& host) {
  // The drone note is left sounding, here and in the chord loop. Both must run before resetAll,
  // which forgets which notes sound.
  if (e.soundingNote >= 0 && e.soundingNote != host.droneNote()) host.noteOff(e.soundingNote);
  for (int i = 0; i < e.soundingChordCount; ++i) {
    const int key = e.soundingChord[static_cast<std::size_t>(i)];
    if (key < 0 || key == host.droneNote()) continue;
    host.setDetune(key, 0.0f, false);
    host.setChordMarker(key, false);
    host.noteOff(key);
  }
  const std::uint32_t rng = e.rngState;
  // Kept across the reset so that the later release of a key the recorder sounds is still
  // recognised and its note ended.
  const auto audition = e.auditionHeld;
  e.resetAll();
  e.rngState = rng;
  e.auditionHeld = audition;
  e.noteDirection = 1;
}

void captureArpMidiKey(ArpEngine& e, int sourceKey, int note, bool on, int channel, float velocity) {
  if (!validNote(note)) return;
  const std::size_t n = static_cast<std::size_t>(note);
  const int bit = arpChannelBit(channel);
  const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
  const bool keyKnown = validNote(sourceKey);
  // 0 is only a placeholder index for an unknown source key; each use of `k` is guarded by
  // keyKnown.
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
      // Example: key 61 was captured as 60 and is now captured as 62. Its press on 60 is given
      // back, or 60 would stay held with no key left to release it.
      if (validNote(old) && old != note) releaseOne(e, old, bit);
      e.sourceToNote[k] = note;
    }
    // Only the first press after all keys were up clears the latched notes; further presses of the
    // same phrase add to them.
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
    // A negative channel releases the note on all channels at once, whatever the counts are.
    if (channel < 0) {
      e.heldChannels[t] = 0;
      e.pressCount[t].fill(0);
    } else {
      // With keys 60 and 61 both captured as 60 on one channel the count is 2; the first release
      // leaves 1 and the note stays held.
      releaseOne(e, target, bit);
    }
    if (e.latch.load(std::memory_order_relaxed) != 0) e.latched[t] = 1;
  }
  for (std::uint16_t held : e.heldChannels)
    if (held) return;
  e.phraseEnded = 1;
}

bool arpRecordKey_(ArpEngine& e, const ArpEngine& other, const ArpEngineIds& ids, int arp, const ArpKeyEvent& ev,
                   ArpContext& ctx) {
  const int note = ev.note;
  if (!validNote(note)) return false;
  const std::size_t n = static_cast<std::size_t>(note);
  ArpHost& host = ctx.host;
  TestParams::ArpBankState& b = ctx.params.arpBank[arp != 0 ? 1 : 0];
  // Releases are handled before the mode is looked at, so a sounded key is also ended when
  // recording was switched off while it was down.
  if (!ev.on) {
    if (!e.auditionHeld[n]) return false;
    e.auditionHeld[n] = 0;
    if (note == host.droneNote()) return true;
    // A note off would also cut the note if the other arpeggiator sounds it or passes it through,
    // so in that case only releaseGlobalEnv is called.
    bool shared = other.soundingNote == note;
    for (int i = 0; i < other.soundingChordCount; ++i) shared = shared || other.soundingChord[static_cast<std::size_t>(i)] == note;
    for (int i = 0; i < other.passCount; ++i) shared = shared || other.passNotes[static_cast<std::size_t>(i)] == note;
    if (shared) {
      host.releaseGlobalEnv(note);
    } else {
      host.setDetune(note, 0.0f, false);
      host.setChordMarker(note, false);
      host.noteOff(note);
    }
    return true;
  }
  const int mode = b.xport[TestParams::kRecMode];
  if (mode != 1 && mode != 2) return false;
  // Mode 2 writes step by step into the selected pattern; mode 1 writes into the current pattern
  // at the step being played.
  const int p = mode == 2 ? std::clamp(b.selPattern, 0, 15) : e.curPattern;
  const TestParams::ArpLaneRefs l = ctx.params.arpLanesAt(arp, p);
  const int len = std::clamp(*l.length, 1, TestParams::kArpSteps);
  int s;
  // The editor shows the record position while the arpeggiator runs.
  std::atomic_ref<std::int32_t> recPos(b.xport[TestParams::kRecPos]);
  if (mode == 2) {
    s = std::clamp(recPos.load(std::memory_order_relaxed), 0, len - 1);
    // The position moves on per recorded key and wraps: with a length of 16, step 15 is followed
    // by 0.
    recPos.store((s + 1) % len, std::memory_order_relaxed);
  } else {
    const int played = l.playStep->load(std::memory_order_relaxed);
    // A play step outside the pattern counts as 0. Below, reverse adds len - 1, which is one step
    // back modulo len: from 0 of 16 to 15. In random order the step is not moved.
    s = played >= 0 && played < len ? played : 0;
    // A key played in the second half of a step belongs to the next one.
    if (e.stepLength > 0.0 && e.stepElapsed + e.stepShift >= e.stepLength / 2.0 && host.param(ids.randomId) == 0.0)
      s = (s + (host.param(ids.reverseId) != 0.0 ? len - 1 : 1)) % len;
  }
  const int key = std::clamp(note - static_cast<int>(std::lround(host.param(ids.transposeId))), 0, 127);
  l.on[s] = 1;
  l.level[s] = std::clamp(ev.velocity, 0.05f, 1.0f);
  if (static_cast<int>(host.param(ids.fixedNotesId)) != 0) {
    int t = 0;
    if (static_cast<int>(host.param(ids.keyTransposeId)) != 0 && e.pitchCount > 0)
      t = e.pitchNotes[0] < 0 ? -60 : std::min(e.pitchNotes[0], 127) - 60;
    const int k2 = key - t;
    // floor keeps the degree within 0..11 below 60 too: key 50 without transpose gives octave -1
    // and degree 2, key 75 gives octave 1 and degree 3. Beyond four octaves the octave is clamped
    // and the degree ends at 0 or 11.
    const int octave = std::clamp(static_cast<int>(std::floor((k2 - 60) / 12.0)), -4, 4);
    l.degree[s] = std::clamp(k2 - 60 - 12 * octave, 0, 11);
    l.octave[s] = octave;
    l.pitch[s] = 0;
  } else if (e.followMidi && e.pitchCount > 0) {
    const int span = 12 * std::clamp(e.octaves + e.octaveModDelta, 1, 4);
    int best = -1, bestDist = 0, bestCand = 0;
    // Tries 32 degrees, repeating the list one span higher each time round. With 60, 64, 67 and
    // one octave, degree 3 is 72 and degree 4 is 76. Key 74 is 2 away from both; the lower degree
    // wins, so degree 3 with pitch +2 is stored.
    for (int i = 0; i < 32; ++i) {
      int cand = e.pitchNotes[static_cast<std::size_t>(i % e.pitchCount)];
      if (i >= e.pitchCount) cand += (i / e.pitchCount) * span;
      while (cand > 127) cand -= 12;
      const int dist = std::abs(key - cand);
      if (best < 0 || dist < bestDist) {
        best = i;
        bestDist = dist;
        bestCand = cand;
      }
    }
    // A key more than 24 semitones from every candidate leaves degree and pitch as they were,
    // though the step is already on with its new level.
    if (bestDist < 25) {
      l.degree[s] = best;
      l.pitch[s] = key - bestCand;
    }
  }
  std::atomic_ref<std::int32_t>(b.xport[TestParams::kRecCount]).fetch_add(1);
  // A repeated press records another step but starts no second note, since one release ends it.
  if (!e.auditionHeld[n]) {
    host.setChordMarker(note, false);
    host.noteOn(note, std::clamp(ev.velocity, 0.0f, 1.0f));
    e.auditionHeld[n] = 1;
  }
  return true;
}

} // namespace vxnode
