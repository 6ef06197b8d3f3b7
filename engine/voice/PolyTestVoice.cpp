/*
 * Carries a voice through its life from note on to release or kill: it turns a key into a
 * frequency, sets where each oscillator's glide starts, and hands start, glide and release to the
 * lane methods. The phase member decides what a call may do, and the note methods read its old
 * value before they set a new one. Layer 0 also keeps a shared record of the last note, from which
 * later notes can glide. The block-rate helpers further down step the glide and scale smoothing to
 * the block length. Most methods work without a parameter block and then fall back to plain equal
 * temperament with no glide.
 */
#include "engine/voice/PolyTestVoice.h"

#include <algorithm>
#include <cmath>

#include "engine/core/TestParams.h"
#include "engine/simd/VXMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
constexpr float kA4Hz = 440.0f;
constexpr int kA4Note = 69;
using vxmath::single::kSemisPerOctave;
using vxmath::single::kCentsPerOctave;
// Frequencies at or below this are never used as glide sources or pitches.
constexpr float kMinHz = 1.0f;
constexpr float kLegatoSilentVelocity = 0.001f;
constexpr float kLegatoDefaultVelocity = 0.75f;
constexpr float kMaxStereoUnison = 2.0f;
constexpr int kTriggerHoldoffCalls = 2;
constexpr int kDroneSlots = VoicePatch::kDroneSlots;
constexpr int kLastNote = 127;
// Jitter generator.
constexpr std::uint32_t kJitterSeedMul = 0x9E3779B9u;
// Stands in for a seed of zero, a state that a xorshift generator can't leave.
constexpr std::uint32_t kJitterFallbackSeed = 0xA5A5A5A5u;
constexpr float kTwoPowMinus32 = 2.3283064365386963e-10f;
// Stack phase: the width over which the seed pattern fans out evenly.
constexpr float kStackPhaseWidth = 0.1f;
// Block smoothing: about 750 steps per second, never fewer than 16 samples.
constexpr double kSmoothRate = 750.0;
// A shorter span is replaced by 16: 48000 Hz gives 64 samples, while 8000 Hz would give 10 and so
// uses 16.
constexpr int kMinSmoothSpan = 17;
constexpr int kShortSmoothSpan = 16;
// Glide: the time constant that reaches 1% of the distance in the glide
// time (ln 100), and the shaping exponents of the Exp, Log and Power curves.
constexpr float kGlideMinMs = 0.5f;
constexpr float kGlideTau = 4.605f;
constexpr int kCurveLinear = 0;
constexpr int kCurveExp = 1;
constexpr int kCurveLog = 2;
// Indexed by the curve number. For Exp and Power the exponent undoes the square or cube applied to
// the remaining distance later, so both still have 1% left at the end of the glide time.
constexpr float kCurveExponent[] = {1.0f, 0.5f, 1.5846f, 1.0f / 3.0f};

// For a tiny negative x the subtraction rounds up to 1.0, so that case is folded to 0 and the
// result stays below 1.
float frac(float x) {
  const float f = x - std::floor(x);
  return f >= 1.0f ? 0.0f : f;
}

// The range test comes first because the note is used as an index, here and by callers that read
// the drone frequency after a true result.
bool droneSlotOn(const VoicePatch& vp, int note) {
  return note >= 0 && note < kDroneSlots && vp.droneOn[static_cast<std::size_t>(note)] != 0;
}
} // namespace

// Shared by all voices, so start stamps order notes across the whole set; the first stamp given
// out is 1.
std::atomic<std::uint64_t> PolyTestVoice::sAgeCounter_{0};

PolyTestVoice::PolyTestVoice() = default;
PolyTestVoice::~PolyTestVoice() = default;

void PolyTestVoice::prepare(double sampleRate, int maxBlock) {
  sampleRate_ = sampleRate;
  maxBlock_ = maxBlock;
  phase = Idle;
  laneTimes_.fill(LaneTimes{});
}

void PolyTestVoice::settleAfterPanic() {
  settleCoreAfterPanic_();
  setGlobalVoiceIdx(globalIdx_);
  drift_.fill(0.0f);
}

