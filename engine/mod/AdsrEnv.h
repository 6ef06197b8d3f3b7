#pragma once
// Delay-attack-hold-decay-sustain-release envelopes with exponential curves,
// key tracking of the times and a loop that re-enters the attack from the
// sustain level. AdsrEnv is one envelope (global envelopes, sampler lanes);
// AdsrEnvPoly runs eight at once, one per voice lane, with per-lane time
// multipliers, curves, a retrigger floor and a fast release for stolen voices.
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/mod/Node.h"

namespace vxnode {

// The running state of one envelope lane.
struct AdsrLane {
  enum Stage : std::uint8_t { kIdle = 0, kDelay, kAttack, kHold, kDecay, kSustain, kRelease };
  std::uint8_t stage = kIdle;
  std::uint8_t delayHoldsSustain = 0;
  double phase = 0.0;
  float level = 0.0f;
  float decayStart = 1.0f;
  float holdLevel = 1.0f;
  float attackPeak = 0.0f; // 0 = a full attack to 1
  float releaseStart = 0.0f;
  float delayCounter = 0.0f;
  float holdCounter = 0.0f;
  float retrigCap = 0.0f;   // > 0: the attack runs no faster than this
  float fastRelease = 0.0f; // > 0: a smoothstep release at this rate
};

// What one step of a lane needs: rates already scaled for the lane.
struct AdsrStep {
  float attackRate, decayRate, releaseRate;
  float counterStep;
  float delayCount, holdCount;
  float sustain;
  float atkCurve, decCurve, relCurve; // decay and release already negated
  float atkNorm, decNorm, relNorm;
  bool loop;
  float loopAmount;
};

// invAttack: the attack phase at which the attack shape reaches level.
double adsrInvAttack(float level, float atkCurve);
// Advances one lane by one step; returns its level.
float adsrAdvance(AdsrLane& lane, const AdsrStep& s);

class AdsrEnv : public Node, public AdsrLane {
public:
  static constexpr float kNoKey = -1e8f;
  static constexpr float kCurveRange = 20.0f;

  void prepare(double sampleRate, int maxBlock) override;
  void reset() override;
  void onNoteOn(int note, float velocity) override;
  void onNoteOff() override;
  void rescaleKt_();
  void slewKnobParams_(int n);
  void seedBroadcast();
  float tick();

  // Parameter application, seconds and curve amounts -20..20; rates are
  // recomputed only when a value changed.
  void setTimes(float delaySec, float attackSec, float holdSec, float decaySec, float releaseSec);
  void setSustainTarget(float s) { sustainTarget = s; }
  void setCurveTargets(float atk, float dec, float rel);
  void setKeyTracking(float kt);
  float keyScale() const { return ktScale; }
  // Delay and hold lengths in samples, as the stages count them.
  int delayLength() const { return delayCount_; }
  int holdLength() const { return holdCount_; }

  // Settings.
  float fixedKey = kNoKey;
  float tuningOffset = 0.0f;  // pitch offset now, cents
  float pitchAtNoteOn = 0.0f; // pitch offset when the note started
  float keyRef = kNoKey;      // the key the times track
  float keyPitch = 60.0f;     // tuned pitch of the key (note path)
  std::int32_t retriggerMode = 0; // 1 = legato (note path)
  float delay = 0.0f, attack = 0.01f, hold = 0.0f, decay = 0.1f, releaseTime = 0.3f;
  float sustain = 0.7f, sustainTarget = 0.7f;
  std::array<float, 3> curveTarget{}; // attack, decay, release
  std::array<float, 3> curve{};
  std::uint8_t loop = 0;
  float loopAmount = 0.0f;
  float keyTracking = 0.0f;
  std::uint8_t slewFrozen = 0;

private:
  void recalc_();
  void refreshNorm_(int i);
  AdsrStep step_() const;

  float ktScale = 1.0f;
  float slewCoef_ = 0.0f;
  float attackRate_ = 1.0f, decayRate_ = 1.0f, releaseRate_ = 1.0f;
  int delayCount_ = 0, holdCount_ = 0;
  std::array<float, 3> normCurve_{}; // the curve each normaliser was made for
  std::array<float, 3> norm_{};
};

class AdsrEnvPoly {
public:
  static constexpr int kLanes = 8;

  void prepare(double sampleRate);
  // Eight levels of one step (step factor samples).
  const std::array<float, kLanes>& tick();
  // Inside one block render nothing but the tick moves the envelope, so once
  // every lane sustains or is idle with its sustain and curves at their
  // targets, the next ticks return the same levels without computing them.
  // The owner opens the hold at a block's start and closes it at its end;
  // outside a hold every tick computes.
  // Inside a hold the ticks may also be worked out a short run ahead while no
  // lane's stage changes; closing the hold brings every lane up to the tick.
  void holdRest(bool on) {
    if (runLen_ != 0) endRun_();
    restHold_ = on;
    atRest_ = false;
  }
  // Whether the last tick found the envelope at rest inside a hold.
  bool atRest() const { return atRest_; }
  void seedBroadcast();
  void refreshLaneMuls_();
  void recalcCounts();
  void refreshDenLanes_();
  void setCurveLane_(int stage, int lane, float value);

