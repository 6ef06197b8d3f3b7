/*
 * Computes delay, attack, hold, decay, sustain and release envelopes, one at a time in AdsrEnv or
 * for eight lanes at once in AdsrEnvPoly. Both forms gather their settings into an AdsrStep and
 * let advanceLane move an AdsrLane through its stages, so they share one state machine. Note calls
 * pick the stage and its starting phase; tick then glides sustain and curves toward their targets
 * and advances the level. The eight-lane form adds shortcuts for lanes at rest and for runs of
 * levels worked out ahead. Its setters and note calls close an open run with endRun_ before they
 * change anything.
 */
#include "engine/mod/AdsrEnv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <cstddef>

#include "engine/mod/ModMath.h"
#include "engine/simd/VXMath8.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

namespace {
// Floor for the rate used in slewCoefFor, so that a zero or tiny sample rate still gives a small
// glide coefficient, about 0.0062.
constexpr double kMinSlewRate = 8000.0;
constexpr double kSlewSeconds = 0.02;
// A lane above this level counts as still sounding, so a new note or a retrigger can resume the
// attack from there.
constexpr float kAudible = 0.001f;
// Below this size a curve is treated as a straight line; the inverse shapes would otherwise divide
// by a c at or near zero.
constexpr float kLinearCurve = 0.01f;
constexpr float kSilentNoteOff = 1e-5f;
constexpr float kMinReleaseStart = 1e-4f;
constexpr float kSustainSilent = 1e-4f;
// A sustain this close to 1 leaves no fall to divide by in prepareDecayFrom.
constexpr float kFlatDecay = 1e-6f;
constexpr float kFullHold = 0.999f;
constexpr float kLoopOn = 0.001f;
constexpr float kFullLoop = 0.999f;
// A curve may drift this far before its norm is worked out again, which spares the recomputing on
// most small glide steps.
constexpr float kCurveMoved = 0.001f;
constexpr float kMinKeyScale = 1.0f / 48.0f;
constexpr float kMaxKeyScale = 48.0f;
constexpr float kRetrigFloorSec = 0.002f;
constexpr float kLaneCurveDiff = 1e-6f;
constexpr float kLaneLoopDiff = 1e-6f;
constexpr int kMiddleC = 60;

// Share of the remaining distance a glide covers per tick. At 48000 the time constant is 960 ticks
// and the result about 0.00104; after 20 ms some 63% of a jump is done.
float slewCoefFor(double sr) {
  return static_cast<float>(1.0 - std::exp(-1.0 / (std::max(sr, kMinSlewRate) * kSlewSeconds)));
}
// Turns a length in samples into a phase step per tick: 480 samples give 1/480. A length below one
// sample gives 1, so the stage completes in a single tick and nothing divides by zero.
float rateFor(double t) { return static_cast<float>(1.0 / std::max(t, 1.0)); }

// Stores the five times of either form; false when none changed.
template <class Env>
bool storeTimes(Env& e, float delaySec, float attackSec, float holdSec, float decaySec, float releaseSec) {
  if (delaySec == e.delay && attackSec == e.attack && holdSec == e.hold && decaySec == e.decay &&
      releaseSec == e.releaseTime)
    return false;
  e.delay = delaySec;
  e.attack = attackSec;
  e.hold = holdSec;
  e.decay = decaySec;
  e.releaseTime = releaseSec;
  return true;
}

// The decay phase that continues a fall from 1 to sustain at level v.
void prepareDecayFrom(AdsrLane& l, float v, const AdsrStep& s) {
  // Inverts the decay shape to find where a fall from 1 passes v, so the level joins without a
  // step. With sustain 0.5 and v 0.75, f is 0.5, and a linear decay resumes at phase 0.5.
  l.stage = AdsrLane::kDecay;
  // With no fall left, phase 1 makes the next tick end the decay.
  if (1.0f - s.sustain < kFlatDecay) {
    l.decayStart = 1.0f;
    l.phase = 1.0;
    return;
  }
  const float f = (1.0f - v) / (1.0f - s.sustain);
  // Here v lies below sustain and no point of the usual fall matches, so the stage rises from v to
  // sustain over a full decay time.
  if (f > 1.0f) {
    l.decayStart = v;
    l.phase = 0.0;
    return;
  }
  l.decayStart = 1.0f;
  const float c = s.decCurve;
  const float fc = std::clamp(f, 0.0f, 1.0f);
  l.phase = std::fabs(c) < kLinearCurve ? fc : std::log((std::exp(c) - 1.0) * fc + 1.0) / c;
}

// After the decay: loop back into the delay or the attack.
void enterLoop(AdsrLane& l, const AdsrStep& s) {
  l.delayCounter = 0.0f;
  l.holdCounter = 0.0f;
  // Zero stands for a full attack to 1, followed by the hold; a value above zero turns the attack
  // round at that level. Sustain 0.6 with an amount of 0.5 gives a peak of 0.8.
  l.attackPeak = s.loopAmount > kFullLoop ? 0.0f : s.sustain + (1.0f - s.sustain) * s.loopAmount;
  if (s.delayCount > 0.0f) {
    l.stage = AdsrLane::kDelay;
    // Keeps the lane sounding at sustain through the loop's delay; without it the level would drop
    // to zero there.
    l.delayHoldsSustain = 1;
    l.phase = 0.0;
  } else {
    l.stage = AdsrLane::kAttack;
    l.phase = adsrInvAttack(std::clamp(s.sustain, 0.0f, 1.0f), s.atkCurve);
  }
}
} // namespace

