// Patch application of the oscillators' lane settings: the unison layout
// (copy count, detune and its power, stack chord, wavetable window and
// position, spreads, blend, random and jitter), then velocity
// sensitivity, width, warp spread, gain, detune pattern, pan law and pan,
// and each oscillator's equaliser.
#include <algorithm>
#include <cmath>

#include "engine/osc/Unison.h"
#include "engine/osc/GrainVoice.h"
#include "engine/core/TestParams.h"
#include "engine/voice/LaneFramePos.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

using patchmath::bipolar;
using patchmath::clamp01;
using patchmath::live;
using patchmath::relaxed;

namespace {

constexpr float kMaxCopies = 16.0f;
constexpr float kCopySpan = kMaxCopies - 1.0f;
constexpr float kCentsSpan = 1200.0f;
constexpr float kPercentSpan = 100.0f;
constexpr int kMaxStackRow = 9;
constexpr int kMaxDetunePattern = 8;
constexpr int kCustomPattern = 7;
constexpr float kMaxWidth = 2.0f;
constexpr float kMaxDriftCents = 1200.0f;
// Source-mode bits: from 2 on the grains play (4, the table grain source
// that follows the note's frame position: LaneFramePos.h).
constexpr int kFirstGrainSource = 2;
// A lane grain value at or below this is absent.
constexpr float kAbsentGrain = -1e8f;
using vxmath::single::kHalfPi;
constexpr float kSpreadFollowExponent = 0.23377f;
// Custom detune tables: the power range and how far an input may move
// before the tables are built again.
constexpr float kMinCustomPower = 0.1f;
constexpr float kMaxCustomPower = 4.0f;
constexpr float kCustomCentsSame = 0.01f;
constexpr float kCustomUnitSame = 0.001f;
// Absent matrix values: below -98 for the level, the pan and "Vel Sens".
constexpr float kAbsentLevel = -98.0f;
// Tolerances of the slewed lane values: small (snap) and large (jump).
constexpr float kCentsSnap = 0.02f;
constexpr float kCentsJump = 5.0f;
constexpr float kUnitSnap = 0.001f;
constexpr float kUnitJump = 0.25f;
constexpr float kWidthJump = 0.5f;
constexpr float kPanSnap = 0.0001f;
constexpr float kPanFollow = 0.12f;
// Voice smoothing of velocity sensitivity and stereo amount.
constexpr float kVoiceFraction = 0.2f;
// "Voice Tolerance": at most half a decibel of level per voice.
constexpr float kToleranceLevel = 0.5f * 0.1660964f;
// Equaliser ranges: gains +-18 dB, low-mid 40..1000 Hz, mid-high 1000..16000 Hz.
constexpr float kEqGainSpan = 36.0f;
constexpr float kEqGainFloor = -18.0f;
constexpr float kLowMidBase = 40.0f;
constexpr float kLowMidLogSpan = 3.2188759f; // ln 25
constexpr float kMidHighBase = 1000.0f;
constexpr float kMidHighLogSpan = 2.7725887f; // ln 16
constexpr float kMidHighOctaves = 4.0f;

} // namespace

float PolyTestVoice::slewLane_(float current, float target, float snap, float jump, bool settled) {
  const float d = target - current;
  if (std::fabs(d) < snap) return target;
  if (settled && std::fabs(d) <= jump) {
    laneOscChunkRead_ = true;
    return current + d * core_->patchChunkCoef;
  }
  return target;
}

bool PolyTestVoice::laneSettled_() const {
  return laneValid() && core_->laneActive[lane_] && core_->laneNoteStart[lane_] != 1;
}

void PolyTestVoice::rebuildLane_(int o, bool hard) {
  if (core_->laneActive[lane_]) core_->rebuildOscSubVoices_(lane_, o, hard);
}