// A glide frequency of 0 means that there is no earlier pitch, since only values above kMinHz are
// accepted as a start. The shared last-note record isn't cleared in this body.
void PolyTestVoice::reset() {
  resetCore_();
  phase = Idle;
  note_ = -1;
  velocity_ = 0.0f;
  glideHz_.fill(0.0f);
  glideTarget_ = 0.0f;
  unisonHold_.fill(0.0f);
  unisonTaken_.fill(0);
  afterNoteOn_ = 0;
  laneTimes_.fill(LaneTimes{});
}

// Takes the master tune back out of the transposition: 1210 cents with a master tune of 10 leaves
// 1200.
float PolyTestVoice::octaveCentsNow_() const {
  if (!params_) return 0.0f;
  return params_->transposeCents.load(std::memory_order_relaxed) -
         params_->masterTuneCents.load(std::memory_order_relaxed);
}

float PolyTestVoice::masterTuneCents_() const {
  return params_ ? params_->masterTuneCents.load(std::memory_order_relaxed) : 0.0f;
}

// Besides returning Hz, this sets the drone flag, the lane's cents offset and the chord fields for
// the key, so it must run before anything that reads them for the new note. A drone frequency wins
// over the tuning table, which wins over equal temperament; entries at or below kMinHz are passed
// over.
float PolyTestVoice::noteFrequency_(int note) {
  const float base = kA4Hz * std::exp2(static_cast<float>(note - kA4Note) / kSemisPerOctave);
  droneFreqFlag_ = 0;
  laneCentsOffset_ = 0.0f;
  if (!params_) return base;
  const VoicePatch& vp = params_->voice;
  // "Octave" is part of every key's frequency; the lane pitch later adds
  // only what it moved since the note started.
  const float octave = octaveCentsNow_();
  const float shift = octave != 0.0f ? std::exp2(octave / kCentsPerOctave) : 1.0f;
  float f = base * shift;
  float tuned = f; // the pitch reference of the key
  if (vp.tuningActive) {
    const float e = vp.tuningHz[static_cast<std::size_t>(std::clamp(note, 0, kLastNote))];
    if (e > kMinHz) tuned = e * shift;
  }
  if (droneSlotOn(vp, note)) {
    const float d = vp.droneHz[static_cast<std::size_t>(note)];
    if (d > kMinHz) {
      f = d;
      droneFreqFlag_ = 1;
    }
  } else {
    f = tuned;
  }
  float chordCents = 0.0f;
  // The chord tables are read only for keys 0 to 127; other notes get no chord.
  if (note > kLastNote || note < 0) {
    chordNote_ = 0;
    chordStackCount_ = 0;
  } else {
    const std::size_t k = static_cast<std::size_t>(note);
    if (vp.chordDetuneOn[k]) {
      chordCents = std::isfinite(vp.chordCents[k]) ? vp.chordCents[k] : 0.0f;
      if (chordCents != 0.0f) f *= std::exp2(chordCents / kCentsPerOctave);
    }
    chordNote_ = vp.chordNote[k];
    chordStackCount_ = vp.chordStackCount[k];
  }
  float cents = chordCents;
  // A drone frequency keeps out of "Octave": the key's cents are measured
  // from the key's own unshifted pitch, so grains and the noise sample,
  // which take the key and these cents, sound at the drone frequency too.
  const float keyHz = tuned / shift;
  if (droneSlotOn(vp, note) && f > kMinHz && keyHz > kMinHz) cents += kCentsPerOctave * std::log2(f / keyHz);
  laneCentsOffset_ = std::isfinite(cents) ? cents : 0.0f;
  return f;
}