// Finds the phase at which the attack reaches level, by inverting (exp(c * p) - 1) / (exp(c) - 1).
// For c = 2 and level 0.5 the result is about 0.717; a nearly straight curve returns the level
// itself.
double adsrInvAttack(float level, float c) {
  if (std::fabs(c) < kLinearCurve) return level;
  return std::log((std::exp(static_cast<double>(c)) - 1.0) * level + 1.0) / c;
}

namespace {
// The phase steps and levels of the stages that move, shared by the plain
// step and the run worked out ahead.
inline float attackStep(const AdsrLane& l, const AdsrStep& s) {
  // Taking the smaller step makes the cap a shortest rise time: at 48000 the 2 ms floor is 1/96
  // per tick, which holds back a one-tick attack and leaves slower ones alone. Zero means no cap.
  return l.retrigCap > 0.0f ? std::min(l.retrigCap, s.attackRate) : s.attackRate;
}
inline float releaseStep(const AdsrLane& l, const AdsrStep& s) {
  // The fast rate is used as given, without the lane and catch-up factors that laneStep_ puts into
  // releaseRate.
  return l.fastRelease > 0.0f ? l.fastRelease : s.releaseRate;
}
inline float decayLevel(const AdsrLane& l, const AdsrStep& s, double phase) {
  // Runs from decayStart at phase 0 to sustain at phase 1, and so also rises when decayStart is
  // the lower of the two. A sustain that glides bends a decay in progress.
  return l.decayStart + vxmod::fastEnvShape(static_cast<float>(phase), s.decCurve, s.decNorm) * (s.sustain - l.decayStart);
}
inline float releaseLevel(const AdsrLane& l, const AdsrStep& s, double phase) {
  const float p = static_cast<float>(phase);
  // Smoothstep with zero slope at both ends, so the fade starts and lands softly; at p = 0.5 it
  // stands at half of releaseStart.
  if (l.fastRelease > 0.0f) return (1.0f - p * p * (3.0f - 2.0f * p)) * l.releaseStart;
  return (1.0f - vxmod::fastEnvShape(p, s.relCurve, s.relNorm)) * l.releaseStart;
}

// The body of adsrAdvance, inlined into the eight-lane tick.
[[gnu::always_inline]] inline float advanceLane(AdsrLane& l, const AdsrStep& s) {
  using vxmod::fastEnvShape;
  // A tick runs the stage that is current on entry; a stage chosen below first acts on the next
  // tick.
  switch (l.stage) {
  case AdsrLane::kDelay:
    l.level = l.delayHoldsSustain ? s.sustain : 0.0f;
    l.delayCounter += s.counterStep;
    if (l.delayCounter >= s.delayCount) {
      l.stage = AdsrLane::kAttack;
      // After a looped delay the attack enters at the phase whose level is the sustain just held;
      // a first delay starts it from silence. The flag must be read before it is cleared.
      l.phase = l.delayHoldsSustain ? adsrInvAttack(std::clamp(s.sustain, 0.0f, 1.0f), s.atkCurve) : 0.0;
      l.delayHoldsSustain = 0;
    }
    break;
  case AdsrLane::kAttack: {
    l.phase += attackStep(l, s);
    const float shaped = fastEnvShape(static_cast<float>(l.phase), s.atkCurve, s.atkNorm);
    if (l.attackPeak <= 0.0f) {
      if (l.phase >= 1.0) {
        l.level = 1.0f;
        l.phase = 0.0;
        l.holdCounter = 0.0f;
        l.holdLevel = 1.0f;
        l.decayStart = 1.0f;
        // The cap serves one rise; left in place it would also slow later looped attacks.
        l.retrigCap = 0.0f;
        l.stage = s.holdCount > 0.0f ? AdsrLane::kHold : AdsrLane::kDecay;
      } else {
        l.level = shaped;
      }
    } else if (shaped >= l.attackPeak || l.phase >= 1.0) {
      // A partial loop peak skips the hold and joins the decay curve at that height. The level is
      // set to the peak itself, because the last step may have passed it.
      l.level = l.attackPeak;
      l.retrigCap = 0.0f;
      prepareDecayFrom(l, l.attackPeak, s);
    } else {
      l.level = shaped;
    }
    break;
  }
  case AdsrLane::kHold:
    l.level = l.holdLevel;
    l.holdCounter += s.counterStep;
    if (l.holdCounter >= s.holdCount) {
      // A hold at full level starts an ordinary decay; a lower one enters the decay curve where it
      // passes that level.
      if (l.holdLevel >= kFullHold) {
        l.stage = AdsrLane::kDecay;
        l.decayStart = 1.0f;
        l.phase = 0.0;
      } else {
        prepareDecayFrom(l, l.holdLevel, s);
      }
      l.holdLevel = 1.0f;
    }
    break;
  case AdsrLane::kDecay:
    l.phase += s.decayRate;
    if (l.phase < 1.0) {
      l.level = decayLevel(l, s, l.phase);
      break;
    }
    // Looping is tried first, so a looped envelope with sustain 0 goes round again instead of
    // falling idle. Without a loop, a sustain below 0.0001 makes the lane idle, and raising
    // sustain later does not wake it.
    l.level = s.sustain;
    if (s.loop && s.loopAmount > kLoopOn) {
      enterLoop(l, s);
    } else if (s.sustain < kSustainSilent) {
      l.stage = AdsrLane::kIdle;
      l.level = 0.0f;
    } else {
      l.stage = AdsrLane::kSustain;
    }
    break;
  case AdsrLane::kSustain:
    l.level = s.sustain;
    break;
  case AdsrLane::kRelease:
    l.phase += releaseStep(l, s);
    if (l.phase >= 1.0) {
      l.level = 0.0f;
      l.stage = AdsrLane::kIdle;
      // Cleared so that the next release uses its ordinary rate and shape.
      l.fastRelease = 0.0f;
    } else {
      l.level = releaseLevel(l, s, l.phase);
    }
    break;
  default:
    break;
  }
  return l.level;
}
} // namespace