void PolyTestVoice::applyLaneOscillators_() {
  if (laneValid()) core_->osc.touchLaneImage(lane_);
  // Whether this application's result hangs on the chunk's length: each
  // step by the chunk's coefficient (or a smoothing of the chunk's length)
  // that moves a value says so.
  laneOscChunkRead_ = false;
  if (core_) core_->chunkCoefRead = 0;
  // The spread follows a settled lane more slowly than the glide coefficient.
  if (core_ && core_->patchChunkCoef != spreadFollowFor_) {
    spreadFollowFor_ = core_->patchChunkCoef;
    spreadFollow_ = 1.0f - std::pow(1.0f - spreadFollowFor_, kSpreadFollowExponent);
  }
  for (int o = 0; o < kOscs; ++o) {
    applyLaneCopyCount_(o);
    if (!laneValid()) continue;
    applyLaneUnison_(o);
    applyLaneLevelPan_(o);
  }
  if (core_ && core_->chunkCoefRead) laneOscChunkRead_ = true;
}

void PolyTestVoice::applyLaneCopyCount_(int o) {
  const std::size_t oi = static_cast<std::size_t>(o);
  const TestParams::OscParams& op = params_->osc[oi];
  // The mirrored count carries the shared modulation; the note's own
  // modulation of it is held from the note start on.
  float u = static_cast<float>(op.unisonVoices);
  int n;
  if (u >= 1.0f) {
    if (afterNoteOn_ && !unisonTaken_[oi]) {
      unisonHold_[oi] = laneMod_(voicedst::kOscUnisonVoices[o]);
      unisonTaken_[oi] = 1;
    }
    const float h = unisonHold_[oi];
    if (live(h)) u = std::clamp((u - 1.0f) / kCopySpan + h, 0.0f, 1.0f) * kCopySpan + 1.0f;
    n = static_cast<int>(std::min(std::round(u), kMaxCopies));
  } else {
    n = op.unisonVoices;
  }
  n = std::min({std::max(n, 1), std::max(op.unisonCap, 1), static_cast<int>(kMaxCopies)});
  if (!laneValid()) return;
  int& count = core_->osc.uniVoices[lane_][o];
  if (n == count) return;
  count = n;
  rebuildLane_(o, core_->laneNoteStart[lane_] != 0);
}

void PolyTestVoice::followBuilt_(float current, float& built, float snap, int o) {
  if (std::fabs(current - built) < snap) return;
  built = current;
  rebuildLane_(o, false);
}

