// Note-on: the held-key tables, the note-level rules (repeat dead time, drum
// self choke, same-key retrigger, mono priority, key switches, legato), the
// articulation, and the choice of zones by key, velocity, switch slot,
// articulation, controller conditions and round robin, each started on lanes
// after its voice caps and choke group.
#include <bit>
#include <cmath>
#include <numbers>

#include "engine/sampler/SamplerGate.h"
#include "engine/sampler/SamplerLane.h"
#include "engine/voice/NoteChannels.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {

using vxmath::single::kLn1000; // one-pole coefficients reach -60 dB in their time
// These bounds size stack arrays in the note path. A candidate list stops at 64 zones, groups
// after the sixteenth are passed over, and at most 32 equally near zones share the fallback draw.
constexpr int kMaxCandidates = 64;
constexpr int kMaxGroups = 16;
constexpr int kMaxFallbackTies = 32;
constexpr float kDrumCutMs = 5.0f;
constexpr float kChokeFastMs = 6.0f;
constexpr double kKeyupRestartSeconds = 0.25;
constexpr double kMinKeyupRate = 8000.0;
enum RrMode { kStrict = 0, kRandom = 1, kShuffle = 2, kKeyup = 3, kLock = 4 };
enum LegatoMode { kLegatoOff = 0, kLegatoGlide = 2, kLegatoPerf = 3 };
enum Priority { kPriorityLowest = 1, kPriorityHighest = 2 };
enum Art { kLong = 0, kStacc = 1, kPizz = 2, kTrem = 3, kAccent = 4 };

// Channels 2 to 16 get bits 1 to 15, so channel 5 gives 1 << 4 = 16. Channel 1 and every value
// outside 1 to 16, negatives included, share bit 0.
std::uint16_t channelBit(int channel) {
  return channel >= 2 && channel <= 16 ? static_cast<std::uint16_t>(1u << (channel - 1)) : std::uint16_t{1};
}

} // namespace

// Steps a linear congruential generator and keeps its top 24 bits, which a float holds exactly.
// The result lies in [0, 1) and never reaches 1, so half-open random ranges and index draws can
// rely on it.
float PolySamplerLayer::draw_() {
  rngState_ = rngState_ * 1664525u + 1013904223u;
  return static_cast<float>(rngState_ >> 8) * (1.0f / 16777216.0f);
}

// The serial tells zoneTest_ whether a group's sequence counter has already moved in this pass.
// When it wraps to 0 the stamps are cleared and it restarts at 1; otherwise a very old stamp could
// match a new pass.
void PolySamplerLayer::bumpSerial_() {
  if (++rrSerial_ == 0) {
    seqStamp_.fill(0);
    rrSerial_ = 1;
  }
}

// Lanes already in release do not count, so a key struck during a fading tail is still a first
// note for the trigger rules.
bool PolySamplerLayer::anySounding_() const {
  for (int i = 0; i < kLanes; ++i) {
    const Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease) return true;
  }
  return false;
}

// Marks the key as held by one channel. A second note-on from the same channel finds its bit set
// and returns, so keyNoteCount grows once per channel and not once per strike.
void PolySamplerLayer::registerHeld_(int key, int channel) {
  const auto k = static_cast<std::size_t>(key);
  const std::uint16_t bit = channelBit(channel);
  std::uint16_t old = keyChannelMask[k].load(std::memory_order_relaxed);
  // A failed exchange reloads old, so the loop ends either when this call has set the bit or when
  // another thread is seen to have set it. After a successful exchange old still lacks the bit,
  // which is how the next test tells the two apart.
  while (!(old & bit) && !keyChannelMask[k].compare_exchange_weak(old, static_cast<std::uint16_t>(old | bit))) {
  }
  if (old & bit) return;
  // Stops at 255, since wrapping to 0 would make a held key look free. The pending mask packs 32
  // keys to a word: key 60 is word 1, bit 28.
  if (keyNoteCount[k] != 255) ++keyNoteCount[k];
  pendingKeyMask[k >> 5].fetch_or(1u << (k & 31), std::memory_order_acq_rel);
}