// Chooses the start frequency of each oscillator; a start equal to the target means no glide.
// Layer 0 goes on from its own pitch when mono notes overlap and otherwise takes the shared record
// if glide is forced. Other layers never use the record, only their own pitch. It must run while
// the phase, the record and the note-on octave still belong to the previous note.
void PolyTestVoice::setupGlide_(float target, bool wasSounding) {
  if (!params_) {
    for (int o = 0; o < kOscs; ++o) {
      const std::size_t i = static_cast<std::size_t>(o);
      glideHz_[i] = target;
      glideSpan_[i] = 1.0f;
      glideLog_[i] = std::log2(std::max(target, kMinHz));
      glideProgress_[i] = 0.0f;
    }
    glideTarget_ = target;
    return;
  }
  const int mode = params_->voiceMode.load(std::memory_order_relaxed);
  const bool monoContext = layerId != 0 || mode == 1 || mode == 2;
  // A voice already in release doesn't count as overlapping, even though it may still sound.
  const bool overlap = wasSounding && monoContext && phase != Release;
  const bool allowed = params_->glideForce == 1 || overlap;
  const float now = octaveCentsNow_();
  const LastNoteRecord rec = lastNoteRecord_ ? *lastNoteRecord_ : LastNoteRecord{};
  // With 0 here a drone voice never glides from the shared record.
  const float last = droneVoice ? 0.0f : rec.lastNoteHz;
  float prev = rec.glideSourceHz;
  // The stored source contains the octave setting of its time. If that has since moved by 1200
  // cents, 220 Hz becomes 440 Hz, so the glide covers only the distance between the keys.
  if (!droneFreqFlag_ && now != rec.glideSourceOctaveCents)
    prev *= std::exp2((now - rec.glideSourceOctaveCents) / kCentsPerOctave);
  const float ratio = droneFreqFlag_ ? 1.0f : std::exp2((now - octaveCentsAtNoteOn_) / kCentsPerOctave);
  float source = target;
  if (allowed && last > kMinHz) source = prev > kMinHz ? prev : last;
  for (int o = 0; o < kOscs; ++o) {
    const std::size_t i = static_cast<std::size_t>(o);
    float start;
    if (layerId == 0) {
      start = (overlap && glideHz_[i] > kMinHz) ? glideHz_[i] * ratio : source;
    } else {
      start = (allowed && glideHz_[i] > kMinHz) ? glideHz_[i] * ratio : target;
    }
    glideHz_[i] = start;
    glideSpan_[i] = std::max(std::fabs(target - start), 1.0f);
    glideLog_[i] = std::log2(std::max(start, kMinHz));
    glideProgress_[i] = 0.0f;
  }
  glideTarget_ = target;
}

// Only layer 0 of an ordinary voice writes the record, so drones and extra layers don't disturb
// later glides. A legato move passes false for fresh, which leaves the glide source at the last
// full note on.
void PolyTestVoice::writeLastNote_(float target, bool fresh) {
  if (!params_ || !lastNoteRecord_ || layerId != 0 || droneVoice) return;
  LastNoteRecord& vp = *lastNoteRecord_;
  vp.lastNoteHz = target;
  vp.lastNoteHzCopy = target;
  if (fresh) {
    vp.glideSourceHz = target;
    vp.glideSourceOctaveCents = octaveCentsNow_();
  }
  vp.lastNoteVoice = static_cast<std::int32_t>(globalIdx_);
  // The only field here that includes the master tune; the others hold the frequency without it.
  vp.lastNoteSoundingHz = target * std::exp2(masterTuneCents_() / kCentsPerOctave);
  vp.noteStartHz = target;
  vp.trackedHz = target;
}