void PolyTestVoice::applyLaneUnison_(int o) {
  const TestParams& tp = *params_;
  const TestParams::OscParams& op = tp.osc[o];
  CoreOscState& osc = core_->osc;
  CorePatch& cp = core_->patch;
  const int l = lane_;
  const bool settled = laneSettled_();
  const bool sounding = core_->laneActive[l] != 0;

  // Targets of blend and spread, with both modulations added as they are.
  const float blendTarget = clamp01(op.uniBlend + laneMod_(voicedst::kOscUnisonBlend[o]) + laneMod_(voicedst::kUnisonBlend));
  const float spreadTarget = clamp01(op.uniSpread + laneMod_(voicedst::kOscUnisonSpread[o]) + laneMod_(voicedst::kUnisonSpread));
  blendTarget_[static_cast<std::size_t>(o)] = blendTarget;
  spreadTarget_[static_cast<std::size_t>(o)] = spreadTarget;

  // Detune in cents, modulated on its square-root law.
  float detune = op.uniDetuneCents;
  const float dm = laneMod_(voicedst::kOscDetune[o]) + laneMod_(voicedst::kDetune);
  if (live(dm)) detune = std::pow(clamp01(std::sqrt(std::max(detune, 0.0f) / kCentsSpan) + dm), 2.0f) * kCentsSpan;
  detune = std::max(detune, 0.0f);
  float& cur = osc.uniDetuneCents[l][o];
  cur = slewLane_(cur, detune, kCentsSnap, kCentsJump, settled);
  followBuilt_(cur, cp.laneDetuneBuilt[l][o], kCentsSnap, o);

  // Detune power: the mirrored factor with the note's own modulation on
  // its exponent.
  const float pm = laneMod_(voicedst::kOscDetuneCurve[o]);
  const float ps = laneMod_(voicedst::kUnisonDetuneCurve);
  float power = op.uniDetunePow;
  if ((live(pm) || ps != 0.0f) && power > 0.0f) {
    float x = std::log2(power);
    if (live(pm)) x = bipolar(x, pm);
    power = detunePow(x + 2.0f * ps);
  }
  core_->setOscLaneDetunePower(o, l, power);

  // Stack chord.
  const int stack = op.unisonVoices >= 1 ? std::clamp(op.uniStack, 0, kMaxStackRow) : 0;
  if (stack != osc.uniStack[l][o]) {
    osc.uniStack[l][o] = stack;
    if (sounding) {
      osc.uniRampLeft[l][o] = osc.uniRampLen;
      rebuildLane_(o, false);
    }
  }

  // Wavetable window and frame position; a grain source following the
  // note reads its position from there.
  applyLaneFramePos(*core_, op, l, o, laneMod_(voicedst::kOscWavetablePosition[o]));

  // Wavetable, spectral and distortion spreads across the copies, and the
  // wavetable spread's pattern.
  // Each spread starts from its globally modulated value, or the plain one
  // while the global stage has none.
  const auto& eff = tp.gmod.spreadEff[static_cast<std::size_t>(o)];
  const auto base = [](float matrix, float plain) { return matrix >= 0.0f ? matrix : plain; };
  const float wtSpread = clamp01(base(eff[0], op.wtSpread) + laneMod_(voicedst::kOscUnisonWTSpread[o]));
  float& spreadCur = osc.uniFrameSpread[l][o];
  spreadCur = slewLane_(spreadCur, wtSpread, kUnitSnap, kUnitJump, settled);
  if (std::fabs(spreadCur - osc.uniFrameSpreadBuilt[l][o]) >= kUnitSnap) rebuildLane_(o, false);
  const float specSpread = clamp01(base(eff[1], op.wtSpreadReserved) + laneMod_(voicedst::kOscSpectralSpread[o]));
  float& specCur = cp.laneSpecSpread[l][o];
  specCur = slewLane_(specCur, specSpread, kUnitSnap, kUnitJump, settled);
  followBuilt_(specCur, cp.laneSpecSpreadBuilt[l][o], kUnitSnap, o);
  const float distSpread = clamp01(base(eff[2], op.distSpread) + laneMod_(voicedst::kOscDistortionSpread[o]));
  float& distCur = cp.laneDistSpread[l][o];
  distCur = slewLane_(distCur, distSpread, kUnitSnap, kUnitJump, settled);
  if (!settled) cp.laneDistSpreadSnap[l][o] = distCur;
  followBuilt_(distCur, cp.laneDistSpreadBuilt[l][o], kUnitSnap, o);
  core_->setOscFrameSpreadMode(o, op.wtSpreadMode);

  // Blend.
  float& blend = osc.uniBlend[l][o];
  blend = slewLane_(blend, blendTarget, kUnitSnap, kUnitJump, settled);
  followBuilt_(blend, cp.laneBlendBuilt[l][o], kUnitSnap, o);

  // Spread, followed more slowly, and the two gains of the copies' spread.
  float& spread = cp.laneSpread[l][o];
  const float ds = spreadTarget - spread;
  if (std::fabs(ds) < kUnitSnap) {
    spread = spreadTarget;
  } else if (settled) {
    spread += ds * spreadFollow_;
    laneOscChunkRead_ = true;
  } else {
    spread = spreadTarget;
  }
  if (!cp.laneSpreadGainsValid[l][o] || spread != cp.laneSpreadGainsFor[l][o]) {
    const float a = (spread * 0.5f + 0.5f) * kHalfPi;
    osc.uniOnsetDirect[l][o] = std::sin(a);
    osc.uniOnsetCross[l][o] = std::cos(a);
    cp.laneSpreadGainsFor[l][o] = spread;
    cp.laneSpreadGainsValid[l][o] = 1;
  }

  // Random detune of the copies, their drift and jitter.
  float random = op.uniRandomCents >= 0.0f ? op.uniRandomCents : op.uniRandomBase;
  const float rm = laneMod_(voicedst::kOscUnisonRandom[o]);
  if (live(rm)) random = clamp01(random / kPercentSpan + rm) * kPercentSpan;
  random = std::max(random + kPercentSpan * laneMod_(voicedst::kUnisonRandomize), 0.0f);
  float& randomCur = cp.laneRandomCents[l][o];
  float& randomBuilt = cp.laneRandomBuilt[l][o];
  if (!sounding) {
    randomCur = randomBuilt = random;
  } else {
    randomCur = slewLane_(randomCur, random, kCentsSnap, kCentsJump, settled);
    followBuilt_(randomCur, randomBuilt, kCentsSnap, o);
  }
  // The mirrored value already holds the shared "Uni Drift": adding it here
  // again would make the knob wander twice as far as it reads.
  const bool driftMatrix = op.uniDriftCents >= 0.0f;
  float drift = driftMatrix ? op.uniDriftCents : op.uniDriftBase;
  const float drm = laneMod_(voicedst::kOscUnisonDrift[o]);
  if (live(drm)) drift = clamp01(drift / kPercentSpan + drm) * kPercentSpan;
  drift = std::clamp(drift + kPercentSpan * laneMod_(voicedst::kUnisonDrift), 0.0f, kMaxDriftCents);
  float& driftCur = osc.driftCents[l][o];
  driftCur = sounding ? slewLane_(driftCur, drift, kCentsSnap, kCentsJump, settled) : drift;
  float jitter = op.uniJitterCents >= 0.0f ? op.uniJitterCents : op.uniJitterBase;
  const float jm = laneMod_(voicedst::kOscUnisonJitter[o]);
  if (live(jm)) jitter = clamp01(jitter / kPercentSpan + jm) * kPercentSpan;
  osc.uniJitterCents[l][o] = std::max(jitter, 0.0f);
}