// A negative channel lets go of the key for all channels at once. Otherwise one channel's bit is
// cleared, and the count drops only if that bit was set, so a stray or repeated note-off changes
// nothing.
void PolySamplerLayer::unregisterHeld_(int key, int channel) {
  const auto k = static_cast<std::size_t>(key);
  if (channel < 0) {
    if (keyChannelMask[k].exchange(0, std::memory_order_acq_rel) != 0 || keyNoteCount[k] != 0) {
      keyNoteCount[k] = 0;
      pendingKeyMask[k >> 5].fetch_and(~(1u << (k & 31)), std::memory_order_acq_rel);
    }
    return;
  }
  const std::uint16_t bit = channelBit(channel);
  const std::uint16_t old = keyChannelMask[k].fetch_and(static_cast<std::uint16_t>(~bit), std::memory_order_acq_rel);
  if (!(old & bit)) return;
  if (keyNoteCount[k] > 0) --keyNoteCount[k];
  // The pending bit is shared by all channels, so it stays until the last holder has gone.
  if (keyNoteCount[k] == 0) pendingKeyMask[k >> 5].fetch_and(~(1u << (k & 31)), std::memory_order_acq_rel);
}

// ---- the zone test ----

bool PolySamplerLayer::slotGate_(const Zone& z, int slot, std::uint32_t bits) const {
  return samplerSlotGate(z, slot, bits, SlotMasks{artRequireMask_, artExcludeMask_, slotIncludeMask, slotExcludeMask});
}

// Velocity ranges are half open so that stacked layers do not overlap: with 0 to 0.5 and 0.5 to 1,
// a velocity of 0.5 passes only the upper one. A top of 1 or more also admits full velocity, which
// would otherwise match no layer.
bool PolySamplerLayer::zoneTestBasic_(const Zone& z, int key, float v, int slot, std::uint32_t bits) const {
  if (key < z.keyLo || key > z.keyHi) return false;
  if (!(z.velLo <= v && (v < z.velHi || z.velHi >= 1.0f))) return false;
  return slotGate_(z, slot, bits);
}

bool PolySamplerLayer::ccConditionsHold_(const Zone& z) const { return samplerCcConditionsHold(z, ccValue); }

bool PolySamplerLayer::keySwitchHolds_(const Zone& z) const {
  return samplerKeySwitchHolds(z, switchMasks_, slotDefaultSwitch, switchKey_);
}

bool PolySamplerLayer::isSwitchKey_(int key) const {
  for (const Zone& z : zones_) {
    if (z.swLoKey >= 0 && z.swLoKey <= key && key <= z.swHiKey) return true;
    if (z.swLast == key) return true;
  }
  return false;
}

// Not a pure test: a zone with a sequence may advance its group's counter. That step comes last,
// so zones rejected by key, velocity, trigger or conditions do not use up a turn.
bool PolySamplerLayer::zoneTest_(const Zone& z, int index, int key, float v, int slot, std::uint32_t bits, float r,
                                 bool sounding) {
  (void)index;
  if (!zoneTestBasic_(z, key, v, slot, bits)) return false;
  // A zone spanning the whole 0 to 1 range skips the draw. The others share the caller's single r,
  // so zones whose ranges abut split the chance between them without both sounding.
  if (!(z.randLo <= 0.0f && z.randHi >= 1.0f) && !(z.randLo <= r && r < z.randHi)) return false;
  if (z.trigger == kTrigRelease) return false;
  if (z.trigger == kTrigFirst && sounding) return false;
  if (z.trigger == kTrigLegato && !sounding) return false;
  if (z.swPrevious >= 0 && z.swPrevious != prevKey_) return false;
  if (!ccConditionsHold_(z)) return false;
  if (!keySwitchHolds_(z)) return false;
  if (z.seqLength >= 2) {
    const auto g = static_cast<std::size_t>(z.groupId & (kGroupTables - 1));
    // The first zone of the group to get here takes the counter's value and advances it; later
    // ones in the same pass reuse that value. With seqLength 3 and a value of 4, 4 % 3 = 1, so the
    // zone at seqPosition 2 passes.
    if (seqStamp_[g] != rrSerial_) {
      seqStamp_[g] = rrSerial_;
      seqValue_[g] = seqCounter_[g]++;
    }
    if (static_cast<int>(seqValue_[g] % static_cast<std::uint32_t>(z.seqLength)) != z.seqPosition - 1) return false;
  }
  return true;
}

