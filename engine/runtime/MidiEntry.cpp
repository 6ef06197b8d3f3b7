// MIDI entry: turns each short message into engine calls at its sample
// offset (key bookkeeping, pitch quantisation, chord stacks, MPE, RPNs,
// pedals and controllers), and MIDI out at the end of every host block.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/input/Psola.h"
#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/FpuMode.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/MidiStatus.h"

namespace vxnode {

namespace {
constexpr int kMaxKey = 127;
constexpr int kMaxDataValue = 127;
constexpr float kMidiScale = 127.0f;
// A 7-bit data byte as 0..1.
float unit7(int value) { return static_cast<float>(value) / kMidiScale; }
constexpr std::uint8_t kRpnNull = 127;
constexpr int kRpnPitchBendRange = 0;
constexpr int kRpnMpeConfig = 6;
constexpr int kMaxRpnSemis = 96;
constexpr int kMaxMpeMembers = 15;
constexpr int kBendParamMin = 1;
constexpr int kBendParamMax = 48;
constexpr int kBend14Max = 16383;
constexpr int kBend14Span = 16384;
constexpr int kMyChordSelection = 64;
constexpr int kMyChordMaxSemis = 36;
constexpr int kNumChordRows = 19;
constexpr int kPedalThreshold = 64;
using vxmidi::kAllNotesOffCC;
using vxmidi::kChannelPressureStatus;
using vxmidi::kControlStatus;
using vxmidi::kModWheelCC;
using vxmidi::kNoteOffStatus;
using vxmidi::kNoteOnStatus;
using vxmidi::kPitchBendStatus;
using vxmidi::kPolyPressureStatus;
constexpr int kSustainCC = 64;
constexpr int kSostenutoCC = 66;
constexpr int kDataEntryCC = 6;
constexpr int kExpressionCC = 11;
constexpr int kSoftPedalCC = 67;
constexpr int kNrpnLsbCC = 98;
constexpr int kNrpnMsbCC = 99;
constexpr int kRpnLsbCC = 100;
constexpr int kRpnMsbCC = 101;
constexpr int kAllSoundOffCC = 120;
constexpr int kResetControllersCC = 121;
constexpr int kPolyOnCC = 127;
constexpr int kPedalBothTargets = DspCoreRuntime::kTargetSynth | DspCoreRuntime::kTargetSampler;
// Learned arpeggiator action codes.
constexpr int kArpActionFirst = 0x10000;
constexpr int kArpActionLast = 0x1007F;
// A learned two-state controller released this soon after learning becomes a toggle.
constexpr std::int64_t kToggleWindowMs = 800;

constexpr int kActionsPerArp = 64;
constexpr int kSelectPatternAction = 16;
// The arpeggiators' key switches. A note-on while an arpeggiator waits for a
// key (its assignment names a pattern) becomes that pattern's key switch,
// taken from its other patterns; a note-on of a stored key switch selects
// its pattern through the learned-action ring (code, or -1 for none). Either
// way the key is not played.
bool arpKeySwitch(vxnode::TestParams& tp, int key, int& action) {
  action = -1;
  const int stored = key + 1;
  for (int a = 0; a < 2; ++a) {
    vxnode::TestParams::ArpBankState& b = tp.arpBank[a];
    const int arm = b.keySwitchArm;
    if (arm < 0 || arm >= vxnode::TestParams::kArpPatterns) continue;
    for (int p = 0; p < vxnode::TestParams::kArpPatterns; ++p)
      if (p != arm && b.keySwitch[p] == stored) b.keySwitch[p] = 0;
    b.keySwitch[arm] = stored;
    b.keySwitchArm = -1;
    return true;
  }
  for (int a = 0; a < 2; ++a)
    for (int p = 0; p < vxnode::TestParams::kArpPatterns; ++p)
      if (tp.arpBank[a].keySwitch[p] == stored) {
        action = kArpActionFirst + kActionsPerArp * a + kSelectPatternAction + p;
        return true;
      }
  return false;
}

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Chord intervals in cents of chord selections 1..19; 0 ends a row.
constexpr float kChords[kNumChordRows][3] = {
    {700, 0, 0},    {400, 700, 0},         {700, 1200, 0},    {300, 700, 0},    {1200, 0, 0},
    {833.0902f, 0, 0}, {833.0902f, 1666.1803f, 0}, {300, 700, 1000}, {400, 700, 1100}, {400, 700, 1000},
    {300, 600, 0},  {300, 600, 900},       {300, 600, 1000},  {400, 800, 0},    {200, 700, 0},
    {500, 700, 0},  {400, 700, 1400},      {400, 700, 900},   {300, 700, 900},
};

// Clears the engine's MIDI offset on every exit of the message handling.
struct MidiOffsetScope {
  DspCoreRuntime& dsp;
  MidiOffsetScope(DspCoreRuntime& d, int offset) : dsp(d) { dsp.setMidiEventOffset(std::max(offset, 0)); }
  ~MidiOffsetScope() { dsp.setMidiEventOffset(-1); }
};

using vxmath::kCentsPerOctave;

// A 128-key set as four words (bit k of word k / 32).
std::array<std::uint32_t, 4> loadWords(const std::array<std::atomic<std::uint32_t>, 4>& from) {
  std::array<std::uint32_t, 4> words{};
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = from[i].load(std::memory_order_relaxed);
  return words;
}

double bendRangeNormalized(int semis) {
  return std::clamp(static_cast<double>(semis - kBendParamMin) / (kBendParamMax - kBendParamMin), 0.0, 1.0);
}
} // namespace

double EngineFront::noteToFreq_(FrontHost& host, int note) const {
  constexpr double kInvalidNoteHz = 20.0;
  constexpr double kMaxNoteHz = 20000.0;
  constexpr double kNyquistShare = 0.49;
  if (note < 0 || note > kMaxKey) return kInvalidNoteHz;
  double f = equalTemperedHz(note);
  if (dsp_.hasNoteCentsTable()) {
    const float cents = dsp_.noteCents(note);
    if (std::isfinite(cents)) f *= std::exp2(cents / kCentsPerOctave);
  }
  return std::min(f, std::min(kNyquistShare * host.sampleRate(), kMaxNoteHz));
}

bool EngineFront::keyDown(int key) const {
  if (key < 0 || key > kMaxKey) return false;
  return (keysDown_[static_cast<std::size_t>(key >> 5)].load(std::memory_order_relaxed) >> (key & 31)) & 1u;
}

std::array<std::uint32_t, 4> EngineFront::keysDownWords() const { return loadWords(keysDown_); }

std::array<std::uint32_t, 4> EngineFront::lastChordWords() const { return loadWords(lastChordKeys_); }

bool EngineFront::keySounding(int key) const {
  if (key < 0 || key > kMaxKey) return false;
  return (soundingKeys_[static_cast<std::size_t>(key >> 6)].load(std::memory_order_relaxed) >> (key & 63)) & 1u;
}

void EngineFront::setSoundingKey_(int key, bool on) {
  if (key < 0 || key > kMaxKey) return;
  const std::uint64_t bit = std::uint64_t{1} << (key & 63);
  auto& word = soundingKeys_[static_cast<std::size_t>(key >> 6)];
  if (on)
    word.fetch_or(bit, std::memory_order_relaxed);
  else
    word.fetch_and(~bit, std::memory_order_relaxed);
}

void EngineFront::publishSoundingKeys_() {
  dsp_.setSoundingKeysCopy(soundingKeys_[0].load(std::memory_order_relaxed), soundingKeys_[1].load(std::memory_order_relaxed));
}

bool EngineFront::popParamPush(ParamPush& out) { return pushQueue_.Pop(out); }

void EngineFront::pushParam_(int index, double normalized, bool fromLearn) {
  if (pushQueue_.Push(ParamPush{index, normalized, static_cast<std::uint8_t>(fromLearn ? 1 : 0)})) return;
  // Full: keep the latest value for the idle hub.
  if (fromLearn) {
    if (index >= 0 && index < kPendingWords * 64) {
      pendingValue_[static_cast<std::size_t>(index)].store(static_cast<float>(normalized));
      pendingBits_[static_cast<std::size_t>(index / 64)].fetch_or(std::uint64_t{1} << (index % 64));
    }
    return;
  }
  const int semis = static_cast<int>(std::lround(normalized * (kBendParamMax - kBendParamMin))) + kBendParamMin;
  if (index == pid::kMpe) pendingMpe_.store(normalized >= 0.5 ? 1 : 0);
  if (index == pid::kPitchBendUp) pendingBendUp_.store(semis);
  if (index == pid::kPitchBendDown) pendingBendDown_.store(semis);
}

bool EngineFront::popLearnedAction(int& code) { return actionQueue_.Pop(code); }

bool EngineFront::midiLearn_(FrontHost& host, int c, int value) {
  // Controllers that carry RPNs, bank select and channel modes are never learned.
  constexpr int kBankSelectCC = 0;
  constexpr int kBankSelectLsbCC = 32;
  constexpr int kDataEntryLsbCC = 38;
  if (c == kBankSelectCC || c == kDataEntryCC || c == kBankSelectLsbCC || c == kDataEntryLsbCC ||
      (c >= kNrpnLsbCC && c <= kRpnMsbCC) || c >= kAllSoundOffCC)
    return false;
  const std::size_t cc = static_cast<std::size_t>(c);

  // Arming: the next controller takes the armed target.
  const int armed = host.learnArmed();
  const bool armedParam = armed >= 0 && armed < pid::kNumParams;
  const bool armedAction = armed >= kArpActionFirst && armed <= kArpActionLast;
  if (armedParam || armedAction) {
    for (int other = 0; other < kNumKeys; ++other) {
      if (other == c || host.learnTargetOf(other) != armed) continue;
      host.setLearnTargetOf(other, -1);
      learnChanged_[static_cast<std::size_t>(other)].store(true);
    }
    host.setLearnTargetOf(c, armed);
    host.setLearnToggleOf(c, false);
    learnTimeMs_[cc] = nowMs() + 1;
    learnChanged_[cc].store(true);
    host.setLearnArmed(-1);
    learnMapChanged_.store(true);
  }

  // Kept while nothing is bound too: the message that learns a controller
  // is a press only when the controller was low before it.
  const int old = learnLast_[cc].exchange(static_cast<std::uint8_t>(value));
  const int target = host.learnTargetOf(c);
  if (target < 0) return false;
  const bool rising = value >= kPedalThreshold && old < kPedalThreshold;
  const bool falling = value < kPedalThreshold && old >= kPedalThreshold;

  if (target >= kArpActionFirst && target <= kArpActionLast) {
    if (rising) actionQueue_.Push(target);
    return true;
  }
  if (target >= pid::kNumParams) return false;

  if (host.learnTwoState(target)) {
    if (host.learnToggleOf(c)) {
      if (rising) {
        const double next = host.paramNormalized(target) < 0.5 ? 1.0 : 0.0;
        host.setParamFromMidi(target, next);
        pushParam_(target, next, true);
      }
      return true;
    }
    if (falling && learnTimeMs_[cc] != 0) {
      const std::int64_t learnedAt = learnTimeMs_[cc];
      learnTimeMs_[cc] = 0;
      if (nowMs() + 1 - learnedAt < kToggleWindowMs) {
        // Released soon after learning: a button, from now on a toggle.
        host.setLearnToggleOf(c, true);
        learnChanged_[cc].store(true);
        learnMapChanged_.store(true);
        return true;
      }
    }
  }
  const double norm = static_cast<double>(value) / kMidiScale;
  host.setParamFromMidi(target, norm);
  pushParam_(target, norm, true);
  return true;
}

float EngineFront::largestPolyPressure_() const {
  int m = 0;
  for (const auto& p : polyPressure_) m = std::max(m, static_cast<int>(p.load(std::memory_order_relaxed)));
  return std::min(unit7(m), 1.0f);
}

void EngineFront::processMidiMsg(FrontHost& host, const iplug::IMidiMsg& msg) {
  AudioThreadScope audio;
  // An armed live-chop take claims its tap note before any voice sees it.
  if (dsp_.previewPlayer().takeTapMidi(msg)) return;
  if (msg.mOffset >= gridFirstLen_() && !inBlock_) {
    if (deferredCount_ < kMaxDeferredMidi) {
      deferred_[static_cast<std::size_t>(deferredCount_++)] = msg;
      return;
    }
    const int count = deferredCount_;
    deferredCount_ = 0;
    for (int i = 0; i < count; ++i) processMidiMsgNow_(host, deferred_[static_cast<std::size_t>(i)]);
  }
  processMidiMsgNow_(host, msg);
}

int EngineFront::quantize_(FrontHost& host, int key) const {
  const int q = static_cast<int>(host.paramValue(pid::kPitchQuantize));
  if (q <= 0) return key;
  int classes[12];
  const int count = vxscale::absolutePcs(q, static_cast<int>(host.paramValue(pid::kQuantizeRoot)), classes);
  const int o = (key % 12 + 12) % 12;
  int best = o;
  int bestDist = 13;
  for (int i = 0; i < count; ++i) {
    const int a = std::abs(classes[i] - o);
    const int dist = std::min(a, 12 - a);
    if (dist < bestDist) {
      bestDist = dist;
      best = classes[i];
    }
  }
  int shift = best - o;
  if (shift > 6) shift -= 12;
  if (shift < -6) shift += 12;
  return std::clamp(key + shift, 0, kMaxKey);
}

void EngineFront::publishMpeChannels_() {
  std::uint32_t mask = 0;
  for (int ch = 0; ch < DspCoreRuntime::kMidiChannels; ++ch)
    if (memberChannel_(ch)) mask |= 1u << (ch + 1);
  dsp_.setMpeChannelMask(mask);
}

bool EngineFront::memberChannel_(int ch) const {
  if (!mpeOn_ && !mpeZoneActive_) return false;
  if (mpeLower_ == 0 && mpeUpper_ == 0) return ch != 0;
  const int channel = ch + 1;
  const bool lower = mpeLower_ >= 1 && ch >= 1 && ch <= mpeLower_;
  const bool upper = mpeUpper_ >= 1 && channel >= 16 - mpeUpper_ && channel != 16;
  return lower || upper;
}

void EngineFront::releaseStack_(int key, int channel, float releaseVelocity, bool clearFlags) {
  ChordStack& s = chords_[static_cast<std::size_t>(key)];
  for (int i = 0; i < s.count; ++i) {
    const int note = s.notes[static_cast<std::size_t>(i)];
    if (note < 0 || note > kMaxKey) continue;
    bool release = true;
    if (s.counted) {
      std::uint8_t& c = noteHoldCount_[static_cast<std::size_t>(note)];
      if (c > 0) --c;
      publishHoldCount_(note);
      release = c == 0;
    }
    // The drone-hold note is only uncounted, never released by a key.
    if (release && note != droneHoldNote_) dsp_.noteOff(note, channel, releaseVelocity);
    if (clearFlags && i > 0) {
      dsp_.chordDetune().on[static_cast<std::size_t>(note)] = 0;
      dsp_.chordDetune().addedByChord[static_cast<std::size_t>(note)] = 0;
    }
  }
  s.count = 0;
  s.counted = false;
}

void EngineFront::noteOnDirect_(FrontHost& host, int key, int played, int channel, float v, bool member) {
  if (chords_[static_cast<std::size_t>(key)].count > 0) releaseStack_(key, DspCoreRuntime::kNoChannel, -1.0f, false);
  ChordStack& s = chords_[static_cast<std::size_t>(key)];

  auto start = [&](int note, bool chordNote) {
    std::uint8_t& c = noteHoldCount_[static_cast<std::size_t>(note)];
    // A root clears the added-by-chord flag; a chord note sets it only when it starts the note.
    if (!chordNote || c == 0) dsp_.chordDetune().addedByChord[static_cast<std::size_t>(note)] = chordNote ? 1 : 0;
    if (c == 0) {
      c = 1;
      publishHoldCount_(note);
      // A key never restarts the note the drone hold keeps sounding.
      if (note != droneHoldNote_) dsp_.noteOn(note, v, channel);
    } else if (c < 255) {
      ++c;
      publishHoldCount_(note);
    }
    if (member) dsp_.stampMpeChannel(note, channel);
    if (s.count < kChordMax) s.notes[static_cast<std::size_t>(s.count++)] = static_cast<std::int16_t>(note);
  };

  if (played <= kMaxKey) start(played, false);

  // Chord selection and its intervals in cents.
  float intervals[3] = {0, 0, 0};
  const bool myOn = host.paramValue(pid::kMyChordOn) >= 0.5;
  int mine[3];
  int nMine = 0;
  for (int i = 0; i < 3; ++i) {
    const int semis = static_cast<int>(host.paramValue(pid::kMyChordNote2 + i));
    if (semis >= 1 && semis <= kMyChordMaxSemis) mine[nMine++] = semis;
  }
  const int chordType = static_cast<int>(host.paramValue(pid::kChordType));
  const int sel = (myOn && nMine > 0) ? kMyChordSelection
                                      : (chordType >= 1 ? chordType : static_cast<int>(host.paramValue(pid::kChordStack)));
  if (sel == kMyChordSelection) {
    // At most three values: a tiny insertion sort.
    for (int i = 1; i < nMine; ++i)
      for (int j = i; j > 0 && mine[j - 1] > mine[j]; --j) std::swap(mine[j - 1], mine[j]);
    for (int i = 0; i < nMine; ++i) intervals[i] = static_cast<float>(mine[i] * 100);
  } else if (sel >= 1 && sel <= kNumChordRows) {
    for (int i = 0; i < 3; ++i) intervals[i] = kChords[sel - 1][i];
  }
  for (float cents : intervals) {
    if (cents == 0.0f) break;
    const int semis = static_cast<int>(std::lround(cents / 100.0f));
    const int note = played + semis;
    if (note > kMaxKey || note == droneHoldNote_) continue;
    const float detune = cents - 100.0f * static_cast<float>(semis);
    dsp_.chordDetune().cents[static_cast<std::size_t>(note)] = detune;
    dsp_.chordDetune().on[static_cast<std::size_t>(note)] = detune != 0.0f ? 1 : 0;
    start(note, true);
  }
  s.counted = true;
  lastPlayedFreq_ = noteToFreq_(host, played);
  // With a loaded scale the input processors tune to it: the cents by which
  // the played frequency leaves equal temperament.
  constexpr int kKeySetCustomScl = 5;
  float tuneCents = 0.0f;
  if (static_cast<int>(host.paramValue(pid::kKeySet)) == kKeySetCustomScl && dsp_.hasNoteCentsTable()) {
    const double et = equalTemperedHz(played);
    if (lastPlayedFreq_ > 0.0 && et > 0.0) tuneCents = static_cast<float>(kCentsPerOctave * std::log2(lastPlayedFreq_ / et));
  }
  dsp_.setInputTuneCents(tuneCents);
  lastPlayedNote_ = played;
  lastPlayedKey_ = key;
  lastPlayedVelocity_ = v;
}

void EngineFront::processMidiMsgNow_(FrontHost& host, const iplug::IMidiMsg& msg) {
  // Held while a deferred panic fades out.
  if ((panicFadeState_ == 1 || deferredPanicReq_.load(std::memory_order_acquire)) && heldMidiCount_ < kMaxHeldMidi) {
    heldMidi_[static_cast<std::size_t>(heldMidiCount_++)] = msg;
    return;
  }
  MidiOffsetScope offsetScope(dsp_, msg.mOffset);
  const bool mpeOn = static_cast<int>(host.paramValue(pid::kMpe)) != 0;
  const bool forgetZones = forgetMpeZonesReq_.exchange(false, std::memory_order_acq_rel);
  if (forgetZones) {
    mpeLower_ = mpeUpper_ = 0;
    mpeZoneActive_ = false;
  }
  // The member channels change only with the switch or the zones.
  if (mpeOn != mpeOn_ || forgetZones) {
    mpeOn_ = mpeOn;
    publishMpeChannels_();
  }

  const int status = msg.mStatus & 0xF0;
  const int ch = msg.mStatus & 0x0F;
  const int channel = ch + 1;
  const int key = msg.mData1 & 0x7F;
  const int value = msg.mData2 & 0x7F;
  const bool noteOnMsg = status == kNoteOnStatus && value > 0;
  const bool noteOffMsg = status == kNoteOffStatus || (status == kNoteOnStatus && value == 0);
  const bool noteMsg = noteOnMsg || noteOffMsg;
  // A release belongs to a key switch when its press did: a key held while it
  // became a switch (an undo, a loaded bank) is let go like any key.
  if (noteOffMsg && keySwitchTook_[static_cast<std::size_t>(key)]) {
    keySwitchTook_[static_cast<std::size_t>(key)] = false;
    return;
  }
  if (noteOnMsg) {
    // The key switches live in the arpeggiators' pattern memory: while a
    // restore or preset replaces it, the key plays as a key.
    int action = -1;
    ArpGate& gate = dsp_.params().arpGate;
    if (gate.tryEnterAudio()) {
      const bool isSwitch = arpKeySwitch(dsp_.params(), key, action);
      gate.leaveAudio();
      if (isSwitch) {
        keySwitchTook_[static_cast<std::size_t>(key)] = true;
        if (action >= 0)
          actionQueue_.Push(action);
        else
          keySwitchEdited_.store(true);
        return;
      }
    }
  }

  // Physical keys.
  if (noteMsg) {
    const std::uint32_t bit = 1u << (key & 31);
    auto& word = keysDown_[static_cast<std::size_t>(key >> 5)];
    if (noteOnMsg) {
      word.fetch_or(bit);
      const std::array<std::uint32_t, 4> down = keysDownWords();
      int count = 0;
      for (const std::uint32_t w : down) count += __builtin_popcount(w);
      if (count >= 2)
        for (std::size_t i = 0; i < down.size(); ++i) lastChordKeys_[i].store(down[i], std::memory_order_relaxed);
    } else {
      word.fetch_and(~bit);
    }
  } else if (status == kControlStatus && (key == kAllSoundOffCC || key == kAllNotesOffCC)) {
    for (auto& w : keysDown_) w.store(0);
  }

  // Pitch quantisation.
  const int played = noteMsg ? quantize_(host, key) : key;

  // Held-key count.
  if (noteMsg) {
    const std::uint16_t chBit = static_cast<std::uint16_t>(1u << ch);
    auto& kc = keyChannels_[static_cast<std::size_t>(key)];
    const std::uint16_t before = kc.load(std::memory_order_relaxed);
    if (noteOnMsg) {
      droneVelocity_ = unit7(value);
      if (droneHoldNote_ < 0) dsp_.setChakraFollowGain(droneVelocity_);
      kc.store(static_cast<std::uint16_t>(before | chBit), std::memory_order_release);
      if (before == 0 && heldKeyCount_.fetch_add(1) == 0) recordGateEdge_(true, msg.mOffset);
    } else {
      kc.store(static_cast<std::uint16_t>(before & ~chBit), std::memory_order_release);
      if ((before & chBit) && (before & ~chBit) == 0) {
        const int left = std::max(heldKeyCount_.load() - 1, 0);
        heldKeyCount_.store(left);
        if (left == 0) recordGateEdge_(false, msg.mOffset);
      }
    }
  }

  // MPE member channel.
  const bool member = memberChannel_(ch);

  // Polyphonic pressure ends with its key.
  if (noteOffMsg && polyPressure_[static_cast<std::size_t>(key)].exchange(0) != 0) dsp_.setAftertouch(largestPolyPressure_());

  // Keys shown as sounding.
  if (noteOnMsg) setSoundingKey_(key, true);
  else if (noteOffMsg && key != droneHoldKey_) setSoundingKey_(key, false);
  if (noteMsg) publishSoundingKeys_();

  // Keys routed to a running arpeggiator do not play directly: they are
  // queued for the arpeggiators at their offset.
  if (noteMsg && arpRouted_(host)) {
    const int mode1 = arpMode_(host, 0);
    const int mode2 = arpMode_(host, 1);
    if (mode1 > 0 || mode2 > 0) {
      if (played > kMaxKey) return;
      if (noteOnMsg) {
        lastPlayedNote_ = played;
        lastPlayedKey_ = key;
        lastPlayedVelocity_ = unit7(value);
      }
      ArpKeyEvent e;
      e.offset = std::max(msg.mOffset, 0);
      e.sourceKey = static_cast<std::int16_t>(key);
      e.note = static_cast<std::int16_t>(played);
      e.channel = static_cast<std::int8_t>(channel);
      e.on = noteOnMsg;
      e.toArp1 = mode1 > 0 ? 1 : 0;
      e.toArp2 = mode2 > 0 ? 1 : 0;
      e.velocity = lastPlayedVelocity_;
      queueArpKeyEvent_(host, e);
      return;
    }
  }

  // Direct notes.
  if (noteOnMsg) {
    noteOnDirect_(host, key, played, channel, unit7(value), member);
  } else if (noteOffMsg) {
    const float r = status == kNoteOffStatus ? unit7(value) : -1.0f;
    dsp_.setLastReleaseVelocity(std::max(r, 0.0f));
    if (chords_[static_cast<std::size_t>(key)].count == 0) {
      // A key never releases the note the drone hold keeps sounding.
      if (played != droneHoldNote_) dsp_.noteOff(played, channel, r);
    } else
      releaseStack_(key, channel, r, true);
  }

  // By status.
  switch (status) {
  case kPolyPressureStatus:
    if (member) {
      dsp_.setMpePressureOnChannel(channel, unit7(value));
    } else {
      polyPressure_[static_cast<std::size_t>(key)].store(static_cast<std::uint8_t>(value));
      dsp_.setAftertouch(largestPolyPressure_());
    }
    break;
  case kChannelPressureStatus:
    if (member)
      dsp_.setMpePressureOnChannel(channel, unit7(key));
    else
      dsp_.setAftertouch(unit7(key));
    break;
  case kPitchBendStatus: {
    int v = key | (value << 7);
    if (member) {
      dsp_.setMpeBendOnChannel(channel, std::clamp(static_cast<float>(v - DspCoreRuntime::kBendCentre) / DspCoreRuntime::kBendCentre, -1.0f, 1.0f));
      break;
    }
    if (host.invertWheels()) v = v > kBend14Span ? 0 : std::min(kBend14Span - v, kBend14Max);
    dsp_.setBendRanges(static_cast<int>(host.paramValue(pid::kPitchBendUp)), static_cast<int>(host.paramValue(pid::kPitchBendDown)));
    dsp_.setPitchBend14bit(v);
    break;
  }
  case kControlStatus:
    controlChange_(host, ch, key, value);
    break;
  default:
    break;
  }
}

void EngineFront::allNotesOffController_() {
  dsp_.allNotesOff();
  // The tracker's note ended with the others: the pitch still sung starts a
  // new one instead of being taken for the note already sounding.
  trackedNote_ = -1;
  trackedOwned_ = true;
  resetArps_();
  droneHoldNote_ = -1;
  droneHoldKey_ = -1;
  forgetHeldKeys_();
  // The voices' all-notes-off spares the drone tones: the gate closes here,
  // at the message's sample, so a key later in the sub-block strikes them anew.
  chakra_.updateGate(false);
  clearKeyBookkeeping_();
  reassertHeldPedals_();
}

void EngineFront::controlChange_(FrontHost& host, int ch, int c, int value) {
  const int channel = ch + 1;
  // RPN tracking and data entry.
  if (c == kRpnLsbCC) rpnLsb_[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(value);
  if (c == kRpnMsbCC) rpnMsb_[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(value);
  if (c == kNrpnLsbCC || c == kNrpnMsbCC) rpnMsb_[static_cast<std::size_t>(ch)] = rpnLsb_[static_cast<std::size_t>(ch)] = kRpnNull;
  if (c == kDataEntryCC && rpnMsb_[static_cast<std::size_t>(ch)] == 0) {
    const int lsb = rpnLsb_[static_cast<std::size_t>(ch)];
    if (lsb == kRpnMpeConfig && (ch == 0 || ch == 15)) {
      const int members = std::min(value, kMaxMpeMembers);
      (ch == 0 ? mpeLower_ : mpeUpper_) = members;
      mpeZoneActive_ = mpeLower_ > 0 || mpeUpper_ > 0;
      publishMpeChannels_();
      if (!mpeOn_ && mpeZoneActive_) pushParam_(pid::kMpe, 1.0);
      else if (mpeOn_ && !mpeZoneActive_) pushParam_(pid::kMpe, 0.0);
    } else if (lsb == kRpnPitchBendRange) {
      const int semis = std::min(value, kMaxRpnSemis);
      const bool masterChannel = (ch == 0 && (mpeLower_ > 0 || !mpeZoneActive_)) || (ch == 15 && mpeUpper_ > 0);
      const bool mpe = mpeOn_ || mpeZoneActive_;
      // With MPE the range belongs to the channel and its sampler lanes; a
      // zone's master channel also sets the global ranges.
      if (mpe) dsp_.setMpeBendRange(channel, semis);
      if (!mpe || masterChannel) {
        pushParam_(pid::kPitchBendUp, bendRangeNormalized(semis));
        pushParam_(pid::kPitchBendDown, bendRangeNormalized(semis));
      }
    }
  }

  // Member channels take only the channel-mode messages and slide.
  const bool member = memberChannel_(ch);
  if (member && c < kAllSoundOffCC) {
    constexpr int kSlideCC = 74;
    if (c == kSlideCC) dsp_.setMpeSlideOnChannel(channel, unit7(value));
    return;
  }

  // MIDI learn and learned targets.
  midiLearn_(host, c, value);

  // Pedals and channel-mode messages. The sampler layer may take its
  // sustain and sostenuto from other controllers than the synth.
  const bool v = value >= kPedalThreshold;
  const int samplerSustainCC = dsp_.samplerLayer().sustainController.load(std::memory_order_relaxed);
  const int samplerSostenutoCC = dsp_.samplerLayer().sostenutoController.load(std::memory_order_relaxed);
  if (c == samplerSustainCC && c != kSustainCC) dsp_.setSustainPedal(v, DspCoreRuntime::kTargetSampler);
  if (c == samplerSostenutoCC && c != kSostenutoCC) dsp_.setSostenutoPedal(v, DspCoreRuntime::kTargetSampler);
  switch (c) {
  case kSustainCC:
    dsp_.setSustainPedal(v, samplerSustainCC == kSustainCC ? kPedalBothTargets : DspCoreRuntime::kTargetSynth);
    sustainHeld_ = v;
    break;
  case kSostenutoCC:
    dsp_.setSostenutoPedal(v, samplerSostenutoCC == kSostenutoCC ? kPedalBothTargets : DspCoreRuntime::kTargetSynth);
    sostenutoHeld_ = v;
    break;
  case kSoftPedalCC:
    dsp_.setSoftPedal(v);
    softHeld_ = v;
    break;
  case kModWheelCC:
    dsp_.setModWheel(host.invertWheels() ? unit7(kMaxDataValue - value) : unit7(value));
    break;
  case kExpressionCC:
    dsp_.setExpression(unit7(value));
    break;
  case kAllSoundOffCC:
    keepDrones_.store(true);
    keepPedals_.store(true);
    requestDeferredPanic();
    allNotesOffController_();
    break;
  case kResetControllersCC:
    dsp_.setModWheel(0.0f);
    dsp_.setExpression(1.0f);
    dsp_.setAftertouch(0.0f);
    dsp_.setPitchBend14bit(DspCoreRuntime::kBendCentre);
    dsp_.resetPerformanceLatches();
    dsp_.setSustainPedal(false, kPedalBothTargets);
    dsp_.setSostenutoPedal(false, kPedalBothTargets);
    dsp_.setSoftPedal(false);
    sustainHeld_ = sostenutoHeld_ = softHeld_ = false;
    dsp_.setSamplerCC(kExpressionCC, kMaxDataValue);
    dsp_.setSamplerCC(kModWheelCC, 0);
    for (auto& p : polyPressure_) p.store(0, std::memory_order_relaxed);
    rpnMsb_[static_cast<std::size_t>(ch)] = rpnLsb_[static_cast<std::size_t>(ch)] = kRpnNull;
    break;
  case kAllNotesOffCC:
  case kAllNotesOffCC + 1:
  case kAllNotesOffCC + 2:
  case kAllNotesOffCC + 3:
  case kPolyOnCC:
    allNotesOffController_();
    break;
  default:
    break;
  }
  // Every controller that got here reaches the sampler layer.
  dsp_.setSamplerCC(c, value);
}

void EngineFront::flushMidiOut_(FrontHost& host, int nFrames) {
  const bool enabled = host.paramValue(pid::kMidiOut) >= 0.5;
  dsp_.setMidiOutEnabled(enabled);
  const int last = std::max(nFrames, 1) - 1;
  auto send = [&](std::uint8_t status, int d1, int d2, int pos) {
    host.sendMidi(iplug::IMidiMsg(pos, status, static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2)));
    dsp_.logMidiOutSent(status, static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2));
  };
  auto allOff = [&](int pos) {
    for (int note = 0; note < kNumKeys; ++note) {
      if (dsp_.midiOutHeld(note) == 0) continue;
      send(kNoteOffStatus, note, 0, pos);
      dsp_.setMidiOutHeld(note, 0);
    }
    send(kControlStatus, kAllNotesOffCC, 0, pos);
    outAnythingSent_ = false;
  };
  if (!enabled) {
    dsp_.drainMidiOut([](const MidiOutRecord&) {});
    if (outAnythingSent_) allOff(0);
    return;
  }
  dsp_.drainMidiOut([&](const MidiOutRecord& r) {
    const int pos = std::clamp(r.frame, 0, last);
    if (r.note >= kNumKeys) {
      allOff(pos);
    } else if (r.on) {
      const std::uint8_t count = dsp_.midiOutHeld(r.note);
      if (count > 0) send(kNoteOffStatus, r.note, 0, pos);
      send(kNoteOnStatus, r.note, r.velocity, pos);
      if (count < 255) dsp_.setMidiOutHeld(r.note, static_cast<std::uint8_t>(count + 1));
      outAnythingSent_ = true;
    } else {
      const std::uint8_t count = dsp_.midiOutHeld(r.note);
      if (count == 0) return;
      dsp_.setMidiOutHeld(r.note, static_cast<std::uint8_t>(count - 1));
      if (count == 1) send(kNoteOffStatus, r.note, 0, pos);
    }
  });
}

} // namespace vxnode