// The order matters. The frequency comes first because it sets the drone flag the glide reads; the
// glide is set up before the record and the note-on octave are overwritten; serial and note
// precede the jitter, which is seeded from them; and the phase changes last.
void PolyTestVoice::noteOn(int note, float velocity) {
  const bool wasSounding = sounding();
  mpeChannel = -1;
  mpePressure = 0.0f;
  mpeBend = 0.0f;
  mpeTimbre = 0.5f;
  keyDown = 1;
  fastReleased = 0;
  unisonHold_.fill(0.0f);
  unisonTaken_.fill(0);
  afterNoteOn_ = 0;

  const float target = noteFrequency_(note);
  setupGlide_(target, wasSounding);
  writeLastNote_(target, true);

  note_ = note;
  // The frequency as a fractional key number: 880 Hz gives 81. A frequency too low for the
  // logarithm falls back to the key itself.
  pitch_ = target > kMinHz ? kSemisPerOctave * std::log2(target / kA4Hz) + static_cast<float>(kA4Note)
                           : static_cast<float>(note);
  velocity_ = velocity;
  octaveCentsAtNoteOn_ = octaveCentsNow_();

  startStamp = sAgeCounter_.fetch_add(1, std::memory_order_relaxed) + 1;
  // Layer 0 advances the shared counter and the other layers only read it, so layers started after
  // it for the same note get the same serial and therefore the same jitter.
  if (noteCounter_)
    noteSerial_ = layerId == 0 ? ++*noteCounter_ : *noteCounter_;
  else
    noteSerial_ = startStamp;

  envTriggerPrev_.fill(0.0f);
  triggerHoldoff_ = kTriggerHoldoffCalls;
  droneTone_ = params_ && droneSlotOn(params_->voice, note) ? 1 : 0;

  if (params_) {
    takeShadowsAtNoteOn_();
    stereoUnison_ = std::clamp(params_->stereoUnison, 0.0f, kMaxStereoUnison);
  }
  regenerateJitter_();
  startLane_(note, velocity, target, wasSounding);
  restartLfos_(wasSounding);
  // Only a voice that was silent gets new unison phases; they need the fresh jitter from above.
  if (!wasSounding) setUnisonStartPhases_();
  phase = Attack;
}

// Moves a sounding voice to a new key and leaves its phase, jitter and unison phases as they are.
// A silent voice has nothing to continue and gets a full note on.
void PolyTestVoice::noteOnLegato(int note, float velocity) {
  if (!sounding()) {
    // A velocity of 0 takes the voice's previous one, say 0.6, or the default when that was silent
    // too.
    if (velocity <= kLegatoSilentVelocity)
      velocity = velocity_ > kLegatoSilentVelocity ? velocity_ : kLegatoDefaultVelocity;
    noteOn(note, velocity);
    return;
  }
  startStamp = sAgeCounter_.fetch_add(1, std::memory_order_relaxed) + 1;
  // The voice keeps its own serial although the counter moves on.
  if (noteCounter_ && layerId == 0) ++*noteCounter_;
  note_ = note;
  velocity_ = velocity;
  const float now = octaveCentsNow_();
  // Must precede noteFrequency_, which overwrites the flag: it still tells whether the old pitch
  // was a drone frequency, which the octave setting doesn't move.
  if (params_ && !droneFreqFlag_) {
    const float shift = std::exp2((now - octaveCentsAtNoteOn_) / kCentsPerOctave);
    for (float& g : glideHz_)
      if (g > kMinHz) g *= shift;
  }
  octaveCentsAtNoteOn_ = now;
  const float target = noteFrequency_(note);
  pitch_ = target > kMinHz ? kSemisPerOctave * std::log2(target / kA4Hz) + static_cast<float>(kA4Note)
                           : static_cast<float>(note);
  glideTarget_ = target;
  for (int o = 0; o < kOscs; ++o) {
    const std::size_t i = static_cast<std::size_t>(o);
    // The new glide starts at the pitch reached so far, also in the middle of an earlier glide.
    glideSpan_[i] = std::max(std::fabs(target - glideHz_[i]), 1.0f);
    glideLog_[i] = std::log2(std::max(glideHz_[i], kMinHz));
    glideProgress_[i] = 0.0f;
  }
  writeLastNote_(target, false);
  glideLane_(note, target, velocity);
}

// A repeated note off clears the key state but doesn't start the release again.
void PolyTestVoice::noteOff(float releaseVelocity) {
  keyDown = 0;
  if (phase == Idle || phase == Release || phase == Finished) return;
  if (!laneValid()) {
    // Without a lane there is no release tail to play.
    phase = Finished;
    return;
  }
  releaseLane_(releaseVelocity);
  phase = Release;
}

void PolyTestVoice::kill() {
  killLane_();
  phase = Idle;
  note_ = -1;
}

// Takes ms and passes seconds to the lane. A voice already in release isn't turned away here,
// unlike in noteOff. Without parameters or sound it falls back to an ordinary note off, which
// leaves fastReleased unset.
void PolyTestVoice::fastRelease(float ms) {
  keyDown = 0;
  if (!params_ || !sounding()) {
    noteOff(-1.0f);
    return;
  }
  if (!laneValid()) {
    phase = Finished;
    fastReleased = 1;
    return;
  }
  fastReleaseLane_(ms * 0.001f);
  phase = Release;
  fastReleased = 1;
}

