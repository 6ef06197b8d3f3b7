// Patch application of the six voice envelopes to the voice's lane: its own
// sustain levels, stage times, curves, loop amounts and mixes under the
// note's modulation, the retrigger by a rising trigger modulation, and the
// time scale of key tracking and the voice tolerance.
#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/core/GlobalModParams.h"
#include "engine/core/TestParams.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

using patchmath::bipolar;
using patchmath::clamp01;
using patchmath::live;

namespace {
constexpr int kEnvs = CoreModState::kEnvs;
// Voice-core destinations, by envelope (Env1 first) where there are six.
constexpr int kDstTrigger = voicedst::kEnv1Trigger;
constexpr int kDstSustain = voicedst::kEnv1Sustain;
constexpr int kDstEnv1Attack = voicedst::kEnv1Attack, kDstEnv1Decay = voicedst::kEnv1Decay, kDstEnv1Release = voicedst::kEnv1Release, kDstEnv1Delay = voicedst::kEnv1Delay,
              kDstEnv1Hold = voicedst::kEnv1Hold;
constexpr int kAtkD[kEnvs - 1] = {130, 131, 132, 133, 134};
constexpr int kDcyD[kEnvs - 1] = {135, 136, 137, 138, 139};
constexpr int kRelD[kEnvs - 1] = {140, 141, 142, 143, 144};
constexpr int kDlyD[kEnvs - 1] = {145, 146, 147, 148, 149};
constexpr int kHldD[kEnvs - 1] = {150, 151, 152, 153, 154};
constexpr int kApD[kEnvs] = {155, 156, 157, 158, 159, 160};
constexpr int kDpD[kEnvs] = {161, 162, 163, 164, 165, 166};
constexpr int kRpD[kEnvs] = {167, 168, 169, 170, 171, 172};
constexpr int kLpD[kEnvs] = {173, 174, 175, 176, 177, 178};
constexpr int kDstMix = voicedst::kEnv1Mix;
constexpr int kDstKeyTrack = voicedst::kEnv1Keytrack;
// Env1's stage ranges in ms for its cube-law modulation.
constexpr float kEnv1AttackLo = 0.5f, kEnv1StageLo = 1.0f, kEnv1StageHi = 30000.0f, kEnv1WaitHi = 10000.0f;
using vxmath::single::kMsToSeconds;
constexpr float kSecondsToMs = 1000.0f;
constexpr float kMinStageSeconds = 0.0005f;
constexpr float kTriggerLevel = 0.25f;
constexpr float kLaneDiffers = 1e-6f;
// Key tracking below this reads the matrix value.
constexpr float kAbsentKeyTrack = -49.5f;
constexpr float kMiddleC = 60.0f;
using vxmath::single::kSemisPerOctave;
constexpr float kToleranceExponent = 0.14f;
constexpr float kMinKeyScale = 1.0f / 48.0f;
constexpr float kMaxKeyScale = 48.0f;
// Rows of the parameter block: attack, decay, sustain and release of every
// envelope first, then its delay, hold, three curves, loop amount and key tracking.
constexpr int kAdsrCells = 4;
constexpr int kOtherCells = 7;
constexpr int kAdsrRows = kEnvs * kAdsrCells;
enum Cell { kCellAttack = 0, kCellDecay = 1, kCellRelease = 3, kCellDelay = 4, kCellHold, kCellAtkPow, kCellDecPow,
            kCellRelPow, kCellLoop };

// A stage time on its cube law: [lo, lo + range] ms.
float cubeLaw(float v, float lo, float range, float m) {
  const float n = clamp01(std::cbrt(std::max(v - lo, 0.0f) / range) + m);
  return lo + range * n * n * n;
}

const EnvTimeModRow& rowOf(const GlobalModParams& g, int env, int cell) {
  const int slot = cell < kCellDelay ? env * kAdsrCells + cell : kAdsrRows + env * kOtherCells + (cell - kCellDelay);
  return g.envTimeRow[static_cast<std::size_t>(slot)];
}
} // namespace

// A row's value under the lane's modulation, or false when the row is absent.
bool PolyTestVoice::laneRowValue_(int env, int cell, int destination, float& out) const {
  const EnvTimeModRow& row = rowOf(params_->gmod, env, cell);
  if (!(row.value > EnvTimeModRow::kValid)) return false;
  // The lane takes the row in its parameter's own units (ms for times).
  EnvTimeModRow unscaled = row;
  unscaled.scale = 1.0f;
  out = envTimeModValue(unscaled, laneMod_(destination));
  return true;
}