float adsrAdvance(AdsrLane& l, const AdsrStep& s) { return advanceLane(l, s); }

// ---------------------------------------------------------------------------
// One envelope

void AdsrEnv::prepare(double sr, int maxBlock) {
  Node::prepare(sr, maxBlock);
  slewCoef_ = slewCoefFor(sr);
  recalc_();
  // The norms must match the curves before the first tick, because slewKnobParams_ refreshes one
  // only after its curve has moved.
  for (int i = 0; i < 3; ++i) refreshNorm_(i);
}

// Clears the running state and leaves times, curves, targets and key scale alone. attackPeak can
// stay, since onNoteOn sets it to zero.
void AdsrEnv::reset() {
  stage = kIdle;
  phase = 0.0;
  level = 0.0f;
  delayCounter = 0.0f;
  holdCounter = 0.0f;
  delayHoldsSustain = 0;
}

// The key scale multiplies lengths, so 2 makes the stages twice as long. Delay and hold become
// whole ticks, with 0.5 added to round to the nearest: 0.01 s at 48000 and scale 0.5 is 240.
void AdsrEnv::recalc_() {
  const double sr = sampleRate_;
  const double k = ktScale;
  attackRate_ = rateFor(k * attack * sr);
  decayRate_ = rateFor(k * decay * sr);
  releaseRate_ = rateFor(k * releaseTime * sr);
  delayCount_ = static_cast<int>(k * delay * sr + 0.5);
  holdCount_ = static_cast<int>(k * hold * sr + 0.5);
}

void AdsrEnv::refreshNorm_(int i) {
  // Decay and release fall fast-then-slow for positive curves.
  const float c = i == 0 ? curve[0] : -curve[static_cast<std::size_t>(i)];
  // Remembers the curve the norm was made from, so that slewKnobParams_ can tell when the norm is
  // out of date.
  normCurve_[static_cast<std::size_t>(i)] = curve[static_cast<std::size_t>(i)];
  norm_[static_cast<std::size_t>(i)] = vxmod::envShapeNorm(c);
}

void AdsrEnv::onNoteOn(int note, float velocity) {
  (void)velocity;
  const float key = fixedKey > kNoKey ? fixedKey : static_cast<float>(note);
  keyRef = key;
  // Reference for rescaleKt_, which counts just the change in tuning since the note began.
  pitchAtNoteOn = tuningOffset;
  // Full tracking halves the times per octave upward: key 72 with keyTracking 1 gives 0.5, and key
  // 48 gives 2.
  ktScale = std::clamp(vxmod::fastExp2((key - kMiddleC) * keyTracking / -12.0f), kMinKeyScale, kMaxKeyScale);
  // Has to run before the delay test below, which reads the delayCount_ it produces.
  recalc_();
  delayCounter = 0.0f;
  holdCounter = 0.0f;
  attackPeak = 0.0f;
  delayHoldsSustain = 0;
  // A note that follows a still sounding one skips the delay and climbs from the current level,
  // which avoids a jump.
  if (level > kAudible) {
    stage = kAttack;
    phase = adsrInvAttack(std::min(level, 1.0f), curve[0]);
  } else {
    phase = 0.0;
    stage = delayCount_ <= 0 ? kAttack : kDelay;
  }
}

void AdsrEnv::onNoteOff() {
  if (stage == kIdle) return;
  // A note released during its first delay still stands at zero, so it goes idle without sounding.
  if (level <= kSilentNoteOff) {
    level = 0.0f;
    stage = kIdle;
    return;
  }
  releaseStart = std::max(level, kMinReleaseStart);
  phase = 0.0;
  stage = kRelease;
}

// Rescales the times of a held note. tuningOffset counts in hundredths of a semitone, hence the
// factor 0.01. The phase is untouched, so the current stage goes on from its place at the new
// speed.
void AdsrEnv::rescaleKt_() {
  const float key = fixedKey > kNoKey ? fixedKey : keyRef;
  // Without a key there is nothing to scale by; the negated test also turns away a NaN.
  if (!(key > kNoKey)) return;
  const float k = key + (tuningOffset - pitchAtNoteOn) * 0.01f;
  ktScale = std::clamp(vxmod::fastExp2((k - kMiddleC) * keyTracking / -12.0f), kMinKeyScale, kMaxKeyScale);
  recalc_();
}

void AdsrEnv::setKeyTracking(float kt) {
  // A NaN or infinity is replaced by the current value and so leaves at the equality test below.
  kt = std::isfinite(kt) ? std::clamp(kt, -1.0f, 1.0f) : keyTracking;
  if (kt == keyTracking) return;
  keyTracking = kt;
  rescaleKt_();
}

void AdsrEnv::setTimes(float delaySec, float attackSec, float holdSec, float decaySec, float releaseSec) {
  if (storeTimes(*this, delaySec, attackSec, holdSec, decaySec, releaseSec)) recalc_();
}

// The curves themselves move later, gradually in slewKnobParams_ or at once in seedBroadcast.
void AdsrEnv::setCurveTargets(float atk, float dec, float rel) { curveTarget = {atk, dec, rel}; }

