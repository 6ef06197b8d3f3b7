// One arpeggiator over one segment of a sub-block: settings, transport,
// tempo and step length, the step clock with its host synchronisation, the
// walk through patterns, chains and songs, and what each step plays.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/arp/ArpEngine.h"
#include "engine/arp/ArpRhythm.h"
#include "engine/core/TestParams.h"
#include "framework/plugin/IPlugConstants.h"

namespace vxnode {

namespace {
using Bank = TestParams::ArpBankState;
using Lanes = TestParams::ArpLaneRefs;

constexpr int kMaxStepsPerCall = 64;
// This number divides evenly by 1 to 16, so counting modulo a list of up to 16 notes runs on
// without a jump when the tick wraps.
constexpr int kTickWrap = 720720;
constexpr int kMaxPatterns = TestParams::kArpPatterns;
constexpr int kMaxLength = TestParams::kArpSteps;
constexpr double kMinTempo = 40.0, kMaxTempo = 240.0;
constexpr double kMinSpeed = 0.125, kMaxSpeed = 8.0;
constexpr float kMinGate = 0.05f;
constexpr float kMinLaneGate = 0.02f;
constexpr float kMinVelocity = 0.05f;
constexpr float kDefaultVelocity = 0.8f;
constexpr float kChordVelocity = 0.85f;
constexpr float kAccentVelocity = 0.7407f;
constexpr float kPhiPairCents = 33.0902f;
constexpr double kMaxDelayShare = 0.45;
constexpr int kTransposeLimit = 72;
constexpr int kMaxRatchet = 8;
constexpr int kStrumTarget = 5, kPatternSelectTarget = 3, kPatternABTarget = 2, kArpStepsTarget = 1;
constexpr float kGateCurves[3][4] = {{1.0f, 0.85f, 0.65f, 0.4f}, {0.4f, 0.65f, 0.85f, 1.0f}, {1.0f, 0.45f, 1.0f, 0.45f}};
constexpr float kFibWeights[5] = {0.492f, 0.538f, 0.631f, 0.769f, 1.0f};
// Chord-stack type for the per-step chord shapes Minor .. My Chord.
constexpr int kShapeMode[14] = {4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 64};
constexpr int kRangeLevel = 0, kRangeGate = 1, kRangeChance = 2, kRangePitch = 3, kRangeMod = 4, kRangeDelay = 8;

// Reads a request and resets it in one atomic step, so a request written by another thread in
// between is not lost.
std::int32_t exchange(std::int32_t& cell, std::int32_t v) {
  return std::atomic_ref<std::int32_t>(cell).exchange(v, std::memory_order_acq_rel);
}

// The result is at least 1, which lets the callers use it as a divisor.
int lengthOf(const Lanes& l) {
  const int n = *l.length;
  return n < 2 ? 1 : std::min(n, kMaxLength);
}

int foldOctaves(int n) {
  while (n > 127) n -= 12;
  while (n < 0) n += 12;
  return n;
}

int lroundi(double x) { return static_cast<int>(std::lround(x)); }

// Random step positions come from a hash and not from the running generator, because pick is asked
// more than once for the same step. The same step, entry and seed must give the same position in
// peekStepDelay and in onset.
std::uint32_t stepHash(std::int32_t step, std::int32_t entry, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(step) * 0x9E3779B9u ^ static_cast<std::uint32_t>(entry) * 0x85EBCA6Bu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= (h >> 16) ^ seed;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  return h ^ (h >> 16);
}

// Position of t among 0..len-1 in bit-reversed order.
int bitReversedRank(int t, int len) {
  int bits = 0;
  while ((1 << bits) < len) ++bits;
  auto rev = [bits](int x) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((x >> b) & 1) << (bits - 1 - b);
    return r;
  };
  const int rt = rev(t);
  int rank = 0;
  // Counting the smaller reversed values closes the gaps that a length other than a power of two
  // leaves. For length 6 the order is 0, 4, 2, 1, 5, 3, so position 5 has rank 4.
  for (int j = 0; j < len; ++j)
    if (rev(j) < rt) ++rank;
  return rank;
}

// A lane value limited by its range record at position t of an n-step
// pattern; an all-zero record leaves it untouched.
float rangeClamp(const TestParams::ArpLaneRange& r, float v, int row, int t, int n) {
  if (!(r.loStart || r.loEnd || r.hiStart || r.hiEnd)) return v;
  // The limits slide in a straight line from their start value at the first step to their end
  // value at the last one.
  const double x = n >= 2 ? static_cast<double>(t) / (n - 1) : 0.0;
  const double lo = (r.loStart + x * (r.loEnd - r.loStart)) / 255.0;
  // The upper limit is stored as a distance from the top, so 0 means no limit on either side. A
  // lower value of 51 is 0.2 of the range, which keeps a gate at 40 or more.
  const double hi = 1.0 - (r.hiStart + x * (r.hiEnd - r.hiStart)) / 255.0;
  // When the two limits cross on the way, they swap roles, so the clamp gets a valid range.
  const double a = std::min(lo, hi), b = std::max(lo, hi);
  auto clampRound = [v](double scale, double shift, double lo2, double hi2) {
    return static_cast<float>(
        std::clamp<double>(v, std::lround(scale * lo2 + shift), std::lround(scale * hi2 + shift)));
  };
  switch (row) {
  case kRangeGate: return clampRound(200.0, 0.0, a, b);
  case kRangeChance: return clampRound(100.0, 0.0, a, b);
  case kRangePitch: return clampRound(24.0, -12.0, a, b);
  case kRangeDelay: return clampRound(100.0, -50.0, a, b);
  default: return std::isnan(v) ? v : static_cast<float>(std::clamp<double>(v, a, b));
  }
}

// Where the coming step stands: its pattern, sequence entry, steps played in
// the pattern, position and Fwd/Rev pass count.
struct Pick {
  int pattern = 0;
  int entry = 0;
  int patternStep = 0;
  int t = 0;
  bool boundary = false;
  bool stop = false;
};

// The work of one call on one segment. An object is made per call and keeps the settings read for
// that segment, while what must last until the next segment lives in the ArpEngine. The private
// methods rely on the order in run: the tempo and swing set there feed the step lengths that the
// clock and the later steps use.
class Run {
public:
  Run(ArpEngine& e, ArpEngine& other, const ArpEngineIds& ids, int arp, int segLen, int segStart, ArpContext& ctx)
      : e_(e), other_(other), ids_(ids), arp_(arp), segLen_(segLen), segStart_(segStart),
        late_(segStart == 0 ? std::max(ctx.lateFrames, 0) : 0), ctx_(ctx), host_(ctx.host), tp_(ctx.params),
        bank_(ctx.params.arpBank[arp]), dest_(kArpDests[arp]) {}

  void switchOff();
  void run();

private:
  int ip(int id) const { return static_cast<int>(host_.param(id)); }
  bool on(int id) const { return ip(id) != 0; }
  // Length of step k in samples. Even steps are lengthened by the swing and odd ones shortened by
  // the same amount, so a pair keeps its total: 0.25 seconds at 48000 Hz with swing 0.5 gives
  // 15000 and 9000.
  double L(int k) const {
    const double s = (k & 1) ? -swing_ / 2.0 : swing_ / 2.0;
    return (1.0 + s) * stepSeconds_ * ctx_.sampleRate;
  }
  bool sounding() const { return e_.soundingNote >= 0 || e_.soundingChordCount > 0; }
  void rebuild() { rebuildArpNotes(e_, arp_, ctx_); }
  // The lanes are cached for the current pattern, so this has to follow a change of curPattern
  // before they are read again.
  void fetch() { lanes_ = tp_.arpLanesAt(arp_, e_.curPattern); }
  int sequence(bool& song) const;
  int nextSeqPattern(int& nextEntry) const;
  void rewind();
  void releaseSounding();
  void releaseArpNotes(bool atSegmentStart);
  void clearRatchetMemory();
  // Releases the pass-through keys and ends the start delay.
  void endPassThrough();
  void segmentEntry();
  bool transport();
  void tempo();
  void strum();
  void clock();
  void placeNoteCursor(int next);
  bool startDelay();
  Pick pick() const;
  double peekStepDelay() const;
  void trimRatchets(double T, double d, double Lc);
  void runSubTriggers();
  void gateEndCheck(double limit);
  bool onset(double Lc, double T);
  bool rhythmHit();
  void playStep(int t, const Lanes& src, int ts, double Lnew, float g);
  float ranged(float v, int row, int t) const;
  int rangedInt(int v, int row, int t) const;
  void sendMod(int k, float v);
  void addChordNote(int x, int key, float cv);