std::uint32_t PolySamplerLayer::artBits_(int art) const { return artBitsIn_(zones_, art); }

std::uint32_t PolySamplerLayer::artBitsIn_(const std::vector<Zone>& zones, int art) const {
  return samplerArtBitsIn(zones, art, keyExt != 0, section);
}

// ---- note-on ----

void PolySamplerLayer::noteOnLocked_(int key, float velocity, int channel, bool registerHeld) {
  // An out-of-range key skips the per-key tables and the key-switch step but still runs through
  // the zone choice.
  const bool validKey = key >= 0 && key < kNumKeys;
  noteChannel_ = channel;
  bool allIdle = true;
  for (int i = 0; i < kLanes && allIdle; ++i)
    if (lanes_[static_cast<std::size_t>(i)].active.load(std::memory_order_relaxed)) allIdle = false;
  if (allIdle) idleWake_ = 1;
  // Kept so that a key which turns out to be only a switch can put the key history back; zones
  // with swPrevious compare against it.
  const int savedLast = lastKey_, savedPrev = prevKey_;
  // Must be read before any lane starts: applyZoneChoke_ spares lanes with a later stamp as
  // belonging to this note.
  noteStartStamp_ = laneStartCounter_;
  // Registration comes before the early returns, so a note silenced by the dead time or by mono
  // priority is still known as held.
  if (validKey && channel != NoteChannels::kDrone && registerHeld) registerHeld_(key, channel);
  if (zones_.empty()) return;
  const double rate = std::max(1.0, sampleRate_);

  // A strike inside the dead time returns before the stamp is renewed, so the window runs from the
  // last accepted strike and fast repeats cannot extend it. 50 ms at 48 kHz is about 2400 samples.
  // A stamp of 0 means the key has no earlier strike to compare.
  if (validKey && noteRepeatDeadMs > 0.01f) {
    const auto k = static_cast<std::size_t>(key);
    const auto dead = static_cast<std::uint64_t>(noteRepeatDeadMs * 0.001 * rate);
    if (keyLastTrigger_[k] != 0 && sampleClock_ > keyLastTrigger_[k] && sampleClock_ - keyLastTrigger_[k] < dead)
      return;
    keyLastTrigger_[k] = sampleClock_;
  }
  prevKey_ = lastKey_;
  lastKey_ = key;

  // The choke ignores the channel. It puts the lanes into release here, so the same-key retrigger
  // further down skips them and does not replace this short fade with its longer one.
  if (drumMode)
    for (int i = 0; i < kLanes; ++i) {
      Lane& l = lanes_[static_cast<std::size_t>(i)];
      if (l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease &&
          l.key == key)
        releaseLaneFast_(l, kDrumCutMs);
    }
  if (validKey) {
    keyVelocity_[static_cast<std::size_t>(key)] = velocity;
    keyOnTime_[static_cast<std::size_t>(key)] = sampleClock_;
  }

  // With lowest priority and key 48 held, key 60 returns here without a sound while key 40 goes
  // on. The new key is left out of the scan because it may already be registered.
  if (legatoMode != kLegatoOff && notePriority != 0 && validKey) {
    for (int k = 0; k < kNumKeys; ++k) {
      if (k == key || keyNoteCount[static_cast<std::size_t>(k)] == 0) continue;
      if (notePriority == kPriorityLowest && k < key) return;
      if (notePriority == kPriorityHighest && k > key) return;
    }
  }

  // Key switch: a key inside a zone's switch range, or one a zone names as
  // its switch, selects; a key no zone plays is only a switch and leaves the
  // held-key tables as they were.
  if (validKey && isSwitchKey_(key)) {
    switchKey_ = key;
    const bool mapped =
        std::any_of(zones_.begin(), zones_.end(), [&](const Zone& q) { return q.keyLo <= key && key <= q.keyHi; });
    if (!mapped) {
      if (registerHeld) unregisterHeld_(key, channel <= -1 ? -1 : channel);
      lastKey_ = savedLast;
      prevKey_ = savedPrev;
      return;
    }
  }

  // Same-key retrigger: the earlier note of this key on this channel fades.
  {
    // Without an explicit time the fade follows rrTail: 0 gives 20 ms, 0.5 gives 85 ms and 1 gives
    // 150 ms.
    const float R = retriggerReleaseMs_ > 0 ? static_cast<float>(retriggerReleaseMs_) : 20.0f + 130.0f * rrTail;
    for (int i = 0; i < kLanes; ++i) {
      Lane& l = lanes_[static_cast<std::size_t>(i)];
      if (!l.active.load(std::memory_order_relaxed) || l.stage == Lane::kIdle || l.stage == Lane::kRelease ||
          l.key != key)
        continue;
      constexpr int kMember = NoteChannels::kFirstMember;
      // Two member channels must be equal for the old note to fade, so the same key can ring on
      // several of them. If either channel lies below the first member, the key alone decides.
      if (channel < kMember || l.channel < kMember || channel == l.channel) releaseLaneFast_(l, R);
    }
  }

  // The finite check is needed because std::clamp hands a NaN straight through, and it would then
  // reach the rounding and every velocity comparison.
  const float v = std::clamp(std::isfinite(velocity) ? velocity : 0.0f, 0.0f, 1.0f);
  int art = articulation;
  if (artAuto == 0) {
    lastAutoArt_ = -1;
  } else {
    const bool soft = artAuto == 2;
    const int V = std::min(127, static_cast<int>(std::lround(v * 127.0f)));
    const int P = lastAutoArt_;
    // The thresholds shift with the previous choice so that playing near a border does not
    // flicker. With artAuto 1 the long limit is 50, or 54 after a long note, so velocity 52 stays
    // long. The band from L to M repeats the previous articulation, or the set one if there is
    // none.
    const int L = (soft ? 40 : 50) + (P == kLong ? 4 : 0);
    const int M = (soft ? 100 : 90) - (P == kAccent ? 4 : 0);
    const int T = (P == kStacc ? 106 : P == kAccent ? 114 : 110) + (soft ? 5 : 0);
    art = V < L ? kLong : V < M ? (P >= 0 ? P : articulation) : V < T ? kAccent : kStacc;
    lastAutoArt_ = art;
  }
  noteArticulation_ = art;
  // Takes the maximum so that a soft note cannot lower excitation still left from a louder one.
  // Velocities under 0.25 count as 0.25.
  if (art != kLong && attackNoise > 0.001f)
    noiseExcitation_ = std::max(noiseExcitation_, std::max(0.25f, v) * attackNoise);
  const std::uint32_t B = artBits_(art);

  // Legato: a single sounding note on another key hands over to this one.
  legatoFadeSamples_ = legatoGlideSamples_ = 0;
  // The handover values are reset for every note, so one that starts afresh does not inherit the
  // glide or dip of the last legato note.
  legatoFromKey_ = -1;
  legatoGain_ = 1.0f;
  if (legatoMode != kLegatoOff && legatoMs > 0.0f) {
    int count = 0, from = -1;
    for (int i = 0; i < kLanes; ++i) {
      const Lane& l = lanes_[static_cast<std::size_t>(i)];
      if (l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease) {
        ++count;
        from = l.key;
      }
    }
    // The count is of lanes, not keys: with two or more still held nothing hands over. Lanes faded
    // by the retrigger above are already in release and are not counted.
    if (count == 1 && from != key) {
      for (int i = 0; i < kLanes; ++i) {
        Lane& l = lanes_[static_cast<std::size_t>(i)];
        if (l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease)
          releaseLaneFast_(l, legatoMs);
      }
      double t = legatoMs * 0.001;
      if (legatoMode == kLegatoPerf && from >= 0) {
        // Wider leaps take longer. With scale 1 an octave gives (12/12 - 0.5) + 1 = 1.5, so 100 ms
        // becomes 150 ms; the factor stays within 0.4 and 2 and the time never falls under 20 ms.
        // The old lane's fade keeps the plain legatoMs.
        const double f = std::clamp((std::abs(key - from) / 12.0 - 0.5) * legatoIntervalScale + 1.0, 0.4, 2.0);
        t = std::max(20.0, f * legatoMs) * 0.001;
        // The dip is in decibels: 6 gives a gain of about 0.5.
        if (legatoDip > 0.01f) legatoGain_ = std::pow(10.0f, -0.05f * legatoDip);
      }
      legatoFadeSamples_ = static_cast<int>(std::lround(rate * t));
      if (legatoMode == kLegatoGlide || legatoMode == kLegatoPerf) {
        legatoGlideSamples_ = legatoFadeSamples_;
        legatoFromKey_ = from;
      }
    }
  }

  // Lock mode starts one zone from all matches, whatever their group, and returns before the mod
  // wheel blend. The index wraps: lockVariation 5 with three candidates takes the third.
  if (rrMode == kLock) {
    bumpSerial_();
    const float r = draw_();
    const bool sounding = anySounding_();
    int cand[kMaxCandidates];
    int count = 0;
    for (int i = 0; i < static_cast<int>(zones_.size()) && count < kMaxCandidates; ++i)
      if (zoneTest_(zones_[static_cast<std::size_t>(i)], i, key, v, section, B, r, sounding)) cand[count++] = i;
    if (count == 0) {
      nearestFallback_(key, v, B, true, 1.0f);
      return;
    }
    const int z = cand[lockVariation % count];
    applyZonePolyCaps_(z, key);
    applyZoneChoke_(z);
    spawnUnison_(z, key, v, nullptr, 0, 0, 1.0f);
    return;
  }
  // cc1ArtBlend is one more than the partner articulation, leaving 0 for no blend: 4 pairs with
  // kTrem. A partner equal to the current articulation needs only the plain pass.
  const int partner = cc1ArtBlend - 1;
  if (cc1ArtBlend <= 0 || partner == art) {
    spawnForArt_(key, v, section, B, 1.0f);
    return;
  }
  const std::uint32_t Bp = artBits_(partner);
  float x = std::clamp(modWheel, 0.0f, 1.0f);
  if (mwCurve == 1) x = std::sqrt(x);
  if (mwCurve == 2) x = x * x;
  // Cosine and sine keep the summed power constant, since their squares add to 1; at x = 0.5 both
  // gains are about 0.707.
  const float c = std::cos(x * std::numbers::pi_v<float> * 0.5f);
  const float s = std::sin(x * std::numbers::pi_v<float> * 0.5f);
  // Three passes: the note's own bits with the partner's required, at full gain; then own bits
  // with the partner's excluded, at c; then the reverse, at s. slotGate_ reads the masks in each
  // zone test, so each must return to 0 before the next pass and before the method ends.
  artRequireMask_ = Bp;
  spawnForArt_(key, v, section, B, 1.0f);
  artRequireMask_ = 0;
  if (c > 0.001f) {
    artExcludeMask_ = Bp;
    spawnForArt_(key, v, section, B, c);
    artExcludeMask_ = 0;
  }
  if (s > 0.001f) {
    artExcludeMask_ = B;
    spawnForArt_(key, v, section, Bp, s);
    artExcludeMask_ = 0;
  }
}