void AdsrEnv::slewKnobParams_(int n) {
  if (slewFrozen || n < 1) return;
  // Takes n glide ticks in one step: (1 - coefficient)^n of the distance remains after them, so
  // this lands where n single steps would, apart from rounding.
  const float a = n == 1 ? slewCoef_ : 1.0f - std::pow(1.0f - slewCoef_, static_cast<float>(n));
  sustain += a * (sustainTarget - sustain);
  for (int i = 0; i < 3; ++i) {
    const auto u = static_cast<std::size_t>(i);
    curve[u] += a * (curveTarget[u] - curve[u]);
    if (std::fabs(curve[u] - normCurve_[u]) > kCurveMoved) refreshNorm_(i);
  }
}

void AdsrEnv::seedBroadcast() {
  sustain = sustainTarget;
  curve = curveTarget;
  for (int i = 0; i < 3; ++i) refreshNorm_(i);
}

// Counters advance by 1 here because the key scale is already in the counts. Decay and release
// curves are negated to match the norms, which refreshNorm_ made for the negated values.
AdsrStep AdsrEnv::step_() const {
  return AdsrStep{attackRate_, decayRate_, releaseRate_, 1.0f, static_cast<float>(delayCount_),
                  static_cast<float>(holdCount_), sustain, curve[0], -curve[1], -curve[2], norm_[0], norm_[1],
                  norm_[2], loop != 0, loopAmount};
}

float AdsrEnv::tick() {
  slewKnobParams_(1);
  return adsrAdvance(*this, step_());
}

// ---------------------------------------------------------------------------
// Eight lanes

void AdsrEnvPoly::prepare(double sr) {
  if (runLen_ != 0) endRun_();
  sampleRate = sr;
  slewCoef_ = slewCoefFor(sr);
  // Forces a new catch-up coefficient: tick consults it just for factors other than 1, so a stored
  // 1 cannot match there.
  slewStepFor_ = 1.0f;
  attackRate_ = rateFor(attack * sr);
  decayRate_ = rateFor(decay * sr);
  releaseRate_ = rateFor(releaseTime * sr);
  for (int j = 0; j < kLanes; ++j) {
    const auto u = static_cast<std::size_t>(j);
    lanes[u] = AdsrLane{};
    laneMul[u] = 1.0f;
    // Marks the delay as unset, like the hold below. A negative value is needed because 0 is a
    // valid length; for attack, decay and release zero itself means unset.
    laneDelay_[u] = -1.0f;
    laneHold_[u] = -1.0f;
    for (auto& t : laneTime_) t[u] = 0.0f;
    laneSustain[u] = laneSustainTarget[u] = sustainTarget;
  }
  perLaneCurves_ = false;
  perLaneLoop_ = false;
  refreshLaneMuls_();
  recalcCounts();
  refreshNorms_();
}

void AdsrEnvPoly::refreshLaneMuls_() {
  if (runLen_ != 0) endRun_();
  const float shared[3] = {attack, decay, releaseTime};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < kLanes; ++j) {
      const float t = laneTime_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      // Factor that turns the shared rate into the lane's own: 0.1 s shared and 0.2 s for the lane
      // give 0.5, half the speed. It depends on the shared times too, so setTimes has to refresh
      // it.
      stageMul_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = t > 0.0f ? shared[i] / t : 1.0f;
    }
}

void AdsrEnvPoly::recalcCounts() {
  if (runLen_ != 0) endRun_();
  delayCount_ = static_cast<float>(static_cast<int>(delay * sampleRate + 0.5));
  holdCount_ = static_cast<float>(static_cast<int>(hold * sampleRate + 0.5));
  for (int j = 0; j < kLanes; ++j) {
    const auto u = static_cast<std::size_t>(j);
    // Lane lengths stay fractional, while the shared ones are rounded to whole samples. The -1
    // carries the unset marker over into the counts.
    laneDelayCount_[u] = laneDelay_[u] < 0.0f ? -1.0f : static_cast<float>(laneDelay_[u] * sampleRate);
    laneHoldCount_[u] = laneHold_[u] < 0.0f ? -1.0f : static_cast<float>(laneHold_[u] * sampleRate);
  }
}

void AdsrEnvPoly::refreshNorms_() {
  for (int i = 0; i < 3; ++i) {
    const auto u = static_cast<std::size_t>(i);
    normCurve_[u] = curve[u];
    norm_[u] = vxmod::envShapeNorm(i == 0 ? curve[u] : -curve[u]);
  }
}

void AdsrEnvPoly::refreshDenLanes_() {
  if (runLen_ != 0) endRun_();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < kLanes; ++j) {
      const float c = laneCurve_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      laneNorm_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = vxmod::envShapeNorm(i == 0 ? c : -c);
    }
}

void AdsrEnvPoly::setCurveLane_(int stage, int lane, float value) {
  if (runLen_ != 0) endRun_();
  if (stage < 0 || stage > 2 || lane < 0 || lane >= kLanes || !std::isfinite(value)) return;
  const float c = AdsrEnv::kCurveRange * std::clamp(value, -1.0f, 1.0f);
  const auto s = static_cast<std::size_t>(stage);
  // The per-lane table starts with the first value that differs from the shared curve and is
  // filled with the shared curves, so the other lanes keep their shape. From then on laneStep_
  // reads the table, and glides of the shared curves no longer reach the lanes.
  if (!perLaneCurves_) {
    if (std::fabs(c - curve[s]) <= kLaneCurveDiff) return;
    perLaneCurves_ = true;
    for (int i = 0; i < 3; ++i) laneCurve_[static_cast<std::size_t>(i)].fill(curve[static_cast<std::size_t>(i)]);
  }
  laneCurve_[s][static_cast<std::size_t>(lane)] = c;
  refreshDenLanes_();
}