  ArpEngine& e_;
  // Needed to see which keys the other arpeggiator still sounds before one is released, and to
  // read its pattern during a step hand-over.
  ArpEngine& other_;
  const ArpEngineIds& ids_;
  int arp_;
  int segLen_, segStart_;
  // Frames missed before this segment, made up by the free-running clock.
  int late_;
  ArpContext& ctx_;
  ArpHost& host_;
  TestParams& tp_;
  Bank& bank_;
  const ArpModDests& dest_;
  Lanes lanes_{};
  // The pattern forced by the X-Morph, or -1 when song, chain or selection decide.
  int override_ = -1;
  int rate_ = 0;
  double bpm_ = iplug::kDefaultTempo, stepBeats_ = 0.5, stepSeconds_ = 0.25, swing_ = 0.0;
  float g0_ = 0.8f, accent_ = 0.0f;
  bool fixed_ = false;
  int keyOffset_ = 0;
  bool loop_ = true, reverse_ = false, random_ = false, fwdRev_ = false, sync_ = true, strumHere_ = false;
  // Host position at the segment start and length of the segment, both in beats; a negative
  // position means there is none.
  double p0_ = -1.0, dp_ = 0.0;
};

int Run::sequence(bool& song) const {
  // The same rule as sequenceLength in the note lists, so a phrase starts in the sequence that is
  // then walked.
  song = bank_.selSong >= 0 && bank_.selSong < TestParams::kArpSongs && bank_.songs[bank_.selSong].len > 0;
  if (song) return std::min(bank_.songs[bank_.selSong].len, TestParams::kArpSongEntries);
  return std::clamp(bank_.chainLen, 0, kMaxPatterns);
}

int Run::nextSeqPattern(int& nextEntry) const {
  nextEntry = 0;
  if (override_ >= 0) return override_;
  bool song = false;
  const int n = sequence(song);
  if (n <= 0) return std::clamp(bank_.selPattern, 0, kMaxPatterns - 1);
  const int cur = e_.seqEntry;
  // Moves on just when the current entry still holds the current pattern. If the chain was edited
  // or the pattern came from elsewhere, the walk begins again at entry 0. In a chain of three,
  // entry 2 is followed by 0.
  if (cur >= 0 && cur < n && tp_.arpSeqAt(arp_, cur, song) == e_.curPattern) nextEntry = (cur + 1) % n;
  return tp_.arpSeqAt(arp_, nextEntry, song);
}

void Run::rewind() {
  bool song = false;
  const int n = sequence(song);
  int p = n > 0 ? tp_.arpSeqAt(arp_, 0, song) : bank_.selPattern;
  if (override_ >= 0) p = override_;
  e_.curPattern = std::clamp(p, 0, kMaxPatterns - 1);
  fetch();
  e_.seqEntry = 0;
  e_.freshStart = 1;
  e_.noteCursor = 0;
  e_.noteDirection = 1;
  e_.patternPasses.fill(0);
  e_.rescaleStepLen = 0.0;
  e_.rescaleParity = -1;
  e_.rescaleSwing = 0.0;
  e_.maskPhase = e_.stepTick = e_.stepIndex = e_.patternStep = 0;
  // With notes in the list the first step fires at once instead of after a full step.
  if (e_.playCount > 0) e_.clockRestart = 1;
}

// Sends the note-offs at whatever event offset the caller has set, so that offset must be in place
// first. The stored keys become -1, which the guarded note-off ignores.
void Run::releaseSounding() {
  arpNoteOffGuarded(e_.soundingNote, other_, ctx_);
  e_.soundingNote = -1;
  for (int i = 0; i < e_.soundingChordCount; ++i) {
    arpNoteOffGuarded(e_.soundingChord[static_cast<std::size_t>(i)], other_, ctx_);
    e_.soundingChord[static_cast<std::size_t>(i)] = -1;
  }
  e_.soundingChordCount = 0;
}

void Run::endPassThrough() {
  for (int i = 0; i < e_.passCount; ++i) arpNoteOffGuarded(e_.passNotes[static_cast<std::size_t>(i)], other_, ctx_);
  e_.passCount = 0;
  e_.startDelayArmed = e_.startDelayActive = 0;
  e_.startDelayLeft = 0.0;
}

void Run::clearRatchetMemory() {
  e_.ratchetNext = e_.stepDelay = 0.0;
  e_.ratchetLeft = 0;
  e_.ratchetNote = -1;
  e_.ratchetChordCount = 0;
  e_.ratchetChord.fill(-1);
}

// With false the releases stay at the offset already set, which onset needs when playback ends in
// the middle of a segment. Afterwards the offset is -1 again, so a MOD output sent next is stored
// at once.
void Run::releaseArpNotes(bool atSegmentStart) {
  if (atSegmentStart) host_.setEventOffset(segStart_);
  releaseSounding();
  endPassThrough();
  e_.gateLen = e_.tieHold = 0.0;
  clearRatchetMemory();
  host_.setEventOffset(-1);
}

void Run::sendMod(int k, float v) {
  const float out = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  // Arp index 0 uses outputs 0 to 3 and index 1 uses 4 to 7.
  host_.sendModOut(arp_ * 4 + k, out);
  // The value is remembered before clamping, because onset compares the next lane value with it in
  // that form.
  e_.modOut[static_cast<std::size_t>(k)] = v;
}

void Run::switchOff() {
  e_.wasOn = 0;
  releaseSounding();
  endPassThrough();
  // Once the counters are zero there is nothing left to clear, so further calls while switched off
  // skip this block.
  if (e_.pressCounter != 0 || e_.playCount != 0) {
    e_.heldChannels.fill(0);
    for (auto& c : e_.pressCount) c.fill(0);
    e_.latched.fill(0);
    e_.pressStamp.fill(0);
    e_.sourceToNote.fill(-1);
    e_.pressCounter = 0;
    e_.playCount = e_.noteCursor = e_.maskPhase = e_.stepIndex = e_.stepTick = e_.patternStep = 0;
    e_.stepElapsed = e_.stepShift = 0.0;
    e_.phraseEnded = 1;
    e_.hostPpqEnd = -1.0;
    e_.hostWasPlaying = 0;
    e_.clockRestart = 0;
    clearRatchetMemory();
    e_.ratchetChordCents.fill(0.0f);
    e_.prevKeyCount = 0;
    e_.transportPlay = e_.transportStopped = e_.stopSilenced = 0;
  }
  tp_.arpLive[arp_].playStep.store(-1, std::memory_order_relaxed);
  bank_.playPattern = bank_.playEntry = -1;
  // Lanes that are not at 0 are brought back to it, so no modulation stays behind after the
  // arpeggiator is off.
  for (int k = 0; k < ArpEngine::kModLanes; ++k)
    if (e_.modOut[static_cast<std::size_t>(k)] != 0.0f) sendMod(k, 0.0f);
}

void Run::segmentEntry() {
  if (!e_.wasOn && e_.pressCounter == 0 && other_.pressCounter != 0) {
    // Switched on while the other arpeggiator holds keys: start with them.
    e_.heldChannels = other_.heldChannels;
    e_.pressCount = other_.pressCount;
    e_.latched = other_.latched;
    e_.pressStamp = other_.pressStamp;
    e_.sourceToNote = other_.sourceToNote;
    e_.keyVelocity = other_.keyVelocity;
    e_.pressCounter = other_.pressCounter;
    e_.phraseEnded = other_.phraseEnded;
    e_.latch.exchange(ip(ids_.latchId));
    e_.lastVelocity = other_.lastVelocity;
    // The copied keys have no note lists here yet, so they are built at once. The latch was stored
    // first because the rebuild reads it.
    rebuild();
  }
  e_.wasOn = 1;
  e_.restAmount = std::clamp(static_cast<float>(host_.param(ids_.restId)), 0.0f, 1.0f);
  const int v = ip(ids_.latchId);
  // Three of the four latch changes just store the new value. Going from on to off also drops the
  // latched keys, and the flag must be cleared before the rebuild so that only held keys remain.
  if (e_.latch.load(std::memory_order_relaxed) == 0 || v != 0) {
    e_.latch.exchange(v);
  } else {
    e_.latched.fill(0);
    e_.phraseEnded = 0;
    e_.latch.exchange(0);
    rebuild();
  }
  const int shape = ip(ids_.chordShapeId);
  // A chord shape of 1 or more takes precedence over the older-style chord setting, and is held to
  // the 18 shapes playStep knows.
  e_.chordShape = shape >= 1 ? std::min(shape, 18) : ip(ids_.chordId);
  e_.gateCurve = std::clamp(ip(ids_.gateCurveId), 0, 3);
  e_.followMidi = ip(ids_.followMidiId);
  e_.restartOnPhrase = ip(ids_.restartId);
  refreshArpSettings(e_, ids_, host_);
  // The lists depend on these three settings, so they are rebuilt when one differs from what they
  // were built with.
  if (e_.mode != e_.builtMode || e_.octaves != e_.builtOctaves || e_.noteOrder != e_.builtOrder) rebuild();

  // Another part moved a pattern to a new place; source and target come packed in one number, and
  // -1 means no move.
  const std::int32_t m = exchange(bank_.moveNotice, -1);
  if (m >= 0) {
    const int from = (m >> 5) & 15, to = m & 15;
    auto mapped = [from, to](int i) {
      // Moving pattern 2 to 5 turns 2 into 5 and shifts 3, 4, 5 to 2, 3, 4. The playing pattern
      // and the pass counts follow, so playback goes on with the same material.
      if (i == from) return to;
      if (from > to && i >= to && i < from) return i + 1;
      if (from < to && i > from && i <= to) return i - 1;
      return i;
    };
    if (e_.curPattern >= 0 && e_.curPattern < kMaxPatterns) e_.curPattern = mapped(e_.curPattern);
    std::array<std::int32_t, kMaxPatterns> passes{};
    for (int i = 0; i < kMaxPatterns; ++i) passes[static_cast<std::size_t>(mapped(i))] = e_.patternPasses[static_cast<std::size_t>(i)];
    e_.patternPasses = passes;
  }
  fetch();

  const ArpXMorph& xm = ctx_.xm;
  override_ = -1;
  if (xm.aimsAt(arp_)) {
    if (xm.target == kPatternSelectTarget)
      override_ = std::clamp(xm.patternA + lroundi((xm.patternB - xm.patternA) * xm.pos), 0, kMaxPatterns - 1);
    else if (xm.target == kPatternABTarget)
      override_ = std::clamp(xm.patternA, 0, kMaxPatterns - 1);
  }

  const double octMod = host_.modulated(ids_.octaveId, dest_.octave);
  // The lists were built for the plain octave plus a stored difference. If the rounded modulated
  // value no longer equals that sum, or the chord stack changed, they are out of date.
  if (ip(ids_.octaveId) + e_.octaveModDelta != lroundi(octMod) || ctx_.chordStackType != e_.chordStackType) rebuild();

  rate_ = std::clamp(lroundi(host_.param(ids_.rateId)), 0, vxarp::kNumRates - 1);
  const float o = host_.modOffset(dest_.rate);
  // Zero, infinite and NaN offsets all fail this test and leave the rate alone.
  if (std::isnormal(o)) {
    int rank = 0;
    for (int i = 0; i < vxarp::kNumRates; ++i)
      if (vxarp::kRateOrder[i] == rate_) rank = i;
    // An offset of 1 spans all 14 places of the speed order. Rate 2, half a beat, has rank 7, so
    // an offset of 0.5 leads to rank 14, which is rate 7 with a twelfth of a beat.
    const int k = std::clamp(lroundi(std::clamp(14.0 * o + rank, 0.0, 14.0)), 0, vxarp::kNumRates - 1);
    rate_ = vxarp::kRateOrder[k];
  }
}

bool Run::transport() {
  const bool play = on(ids_.playId);
  loop_ = on(ids_.loopId);
  reverse_ = on(ids_.reverseId);
  random_ = on(ids_.randomId);
  fwdRev_ = on(ids_.fwdRevId);
  sync_ = on(ids_.syncId);
  // The request is cleared as it is read, so one request causes one rewind.
  const bool rewindReq = (exchange(bank_.xport[TestParams::kXportReq], 0) & 1) != 0;
  const bool paused = std::atomic_ref<std::int32_t>(bank_.xport[TestParams::kXportPaused]).load() != 0;
  if (play != (e_.transportPlay != 0)) {
    e_.transportPlay = play ? 1 : 0;
    if (play) e_.transportStopped = 0;
    // With no key held, the list is empty or holds the remembered chord depending on this flag, so
    // a change of it needs a rebuild.
    rebuild();
  }
  if (rewindReq) {
    rewind();
    e_.transportStopped = 0;
  }
  // The editor's transport reads the status while the arpeggiator runs.
  std::atomic_ref<std::int32_t> status(bank_.xport[TestParams::kXportStatus]);
  if (paused || e_.transportStopped) {
    // The notes are released once on entering the pause or stop. The flag keeps later segments
    // from sending the releases again.
    if (!e_.stopSilenced) {
      releaseArpNotes(true);
      e_.stopSilenced = 1;
    }
    // The status is a sum of bits: 1 for playing, 2 for paused and 4 for stopped, so a paused
    // arpeggiator that has also stopped shows 6.
    status.store(2 * (paused ? 1 : 0) + 4 * (e_.transportStopped ? 1 : 0), std::memory_order_relaxed);
    return false;
  }
  e_.stopSilenced = 0;
  status.store(e_.playCount > 0 && e_.transportPlay ? 1 : 0, std::memory_order_relaxed);
  return true;
}

void Run::tempo() {
  if (sync_)
    bpm_ = ctx_.hostTempo > 1.0 ? ctx_.hostTempo : iplug::kDefaultTempo;
  else
    bpm_ = std::clamp(host_.param(ids_.tempoId), kMinTempo, kMaxTempo);
  double speed = host_.modulated(ids_.speedId, dest_.speed);
  if (!std::isfinite(speed)) speed = 1.0;
  speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  // Speed divides the step: rate 2 at speed 2 gives 0.25 beats, which is 0.125 seconds at 120 BPM.
  stepBeats_ = vxarp::kRateBeats[rate_] / speed;
  stepSeconds_ = stepBeats_ * 60.0 / bpm_;
  swing_ = std::clamp(static_cast<double>(e_.swing + host_.modOffset(dest_.swing)), 0.0, 1.0);
  g0_ = std::clamp(e_.gate + host_.modOffset(dest_.gate), kMinGate, 1.0f);
  accent_ = std::clamp(static_cast<float>(host_.param(ids_.accentId) * 0.01), 0.0f, 1.0f);
  fixed_ = on(ids_.fixedNotesId);
  keyOffset_ = 0;
  // The first entry of the pitch list is the lowest note, and its distance from 60 shifts the
  // fixed notes. A lowest note of 48 gives -12.
  if (fixed_ && on(ids_.keyTransposeId) && e_.pitchCount >= 1) keyOffset_ = std::clamp(e_.pitchNotes[0] - 60, -60, 67);
  e_.stepLength = L(e_.stepIndex);
}

void Run::strum() {
  const ArpXMorph& xm = ctx_.xm;
  strumHere_ = xm.aimsAt(arp_) && xm.target == kStrumTarget;
  if (!strumHere_) {
    e_.scrubStep = -1;
    return;
  }
  const int n = std::min(*lanes_.length, kMaxLength);
  // The morph position picks the step directly: 0.5 in a 16-step pattern gives step 8, and 1.0 is
  // held at step 15.
  const int k = n < 2 ? 0 : std::clamp(static_cast<int>(std::floor(std::max(n, 1) * xm.pos)), 0, n - 1);
  if (k != e_.scrubStep) {
    const int prev = e_.scrubStep;
    e_.scrubStep = k;
    e_.patternStep = k;
    // The first position seen just sets the place. Later changes play the new step at once, and
    // the fresh mark keeps a jump to step 0 or a multiple from counting as a pattern end.
    if (prev >= 0 && e_.playCount > 0) e_.freshStart = e_.clockRestart = 1;
  }
  tp_.xmShownStep.store(k, std::memory_order_relaxed);
}

void Run::clock() {
  const double sr = ctx_.sampleRate;
  const bool playing = ctx_.hostPlaying;
  p0_ = ctx_.hostPpq;
  if (ctx_.hostPpq >= 0.0 && sr > 0.0) p0_ += segStart_ * bpm_ / (60.0 * sr);
  dp_ = sr > 0.0 ? segLen_ * bpm_ / (60.0 * sr) : 0.0;
  // Time stands still for the step clock while the position strums, so steps come from moving it
  // and not from the tempo.
  const double advance = strumHere_ ? 0.0 : segLen_;

  if (e_.clockRestart) {
    // Puts the clock one segment past the end of the running step, which makes the next onset fall
    // at offset 0 when that step has no delay.
    e_.stepElapsed = L(e_.stepIndex) + segLen_;
    e_.stepShift = 0.0;
    e_.clockRestart = 0;
    e_.hostPpqEnd = (playing && p0_ >= 0.0) ? p0_ + dp_ : -1.0;
    e_.hostWasPlaying = playing ? 1 : 0;
    return;
  }
  // How far the host is from where the last segment ended. Up to a quarter step is left alone; a
  // larger jump, a fresh start of the host or an unknown last position leads to a full relocation.
  const double drift = p0_ - e_.hostPpqEnd;
  if (sr > 0.0 && sync_ && playing && p0_ >= 0.0 && stepBeats_ > 0.0 &&
      (!e_.hostWasPlaying || e_.hostPpqEnd < 0.0 || drift > stepBeats_ / 4.0 || drift < -stepBeats_ / 4.0)) {
    const vxarp::GridPos g = vxarp::songGrid(p0_, stepBeats_, swing_);
    int k = g.index;
    double el = g.beatsIntoStep * 60.0 / bpm_ * sr;
    // On a grid line the step before it is taken as just finished. Otherwise the step that belongs
    // to the line would be passed over and the first sound would come a whole step later.
    if (el < 1.0) {
      k -= 1;
      el = L(k);
    }
    e_.stepIndex = k;
    e_.stepElapsed = el;
    e_.stepShift = 0.0;
    // Records the length that goes with the new position, so the following segment does not take
    // the jump for a tempo change.
    e_.rescaleStepLen = L(k);
    e_.rescaleParity = k & 1;
    e_.rescaleSwing = swing_;
    // The position, passes and mask phase are those of the step that fires
    // next, grid step k + 1: step k is under way (or, on a grid line, just
    // ended). A run from the bar start thus plays step 0 on the downbeat,
    // and a join lands on the step the host's position names. Grid steps
    // count from 0, so next is never negative.
    const int next = k + 1;
    bool song = false;
    const int n = sequence(song);
    int remainder = -1;
    int total = 0;
    if (n > 0) {
      for (int i = 0; i < n; ++i) total += lengthOf(tp_.arpLanesAt(arp_, tp_.arpSeqAt(arp_, i, song)));
      // Finds the entry by taking off the lengths in turn. With lengths 16 and 8, step 20 leaves 4
      // after the first entry, so entry 1 plays from its step 4.
      int q = next % total;
      for (int i = 0; i < n; ++i) {
        const int p = tp_.arpSeqAt(arp_, i, song);
        const int len = lengthOf(tp_.arpLanesAt(arp_, p));
        if (len > q) {
          e_.seqEntry = i;
          e_.curPattern = p;
          remainder = q;
          break;
        }
        q -= len;
      }
    } else {
      e_.curPattern = std::clamp(bank_.selPattern, 0, kMaxPatterns - 1);
    }
    // A forced pattern ignores the place in the sequence and counts the grid steps by its own
    // length.
    if (override_ >= 0) {
      e_.curPattern = override_;
      remainder = -1;
    }
    fetch();
    const int len = lengthOf(lanes_);
    e_.patternStep = remainder >= 0 ? remainder : next % len;
    if (fwdRev_) {
      e_.patternPasses.fill(0);
      if (n > 0) {
        const int c = next / total;
        // Full rounds of the sequence count for every entry, plus one for those already passed in
        // this round. Adding instead of setting counts a pattern that occurs several times
        // correctly.
        for (int i = 0; i < n; ++i)
          e_.patternPasses[static_cast<std::size_t>(tp_.arpSeqAt(arp_, i, song))] += c + (i < e_.seqEntry ? 1 : 0);
      } else {
        e_.patternPasses[static_cast<std::size_t>(e_.curPattern)] = next / len;
      }
    }
    e_.maskPhase = vxarp::maskPhaseForStep(next, e_.rhythmPattern, e_.euclidSteps, e_.playCount);
    placeNoteCursor(next);
    e_.ratchetLeft = 0;
    e_.ratchetNext = 0.0;
    // Together with the zero gate below this ends the gate at the present moment, so gateEndCheck
    // releases a note left over from before the jump.
    e_.stepDelay = e_.stepElapsed;
    e_.gateLen = e_.tieHold = 0.0;
    e_.hostPpqEnd = p0_ + dp_;
    e_.hostWasPlaying = 1;
    e_.stepElapsed += advance;
    return;
  }
  e_.hostPpqEnd = (playing && p0_ >= 0.0) ? p0_ + dp_ : -1.0;
  e_.hostWasPlaying = playing ? 1 : 0;
  // A tempo change stretches the running step so it keeps its proportion.
  const double Lc = L(e_.stepIndex);
  if (e_.rescaleParity >= 0 && e_.rescaleStepLen > 0.0 && Lc > 0.0) {
    double Lp = e_.rescaleStepLen;
    bool ok = true;
    // The recorded length belongs to the other half of the swing pair, so it is converted before
    // comparing. A long step of 15000 at swing 0.5 becomes 15000 * 0.75 / 1.25 = 9000; without
    // this, plain swing would look like a tempo change.
    if (e_.rescaleParity != (e_.stepIndex & 1)) {
      const double sOld = (e_.rescaleParity & 1) ? -e_.rescaleSwing / 2.0 : e_.rescaleSwing / 2.0;
      const double sNow = (e_.stepIndex & 1) ? -e_.rescaleSwing / 2.0 : e_.rescaleSwing / 2.0;
      ok = 1.0 + sOld > 0.0;
      if (ok) Lp = Lp * (1.0 + sNow) / (1.0 + sOld);
    }
    if (ok && std::fabs(Lc - Lp) >= 1e-6 && Lc / Lp != 1.0) {
      // From 120 to 60 BPM the factor is 2: 3000 samples into a step of 12000 become 6000 into
      // 24000. The values that lie on the step clock must be scaled together, or gates and repeats
      // would drift against the step.
      const double r = Lc / Lp;
      e_.stepElapsed *= r;
      e_.gateLen *= r;
      e_.ratchetSpacing *= r;
      e_.ratchetNext *= r;
      e_.stepDelay *= r;
      e_.tieHold *= r;
      e_.stepShift *= r;
    }
  }
  e_.rescaleStepLen = Lc;
  e_.rescaleParity = e_.stepIndex & 1;
  e_.rescaleSwing = swing_;
  // Time the arpeggiator was left out of counts too, so the steps after it
  // stay on their grid; a step due meanwhile fires at the segment start.
  e_.stepElapsed += advance + (strumHere_ ? 0.0 : late_);
}

// The note order and the accent velocity follow the count of steps that
// sounded, so a relocation puts them where a run from the bar start has them
// at step `next`: every step its rhythm mask lets through sounds there.
void Run::placeNoteCursor(int next) {
  const int sounded = vxarp::maskHitsBefore(next, e_.rhythmPattern, e_.euclidSteps, e_.euclidMask.data());
  e_.stepTick = sounded % kTickWrap;
  const int n = std::max(e_.playCount, 1);
  const bool pingOrSpiral = e_.rhythmPattern == vxarp::kPing || e_.rhythmPattern == vxarp::kSpiral;
  const bool cursorMode = e_.mode >= 5 && e_.mode <= 7 && n >= 2;
  int moves = 0;
  // Stutter moves the cursor on even ticks, so three sounded steps make two moves. Ping and Spiral
  // take their note from the tick and need no cursor, except in modes 5 to 7.
  if (!pingOrSpiral || cursorMode) moves = e_.rhythmPattern == vxarp::kStutter ? (sounded + 1) / 2 : sounded;
  e_.noteDirection = 1;
  if (e_.mode == 3) {
    // UpDn bounces between the ends, 2n - 2 moves a round.
    if (n < 2) {
      e_.noteCursor = 0;
      return;
    }
    const int m = moves % (2 * n - 2);
    // With four notes a round has 6 moves; after 4 of them the cursor is at 2 and on its way down.
    e_.noteCursor = m < n ? m : 2 * n - 2 - m;
    if (m >= n - 1) e_.noteDirection = -1;
  } else {
    const int p = e_.mode == 5 ? (n >= 2 ? 2 * n - 2 : 1) : n;
    e_.noteCursor = moves % p;
  }
}

bool Run::startDelay() {
  e_.startDelayMs = std::max(static_cast<float>(host_.param(ids_.startDelayId)), 0.0f);
  // The rebuild arms the delay when a phrase begins. It is turned into samples here, and only if
  // there are notes to delay.
  if (e_.startDelayArmed) {
    e_.startDelayArmed = 0;
    if (e_.startDelayMs > 0.0f && e_.playCount > 0) {
      e_.startDelayActive = 1;
      e_.startDelayLeft = e_.startDelayMs * 0.001 * ctx_.sampleRate;
    }
  }
  if (!e_.startDelayActive && e_.passCount == 0) return true;
  bool allowed = true;
  // With the other arpeggiator on, keys are passed through just by index 0, and just when the
  // other has a start delay too.
  if (other_.wasOn) allowed = arp_ == 0 && other_.startDelayMs > 0.0f;
  int targets[ArpEngine::kMaxPassNotes];
  float vel[ArpEngine::kMaxPassNotes];
  int nt = 0;
  if (e_.startDelayActive && allowed) {
    const int tr = std::clamp(lroundi(host_.modulated(ids_.transposeId, dest_.transpose)) +
                                  bank_.transpose[std::clamp(e_.curPattern, 0, kMaxPatterns - 1)],
                              -kTransposeLimit, kTransposeLimit);
    const bool latchOn = e_.latch.load(std::memory_order_relaxed) != 0;
    for (int k = 0; k < ArpEngine::kNumKeys && nt < ArpEngine::kMaxPassNotes; ++k) {
      const std::size_t i = static_cast<std::size_t>(k);
      if (!(e_.heldChannels[i] != 0 || (latchOn && e_.latched[i] == 1))) continue;
      const int key = foldOctaves(k + tr);
      // Folding can bring two keys onto one: 115 and 127 moved up by 12 both end at 127. The
      // second is skipped, as is the drone note.
      if (key == host_.droneNote() || std::find(targets, targets + nt, key) != targets + nt) continue;
      const float kv = e_.keyVelocity[i] > 0.0f ? e_.keyVelocity[i] : e_.lastVelocity;
      targets[nt] = key;
      vel[nt] = std::clamp(kv, kMinVelocity, 1.0f);
      ++nt;
    }
  }
  host_.setEventOffset(segStart_);
  // Brings the sounding keys in line with the wanted ones. A key no longer wanted is released and
  // replaced by the last entry, so the index stays put to look at that entry next.
  for (int i = 0; i < e_.passCount;) {
    const int key = e_.passNotes[static_cast<std::size_t>(i)];
    if (std::find(targets, targets + nt, key) != targets + nt) {
      ++i;
      continue;
    }
    arpNoteOffGuarded(key, other_, ctx_);
    e_.passNotes[static_cast<std::size_t>(i)] = e_.passNotes[static_cast<std::size_t>(--e_.passCount)];
  }
  for (int i = 0; i < nt && e_.passCount < ArpEngine::kMaxPassNotes; ++i) {
    const auto end = e_.passNotes.begin() + e_.passCount;
    if (std::find(e_.passNotes.begin(), end, targets[i]) != end) continue;
    host_.setChordMarker(targets[i], false);
    host_.noteOn(targets[i], vel[i]);
    e_.passNotes[static_cast<std::size_t>(e_.passCount++)] = targets[i];
  }
  bool runSteps = true;
  if (e_.startDelayActive) {
    if (e_.playCount == 0) {
      e_.startDelayActive = 0;
      e_.startDelayLeft = 0.0;
    } else if (e_.startDelayLeft >= segLen_) {
      e_.startDelayLeft -= segLen_;
      runSteps = false;
    } else {
      // The delay ends inside this segment, so the held keys stop at that sample and the arpeggio
      // takes over there.
      const int o = std::clamp(static_cast<int>(e_.startDelayLeft), 0, segLen_ - 1);
      host_.setEventOffset(segStart_ + o);
      for (int i = 0; i < e_.passCount; ++i) arpNoteOffGuarded(e_.passNotes[static_cast<std::size_t>(i)], other_, ctx_);
      e_.passCount = 0;
      e_.startDelayActive = 0;
      e_.startDelayLeft = 0.0;
      // Sets the clock so that an undelayed first step lands at offset o, where the passed keys
      // were just released.
      e_.stepElapsed = L(e_.stepIndex) + segLen_ - o;
      e_.stepShift = 0.0;
      e_.hostPpqEnd = (ctx_.hostPlaying && p0_ >= 0.0) ? p0_ + dp_ : -1.0;
      e_.hostWasPlaying = ctx_.hostPlaying ? 1 : 0;
    }
  }
  host_.setEventOffset(-1);
  return runSteps;
}

// Works out the next step without changing the engine, so peekStepDelay can look ahead and onset
// then gets the same answer before it commits it.
Pick Run::pick() const {
  Pick k;
  k.pattern = e_.curPattern;
  k.entry = e_.seqEntry;
  k.patternStep = e_.patternStep;
  int len = lengthOf(lanes_);
  int passes = e_.patternPasses[static_cast<std::size_t>(std::clamp(e_.curPattern, 0, kMaxPatterns - 1))];
  // A boundary needs at least one step played since the pattern was entered, so step 0 of a new
  // pattern does not end it.
  k.boundary = k.patternStep >= 1 && !e_.freshStart && k.patternStep % len == 0;
  if (k.boundary) {
    // Counts the pass that has just ended in the local copy; onset makes the same change in the
    // engine when the step really comes.
    if (fwdRev_) ++passes;
    bool song = false;
    const bool seq = sequence(song) > 0;
    int nextEntry = 0;
    if (!loop_) {
      if (!seq) {
        k.stop = true;
      } else {
        nextSeqPattern(nextEntry);
        // In a sequence the end is reached when the next entry wraps round to 0.
        k.stop = nextEntry == 0;
      }
    }
    if (seq || std::clamp(bank_.selPattern, 0, kMaxPatterns - 1) != e_.curPattern || override_ >= 0) {
      const int p = nextSeqPattern(nextEntry);
      if (seq) k.entry = nextEntry;
      // The step count restarts just for a different pattern. When the same one repeats, it runs
      // on, so the hash in random mode gives a new selection on the next pass.
      if (p != e_.curPattern) {
        k.pattern = p;
        k.patternStep = 0;
        len = lengthOf(tp_.arpLanesAt(arp_, p));
        passes = e_.patternPasses[static_cast<std::size_t>(p)];
      }
    }
  }
  if (random_) {
    k.t = static_cast<int>(stepHash(k.patternStep, k.entry, e_.hashSeed) % static_cast<std::uint32_t>(len));
  } else {
    k.t = ((k.patternStep % len) + len) % len;
    // Reverse and an odd Fwd/Rev pass cancel each other. Backwards in 16 steps, step 3 reads
    // position 12.
    if (reverse_ != (fwdRev_ && (passes & 1))) k.t = len - 1 - k.t;
  }
  return k;
}

// The lanes a step reads: another pattern's while the X-Morph hands steps over.
struct StepSource {
  Lanes lanes;
  int t;
};

double Run::peekStepDelay() const {
  const Pick k = pick();
  if (bank_.muteMask & (1 << (k.pattern & 31))) return 0.0;
  Lanes l = const_cast<TestParams&>(tp_).arpLanesAt(arp_, k.pattern);
  int t = k.t;
  const ArpXMorph& xm = ctx_.xm;
  if (xm.active && (xm.target == kArpStepsTarget || (xm.target == kPatternABTarget && xm.aimsAt(arp_)))) {
    const int len = lengthOf(l);
    const int w = lroundi(len * xm.pos);
    // At position 0.25 a pattern of 16 hands over 4 steps: 0, 8, 4 and 12, spread evenly rather
    // than taken from the front. Onset makes the same choice, so the delay read here belongs to
    // the step that then plays.
    if (w >= 1 && w < std::min(*l.length, kMaxLength) && bitReversedRank(t, len) < w) {
      l = xm.target == kArpStepsTarget ? const_cast<TestParams&>(tp_).arpLanesAt(1 - arp_, other_.curPattern)
                                       : const_cast<TestParams&>(tp_).arpLanesAt(arp_, std::clamp(xm.patternB, 0, 15));
      t %= lengthOf(l);
    }
  }
  if (!l.delay) return 0.0;
  const Lanes predicted = const_cast<TestParams&>(tp_).arpLanesAt(arp_, k.pattern);
  const int ms = static_cast<int>(rangeClamp(bank_.laneRange[k.pattern & 15][kRangeDelay],
                                             static_cast<float>(l.delay[t]), kRangeDelay, k.t,
                                             std::min(*predicted.length, kMaxLength)));
  if (ms == 0) return 0.0;
  // The limit is 0.45 of the short step of a swing pair. With 0.25 seconds at 48000 Hz and swing
  // 0.5 that is 4050 of 9000 samples, so two neighbouring onsets keep their order.
  const double limit = kMaxDelayShare * stepSeconds_ * ctx_.sampleRate * (1.0 - swing_ / 2.0);
  return std::clamp(ms * 0.001 * ctx_.sampleRate, -limit, limit);
}

float Run::ranged(float v, int row, int t) const {
  // The range belongs to the arp's own current pattern and position, even when the value itself
  // comes from lanes handed over by the X-Morph.
  return rangeClamp(bank_.laneRange[std::clamp(e_.curPattern, 0, kMaxPatterns - 1)][row], v, row, t,
                    std::min(*lanes_.length, kMaxLength));
}

int Run::rangedInt(int v, int row, int t) const { return static_cast<int>(ranged(static_cast<float>(v), row, t)); }

void Run::trimRatchets(double T, double d, double Lc) {
  if ((d != 0.0 || e_.stepShift != 0.0) && e_.ratchetLeft > 0 && Lc > T && e_.ratchetSpacing > 0.0) {
    int n = 0;
    // Keeps the repeats due before the next onset. With the first at 3000, a spacing of 3000 and
    // the onset moved up to 8000, two are left and the one at 9000 is dropped.
    for (double x = e_.ratchetNext; x < T && n < e_.ratchetLeft; x += e_.ratchetSpacing) ++n;
    e_.ratchetLeft = n;
  }
}

void Run::runSubTriggers() {
  if (e_.playCount < 1) {
    clearRatchetMemory();
    return;
  }
  bool hasNote = e_.ratchetNote >= 0;
  for (int i = 0; i < e_.ratchetChordCount; ++i) hasNote = hasNote || e_.ratchetChord[static_cast<std::size_t>(i)] >= 0;
  // The fields go in by position, so their order must match SubState. The engine's stepDelay
  // serves as the onset of the latest trigger.
  vxarp::SubState s{e_.stepElapsed, e_.ratchetNext, e_.stepDelay, e_.ratchetSpacing, e_.ratchetLeft, e_.gateLen,
                    e_.tieHold};
  vxarp::SubEvent events[vxarp::kMaxSubEvents];
  const int count = vxarp::planSubTriggers(s, segLen_, sounding(), hasNote, events);
  for (int i = 0; i < count; ++i) {
    const vxarp::SubEvent& ev = events[i];
    host_.setEventOffset(segStart_ + ev.offset);
    if (ev.kind != vxarp::kRetrigger) {
      releaseSounding();
      continue;
    }
    if (e_.ratchetNote >= 0) {
      if (e_.ratchetNote < 128) host_.setChordMarker(e_.ratchetNote, false);
      host_.noteOn(e_.ratchetNote, e_.ratchetVel);
      e_.soundingNote = e_.ratchetNote;
    }
    const float cv = std::clamp(kChordVelocity * e_.ratchetVel, kMinVelocity, 1.0f);
    for (int c = 0; c < e_.ratchetChordCount; ++c) {
      const int key = e_.ratchetChord[static_cast<std::size_t>(c)];
      if (key < 0 || e_.soundingChordCount >= ArpEngine::kChordNotes) continue;
      if (key <= 127) {
        const float cents = e_.ratchetChordCents[static_cast<std::size_t>(c)];
        // The release before a repeat resets the key's detune, so it is set again from the copy
        // that playStep kept.
        host_.setDetune(key, cents, cents != 0.0f);
        host_.setChordMarker(key, true);
      }
      host_.noteOn(key, cv);
      e_.soundingChord[static_cast<std::size_t>(e_.soundingChordCount++)] = key;
    }
  }
  // The planner worked on a copy. Without writing it back, the same repeats would be planned again
  // in the next segment.
  e_.ratchetNext = s.next;
  e_.stepDelay = s.last;
  e_.ratchetLeft = s.remaining;
  e_.gateLen = s.gate;
  e_.tieHold = s.pendingGate;
  host_.setEventOffset(-1);
}

// Releases the sounding notes when their gate ends in this segment, at or
// before `limit` on the step clock.
void Run::gateEndCheck(double limit) {
  if (!sounding()) return;
  // Samples between the gate end and the segment end: 20 of 64 puts the release at offset 44.
  const double over = e_.stepElapsed - e_.stepDelay - e_.gateLen;
  // Run first passes the coming onset as the limit, so a gate that reaches beyond it is left for
  // onset to deal with.
  if (e_.stepDelay + e_.gateLen <= limit && over > 0.0 && over <= segLen_ + late_) {
    host_.setEventOffset(segStart_ + std::min(lroundi(segLen_ - over), segLen_ - 1));
    releaseSounding();
    host_.setEventOffset(-1);
  }
}

// Answers for the current mask phase and moves it on, so it has to be called once per step.
bool Run::rhythmHit() {
  const int p = e_.maskPhase;
  switch (e_.rhythmPattern) {
  case vxarp::kEuclid: {
    const int plainSteps = ip(ids_.eucStepsId), plainRot = ip(ids_.eucRotateId);
    const int modSteps = lroundi(host_.modulated(ids_.eucStepsId, dest_.eucSteps));
    const int S = std::clamp(modSteps - plainSteps + e_.euclidSteps, 1, 16);
    const int P = std::clamp(lroundi(host_.modulated(ids_.eucPulsesId, dest_.eucPulses)), 0, S);
    const int modRot = lroundi(host_.modulated(ids_.eucRotateId, dest_.eucRotate));
    const int R = (modRot - plainRot + e_.euclidRotate) & 15;
    bool hit;
    // While modulation leaves steps, pulses and rotation as set, the stored mask is used.
    // Otherwise one is computed for this step alone.
    if (modSteps == plainSteps && P == std::min(e_.euclidPulses, S) && modRot == plainRot) {
      hit = e_.euclidMask[static_cast<std::size_t>(((p % S) + S) % S)] != 0;
    } else {
      bool m[16];
      vxarp::euclidMask(S, P, R, m);
      hit = m[((p % S) + S) % S];
    }
    e_.maskPhase = (p + 1) % S;
    return hit;
  }
  case vxarp::kFib: e_.maskPhase = (p + 1) % vxarp::kFibPeriod; return vxarp::kFibMask[((p % 13) + 13) % 13] != 0;
  case vxarp::kSkip2: e_.maskPhase = (p + 1) % 8; return (p & 1) == 0;
  case vxarp::kSkip3: e_.maskPhase = (p + 1) % 12; return p % 3 == 0;
  case vxarp::kStutter:
  case vxarp::kSpiral: e_.maskPhase = (p + 1) % 32; return true;
  case vxarp::kPing: e_.maskPhase = (p + 1) % (2 * std::max(e_.playCount, 2) - 2); return true;
  default: return true;
  }
}

void Run::addChordNote(int x, int key, float cv) {
  // Chord notes off the top of the keyboard, equal to the root or to the drone are left out. The
  // others are recorded, so releaseSounding and the ratchet repeats find them.
  if (x > 127 || x == key || x == host_.droneNote() || e_.soundingChordCount >= ArpEngine::kChordNotes) return;
  host_.setChordMarker(x, true);
  host_.noteOn(x, cv);
  e_.soundingChord[static_cast<std::size_t>(e_.soundingChordCount++)] = x;
}

bool Run::onset(double Lc, double T) {
  const int onsetOffset = host_.eventOffset();
  float g = g0_;
  if (e_.gateCurve >= 1)
    g = std::clamp(kGateCurves[e_.gateCurve - 1][(e_.stepIndex + 1) & 3] * g0_, kMinGate, 1.0f);
  // The step index still names the step that is ending, so the new one has index plus 1.
  const double Lnew = L(e_.stepIndex + 1);

  // Pattern boundary and position.
  const Pick k = pick();
  if (k.boundary && fwdRev_) ++e_.patternPasses[static_cast<std::size_t>(std::clamp(e_.curPattern, 0, 15))];
  if (k.stop) {
    releaseArpNotes(false);
    rewind();
    // The rewind asked for an immediate first step. That is taken back, since playback has just
    // ended.
    e_.clockRestart = 0;
    e_.transportStopped = e_.stopSilenced = 1;
    std::atomic_ref<std::int32_t>(bank_.xport[TestParams::kXportEnded]).store(1, std::memory_order_relaxed);
    std::atomic_ref<std::int32_t>(bank_.xport[TestParams::kXportStatus]).store(4, std::memory_order_relaxed);
    tp_.arpLive[arp_].playStep.store(-1, std::memory_order_relaxed);
    bank_.playPattern = bank_.playEntry = -1;
    // Tells run to leave its step loop.
    return false;
  }
  e_.seqEntry = k.entry;
  if (k.pattern != e_.curPattern) {
    e_.curPattern = k.pattern;
    fetch();
  }
  e_.patternStep = k.patternStep;
  e_.freshStart = 0;
  const int t = k.t;
  StepSource src{lanes_, t};
  const ArpXMorph& xm = ctx_.xm;
  if (xm.active && (xm.target == kArpStepsTarget || (xm.target == kPatternABTarget && xm.aimsAt(arp_)))) {
    const int len = lengthOf(lanes_);
    const int w = lroundi(len * xm.pos);
    if (w >= 1 && w < std::min(*lanes_.length, kMaxLength) && bitReversedRank(t, len) < w) {
      src.lanes = xm.target == kArpStepsTarget ? tp_.arpLanesAt(1 - arp_, other_.curPattern)
                                               : tp_.arpLanesAt(arp_, std::clamp(xm.patternB, 0, 15));
      src.t = t % lengthOf(src.lanes);
    }
  }
  const bool muted = (bank_.muteMask >> (e_.curPattern & 31)) & 1;
  // A muted pattern still moves on and still sends its MOD lanes; it just plays no notes.
  const bool stepOn = !muted && (src.lanes.on[src.t] & 1);
  // A tie needs a main note to hold. If none sounds, the step plays like an ordinary one.
  const bool tied = stepOn && (src.lanes.tie[src.t] & 1) && e_.soundingNote >= 0 && e_.playCount > 0;
  e_.patternStep += 1;
  tp_.arpLive[arp_].playStep.store(t, std::memory_order_relaxed);
  bank_.playPattern = e_.curPattern;
  bank_.playEntry = e_.seqEntry;

  // MOD lanes, on every step.
  for (int m = 0; m < ArpEngine::kModLanes; ++m) {
    const float v = src.lanes.mod[m] ? ranged(src.lanes.mod[m][src.t], kRangeMod + m, t) : 0.0f;
    // Written as a negated equality so that a NaN, which equals nothing, also counts as changed.
    if (!(v == e_.modOut[static_cast<std::size_t>(m)])) sendMod(m, v);
  }
  // Gate lane.
  const int G = rangedInt(src.lanes.gate[src.t], kRangeGate, t);
  // 100 leaves the gate as it is; 50 turns a gate of 0.8 into 0.4.
  if (G != 100) g = std::clamp(std::max(G, 10) * g * 0.01f, kMinLaneGate, 1.0f);

  // The previous step's notes end now, or at their gate end when it passed.
  if (!tied && sounding()) {
    // On the old step's clock the onset lies at T.
    const double gateEnd = e_.stepDelay + e_.gateLen;
    // The old gate ran out before this onset but was not yet released, so the release is placed at
    // its own earlier sample. The onset offset is restored afterwards for the new notes.
    if (gateEnd < T)
      host_.setEventOffset(segStart_ + std::clamp(lroundi(segLen_ + gateEnd - (T + e_.stepElapsed)), 0, segLen_ - 1));
    releaseSounding();
    host_.setEventOffset(onsetOffset);
  }
  // The step clock now starts at this onset, so the latest trigger lies at 0.
  e_.ratchetNext = e_.stepDelay = 0.0;
  e_.ratchetLeft = 0;
  e_.stepIndex += 1;

  if (e_.playCount < 1) {
    const int period = vxarp::rhythmPeriod(e_.rhythmPattern, e_.euclidSteps, e_.playCount);
    if (period > 0) e_.maskPhase = (e_.maskPhase + 1) % period;
    return true;
  }
  // Asked even when the step is off or tied, because the mask has to advance with every step while
  // there are notes.
  const bool hit = rhythmHit();
  bool sounds = hit && !tied && stepOn;
  if (sounds) {
    // A rest amount of 0.25 silences about a quarter of the steps that would otherwise sound.
    const float r = std::clamp(e_.restAmount + host_.modOffset(dest_.rest), 0.0f, 1.0f);
    if (r > 0.001f && r > vxarp::uniform(e_.rngState)) sounds = false;
  }
  if (sounds) {
    const int c = rangedInt(src.lanes.chance[src.t], kRangeChance, t);
    if (c < 100 && 100.0f * vxarp::uniform(e_.rngState) >= static_cast<float>(c)) sounds = false;
  }
  // Leaving before playStep keeps the note cursor and the tick where they are, so a silent step
  // uses up no note of the list.
  if (!sounds) {
    if (tied) {
      // A tied step starts no note. The held one gets a new gate, counted from this onset.
      e_.gateLen = 2.0 * Lc;
    }
    return true;
  }
  playStep(t, src.lanes, src.t, Lnew, g);
  return true;
}

void Run::playStep(int t, const Lanes& l, int ts, double Lnew, float g) {
  const int n = std::max(e_.playCount, 1);
  int i = 0;
  int o = 0;
  const bool byDegree = e_.followMidi || fixed_;
  if (byDegree) {
    const int deg = std::max(l.degree[ts], 0);
    i = deg % n;
    // Degrees past the list continue above it. With six entries over two octaves, degree 7 is
    // entry 1 raised by 24 semitones.
    o = std::clamp(e_.octaves + e_.octaveModDelta, 1, 4) * (deg / n);
  } else if (e_.mode == 4) {
    i = static_cast<int>(vxarp::xorshift(e_.rngState) % static_cast<std::uint32_t>(n));
  } else if (e_.mode == 5 && n >= 2) {
    const int m = ((e_.noteCursor % (2 * n - 2)) + (2 * n - 2)) % (2 * n - 2);
    // For four notes this gives 3, 2, 1, 0, 1, 2 and repeats, with neither end played twice.
    i = n - 1 - (m < n ? m : 2 * n - 2 - m);
  } else if ((e_.mode == 6 || e_.mode == 7) && n >= 2) {
    const int c = ((e_.noteCursor % n) + n) % n;
    const int j = e_.mode == 6 ? c : n - 1 - c;
    // Takes the ends in turn and works inwards: four notes give 0, 3, 1, 2 in mode 6 and the
    // reverse in mode 7.
    i = (j & 1) ? n - 1 - j / 2 : j / 2;
  } else if (e_.rhythmPattern == vxarp::kPing) {
    if (n >= 2) {
      const int m = ((e_.stepTick % (2 * n - 2)) + (2 * n - 2)) % (2 * n - 2);
      // Up and back down with the ends played once: 0, 1, 2, 3, 2, 1 for four notes.
      i = m < n - 1 ? m : 2 * n - 2 - m;
    }
  } else if (e_.rhythmPattern == vxarp::kSpiral) {
    // Steps through the list by the golden ratio. With four notes the first ticks give 0, 2, 0, 3.
    i = static_cast<int>(static_cast<float>(n) * static_cast<float>(std::max(e_.stepTick, 0)) * 0.618034f) % n;
  } else {
    i = ((e_.noteCursor % n) + n) % n;
  }
  const bool fromPitch = byDegree && i < e_.pitchCount;
  int key = fromPitch ? e_.pitchNotes[static_cast<std::size_t>(i)] : e_.playNotes[static_cast<std::size_t>(i)];
  if (o >= 1) {
    key += 12 * o;
    while (key > 127) key -= 12;
  }
  if (fixed_)
    key = std::clamp(std::clamp(l.degree[ts], 0, 11) + 60 + keyOffset_ + 12 * std::clamp(l.octave[ts], -4, 4), 0, 127);
  const int q = rangedInt(l.pitch[ts], kRangePitch, t);
  // The pitch lane stops at the ends of the keyboard, while the transposition after it folds by
  // octaves and so keeps the pitch class.
  if (q != 0) key = std::clamp(key + q, 0, 127);
  int tr = lroundi(host_.modulated(ids_.transposeId, dest_.transpose)) + bank_.transpose[e_.curPattern & 15];
  if (tr != 0) key = foldOctaves(key + std::clamp(tr, -kTransposeLimit, kTransposeLimit));

  float v = 0.0f;
  const float listVel = i <= 511 ? (fromPitch ? e_.pitchVel[static_cast<std::size_t>(i)] : e_.playVel[static_cast<std::size_t>(i)]) : 0.0f;
  if (listVel > kMinVelocity)
    v = listVel;
  else
    v = e_.lastVelocity > kMinVelocity ? e_.lastVelocity : kDefaultVelocity;
  switch (e_.velocityMode) {
  case 1:
    // The first of every n sounded steps keeps its velocity and the others are lowered.
    if (e_.stepTick % std::max(n, 1) != 0) v *= kAccentVelocity;
    break;
  case 2: v *= 0.4f + 0.6f * static_cast<float>(i) / static_cast<float>(std::max(n, 2) - 1); break;
  case 3: v *= 0.4f + 0.6f * vxarp::uniform(e_.rngState); break;
  case 4: v *= kFibWeights[i % 5]; break;
  default: break;
  }
  float level = ranged(l.level[ts], kRangeLevel, t);
  level = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  v *= level;
  // The accent works by lowering the steps without one: at 0.3 they keep 0.7 of their velocity.
  if (accent_ > 0.0f && !(l.accent[ts] & 1)) v *= 1.0f - accent_;
  // The floor applies last, so a step with level 0 still sounds at 0.05.
  v = std::clamp(v, kMinVelocity, 1.0f);

  const int drone = host_.droneNote();
  // A key equal to the drone is not started again, and arpNoteOffGuarded does not end it either.
  // Its chord notes still play.
  if (key != drone) {
    host_.setChordMarker(key, false);
    host_.noteOn(key, v);
    e_.soundingNote = key;
  }
  const int lane = l.chord[ts];
  // A lane value from 1 to 19 overrides the general shape, with 1 meaning no chord for this step.
  // 0 falls back to the general shape.
  const int c = (lane >= 1 && lane <= 19) ? lane - 1 : e_.chordShape;
  if (c >= 1) {
    e_.soundingChordCount = 0;
    const float cv = std::clamp(kChordVelocity * v, kMinVelocity, 1.0f);
    switch (c) {
    case 1:
      addChordNote(key + 4, key, cv);
      addChordNote(key + 7, key, cv);
      break;
    case 2: addChordNote(key + 7, key, cv); break;
    case 3:
      // The detune is set before the note starts, so it already applies at the onset.
      if (key + 8 <= 127 && key + 8 != drone) host_.setDetune(key + 8, kPhiPairCents, true);
      addChordNote(key + 8, key, cv);
      break;
    case 4: addChordNote(key + 12, key, cv); break;
    default: {
      float buf[3];
      const float* cents = chordStackCents_(kShapeMode[std::min(c, 18) - 5], ctx_, buf);
      if (!cents) break;
      for (int j = 0; j < 3; ++j) {
        if (cents[j] == 0.0f) continue;
        const int kk = static_cast<int>(std::lroundf(cents[j] / 100.0f));
        const int x = key + kk;
        if (x < 0 || x > 127 || kk == 0 || x == drone || e_.soundingChordCount >= ArpEngine::kChordNotes) continue;
        host_.setChordMarker(x, true);
        host_.noteOn(x, cv);
        e_.soundingChord[static_cast<std::size_t>(e_.soundingChordCount++)] = x;
      }
    }
    }
  }
  e_.ratchetNote = key == drone ? -1 : key;
  e_.ratchetVel = v;
  e_.ratchetChordCount = e_.soundingChordCount;
  // Copies the notes for the repeats now, with their detune, because the release before the first
  // repeat clears both.
  for (int j = 0; j < ArpEngine::kChordNotes; ++j) {
    const int x = j < e_.soundingChordCount ? e_.soundingChord[static_cast<std::size_t>(j)] : -1;
    e_.ratchetChord[static_cast<std::size_t>(j)] = x;
    e_.ratchetChordCents[static_cast<std::size_t>(j)] = (x >= 0 && x <= 127) ? host_.detune(x) : 0.0f;
  }

  e_.gateLen = Lnew * g;
  // Is the following step tied?
  const int len = lengthOf(lanes_);
  int nt = (t + 1) % len;
  Lanes next = lanes_;
  bool nextTied = false;
  if (nt == 0) {
    int entry = 0;
    const int np = nextSeqPattern(entry);
    if (np != e_.curPattern) {
      next = tp_.arpLanesAt(arp_, np);
      // A muted pattern cannot continue the note, and the null lane marks this for the test below.
      if ((bank_.muteMask >> (np & 31)) & 1) next.on = nullptr;
    }
  }
  if (next.on) nextTied = (next.on[nt] & 1) && (next.tie[nt] & 1);
  const int r = std::min(l.ratchet[ts], kMaxRatchet);
  if (r < 2) {
    e_.tieHold = 0.0;
    // A gate of two step lengths outlasts this step, so the tied step still finds the note
    // sounding.
    if (nextTied) e_.gateLen = 2.0 * Lnew;
  } else {
    // Four triggers in a step of 12000 samples are 3000 apart with three left to come, and a gate
    // of 0.8 lasts 2400 for each.
    e_.ratchetSpacing = Lnew / r;
    e_.ratchetNext = Lnew / r;
    e_.ratchetLeft = r - 1;
    e_.gateLen = (Lnew / r) * g;
    e_.tieHold = nextTied ? 2.0 * Lnew : 0.0;
  }

  const bool pingOrSpiral = e_.rhythmPattern == vxarp::kPing || e_.rhythmPattern == vxarp::kSpiral;
  const bool cursorMode = e_.mode >= 5 && e_.mode <= 7 && n >= 2;
  // With Stutter the cursor moves after every second sounded step, so a run from the start plays
  // 0, 1, 1, 2, 2.
  if ((!pingOrSpiral || cursorMode) && (e_.rhythmPattern != vxarp::kStutter || (e_.stepTick & 1) == 0)) {
    if (e_.mode == 3) {
      e_.noteCursor += e_.noteDirection;
      // With a single note both end checks apply in turn, which leaves the cursor at 0 and the
      // direction upwards.
      if (e_.noteCursor >= n - 1) {
        e_.noteCursor = n - 1;
        e_.noteDirection = -1;
      }
      if (e_.noteCursor < 1) {
        e_.noteCursor = 0;
        e_.noteDirection = 1;
      }
    } else {
      // These round lengths must match placeNoteCursor and the limit in rebuildArpNotes, or a jump
      // would land on another note than a straight run.
      const int p = e_.mode == 5 ? (n >= 2 ? 2 * n - 2 : 1) : n;
      e_.noteCursor = (e_.noteCursor + 1) % p;
    }
  }
  e_.stepTick = (e_.stepTick + 1) % kTickWrap;
}

void Run::run() {
  segmentEntry();
  if (!transport()) return;
  tempo();
  strum();
  clock();
  // The last key is gone, so what still sounds ends at the segment start rather than at its gate.
  if (e_.playCount == 0 && sounding()) {
    host_.setEventOffset(segStart_);
    releaseSounding();
    host_.setEventOffset(-1);
  }
  const bool steps = startDelay();

  // The running step is finished first: its repeats and its gate are handled up to the next onset
  // before new steps begin.
  double d = peekStepDelay();
  double T0 = L(e_.stepIndex) + d - e_.stepShift;
  trimRatchets(T0, d, L(e_.stepIndex));
  runSubTriggers();
  gateEndCheck(T0);

  if (steps) {
    for (int iter = 0; iter < kMaxStepsPerCall; ++iter) {
      const double Lc = L(e_.stepIndex);
      d = peekStepDelay();
      const double atStart = e_.stepElapsed - segLen_;
      // An early delay can ask for a moment before this segment, so the onset is moved to the
      // segment start.
      if (d != 0.0 && Lc + d - e_.stepShift < atStart) d = e_.stepShift + atStart - Lc;
      // The next onset on the running step's clock. The shift the running step already had is
      // taken off, so a step that came 500 samples late is followed after 11500 of 12000, back on
      // the grid.
      const double T = Lc + d - e_.stepShift;
      trimRatchets(T, d, Lc);
      if (e_.stepElapsed <= T) break;
      const int o = std::clamp(lroundi(segLen_ + T - e_.stepElapsed), 0, segLen_ - 1);
      host_.setEventOffset(segStart_ + o);
      runSubTriggers();
      // Set again because runSubTriggers leaves the offset at -1, and onset reads it as its own
      // position.
      host_.setEventOffset(segStart_ + o);
      // What remains is the time since the new onset, so no fraction is lost from step to step.
      e_.stepElapsed -= T;
      e_.stepShift = d;
      const bool go = onset(Lc, T);
      host_.setEventOffset(-1);
      if (!go) break;
    }
  }

  // The repeats and the gate of the newest step can fall into this same segment.
  runSubTriggers();
  gateEndCheck(1e300);
  if (e_.playCount == 0) {
    clearRatchetMemory();
    tp_.arpLive[arp_].playStep.store(-1, std::memory_order_relaxed);
    bank_.playPattern = bank_.playEntry = -1;
  }
}
} // namespace