// Gives 0 for a voice that is free and full level for an active one without a lane, whose level
// can't be read.
float PolyTestVoice::stealLevel() const {
  if (phase == Idle || phase == Finished) return 0.0f;
  if (!laneValid()) return 1.0f;
  return laneAmpLevel_();
}

// The same serial and note always give the same values. Equal n and d would make the xor zero,
// hence the fallback seed.
void PolyTestVoice::regenerateJitter_() {
  const std::uint32_t d = static_cast<std::uint32_t>(noteSerial_) * kJitterSeedMul;
  const std::uint32_t n = static_cast<std::uint32_t>(note_);
  std::uint32_t x = n == d ? kJitterFallbackSeed : ((d + 1u) ^ (n + 1u));
  for (float& j : jitter_) {
    x = vxmath::xorshift32(vxmath::xorshift32(x));
    j = static_cast<float>(x) * kTwoPowMinus32;
    x = vxmath::xorshift32(x);
  }
}

// Blends random phases with an ordered fan by a: at 1 the fan drops out, at 0 only fan and base
// remain. With four voices, a and base 0 and s 1, the phases are 0, 0.125, 0.25 and 0.375. A
// single voice has no fan, and out needs room for at least one value even when n is 0.
void PolyTestVoice::unisonStartPhases(int n, float base, float a, float s, const float* jitter, float* out) {
  if (n <= 1) {
    out[0] = frac(a * jitter[0] + base);
    return;
  }
  // At s = 0.05 the weight is 0.5, half seed pattern and half even fan.
  const float w = std::min(std::fabs(s) / kStackPhaseWidth, 1.0f);
  for (int k = 0; k < n; ++k) {
    const float fan = (1.0f - w) * kSeed[static_cast<std::size_t>(k)] +
                      w * (s * 0.5f) * static_cast<float>(k) / static_cast<float>(n);
    out[k] = frac(a * jitter[k] + (1.0f - a) * fan + base);
  }
}

// Turns a per-step coefficient into one for the whole block, so smoothing speed doesn't depend on
// block length. With k = 0.1, a span of 64 and 128 frames the result is 1 - 0.9 * 0.9 = 0.19.
float PolyTestVoice::smoothCoef_(float k) {
  // Cached values hold for one pair of rate and block length; a change of either empties the
  // cache.
  if (sampleRate_ != cachedRate_ || blockFrames_ != cachedFrames_) {
    cachedRate_ = sampleRate_;
    cachedFrames_ = blockFrames_;
    coefCount_ = 0;
  }
  for (int i = 0; i < coefCount_; ++i)
    if (coefKeys_[static_cast<std::size_t>(i)] == k) return coefValues_[static_cast<std::size_t>(i)];
  const int span0 = static_cast<int>(sampleRate_ / kSmoothRate);
  const int span = span0 >= kMinSmoothSpan ? span0 : kShortSmoothSpan;
  const int frames = blockFrames_ > 0 ? blockFrames_ : span;
  const float c = static_cast<float>(1.0 - std::exp(frames * std::log(1.0 - k) / span));
  // Once the table is full, further coefficients are still right but get computed on each call.
  if (coefCount_ < static_cast<int>(coefKeys_.size())) {
    coefKeys_[static_cast<std::size_t>(coefCount_)] = k;
    coefValues_[static_cast<std::size_t>(coefCount_)] = c;
    ++coefCount_;
  }
  return c;
}