void AdsrEnvPoly::setLaneLoopAmount(int lane, float amount) {
  if (lane < 0 || lane >= kLanes || !std::isfinite(amount)) return;
  // Until some lane differs, every lane loops by the shared amount (and a
  // run of lanes sharing it goes on).
  if (!perLaneLoop_ && std::fabs(amount - loopAmount) <= kLaneLoopDiff) return;
  if (runLen_ != 0) endRun_();
  // The first differing amount copies the shared one to the other lanes, so they keep looping as
  // before.
  if (!perLaneLoop_) {
    perLaneLoop_ = true;
    laneLoop_.fill(loopAmount);
  }
  laneLoop_[static_cast<std::size_t>(lane)] = std::clamp(amount, 0.0f, 1.0f);
}

void AdsrEnvPoly::seedBroadcast() {
  if (runLen_ != 0) endRun_();
  laneSustain.fill(sustainTarget);
  laneSustainTarget.fill(sustainTarget);
  curve = curveTarget;
  refreshNorms_();
  if (perLaneCurves_) refreshDenLanes_();
}

void AdsrEnvPoly::setTimes(float delaySec, float attackSec, float holdSec, float decaySec, float releaseSec) {
  // The run is closed first because its rows were made with the old rates and the lanes' phases
  // still stand where it began.
  if (runLen_ != 0) endRun_();
  if (!storeTimes(*this, delaySec, attackSec, holdSec, decaySec, releaseSec)) return;
  attackRate_ = rateFor(attack * sampleRate);
  decayRate_ = rateFor(decay * sampleRate);
  releaseRate_ = rateFor(releaseTime * sampleRate);
  refreshLaneMuls_();
  recalcCounts();
}

void AdsrEnvPoly::setSustainTarget(float s) {
  if (runLen_ != 0) endRun_();
  sustainTarget = s;
  // Replaces targets held by single lanes as well; the sustains glide there in tick.
  laneSustainTarget.fill(s);
}

void AdsrEnvPoly::setCurveTargets(float atk, float dec, float rel) {
  if (runLen_ != 0) endRun_();
  curveTarget = {atk, dec, rel};
}

void AdsrEnvPoly::setLaneTimes(int lane, float delaySec, float attackSec, float holdSec, float decaySec,
                               float releaseSec) {
  if (runLen_ != 0) endRun_();
  if (lane < 0 || lane >= kLanes) return;
  const auto u = static_cast<std::size_t>(lane);
  // A negative delay or hold, or another time of zero or less, falls back on the shared setting.
  laneDelay_[u] = delaySec;
  laneHold_[u] = holdSec;
  laneTime_[0][u] = attackSec;
  laneTime_[1][u] = decaySec;
  laneTime_[2][u] = releaseSec;
  refreshLaneMuls_();
  recalcCounts();
}

void AdsrEnvPoly::resetLane(int lane) {
  if (runLen_ != 0) endRun_();
  // Ends the resting shortcut in tick, which would otherwise go on returning the stored levels.
  atRest_ = false;
  if (lane < 0 || lane >= kLanes) return;
  lanes[static_cast<std::size_t>(lane)] = AdsrLane{};
  laneSustain[static_cast<std::size_t>(lane)] = laneSustainTarget[static_cast<std::size_t>(lane)] = sustainTarget;
}

void AdsrEnvPoly::noteOn(int lane, bool fromLevel) {
  if (runLen_ != 0) endRun_();
  atRest_ = false;
  if (lane < 0 || lane >= kLanes) return;
  AdsrLane& l = lanes[static_cast<std::size_t>(lane)];
  l.delayCounter = l.holdCounter = 0.0f;
  l.attackPeak = 0.0f;
  l.delayHoldsSustain = 0;
  l.fastRelease = 0.0f;
  // A note carried on from the level it sounds at rises in no less than
  // 2 ms, so that a short attack does not step from there.
  l.retrigCap = fromLevel ? rateFor(kRetrigFloorSec * sampleRate) : 0.0f;
  // The phase must be found with the curve that will shape this lane, or the attack would begin at
  // another level.
  const float c = perLaneCurves_ ? laneCurve_[0][static_cast<std::size_t>(lane)] : curve[0];
  if (fromLevel && l.level > kAudible) {
    l.stage = AdsrLane::kAttack;
    l.phase = adsrInvAttack(std::min(l.level, 1.0f), c);
  } else {
    // A new note articulates from silence; the lane's onset ramp carries
    // the level the lane still sounded at over into it.
    const float dc = laneDelayCount_[static_cast<std::size_t>(lane)];
    l.phase = 0.0;
    l.level = 0.0f;
    // The lane's own delay wins when it is set, even at 0, which goes straight to the attack.
    l.stage = (dc >= 0.0f ? dc : delayCount_) <= 0.0f ? AdsrLane::kAttack : AdsrLane::kDelay;
  }
}

// Resumes from the present level whenever the lane is audible, where noteOn does so on request,
// and then applies the 2 ms floor. A quiet lane starts over from zero with its delay.
void AdsrEnvPoly::retriggerLane(int lane) {
  if (runLen_ != 0) endRun_();
  atRest_ = false;
  if (lane < 0 || lane >= kLanes) return;
  AdsrLane& l = lanes[static_cast<std::size_t>(lane)];
  l.delayCounter = l.holdCounter = 0.0f;
  l.attackPeak = 0.0f;
  l.delayHoldsSustain = 0;
  l.fastRelease = 0.0f;
  if (l.level > kAudible) {
    const float c = perLaneCurves_ ? laneCurve_[0][static_cast<std::size_t>(lane)] : curve[0];
    l.phase = adsrInvAttack(l.level, c);
    l.stage = AdsrLane::kAttack;
    l.retrigCap = rateFor(kRetrigFloorSec * sampleRate);
  } else {
    const float dc = laneDelayCount_[static_cast<std::size_t>(lane)];
    l.phase = 0.0;
    l.retrigCap = 0.0f;
    l.level = 0.0f;
    l.stage = (dc >= 0.0f ? dc : delayCount_) <= 0.0f ? AdsrLane::kAttack : AdsrLane::kDelay;
  }
}