void PolyTestVoice::applyLaneLevelPan_(int o) {
  const TestParams& tp = *params_;
  const TestParams::OscParams& op = tp.osc[o];
  CoreOscState& osc = core_->osc;
  const int l = lane_;
  const bool settled = laneSettled_();
  const float k = smoothCoef_(kVoiceFraction);

  // Velocity sensitivity: the oscillator's own amount scaled by the shared one.
  float shared = tp.globalVelSens > kAbsentLevel ? tp.globalVelSens : tp.globalVelSensBase;
  const float sm = laneMod_(voicedst::kVelocitySensitivity);
  if (tp.globalVelSens > kAbsentLevel && live(sm)) shared = bipolar(shared, sm);
  shared = std::clamp(shared, -1.0f, 1.0f);
  float own = op.velSens >= 0.0f ? op.velSens : op.velSensBase;
  const float om = laneMod_(voicedst::kOscVelocitySensitivity[o]);
  if (op.velSens >= 0.0f && live(om)) own += om;
  own = clamp01(own);
  float& smoothed = velSensSmoothed_[static_cast<std::size_t>(o)];
  if (!(smoothed < 0.0f) && !(own == smoothed)) laneOscChunkRead_ = true;
  smoothed = smoothed < 0.0f ? own : smoothed + k * (own - smoothed);
  osc.laneVelSens[l][o] = std::clamp(smoothed * shared, -1.0f, 1.0f);

  // Stereo amount, smoothed in the voice like the sensitivity.
  float stereo = op.stereo >= 0.0f ? op.stereo : op.stereoBase;
  const float stm = laneMod_(voicedst::kOscUnisonStereo[o]);
  if (op.stereo >= 0.0f && live(stm)) stereo += stm;
  float& stereoSmoothed = stereoSmoothed_[static_cast<std::size_t>(o)];
  if (!(stereoSmoothed < 0.0f) && !(clamp01(stereo) == stereoSmoothed)) laneOscChunkRead_ = true;
  stereoSmoothed = stereoSmoothed < 0.0f ? clamp01(stereo) : stereoSmoothed + k * (clamp01(stereo) - stereoSmoothed);
  osc.laneMonoFold[l][o] = clamp01(stereoSmoothed);

  // Stack phase, one for every oscillator.
  const float spm = laneMod_(voicedst::kUnisonStackPhase);
  core_->patch.laneStackPhase[static_cast<std::size_t>(l)] =
      tp.stackPhase >= 0.0f ? clamp01(tp.stackPhase + (live(spm) ? spm : 0.0f)) : clamp01(tp.stackPhaseBase);

  // Unison width, no rebuild.
  float width = op.uniWidth;
  if (width >= 0.0f) {
    const float wm = laneMod_(voicedst::kOscUnisonWidth[o]);
    if (live(wm)) width = clamp01(width * 0.5f + wm) * kMaxWidth;
    if (!std::isnan(width)) {
      width = std::clamp(width, 0.0f, kMaxWidth);
      if (!osc.oscWidthPerLane) {
        for (int q = 0; q < PolyVoiceCore::kLanes; ++q)
          for (int j = 0; j < kOscs; ++j) osc.laneOscWidth[q][j] = osc.oscWidth[j];
        osc.oscWidthPerLane = true;
        osc.touchLaneImages();
      }
      float& w = osc.laneOscWidth[l][o];
      const float d = width - w;
      const bool slewed = !(std::fabs(d) < kUnitSnap) && settled && std::fabs(d) <= kWidthJump;
      if (slewed) laneOscChunkRead_ = true;
      w = std::fabs(d) < kUnitSnap ? width : (slewed ? w + d * core_->patchChunkCoef : width);
    }
  }
  // Warp spread.
  if (op.warpSpread >= 0.0f) {
    const float wsm = laneMod_(voicedst::kOscUnisonWarpSpread[o]);
    core_->setOscLaneWarpSpread(o, l, clamp01(op.warpSpread + (live(wsm) ? wsm : 0.0f)));
  }

  // Gain, with every rule that mutes the oscillator for this voice.
  const float level = relaxed(op.level);
  if (level > kAbsentLevel) {
    float g = 0.0f;
    if (!oscMutedForVoice_(o)) {
      // The mirrored level is already the squared curve, 0..1 with its sign;
      // the note's own modulation lifts it from there, from 0 as well.
      const float c = clamp01(std::sqrt(std::fabs(level)) + laneMod_(voicedst::kOscLevel[o]));
      g = std::copysign(c * c, level);
      const float tolerance = std::min(params_->voiceTolerance, 1.0f);
      if (tolerance > 0.0f) g *= std::exp2(tolerance * kToleranceLevel * offsets_[kOffsetLevel]);
    }
    core_->setOscGainLane(o, l, g);
  }

  if (op.sourceKind >= kFirstGrainSource) applyLaneGrains_(o);

  // Detune pattern and the shared pan law.
  const int pattern = std::clamp(op.detuneMode, 0, kMaxDetunePattern);
  if (pattern != osc.uniDetuneMode[l][o]) {
    osc.uniDetuneMode[l][o] = pattern;
    if (core_->laneActive[l]) {
      osc.uniRampLeft[l][o] = osc.uniRampLen;
      rebuildLane_(o, false);
    }
  }
  core_->setUniPanMode(tp.uniPan);

  // Pan: on a settled lane 12 % of the way per block.
  float pan = op.pan > kAbsentLevel ? op.pan : op.panBase;
  const float pm = laneMod_(voicedst::kOscPan[o]);
  if (op.pan > kAbsentLevel && live(pm)) pan = bipolar(pan, pm);
  pan = std::clamp(pan, -1.0f, 1.0f);
  if (op.detuneMode == kCustomPattern) pan = 0.0f;
  float& c = osc.lanePan[l][o];
  const float d = pan - c;
  c = std::fabs(d) < kPanSnap ? pan : (settled ? c + kPanFollow * d : pan);
  const float gL = std::sqrt(std::max(1.0f - c, 0.0f));
  const float gR = std::sqrt(std::max(1.0f + c, 0.0f));
  osc.lanePanGainTargetL[l][o] = gL;
  osc.lanePanGainTargetR[l][o] = gR;
  if (!settled) {
    osc.lanePanGainL[l][o] = gL;
    osc.lanePanGainR[l][o] = gR;
  } else if ((gL != osc.lanePanGainL[l][o] || gR != osc.lanePanGainR[l][o]) && osc.lanePanSettled) {
    osc.lanePanSettled = false;
    osc.touchLaneImages();
  }

  applyLaneCustomTables_(o);
}