// Returns the distance from the target to the current pitch in cents: 220 Hz on the way to 440 Hz
// gives -1200. With advance false a running glide is read without moving, but a glide time below
// kGlideMinMs still jumps to the target.
float PolyTestVoice::stepGlide_(int osc, float glideMs, int frames, bool advance) {
  const std::size_t i = static_cast<std::size_t>(osc);
  const float f = glideTarget_;
  float& g = glideHz_[i];
  if (glideMs >= kGlideMinMs && f > kMinHz) {
    lanePitchFramesRead_ = true;
    // The time constant in samples: 100 ms at 48000 Hz gives about 1042, so a 64-frame step covers
    // about 6% of the remaining way.
    const double tau = glideMs * 0.001 * sampleRate_ / kGlideTau;
    const int span0 = static_cast<int>(sampleRate_ / kSmoothRate);
    const int n = frames > 0 ? frames : std::max(kShortSmoothSpan, span0);
    const float k = tau <= 1.0 ? 1.0f : static_cast<float>(1.0 - std::exp(-n / tau));
    const int curve = params_ ? params_->glideCurve : kCurveLinear;
    // Unknown curve numbers are treated as linear, which also keeps the exponent index below
    // within the table. The step is taken on log2 of the frequency, so equal intervals take equal
    // time at any pitch.
    if (curve <= kCurveLinear || curve > 3) {
      if (advance) {
        float l = std::log2(std::max(g, kMinHz));
        l += (std::log2(f) - l) * k;
        g = std::exp2(l);
      }
    } else {
      float& p = glideProgress_[i];
      if (advance) p += (1.0f - std::pow(std::max(1.0f - k, 0.0f), kCurveExponent[curve])) * (1.0f - p);
      p = std::clamp(p, 0.0f, 1.0f);
      float shaped;
      // At p = 0.5 the curves have covered 0.75 (Exp), 0.25 (Log) and 0.875 (the last one) of the
      // interval.
      if (curve == kCurveExp) shaped = 1.0f - (1.0f - p) * (1.0f - p);
      else if (curve == kCurveLog) shaped = p * p;
      else shaped = 1.0f - (1.0f - p) * (1.0f - p) * (1.0f - p);
      if (advance) {
        const float lf = std::log2(std::max(f, kMinHz));
        // A stored 0 means no start was kept, as after a jump to the target; the pitch then goes
        // straight to the target.
        const float s = glideLog_[i] > 0.0f ? glideLog_[i] : lf;
        g = std::exp2(s + (lf - s) * shaped);
      }
    }
  } else {
    g = f;
    glideLog_[i] = 0.0f;
    glideProgress_[i] = 0.0f;
    glideSpan_[i] = 0.0f;
  }
  return (g > kMinHz && f > kMinHz && g != f) ? kCentsPerOctave * std::log2(g / f) : 0.0f;
}

void PolyTestVoice::setUnisonStartPhases_() {
  if (!params_) return;
  const TestParams& tp = *params_;
  for (int o = 0; o < kOscs; ++o) {
    const std::size_t i = static_cast<std::size_t>(o);
    const TestParams::OscParams& op = tp.osc[i];
    if (op.uniPhaseMode != 0 || !unisonPhasesApply_(o)) continue;
    const int n = std::clamp(op.unisonVoices, 1, kMaxSubVoices);
    float a = op.randomPhaseBase;
    const float shared = tp.randomPhaseGlobalBase;
    // A negative amount in either value turns modulation and the shared part off for this
    // oscillator; the clamp below then makes a negative own amount 0.
    if (a >= 0.0f && shared >= 0.0f && lane_ >= 0 && lane_ < kLanes) {
      a = std::clamp(a + laneRandomPhaseMod_(o), 0.0f, 1.0f);
      // The shared amount fills part of what the own amount leaves, so it can only add: 0.5 and
      // 0.5 give 0.75.
      a = a + (1.0f - a) * std::clamp(shared + laneRandomPhaseMod_(-1), 0.0f, 1.0f);
    }
    a = std::clamp(a, 0.0f, 1.0f);
    float s = tp.stackPhase;
    if (s >= 0.0f && core_) {
      const float m = laneStackPhaseMod_();
      if (std::isfinite(m)) s = std::clamp(s + m, 0.0f, 1.0f);
    }
    std::array<float, kMaxSubVoices> phases{};
    // Each oscillator reads its own stretch of kMaxSubVoices jitter values; the clamp on n keeps
    // it within that stretch and the phases array.
    unisonStartPhases(n, op.phase, a, s, &jitter_[i * kMaxSubVoices], phases.data());
    setLaneSubPhases_(o, phases.data(), n);
  }
}

} // namespace vxnode