void AdsrEnvPoly::noteOff(int lane) {
  if (runLen_ != 0) endRun_();
  atRest_ = false;
  if (lane < 0 || lane >= kLanes) return;
  AdsrLane& l = lanes[static_cast<std::size_t>(lane)];
  if (l.stage == AdsrLane::kIdle) return;
  // A lane in its first delay stands at zero and goes idle; a looped delay holds the sustain and
  // so fades out normally.
  if (l.level <= kSilentNoteOff) {
    l.level = 0.0f;
    l.stage = AdsrLane::kIdle;
    return;
  }
  l.releaseStart = std::max(l.level, kMinReleaseStart);
  l.phase = 0.0;
  l.stage = AdsrLane::kRelease;
}

// The rate is a phase step per tick, so 0.01 fades in about 100 ticks. With zero or less,
// releaseStep and releaseLevel use the ordinary release, restarted from the current level.
void AdsrEnvPoly::setFastReleaseLane(int lane, float rate) {
  if (runLen_ != 0) endRun_();
  atRest_ = false;
  if (lane < 0 || lane >= kLanes) return;
  AdsrLane& l = lanes[static_cast<std::size_t>(lane)];
  if (l.stage == AdsrLane::kIdle) return;
  // The fade starts where the lane sounds now, also from inside a release:
  // the smoothstep at the release's old position would land elsewhere.
  l.fastRelease = rate;
  l.releaseStart = std::max(l.level, kMinReleaseStart);
  l.phase = 0.0;
  l.stage = AdsrLane::kRelease;
}

// The mask wraps the lane into 0 to 7, so 9 reads lane 1.
float AdsrEnvPoly::delayLengthOf(int lane) const {
  const float own = laneDelayCount_[static_cast<std::size_t>(lane & 7)];
  return own >= 0.0f ? own : delayCount_;
}

float AdsrEnvPoly::holdLengthOf(int lane) const {
  const float own = laneHoldCount_[static_cast<std::size_t>(lane & 7)];
  return own >= 0.0f ? own : holdCount_;
}

AdsrStep AdsrEnvPoly::laneStep_(int j) const {
  const auto u = static_cast<std::size_t>(j);
  // Rates and counters share this factor, so with laneMul 2 and stepFactor 4 the delay, the hold
  // and the moving stages pass eight times as fast.
  const float m = laneMul[u] * stepFactor;
  AdsrStep s{attackRate_ * m * stageMul_[0][u],
             decayRate_ * m * stageMul_[1][u],
             releaseRate_ * m * stageMul_[2][u],
             m,
             laneDelayCount_[u] >= 0.0f ? laneDelayCount_[u] : delayCount_,
             laneHoldCount_[u] >= 0.0f ? laneHoldCount_[u] : holdCount_,
             laneSustain[u],
             curve[0],
             -curve[1],
             -curve[2],
             norm_[0],
             norm_[1],
             norm_[2],
             loop != 0,
             perLaneLoop_ ? laneLoop_[u] : loopAmount};
  if (perLaneCurves_) {
    s.atkCurve = laneCurve_[0][u];
    s.decCurve = -laneCurve_[1][u];
    s.relCurve = -laneCurve_[2][u];
    s.atkNorm = laneNorm_[0][u];
    s.decNorm = laneNorm_[1][u];
    s.relNorm = laneNorm_[2][u];
  }
  return s;
}

namespace {
// Stricter than ==: +0 and -0 count as different here.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
// fastEnvShape on eight arguments: each lane gives exactly the scalar result.
vxsimd::F8 envShape8(vxsimd::F8 x, float c, float norm) {
  using vxsimd::F8;
  using vxsimd::select;
  constexpr float kLinear = 0.01f;
  x = select(x < F8::zero(), F8::zero(), select(x > F8(1.0f), F8(1.0f), x));
  if (std::fabs(c) < kLinear) return x;
  const auto expE = [](F8 y) { return vxmath::fastPow2(y * F8(vxmod::kLog2E)); };
  // For a positive c the shape is multiplied through by exp(-c), which keeps both exponents at or
  // below zero, so a steep curve cannot overflow.
  const F8 r = c > 0.0f ? expE((x - F8(1.0f)) * F8(c)) * (F8(1.0f) - expE(F8(-c) * x)) * F8(norm)
                        : (expE(F8(c) * x) - F8(1.0f)) * F8(norm);
  return select(r < F8::zero(), F8::zero(), select(r > F8(1.0f), F8(1.0f), r));
}
} // namespace