void PolyTestVoice::applyLaneGrains_(int o) {
  const TestParams::OscParams& op = params_->osc[o];
  GrainVoice& g = core_->grains[o * PolyVoiceCore::kLanes + lane_];
  struct Row {
    float value, lo, hi;
    bool cube;
    int dst;
    float writeLo, writeHi;
    float* field;
  };
  const Row rows[] = {
      {op.grainDensity, 1.0f, 200.0f, false, voicedst::kOscGranularDensity[o], 0.5f, 200.0f, &g.density},
      {op.grainSizeMs, 5.0f, 500.0f, true, voicedst::kOscGranularSize[o], 2.0f, 500.0f, &g.sizeMs},
      {op.grainJitter, 0.0f, 1.0f, false, voicedst::kOscGranularJitter[o], 0.0f, 1.0f, &g.jitter},
      {op.grainPitch, -24.0f, 24.0f, false, voicedst::kOscGranularPitch[o], -24.0f, 24.0f, &g.pitch},
      {op.grainSpread, 0.0f, 1.0f, false, voicedst::kOscGranularSpread[o], 0.0f, 1.0f, &g.stereoSpread},
      {op.grainScan, -2.0f, 2.0f, false, voicedst::kOscGrainScan[o], -2.0f, 2.0f, &g.scan},
      {op.grainShimmer, 0.0f, 1.0f, false, voicedst::kOscGrainShimmer[o], 0.0f, 1.0f, &g.octaveChance},
      {op.grainSpray, 0.0f, 1.0f, false, voicedst::kOscGrainSpray[o], 0.0f, 1.0f, &g.spray},
  };
  bool overlapChanged = false;
  for (const Row& r : rows) {
    if (r.value <= kAbsentGrain) continue;
    const float span = r.hi - r.lo;
    const float m = laneMod_(r.dst);
    float v = r.value;
    if (r.cube) {
      if (live(m)) v = r.lo + span * std::pow(clamp01(std::cbrt(std::max(v - r.lo, 0.0f) / span) + m), 3.0f);
    } else if (std::isfinite(m)) {
      v = r.lo + span * clamp01((v - r.lo) / span + m);
    }
    v = std::clamp(v, r.lo, r.hi);
    if (!std::isfinite(v)) continue;
    v = std::clamp(v, r.writeLo, r.writeHi);
    if (r.field == &g.density || r.field == &g.sizeMs) overlapChanged = overlapChanged || v != *r.field;
    *r.field = v;
  }
  if (overlapChanged) g.overlapNorm = GrainVoice::overlapNormFor(g.density, g.sizeMs);
  // The note's own modulation moves its cloud through the source; a cloud
  // following the note's table position has its position from there.
  if (op.sourceKind != kGrainFollowTable) {
    const float m = laneMod_(voicedst::kOscGranularPosition[o]);
    g.position = clamp01(grainPositionOf(op) + (std::isfinite(m) ? m : 0.0f));
  }
}