// Works in two sweeps. The first runs the full zone test and counts the matches per group; the
// second picks one variation in each group and starts it. The marks carry the first result over,
// because running zoneTest_ again could move the sequence counters.
void PolySamplerLayer::spawnForArt_(int key, float v, int slot, std::uint32_t bits, float gain) {
  const int nz = static_cast<int>(zones_.size());
  const bool marks = static_cast<int>(zoneUsedMarks_.size()) >= nz;
  if (marks) std::fill(zoneUsedMarks_.begin(), zoneUsedMarks_.end(), std::uint8_t{0});
  bumpSerial_();
  const float r = draw_();
  // Read once before anything starts, so the lanes of an early layer do not change the first and
  // legato triggers of a later one.
  const bool sounding = anySounding_();
  int groups[kMaxGroups];
  int groupCount[kMaxGroups] = {};
  int ng = 0;
  for (int i = 0; i < nz; ++i) {
    const Zone& z = zones_[static_cast<std::size_t>(i)];
    if (!zoneTest_(z, i, key, v, slot, bits, r, sounding)) continue;
    applyZonePolyCaps_(i, key);
    if (marks) zoneUsedMarks_[static_cast<std::size_t>(i)] = 1;
    int g = 0;
    while (g < ng && groups[g] != z.groupId) ++g;
    if (g == ng) {
      if (ng == kMaxGroups) continue;
      groups[ng++] = z.groupId;
    }
    if (groupCount[g] < kMaxCandidates) ++groupCount[g];
  }
  if (ng == 0) {
    nearestFallback_(key, v, bits, false, gain);
    return;
  }
  for (int g = 0; g < ng; ++g) {
    const int gid = groups[g];
    const auto gi = static_cast<std::size_t>(gid & (kGroupTables - 1));
    const int N = groupCount[g];
    const int R = std::max(N, 1);
    bool randomGroup = rrMode == kRandom;
    // One zone with randomFlag turns its whole group random, even if that zone did not match this
    // note.
    for (const Zone& z : zones_)
      if (z.groupId == gid && z.randomFlag) randomGroup = true;
    int pick = 0;
    if (randomGroup) {
      pick = static_cast<int>(draw_() * static_cast<float>(R)) % R;
    } else if (rrMode == kShuffle && N >= 2) {
      const int M = std::min(N, 64);
      // Shifting a 64-bit value by 64 is undefined, so a full bag of 64 is written out separately.
      const std::uint64_t full = M == 64 ? ~0ull : (1ull << M) - 1;
      std::uint64_t& bag = shuffleBag_[gi];
      if (!(bag & full)) {
        bag = full;
        // A refilled bag leaves out the latest picks, so a variation does not return right after
        // the refill. Two variations hold back 1, three hold back 1, four hold back 2, five or
        // more hold back 3; at least one is always left to draw.
        const int E = N == 2 ? 1 : std::min(N - 2, 3);
        int removed = 0;
        const int head = shuffleHead_[gi];
        // shuffleHead_ is the next slot to write, so the newest entry lies just behind it. With
        // head 1 the order is 0, 2, 1, newest to oldest.
        const int order[3] = {(head + 2) % 3, (head + 1) % 3, head};
        for (int o : order) {
          if (removed >= E) break;
          const int m = shuffleHistory_[gi][static_cast<std::size_t>(o)];
          // Skips entries beyond the present group size, and repeats whose bit is already gone, so
          // removed counts only real removals.
          if (m < M && (bag >> m) & 1) {
            bag &= ~(1ull << m);
            ++removed;
          }
        }
      }
      const int c = std::popcount(bag & full);
      int nth = static_cast<int>(draw_() * static_cast<float>(std::max(c, 1))) % std::max(c, 1);
      pick = 0;
      // Walks to the nth bit still set: in a bag of 1011 with nth 2, bits 0 and 1 are passed and
      // bit 3 is picked.
      for (int b = 0; b < M; ++b)
        if ((bag >> b) & 1) {
          if (nth-- == 0) {
            pick = b;
            break;
          }
        }
      bag &= ~(1ull << pick);
      shuffleLast_[gi] = static_cast<std::uint16_t>(pick);
      shuffleHistory_[gi][shuffleHead_[gi]] = static_cast<std::uint8_t>(pick);
      shuffleHead_[gi] = static_cast<std::uint8_t>((shuffleHead_[gi] + 1) % 3);
    } else if (rrMode == kKeyup) {
      bool groupSounding = false;
      for (int i = 0; i < kLanes; ++i) {
        const Lane& l = lanes_[static_cast<std::size_t>(i)];
        if (l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease &&
            l.zoneIndex >= 0 && l.zoneIndex < nz && zones_[static_cast<std::size_t>(l.zoneIndex)].groupId == gid)
          groupSounding = true;
      }
      const auto quiet = static_cast<std::uint64_t>(std::max(sampleRate_, kMinKeyupRate) * kKeyupRestartSeconds);
      // The cycle restarts at its first variation only when no lane of the group is held and a
      // quarter second has passed since its last start, 12000 samples at 48 kHz. Releasing lanes
      // do not hold it back.
      if (!groupSounding && sampleClock_ - rrLastTime_[gi] >= quiet) rrCounter_[gi] = 0;
      rrLastTime_[gi] = sampleClock_;
      pick = static_cast<int>(rrCounter_[gi]++ % static_cast<std::uint32_t>(R));
    } else {
      pick = static_cast<int>(rrCounter_[gi]++ % static_cast<std::uint32_t>(R));
    }
    int members[kMaxCandidates];
    int S = 0;
    for (int i = 0; i < nz && S < kMaxCandidates; ++i) {
      const Zone& z = zones_[static_cast<std::size_t>(i)];
      if (z.groupId != gid || !zoneTestBasic_(z, key, v, slot, bits)) continue;
      if (marks && !zoneUsedMarks_[static_cast<std::size_t>(i)]) continue;
      members[S++] = i;
    }
    if (S < 1) continue;
    // pick was drawn against the first sweep's count, so it is wrapped to the list actually
    // gathered. That list lives in this loop body and is valid only during the spawnUnison_ call.
    const int member = members[pick % S];
    applyZoneChoke_(member);
    spawnUnison_(member, key, v, members, S, pick, gain);
  }
}