// A run of ticks worked out ahead, lane by lane, while every lane idles,
// sustains or moves through an attack, decay or release it stays in, and no
// glide moves: each tick's levels are then those of the plain tick, made
// with one step record a lane instead of one a tick. The tick at which a
// lane would change stage ends the run and takes the plain path.
bool AdsrEnvPoly::startRun_() {
  // A run needs glides whose next step leaves sustain and curves bit for bit unchanged, because
  // each lane's step record is built once for the whole run.
  const float a = slewCoef_;
  for (int j = 0; j < kLanes; ++j) {
    const float v = laneSustain[static_cast<std::size_t>(j)];
    if (!sameBits(v + a * (laneSustainTarget[static_cast<std::size_t>(j)] - v), v)) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const float c = curve[static_cast<std::size_t>(i)];
    if (!sameBits(c + a * (curveTarget[static_cast<std::size_t>(i)] - c), c)) return false;
    if (std::fabs(c - normCurve_[static_cast<std::size_t>(i)]) > kCurveMoved) return false;
  }
  unsigned moving = 0;
  for (int j = 0; j < kLanes; ++j) {
    const std::uint8_t st = lanes[static_cast<std::size_t>(j)].stage;
    if (st == AdsrLane::kIdle || st == AdsrLane::kSustain) continue;
    // Delay and hold advance counters, which a run does not record, so one lane in either stage
    // refuses it.
    if (st != AdsrLane::kAttack && st != AdsrLane::kDecay && st != AdsrLane::kRelease) return false;
    moving |= 1u << j;
  }
  if (moving == 0) return false;
  using vxsimd::F8;
  // Every row starts as the still lanes' levels; the moving lanes fill their own.
  alignas(32) float still[kLanes];
  for (int j = 0; j < kLanes; ++j) {
    const auto u = static_cast<std::size_t>(j);
    still[j] = lanes[u].stage == AdsrLane::kSustain ? laneSustain[u] : lanes[u].level;
  }
  const F8 stillRow = F8::load(still);
  for (auto& row : runLevels_) stillRow.storeu(row.data());
  // Shrinks to the shortest stretch among the lanes handled so far, so that no lane changes stage
  // inside the run.
  int len = kRun;
  for (unsigned b = moving; b != 0 && len > 0; b &= b - 1) {
    const int j = __builtin_ctz(b);
    const auto u = static_cast<std::size_t>(j);
    const AdsrLane& l = lanes[u];
    const AdsrStep s = laneStep_(j);
    const float rate = l.stage == AdsrLane::kAttack ? attackStep(l, s)
                       : l.stage == AdsrLane::kDecay ? s.decayRate
                                                     : releaseStep(l, s);
    // The phases up to the step that would end the stage, one after another
    // as the plain step adds them; then the levels eight steps at a time.
    alignas(32) float at[kRun] = {};
    alignas(32) float lv[kRun];
    const bool decay = l.stage == AdsrLane::kDecay;
    double ph = l.phase;
    int k = 0;
    for (; k < len; ++k) {
      // Repeated addition is used instead of start plus k times rate, because the rounding must
      // agree with the plain step.
      const double p = ph + rate;
      // The two tests mirror advanceLane, so a NaN phase ends a decay but not an attack or
      // release, as it does there.
      if (decay ? !(p < 1.0) : p >= 1.0) break;
      at[k] = static_cast<float>(p);
      ph = p;
    }
    // Whole groups of eight are read and written, so entries past k may be filled and ignored;
    // kRun has to be a multiple of eight for the last group to fit.
    for (int i = 0; i < k; i += 8) {
      const F8 x = F8::load(at + i);
      F8 y;
      switch (l.stage) {
      case AdsrLane::kAttack: y = envShape8(x, s.atkCurve, s.atkNorm); break;
      case AdsrLane::kDecay: y = F8(l.decayStart) + envShape8(x, s.decCurve, s.decNorm) * F8(s.sustain - l.decayStart); break;
      default:
        y = l.fastRelease > 0.0f ? (F8(1.0f) - x * x * (F8(3.0f) - F8(2.0f) * x)) * F8(l.releaseStart)
                                 : (F8(1.0f) - envShape8(x, s.relCurve, s.relNorm)) * F8(l.releaseStart);
        break;
      }
      y.store(lv + i);
    }
    // An attack with an early peak changes stage when it reaches the peak, so the run stops just
    // before that tick.
    if (l.stage == AdsrLane::kAttack && l.attackPeak > 0.0f)
      for (int i = 0; i < k; ++i)
        if (lv[i] >= l.attackPeak) {
          k = i;
          break;
        }
    for (int i = 0; i < k; ++i) runLevels_[static_cast<std::size_t>(i)][u] = lv[i];
    // The lane's own phase stays at the start of the run; endRun_ replays the steps from this
    // copy.
    runPhase0_[u] = l.phase;
    runRate_[u] = rate;
    len = k;
  }
  // Some lane changes stage on this very tick. No lane has been altered yet, so the plain path can
  // take over.
  if (len == 0) return false;
  for (unsigned b = ~moving & 0xFFu; b != 0; b &= b - 1) {
    const auto u = static_cast<std::size_t>(__builtin_ctz(b));
    // Still lanes are settled now, since endRun_ revisits just the moving ones.
    lanes[u].level = still[u];
  }
  runMoving_ = moving;
  runLen_ = len;
  runPos_ = 0;
  atRest_ = false;
  return true;
}

// Brings the moving lanes' phases and levels up to the ticks served.
void AdsrEnvPoly::endRun_() {
  // May be less than runLen_ when a setter or note call interrupts the run; with none served the
  // lanes are already right.
  const int n = runPos_;
  for (unsigned b = runMoving_; b != 0 && n > 0; b &= b - 1) {
    const auto u = static_cast<std::size_t>(__builtin_ctz(b));
    double ph = runPhase0_[u];
    // Adds the rate once per served tick to reproduce the rounding of the plain steps.
    for (int i = 0; i < n; ++i) ph += runRate_[u];
    lanes[u].phase = ph;
    lanes[u].level = runLevels_[static_cast<std::size_t>(n - 1)][u];
  }
  runMoving_ = 0;
  runPos_ = runLen_ = 0;
}