void PolyTestVoice::applyLaneCustomTables_(int o) {
  const TestParams::OscParams& op = params_->osc[o];
  CoreOscState& osc = core_->osc;
  CustomTableMemo& memo = customMemo_[static_cast<std::size_t>(o)];
  const int l = lane_;
  if (op.detuneMode != kCustomPattern) {
    if (memo.count == kNoCustomTables) return;
    osc.uniCustomCount[l][o] = 0;
    rebuildLane_(o, false);
    memo.count = kNoCustomTables;
    memo.blend = -1.0f;
    return;
  }
  const int n = std::clamp(osc.uniVoices[l][o], 1, kMaxSubVoices);
  const float blend = blendTarget_[static_cast<std::size_t>(o)];
  const float spread = spreadTarget_[static_cast<std::size_t>(o)];
  const float power = std::clamp(op.uniDetPowBase, kMinCustomPower, kMaxCustomPower);
  const float pan = std::clamp(op.panBase, -1.0f, 1.0f);
  auto near = [](float a, float b, float tol) { return std::fabs(a - b) <= tol; };
  if (n == memo.count && op.customLayout == memo.revision && memo.pattern == kCustomPattern &&
      near(op.uniDetuneBase, memo.detune, kCustomCentsSame) && near(op.uniRandomBase, memo.random, kCustomCentsSame) &&
      near(op.uniDriftBase, memo.drift, kCustomCentsSame) && near(power, memo.power, kCustomUnitSame) &&
      near(pan, memo.pan, kCustomUnitSame) && near(blend, memo.blend, kCustomUnitSame) &&
      near(spread, memo.spread, kCustomUnitSame))
    return;
  for (int i = 0; i < kMaxSubVoices; ++i) {
    const bool used = i < n;
    osc.uniCustomDetune[l][o][i] = used ? std::clamp(op.customPosA[i], -1.0f, 1.0f) : 0.0f;
    osc.uniCustomPan[l][o][i] = used ? std::clamp(pan + spread * op.customPosB[i], -1.0f, 1.0f) : 0.0f;
    osc.uniCustomGain[l][o][i] = used ? clamp01(op.customGain[i]) : 0.0f;
  }
  osc.uniCustomCount[l][o] = n;
  rebuildLane_(o, false);
  memo = {n, op.customLayout, kCustomPattern, blend, spread, op.uniDetuneBase, op.uniRandomBase, op.uniDriftBase,
          power, pan};
}