// With keyExt on, a note that matched nothing borrows the nearest zone. The first search keeps the
// slot, controller and key-switch gates; if it finds none, a second takes the nearest eligible
// zone without them.
void PolySamplerLayer::nearestFallback_(int key, float v, std::uint32_t bits, bool lockMode, float gain) {
  if (!keyExt) return;
  const int nz = static_cast<int>(zones_.size());
  auto eligible = [&](const Zone& z) {
    if (z.noExtend) return false;
    return lockMode ? z.trigger != kTrigRelease : (z.trigger == 0 || z.trigger > 3) && z.swPrevious < 0;
  };
  // Zero inside the zone's key range, else the keys to its nearer edge: key 65 against a zone of
  // 48 to 60 gives 5.
  auto distance = [&](const Zone& z) { return std::max({key - z.keyHi, z.keyLo - key, 0}); };
  auto velFits = [&](const Zone& z) { return z.velLo <= v && (v < z.velHi || z.velHi >= 1.0f); };
  int best = -1, bestD = 0;
  bool bestFit = false;
  for (int i = 0; i < nz; ++i) {
    const Zone& z = zones_[static_cast<std::size_t>(i)];
    if (!eligible(z) || !slotGate_(z, section, bits) || !ccConditionsHold_(z) || !keySwitchHolds_(z)) continue;
    const int d = distance(z);
    const bool fit = velFits(z);
    // Key distance decides first, and a fitting velocity only breaks ties, so a near zone of the
    // wrong velocity beats a farther one that fits.
    if (best < 0 || d < bestD || (d == bestD && fit && !bestFit)) {
      best = i;
      bestD = d;
      bestFit = fit;
    }
  }
  int chosen = -1;
  if (best >= 0) {
    int ties[kMaxFallbackTies];
    int count = 0;
    // Repeats the gates of the first scan, so the best zone itself qualifies and count is at least
    // 1 for the modulo and the draw below.
    for (int i = 0; i < nz && count < kMaxFallbackTies; ++i) {
      const Zone& z = zones_[static_cast<std::size_t>(i)];
      if (eligible(z) && slotGate_(z, section, bits) && ccConditionsHold_(z) && keySwitchHolds_(z) &&
          distance(z) == bestD && velFits(z) == bestFit)
        ties[count++] = i;
    }
    if (lockMode)
      chosen = ties[lockVariation % count];
    else
      chosen = count >= 2 ? ties[static_cast<int>(draw_() * static_cast<float>(count)) % count] : ties[0];
  } else {
    for (int i = 0; i < nz; ++i) {
      const Zone& z = zones_[static_cast<std::size_t>(i)];
      if (!eligible(z)) continue;
      if (chosen < 0 || distance(z) < bestD) {
        chosen = i;
        bestD = distance(z);
      }
    }
  }
  if (chosen < 0) return;
  if (lockMode) {
    applyZonePolyCaps_(chosen, key);
    applyZoneChoke_(chosen);
  }
  spawnUnison_(chosen, key, v, nullptr, 0, 0, gain);
}