const std::array<float, AdsrEnvPoly::kLanes>& AdsrEnvPoly::tick() {
  if (runLen_ != 0) {
    // The rows hold for a step of 1; another stepFactor ends the run and takes the plain path.
    if (runPos_ < runLen_ && stepFactor == 1.0f) {
      levels = runLevels_[static_cast<std::size_t>(runPos_++)];
      return levels;
    }
    endRun_();
  }
  // A catch-up ticks by the same step each time: its glide coefficient is
  // worked out once for that step.
  if (stepFactor != 1.0f && !(stepFactor == slewStepFor_)) {
    slewStepFor_ = stepFactor;
    slewStepCoef_ = 1.0f - std::pow(1.0f - slewCoef_, stepFactor);
  }
  const float a = stepFactor == 1.0f ? slewCoef_ : slewStepCoef_;
  // A rest found through rounding holds for glide steps no larger than restStep_; a larger one
  // could move the glide again, so the tick is worked out in full.
  if (atRest_ && a <= restStep_) return levels;
  if (restHold_ && stepFactor == 1.0f && startRun_()) {
    levels = runLevels_[static_cast<std::size_t>(runPos_++)];
    return levels;
  }
  atRest_ = false;
  using vxsimd::F8;
  // Sustain glides before the stages advance, so laneStep_ reads this tick's value.
  const F8 sus = F8::loadu(laneSustain.data());
  (sus + F8(a) * (F8::loadu(laneSustainTarget.data()) - sus)).storeu(laneSustain.data());
  // The eight stage bytes at once: a 32-bit read at each lane's stage, masked to the byte.
  static_assert(offsetof(AdsrLane, stage) == 0 && sizeof(AdsrLane) >= sizeof(std::int32_t));
  // Byte offsets from one lane record to the next, used by the gather with scale 1.
  const vxsimd::I8 offsets = vxsimd::I8::laneIndex() * vxsimd::I8(static_cast<std::int32_t>(sizeof(AdsrLane)));
  const vxsimd::I8 stages =
      vxsimd::I8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(lanes.data()), offsets.v, 1)) & vxsimd::I8(0xFF);
  const vxsimd::M8 sustaining = stages == vxsimd::I8(AdsrLane::kSustain);
  const bool allQuiet = (sustaining | (stages == vxsimd::I8(AdsrLane::kIdle))).bits() == 0xFFu;
  for (int i = 0; i < 3; ++i) {
    const auto u = static_cast<std::size_t>(i);
    curve[u] += a * (curveTarget[u] - curve[u]);
    if (std::fabs(curve[u] - normCurve_[u]) > kCurveMoved) refreshNorms_();
  }
  if (allQuiet) {
    // Idle lanes give zero here, whatever level they held.
    vxsimd::maskedOrZero(sustaining, F8::loadu(laneSustain.data())).storeu(levels.data());
    // Note calls read the lanes' levels, so these must follow the output.
    for (int j = 0; j < kLanes; ++j) lanes[static_cast<std::size_t>(j)].level = levels[static_cast<std::size_t>(j)];
    if (restHold_) {
      // At rest when the glides are at their targets, or so near them that
      // this tick's step no longer moves them: a glide stalled short of its
      // target by rounding stays where it is for every tick of no larger
      // step, so those ticks would give the same levels.
      const F8 held = F8::loadu(laneSustain.data());
      const bool sustainAtTarget = (held == F8::loadu(laneSustainTarget.data())).bits() == 0xFFu;
      const bool sustainStalled = (held + F8(a) * (F8::loadu(laneSustainTarget.data()) - held) == held).bits() == 0xFFu;
      bool curvesAtTarget = true, curvesStalled = true;
      for (int i = 0; i < 3; ++i) {
        const auto u = static_cast<std::size_t>(i);
        curvesAtTarget = curvesAtTarget && curve[u] == curveTarget[u];
        curvesStalled = curvesStalled && curve[u] + a * (curveTarget[u] - curve[u]) == curve[u];
      }
      if (sustainAtTarget && curvesAtTarget) {
        atRest_ = true;
        // Exactly at the targets no step size moves the glides, so the rest holds for each of
        // them.
        restStep_ = std::numeric_limits<float>::infinity();
      } else if (sustainStalled && curvesStalled) {
        atRest_ = true;
        restStep_ = a;
      }
    }
    return levels;
  }
  // An idle lane keeps its level and a sustaining one takes its sustain, as
  // adsrAdvance would; only the lanes in a moving stage build their step.
  const unsigned idleBits = (stages == vxsimd::I8(AdsrLane::kIdle)).bits();
  const unsigned sustainBits = sustaining.bits();
  if (idleBits != 0) {
    // Every lane's level at once; the lanes that move or sustain overwrite theirs below.
    static_assert(sizeof(AdsrLane) % sizeof(float) == 0);
    // Counted in floats, unlike the byte offsets above, which is why the record size must divide
    // evenly.
    const vxsimd::I8 at = vxsimd::I8::laneIndex() * vxsimd::I8(static_cast<std::int32_t>(sizeof(AdsrLane) / sizeof(float)));
    vxsimd::gather(&lanes[0].level, at).storeu(levels.data());
  }
  for (unsigned b = sustainBits; b != 0; b &= b - 1) {
    const auto u = static_cast<std::size_t>(__builtin_ctz(b));
    lanes[u].level = laneSustain[u];
    levels[u] = laneSustain[u];
  }
  // The complement also sets the bits above lane 7, which the mask removes. b &= b - 1 drops the
  // lowest set bit, so the loop visits the moving lanes alone.
  for (unsigned b = ~(idleBits | sustainBits) & 0xFFu; b != 0; b &= b - 1) {
    const int j = __builtin_ctz(b);
    levels[static_cast<std::size_t>(j)] = advanceLane(lanes[static_cast<std::size_t>(j)], laneStep_(j));
  }
  return levels;
}

} // namespace vxnode