void refreshArpSettings(ArpEngine& e, const ArpEngineIds& ids, const ArpHost& host) {
  e.octaves = static_cast<int>(host.param(ids.octaveId));
  e.noteOrder = static_cast<int>(host.param(ids.orderId));
  e.rhythmPattern = static_cast<int>(host.param(ids.patternId));
  e.swing = static_cast<float>(host.param(ids.swingId));
  e.gate = static_cast<float>(host.param(ids.gateId));
  e.velocityMode = static_cast<int>(host.param(ids.velocityId));
  const int steps = static_cast<int>(host.param(ids.eucStepsId));
  const int pulses = std::min(static_cast<int>(host.param(ids.eucPulsesId)), steps);
  const int rot = static_cast<int>(host.param(ids.eucRotateId));
  // The mask is computed again just when one of its three inputs has changed or none was made yet.
  if (!e.euclidValid || steps != e.euclidSteps || pulses != e.euclidPulses || rot != e.euclidRotate) {
    refreshArpEuclid(e, ids, host);
    e.euclidValid = 1;
  }
}

void arpNoteOffGuarded(int key, const ArpEngine& other, ArpContext& ctx) {
  ArpHost& host = ctx.host;
  if (key < 0 || key == host.droneNote()) return;
  bool shared = key == other.soundingNote;
  for (int i = 0; i < other.soundingChordCount && !shared; ++i) shared = other.soundingChord[static_cast<std::size_t>(i)] == key;
  for (int i = 0; i < other.passCount && !shared; ++i) shared = other.passNotes[static_cast<std::size_t>(i)] == key;
  // The other arpeggiator still sounds this key, so it gets no note-off, and its detune and chord
  // marker stay as they are.
  if (shared) {
    host.releaseGlobalEnv(key);
    return;
  }
  if (key <= 127) {
    host.setDetune(key, 0.0f, false);
    host.setChordMarker(key, false);
  }
  host.noteOff(key);
}

void processArpEngine(ArpEngine& engine, ArpEngine& other, const ArpEngineIds& ids, int arp, bool on, int segLen,
                      int segStart, ArpContext& ctx) {
  // The length is at least 1, because offsets are clamped to the last sample of the segment.
  Run run(engine, other, ids, arp != 0 ? 1 : 0, std::max(segLen, 1), segStart, ctx);
  if (on)
    run.run();
  else
    run.switchOff();
}

} // namespace vxnode