// ---- caps and chokes ----

void PolySamplerLayer::applyZonePolyCaps_(int zone, int key) {
  if (zone < 0 || zone >= static_cast<int>(zones_.size())) return;
  const Zone& nz = zones_[static_cast<std::size_t>(zone)];
  // A voice in its release still sounds and counts: over the cap the oldest
  // released voice is cut short first, else the oldest held one is released.
  auto capBy = [&](int cap, auto&& counts) {
    if (cap <= 0) return;
    int count = 0;
    Lane* oldestHeld = nullptr;
    Lane* oldestReleased = nullptr;
    for (int i = 0; i < kLanes; ++i) {
      Lane& l = lanes_[static_cast<std::size_t>(i)];
      if (!l.active.load(std::memory_order_relaxed) || l.stage == Lane::kIdle) continue;
      if (l.zoneIndex < 0 || l.zoneIndex >= static_cast<int>(zones_.size())) continue;
      if (!counts(l, zones_[static_cast<std::size_t>(l.zoneIndex)])) continue;
      ++count;
      Lane*& oldest = l.stage == Lane::kRelease ? oldestReleased : oldestHeld;
      if (!oldest || l.startStamp < oldest->startStamp) oldest = &l;
    }
    // Room is made for the lane about to start, so reaching the cap is enough: with a cap of 4 and
    // 4 counted, one lane gives way.
    if (count < cap) return;
    if (oldestReleased) releaseLaneFast_(*oldestReleased, kChokeFastMs);
    else if (oldestHeld) triggerRelease_(*oldestHeld, false, false, 1.0f);
  };
  // Zones share this cap when their polyphony values are equal, unless both name a polyGroup and
  // the groups differ. A negative polyGroup goes with any.
  capBy(nz.polyphony, [&](const Lane&, const Zone& z) {
    return z.polyphony == nz.polyphony && !(z.polyGroup >= 0 && nz.polyGroup >= 0 && z.polyGroup != nz.polyGroup);
  });
  if (nz.chokeGroup > 0)
    capBy(nz.groupPolyphony, [&](const Lane&, const Zone& z) { return z.chokeGroup == nz.chokeGroup; });
  capBy(nz.notePolyphony, [&](const Lane& l, const Zone&) { return l.zoneIndex == zone && l.key == key; });
}