  // Note events of one lane. A note on a lane that plays on (a mono note
  // change) starts from the level the lane sounds at; any other from 0.
  void noteOn(int lane, bool fromLevel);
  void noteOff(int lane);
  void resetLane(int lane);
  std::uint8_t stageOf(int lane) const { return lanes[static_cast<std::size_t>(lane & 7)].stage; }
  // A lane's delay and hold lengths in the units its counters count.
  float delayLengthOf(int lane) const;
  float holdLengthOf(int lane) const;
  // Restarts a lane's attack from its level with the 2 ms floor.
  void retriggerLane(int lane);
  void setFastReleaseLane(int lane, float rate);

  // Shared settings (seconds, curve amounts -20..20).
  void setTimes(float delaySec, float attackSec, float holdSec, float decaySec, float releaseSec);
  void setSustainTarget(float s);
  void setCurveTargets(float atk, float dec, float rel);
  void setLaneTimes(int lane, float delaySec, float attackSec, float holdSec, float decaySec, float releaseSec);
  void setLaneMul(int lane, float mul) {
    if (runLen_ != 0) endRun_();
    if (lane >= 0 && lane < kLanes) laneMul[static_cast<std::size_t>(lane)] = mul;
  }
  // A lane's loop amount; lanes share the envelope's own until one differs.
  void setLaneLoopAmount(int lane, float amount);
  // What a lane plays by: its curve of a stage (0 attack, 1 decay, 2
  // release; -20..20) and its loop amount, its own or the shared one.
  float laneCurveOf(int stage, int lane) const {
    const auto s = static_cast<std::size_t>(std::clamp(stage, 0, 2));
    return perLaneCurves_ ? laneCurve_[s][static_cast<std::size_t>(lane & 7)] : curve[s];
  }
  float laneLoopOf(int lane) const { return perLaneLoop_ ? laneLoop_[static_cast<std::size_t>(lane & 7)] : loopAmount; }

  float stepFactor = 1.0f;
  float delay = 0.0f, attack = 0.01f, hold = 0.0f, decay = 0.1f, releaseTime = 0.3f;
  float sustainTarget = 0.7f;
  std::array<float, 3> curveTarget{};
  std::array<float, 3> curve{};
  std::uint8_t loop = 0;
  float loopAmount = 0.0f;

  std::array<AdsrLane, kLanes> lanes{};
  std::array<float, kLanes> laneSustain{};
  std::array<float, kLanes> laneSustainTarget{};
  std::array<float, kLanes> laneMul{};
  std::array<float, kLanes> levels{};
  double sampleRate = 44100.0;

  // The longest run of ticks worked out ahead.
  static constexpr int kRun = 16;

private:
  void refreshNorms_();
  AdsrStep laneStep_(int lane) const;
  bool startRun_();
  void endRun_();

  bool restHold_ = false;
  bool atRest_ = false;
  // The largest glide step the rest was found for: a tick with a larger one
  // (a catch-up over several samples) could still move a glide that the
  // found step no longer moves, so it computes.
  float restStep_ = 0.0f;
  float slewCoef_ = 0.0f;
  // The step slewStepCoef_ was worked out for (1: none yet).
  float slewStepFor_ = 1.0f, slewStepCoef_ = 0.0f;
  float attackRate_ = 1.0f, decayRate_ = 1.0f, releaseRate_ = 1.0f;
  float delayCount_ = 0.0f, holdCount_ = 0.0f;
  std::array<float, 3> norm_{};
  std::array<float, 3> normCurve_{};
  // Per-lane times (<= 0: shared; delay and hold negative: shared).
  std::array<std::array<float, kLanes>, 3> laneTime_{}; // attack, decay, release
  std::array<std::array<float, kLanes>, 3> stageMul_{};
  std::array<float, kLanes> laneDelay_{}, laneHold_{};
  std::array<float, kLanes> laneDelayCount_{}, laneHoldCount_{};
  bool perLaneCurves_ = false;
  std::array<std::array<float, kLanes>, 3> laneCurve_{};
  std::array<std::array<float, kLanes>, 3> laneNorm_{};
  bool perLaneLoop_ = false;
  std::array<float, kLanes> laneLoop_{};
  // The run worked out ahead: each tick's eight levels, the moving lanes'
  // phases at its start and their phase steps. runPos_ ticks of
  // runLen_ are served; the moving lanes' phases and levels in lanes are
  // those of the run's start until it ends.
  std::array<std::array<float, kLanes>, kRun> runLevels_{};
  std::array<double, kLanes> runPhase0_{};
  std::array<float, kLanes> runRate_{};
  unsigned runMoving_ = 0;
  int runPos_ = 0, runLen_ = 0;
};

} // namespace vxnode