bool PolyTestVoice::laneEnvelopesStand_() {
  // Lane curves are decided against the shared curves, which glide.
  for (const AdsrEnvPoly& env : core_->mod.env)
    if (env.curve != env.curveTarget) {
      laneEnvKey_.back() = 0;
      return false;
    }
  const LaneEnvKey key{params_->groupCounts[ParamGroup::kEnvelopes],
                       core_->mod.accumReaderChanges[CoreModState::kReadsEnvelopes],
                       core_->patch.appliedEpoch,
                       core_->patch.envelopeApplications,
                       static_cast<std::uint32_t>(note_),
                       std::bit_cast<std::uint32_t>(glideTarget_),
                       std::bit_cast<std::uint32_t>(octaveCentsAtNoteOn_),
                       std::bit_cast<std::uint32_t>(offsets_[kOffsetEnvTime]),
                       static_cast<std::uint32_t>(lane_) | static_cast<std::uint32_t>(droneFreqFlag_) << 8,
                       1};
  const bool stand = key == laneEnvKey_;
  laneEnvKey_ = key;
  return stand;
}

void PolyTestVoice::applyLaneEnvelopes_(bool mayStand) {
  const TestParams& tp = *params_;
  const bool lane = laneValid();
  CoreModState* mod = lane ? &core_->mod : nullptr;
  // With the same inputs as at the last application, every lane setting
  // below would be written as it stands; only the retrigger watch runs.
  const bool stand = lane && laneEnvelopesStand_() && mayStand;

  if (lane && !stand) {
    // Sustain levels.
    for (int e = 0; e < kEnvs; ++e) {
      float s = e == 0 ? tp.ampSustainBase : tp.envSustainBase[e - 1];
      if (s < 0.0f) s = e == 0 ? tp.ampSustain : tp.envAdsr[e - 1].sustain;
      const float m = laneMod_(kDstSustain + e);
      if (live(m)) s = clamp01(s + m);
      if (std::isfinite(s)) mod->env[e].laneSustainTarget[static_cast<std::size_t>(lane_)] = clamp01(s);
    }

    // Stage times: Env1 from its own parameters, the others through their rows.
    for (int e = 0; e < kEnvs; ++e) {
      LaneTimes t = laneTimes_[static_cast<std::size_t>(e)];
      const float f = patchmath::syncScale(tp.envSync[e], tp.tempoBpm, tp.beatsPerBar);
      auto stage = [&](float ms) { return std::max(f * ms * kMsToSeconds, kMinStageSeconds); };
      auto wait = [&](float ms) { return std::max(f * ms * kMsToSeconds, 0.0f); };
      if (e == 0) {
        auto env1 = [&](float plain, float matrixSec, int dst, float lo, float range) {
          float v = plain >= 0.0f ? plain : matrixSec * kSecondsToMs;
          const float m = laneMod_(dst);
          if (live(m)) v = cubeLaw(v, lo, range, m);
          return v;
        };
        t.attack = stage(env1(tp.ampAttackBase, tp.ampAttackSec, kDstEnv1Attack, kEnv1AttackLo,
                              kEnv1StageHi - kEnv1AttackLo));
        t.decay = stage(env1(tp.ampDecayBase, tp.ampDecaySec, kDstEnv1Decay, kEnv1StageLo, kEnv1StageHi - kEnv1StageLo));
        t.release = stage(env1(tp.ampReleaseBase, tp.ampReleaseSec, kDstEnv1Release, kEnv1StageLo,
                               kEnv1StageHi - kEnv1StageLo));
        t.delay = wait(env1(tp.env1DelayBase, tp.envDelayHold[0].delaySec, kDstEnv1Delay, 0.0f, kEnv1WaitHi));
        t.hold = wait(env1(tp.env1HoldBase, tp.envDelayHold[0].holdSec, kDstEnv1Hold, 0.0f, kEnv1WaitHi));
      } else {
        const int i = e - 1;
        float x = 0.0f;
        if (laneRowValue_(e, kCellAttack, kAtkD[i], x)) t.attack = stage(x);
        if (laneRowValue_(e, kCellDecay, kDcyD[i], x)) t.decay = stage(x);
        if (laneRowValue_(e, kCellRelease, kRelD[i], x)) t.release = stage(x);
        if (laneRowValue_(e, kCellDelay, kDlyD[i], x)) t.delay = wait(x);
        if (laneRowValue_(e, kCellHold, kHldD[i], x)) t.hold = wait(x);
      }
      LaneTimes& was = laneTimes_[static_cast<std::size_t>(e)];
      if (!std::isfinite(t.attack + t.decay + t.release + t.delay + t.hold)) continue;
      if (t.attack != was.attack || t.decay != was.decay || t.release != was.release || t.delay != was.delay ||
          t.hold != was.hold) {
        was = t;
        mod->env[e].setLaneTimes(lane_, t.delay, t.attack, t.hold, t.decay, t.release);
      }
    }

    // Curves, loop amounts and mixes.
    CorePatch& cp = core_->patch;
    for (int e = 0; e < kEnvs; ++e) {
      AdsrEnvPoly& env = mod->env[e];
      float x = 0.0f;
      if (laneRowValue_(e, kCellAtkPow, kApD[e], x)) env.setCurveLane_(0, lane_, x);
      if (laneRowValue_(e, kCellDecPow, kDpD[e], x)) env.setCurveLane_(1, lane_, x);
      if (laneRowValue_(e, kCellRelPow, kRpD[e], x)) env.setCurveLane_(2, lane_, x);
      // Written on every pass, also when it meets the shared amount again:
      // once lanes loop apart, a lane left out would keep its old amount.
      if (laneRowValue_(e, kCellLoop, kLpD[e], x)) env.setLaneLoopAmount(lane_, x);
      float mix = tp.envMix[e];
      const float m = laneMod_(kDstMix + e);
      if (live(m)) mix = clamp01(mix + m);
      if (std::isfinite(mix)) {
        cp.laneEnvMix[static_cast<std::size_t>(lane_)][static_cast<std::size_t>(e)] = mix;
        if (!cp.envMixPerLane && std::fabs(mix - tp.envMix[e]) > kLaneDiffers) cp.envMixPerLane = 1;
      }
    }
  }

  // Retrigger on a rising trigger modulation, never in the note-on calls.
  for (int e = 0; e < kEnvs; ++e) {
    const float cur = laneMod_(kDstTrigger + e);
    const float prev = envTriggerPrev_[static_cast<std::size_t>(e)];
    envTriggerPrev_[static_cast<std::size_t>(e)] = cur;
    if (triggerHoldoff_ >= 1 || !lane) continue;
    if (cur >= kTriggerLevel && prev < kTriggerLevel && (phase == Attack || phase == Held) && note_ >= 0)
      core_->retriggerEnvLane(e, lane_);
  }
  if (triggerHoldoff_ >= 1) --triggerHoldoff_;
  if (!lane || stand) return;

  // Key tracking and the voice tolerance scale every stage time of the lane.
  float key = kMiddleC;
  bool keyKnown = false;
  const float tolerance = std::min(tp.voiceTolerance, 1.0f);
  const float spread = tolerance > 0.0f ? std::exp2(tolerance * kToleranceExponent * offsets_[kOffsetEnvTime]) : 1.0f;
  for (int e = 0; e < kEnvs; ++e) {
    float kt = tp.envKeyTrackBase[e];
    if (!(kt > kAbsentKeyTrack)) kt = e < 3 ? tp.envKeyTrack[e] : tp.envKeyTrack46[e - 3];
    const float m = laneMod_(kDstKeyTrack + e);
    if (live(m)) kt = bipolar(kt, m);
    kt = std::clamp(kt, -1.0f, 1.0f);
    float scale = 1.0f;
    if (note_ >= 0 && kt != 0.0f) {
      if (!keyKnown) {
        key = kMiddleC + kSemisPerOctave * trackedOctaves_(false);
        keyKnown = true;
      }
      scale = std::exp2(kt * (key - kMiddleC) / kSemisPerOctave);
    }
    scale = std::clamp(scale * spread, kMinKeyScale, kMaxKeyScale);
    if (!std::isfinite(scale)) continue;
    mod->env[e].setLaneMul(lane_, scale);
    mod->mpEnv[e].setLaneTimeScale(lane_, scale);
  }
}

} // namespace vxnode