// The link has a direction: a starting zone's chokeGroup silences lanes whose zone names that
// group in offBy. Zones sharing a chokeGroup do not cut each other unless their offBy names it
// too.
void PolySamplerLayer::applyZoneChoke_(int zone) {
  if (zone < 0 || zone >= static_cast<int>(zones_.size())) return;
  const int group = zones_[static_cast<std::size_t>(zone)].chokeGroup;
  if (group <= 0) return;
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (!l.active.load(std::memory_order_relaxed) || l.stage == Lane::kIdle) continue;
    if (l.zoneIndex < 0 || l.zoneIndex >= static_cast<int>(zones_.size())) continue;
    const Zone& target = zones_[static_cast<std::size_t>(l.zoneIndex)];
    if (target.offBy != group) continue;
    // A tail already in release rings on unless its zone asks through offReleased to be cut as
    // well.
    if (l.stage == Lane::kRelease && !target.offReleased) continue;
    // The lanes this same note started (the other side of a stereo pair,
    // layered zones) sound together.
    if (l.startStamp > noteStartStamp_) continue;
    triggerRelease_(l, false, true, 1.0f);
    // Overrides the release rate only once the lane is in kRelease. At 48 kHz, 6 ms is 288 samples
    // and the coefficient about 0.024.
    if (l.offMode == 1 && l.stage == Lane::kRelease)
      l.releaseCoef = 1.0f - std::exp(-kLn1000 / std::max(1.0f, static_cast<float>(std::max(1.0, sampleRate_)) *
                                                                   kChokeFastMs * 0.001f));
  }
}

// Fades a lane over ms by replacing its release coefficient, which is 1 - exp(-ln 1000 / samples)
// and so reaches -60 dB in that time. The sample count is held to at least 1, so a time of 0 gives
// 0.999 and no division by zero.
void PolySamplerLayer::releaseLaneFast_(Lane& l, float ms) {
  l.releaseCoef = 1.0f - std::exp(-kLn1000 / std::max(1.0f, static_cast<float>(std::max(1.0, sampleRate_)) * ms *
                                                                0.001f));
  l.stage = Lane::kRelease;
  // The zone's pitch and filter envelopes let go with the note, as at a key-up,
  // so the fading note does not hold its envelope's sustain.
  l.filterEnv.release();
  l.pitchEnv.release();
}

} // namespace vxnode