bool PolyTestVoice::oscMutedForVoice_(int o) {
  const TestParams& tp = *params_;
  if (!tp.oscOn[o]) return true;
  if ((tp.oscSolo[0] || tp.oscSolo[1] || tp.oscSolo[2]) && !tp.oscSolo[o]) return true;
  if (tp.arpAnyActive && !tp.arpUnroutedOscs &&
      (tp.arpRouteOsc[0] || tp.arpRouteOsc[1] || tp.arpRouteOsc[2] || tp.arpRouteSampler) && !tp.arpRouteOsc[o])
    return true;
  if (note_ >= 0 && (note_ < tp.oscKeyLo[o] || note_ > tp.oscKeyHi[o])) return true;
  if (chordNote_ && !tp.oscChord[o]) {
    const VoicePatch& vp = tp.voice;
    const bool restacked = note_ >= 0 && note_ < VoicePatch::kNotes && keyDown &&
                           vp.chordStackCount[static_cast<std::size_t>(note_)] != chordStackCount_;
    if (!restacked) return true;
    chordNote_ = 0;
  }
  const int layer = tp.oscVoiceMode[o].load(std::memory_order_relaxed);
  if (layerId != 0) return layer != static_cast<int>(layerId);
  return layer != 0 && !droneVoice && tp.voiceMode.load(std::memory_order_relaxed) == 0;
}

bool PolyTestVoice::laneEqualiserStands_(bool mayStand) {
  if (!laneValid()) return false;
  const LaneEqKey key{params_->groupCounts[ParamGroup::kOscillators],
                      core_->mod.accumReaderChanges[CoreModState::kReadsEqualiser],
                      core_->patch.appliedEpoch, static_cast<std::uint32_t>(lane_), 1};
  const bool stands = mayStand && key == laneEqKey_;
  laneEqKey_ = mayStand ? key : LaneEqKey{};
  return stands;
}

void PolyTestVoice::applyLaneEqualiser_(int o) {
  if (!laneValid()) return;
  const TestParams::OscParams& op = params_->osc[o];
  auto gain = [&](float g, int dst) {
    const float m = laneMod_(dst);
    if (m == 0.0f) return g;
    const float n = (g - kEqGainFloor) / kEqGainSpan + m;
    return (std::isnan(n) ? 0.0f : clamp01(n)) * kEqGainSpan + kEqGainFloor;
  };
  const float low = gain(op.eqLowDb, voicedst::kOscEQLow[o]);
  const float mid = gain(op.eqMidDb, voicedst::kOscEQMid[o]);
  const float high = gain(op.eqHighDb, voicedst::kOscEQHigh[o]);
  float lowMid = op.eqLoMidHz;
  const float lm = laneMod_(voicedst::kOscEQLoMid[o]);
  if (lm != 0.0f)
    lowMid = kLowMidBase * std::exp(kLowMidLogSpan * clamp01(std::log(std::max(kLowMidBase, lowMid) / kLowMidBase) / kLowMidLogSpan + lm));
  float midHigh = op.eqMidHiHz;
  const float mh = laneMod_(voicedst::kOscEQMidHi[o]);
  if (mh != 0.0f)
    midHigh = kMidHighBase * std::exp2(kMidHighOctaves * clamp01(std::log(std::max(kMidHighBase, midHigh) / kMidHighBase) / kMidHighLogSpan + mh));
  core_->oscEq[o].setLane(lane_, low, mid, high, lowMid, midHigh);
}

} // namespace vxnode
