// The render paths of the wavetable oscillators: the per-lane path (one
// sub-voice at a time), the vector sub-voice render (eight sub-voices of one
// lane at once) and the lane render (one sub-voice index of all eight lanes at
// once). The shortcuts compute, element by element, exactly the operations of
// the per-lane path in the same order and make the same state updates.
#include "engine/osc/CoreOscState.h"

#include "engine/osc/HeldPositions.h"
#include "engine/osc/OscRead.h"
#include "engine/simd/VXMath.h"
#include "engine/simd/VXMath8.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace vxnode {

using vxsimd::F8;
using vxsimd::I8;
using vxsimd::M8;

namespace {

constexpr float kRatioEpsilon = 1e-6f;
constexpr float kDriftOn = 1e-4f;
constexpr float kNyquistRate = 0.5f;
constexpr float kJumpFraction = 0.125f;
constexpr float kFeedbackOn = 1e-6f;
constexpr float kFeedbackScale = 0.25f;
constexpr float kSilentWeight = 1e-4f;
constexpr float kSpreadOn = 1e-4f;
constexpr float kMinLevelMix = 1e-4f;
constexpr int kMinVectorSubs = 3;
constexpr int kMaxLaneRenderSubs = CoreOscState::kSubVoices;
// Fewer sounding lanes play a table swap's crossfade cheaper one lane at a time.
constexpr int kMinXfadeLanes = 4;
constexpr int kWidth = 8;
constexpr int kHeldRunMax = HeldAhead::kMax;
constexpr int kHeldLaneRoom = kHeldLaneSums;

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// A right phase that no longer runs on its own closes 2 % of its distance to
// the left phase per sample (about 9 ms from half a cycle) instead of jumping
// there, which would click; within 1e-4 it joins the left phase exactly.
constexpr float kRightPull = 0.98f;
constexpr float kRightJoin = 1e-4f;
float pulledRight(float leftWas, float right, float leftNow) {
  float d = leftWas - right;
  d -= std::floor(d + 0.5f);
  if (std::fabs(d) < kRightJoin) return leftNow;
  return vxmath::frac(leftNow - kRightPull * d);
}

// The clamp of the frame position: the lower bound when below it, else the
// smaller of the value and the upper bound.
float clampPos(float p, float lo, float hi) { return p < lo ? lo : std::min(p, hi); }

using vxmath::single::kCentsPerOctave;

// One sample of eight sub-voices' drift, each element as subIncrements_ forms
// it: the drift phase advanced, and the factor of the step.
inline __attribute__((always_inline)) F8 driftFactor8(F8& phase, F8 rate, F8 cents) {
  phase = vxsimd::frac(phase + rate);
  const F8 tri = vxsimd::select(phase < F8(0.5f), F8(4.0f) * phase - F8(1.0f), F8(3.0f) - F8(4.0f) * phase);
  return vxmath::fastPow2(cents * tri / F8(kCentsPerOctave));
}

} // namespace

void CoreOscState::subIncrements_(int l, int o, int s, bool stereo, float& incL, float& incR, float& rate) {
  const bool drift = driftCents[l][o] > kDriftOn;
  float factor = 1.0f;
  if (drift) {
    const float p = vxmath::frac(subDriftPhase[l][o][s] + subDriftRate[l][o][s]);
    subDriftPhase[l][o][s] = p;
    const float tri = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
    factor = vxmath::fastPow2(driftCents[l][o] * tri / 1200.0f);
  }
  const bool jitter = pitchJitterOn(l, o);
  float jitterFactor = 1.0f;
  if (jitter) {
    std::uint32_t& x = coreRand ? *coreRand : ownRand;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const float cents = laneJitter[l][o] * jitterScale * (static_cast<float>(static_cast<std::int32_t>(x)) * 0x1.0p-31f);
    jitterFactor = vxmath::fastPow2(cents / 1200.0f);
  }
  const float pitch = lanePitchRatio[l][o];
  const float shared = sharedRatio(o);
  const bool usePitch = std::fabs(pitch - 1.0f) > kRatioEpsilon;
  const bool useShared = std::fabs(shared - 1.0f) > kRatioEpsilon;
  auto scale = [&](float inc) {
    if (drift) inc = inc * factor;
    if (jitter) inc = inc * jitterFactor;
    if (usePitch) inc = inc * pitch;
    if (useShared) inc = inc * shared;
    return inc;
  };
  incL = scale(subInc[l][o][s]);
  incR = stereo ? scale(subIncR[l][o][s]) : incL;
  rate = std::fabs(subInc[l][o][s]) * std::fabs(pitch) * std::fabs(shared);
}

bool CoreOscState::frameJump_(int l, int o, int s, float P, float& from, float& weight) {
  const int n = oscFrameCount[o];
  float& last = subFramePos[l][o][s];
  std::int16_t& jump = subJumpFade[l][o][s];
  if (last >= 0.0f && jump <= 0 && std::fabs(P - last) > kJumpFraction * static_cast<float>(n - 1)) {
    jump = static_cast<std::int16_t>(std::min(xfadeSamples, 32767));
    subJumpFrom[l][o][s] = last;
  }
  last = P;
  from = -1.0f;
  weight = 0.0f;
  if (jump <= 0) return false;
  from = subJumpFrom[l][o][s];
  weight = static_cast<float>(jump) / static_cast<float>(xfadeSamples);
  --jump;
  return true;
}

void CoreOscState::easedGains_(int l, int o, int s, float& gL, float& gR) {
  gL = subGainL[l][o][s];
  gR = subGainR[l][o][s];
  const float fade = subFade[l][o][s];
  if (fade < 1.0f) {
    const float w = vxmath::smoothstep(fade);
    gL = gL * w;
    gR = gR * w;
  }
  float& ramp = subOnsetRamp[l][o][s];
  if (ramp < 1.0f) {
    const float w = vxmath::smoothstep(ramp);
    gL = gL * w;
    gR = gR * w;
    ramp = std::min(ramp + onsetRampStep, 1.0f);
  }
}

bool CoreOscState::laneSilent(int l, int o, const float* laneOscGain, const float* oscGain, bool gainPerLane) const {
  const float w = laneOscWeight[l][o];
  if (w < kSilentWeight) return true;
  if (laneWeightOnly[l]) return false;
  const float g = gainPerLane ? laneOscGain[l * kOsc + o] : oscGain[o];
  return w * g == 0.0f;
}

void CoreOscState::renderSubsScalar(int l, int o, int first, const LaneMod& mod, float& sumL, float& sumR) {
  const int count = std::min(subCount[l][o], kSubVoices);
  const int n = oscFrameCount[o];
  const bool stereo = stereoPhases(o);
  const WaveWarp& warp = oscWarp[o];
  SubReadContext c;
  c.lane = l;
  c.osc = o;
  c.warpOn = warp.anyActive();
  const float spread = laneWarpSpreadOn ? laneWarpSpread[l][o] : warpSpread[o];
  c.spreadOn = spread > kSpreadOn;
  c.seamOn = c.warpOn && warp.anyCycleSeam();
  c.gainOn = c.warpOn && warp.anyWindowed();
  c.specOn = spec.pathActive(*this, o);
  c.spec = c.specOn || spec.fadingOut(l, o) ? &spec : nullptr;
  if (c.warpOn) oscWarp[o].rate = std::fabs(subInc[l][o][0]) * mipRateFloor;
  const float fb = oscFeedback[o];
  const float base = wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o];
  const bool correcting = syncCorrecting[l][o] != 0;
  vecPathSig[l][o] = 0;
  laneRenderSig[o] = 0;
  for (int s = first; s < count; ++s) {
    c.sub = s;
    float incL, incR, rate;
    subIncrements_(l, o, s, stereo, incL, incR, rate);
    c.jumpFromPos = -1.0f;
    c.jumpWeight = 0.0f;
    if (n >= 2) {
      const float P = clampPos(base + subPosOffset[l][o][s], wtPosMin[o], wtPosMax[o]) * static_cast<float>(n - 1);
      frameJump_(l, o, s, P, c.jumpFromPos, c.jumpWeight);
    }
    if (oscLevelCount[o] >= 2 && !levelChoiceFresh_(l, o, s)) chooseLevel_(l, o, s);
    fillLevels_(c);
    float ph = subPhase[l][o][s];
    if (mod.fm) ph = vxmath::frac(ph + mod.fmL);
    if (mod.pm) ph = vxmath::frac(ph + mod.pm_);
    if (fb > kFeedbackOn) ph = vxmath::frac(ph + kFeedbackScale * fb * (subFeedback[l][o][s][0][0] + subFeedback[l][o][s][0][1]));
    float v = warpPhase_(c, ph);
    const bool restart = correcting && subSyncMark[l][o][s] >= 0.0f;
    // The read a restarted sub-voice would have made had it run on: its step is corrected.
    auto oldRead = [&](int ch) {
      if (!restart) return 0.0f;
      float q = subSyncPrev[l][o][s][ch];
      if (mod.fm) q = vxmath::frac(q + (ch == 0 ? mod.fmL : mod.fmR));
      if (mod.pm) q = vxmath::frac(q + mod.pm_);
      return warpPhase_(c, q);
    };
    if (correcting) v = syncCorrected_(l, o, s, 0, v, oldRead(0), restart);
    if (rate >= kNyquistRate) v = 0.0f;
    float gL, gR;
    easedGains_(l, o, s, gL, gR);
    sumL = sumL + v * gL;
    float vR = v;
    // A right phase left apart by a binaural offset or a split right phase
    // that has just ended still reads on its own while it is pulled home.
    const bool ownRight = stereo || !(subPhaseR[l][o][s] == subPhase[l][o][s]);
    if (ownRight) {
      float phR = subPhaseR[l][o][s];
      if (mod.fm) phR = vxmath::frac(phR + mod.fmR);
      if (mod.pm) phR = vxmath::frac(phR + mod.pm_);
      if (fb > kFeedbackOn)
        phR = vxmath::frac(phR + kFeedbackScale * fb * (subFeedback[l][o][s][1][0] + subFeedback[l][o][s][1][1]));
      vR = warpPhase_(c, phR);
      if (correcting) vR = syncCorrected_(l, o, s, 1, vR, oldRead(1), restart);
      if (rate >= kNyquistRate) vR = 0.0f;
      if (stereo) subPhaseR[l][o][s] = vxmath::frac(subPhaseR[l][o][s] + incR);
    }
    if (restart) subSyncMark[l][o][s] = -1.0f;
    sumR = sumR + vR * gR;
    if (fb > kFeedbackOn) {
      subFeedback[l][o][s][0][1] = subFeedback[l][o][s][0][0];
      subFeedback[l][o][s][0][0] = v;
      subFeedback[l][o][s][1][1] = subFeedback[l][o][s][1][0];
      subFeedback[l][o][s][1][0] = vR;
    }
    const float leftWas = subPhase[l][o][s];
    subPhase[l][o][s] = vxmath::frac(leftWas + incL);
    if (!stereo) subPhaseR[l][o][s] = pulledRight(leftWas, subPhaseR[l][o][s], subPhase[l][o][s]);
  }
  if (correcting) clearSyncCorrectionIfDone_(l, o);
}

// ---- the vector sub-voice render ------------------------------------------------------

namespace {

// Bit k set when element k of a short byte or 16-bit array is non-zero.
template <class T> unsigned nonZeroBits(const T* p, int n) {
  unsigned bits = 0;
  for (int k = 0; k < n; ++k) bits |= p[k] != 0 ? 1u << k : 0u;
  return bits;
}

} // namespace

bool CoreOscState::levelsPow2_(int o) {
  if (levelsPow2Version[o] != tableVersion[o]) {
    bool ok = powerOfTwo(oscFrameLength[o]);
    if (oscLevelCount[o] >= 2)
      for (int L = 0; L < kLevels; ++L) ok = ok && (!oscLevelData[o][L] || powerOfTwo(oscLevelLength[o][L]));
    levelsPow2[o] = ok ? 1 : 0;
    levelsPow2Version[o] = tableVersion[o];
  }
  return levelsPow2[o] != 0;
}

bool CoreOscState::vecFastPathOk_(int l, int o, bool& staleLevels, bool eased) {
  staleLevels = false;
  const int count = subCount[l][o];
  if (count < kMinVectorSubs || count > kSubVoices) return false;
  if (oscSourceMode[o] != 0 || !oscFrames[o] || oscFrameCount[o] <= 0) return false;
  if (oscXfadeRemaining[o] > 0 && !(eased && (!oscXfadeReady[o] || oscXfadePow2[o]))) return false;
  if (oscFeedback[o] > kFeedbackOn || (interpMode != 0 && interpMode != 1)) return false;
  if (pitchJitterOn(l, o) || syncCorrecting[l][o]) return false;
  if (!levelsPow2_(o)) return false;
  // The spectral oscillator and its fades play on the per-lane path.
  if (spec.pathActive(*this, o) || spec.laneFading(l, o)) return false;
  // Passed earlier in this block with nothing since that could change the
  // per-sub-voice tests: no fade, ramp, glide of positions or new level rate.
  const bool cacheable = laneSigCacheOn && wtPosSettled && subPosSettled && !uniBusy[l][o];
  if (cacheable && vecPathSig[l][o]) return true;
  // Fades, onset ramps and frame-jump fades the vector renders play as the
  // per-lane path does; only the plain gate refuses them.
  bool easing = (nonZeroBits(subFadeOut[l][o], count) | nonZeroBits(subJumpFade[l][o], count)) != 0;
  if (easing && !eased) return false;
  // The per-sub-voice tests, eight at a time; spare elements of the last group are masked off.
  const bool stereo = stereoPhases(o);
  const int n = oscFrameCount[o];
  const bool levels = oscLevelCount[o] >= 2;
  const F8 one(1.0f), zero = F8::zero();
  const F8 base(wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o]);
  const F8 lo(wtPosMin[o]), hi(wtPosMax[o]), span(static_cast<float>(n - 1)), jump(kJumpFraction * static_cast<float>(n - 1));
  const F8 rate(laneFmMipRate[l][o]);
  const I8 levelCount(oscLevelCount[o]);
  for (int s0 = 0; s0 < count; s0 += kWidth) {
    const M8 valid = M8::fromBits((1u << std::min(kWidth, count - s0)) - 1u);
    const M8 easy = (F8::loadu(subFade[l][o] + s0) < one) | (F8::loadu(subOnsetRamp[l][o] + s0) < one);
    easing = easing || (easy & valid).any();
    M8 bad = eased ? M8::none() : easy;
    if (!stereo) bad = bad | ~(F8::loadu(subPhaseR[l][o] + s0) == F8::loadu(subPhase[l][o] + s0));
    if (n >= 2) {
      const F8 last = F8::loadu(subFramePos[l][o] + s0);
      const F8 t = base + F8::loadu(subPosOffset[l][o] + s0);
      const F8 P = vxsimd::select(t < lo, lo, vxsimd::min(t, hi)) * span;
      const M8 jumps = (last >= zero) & (vxsimd::abs(P - last) > jump);
      easing = easing || (jumps & valid).any();
      if (!eased) bad = bad | jumps;
    }
    if ((bad & valid).any()) return false;
    if (levels) {
      const M8 fresh = (F8::loadu(subLevelKeyInc[l][o] + s0) == vxsimd::abs(F8::loadu(subInc[l][o] + s0))) &
                       (F8::loadu(subLevelKeyRate[l][o] + s0) == rate) &
                       (I8::loadu(subLevelKeyCount[l][o] + s0) == levelCount);
      if ((~fresh & valid).any()) staleLevels = true;
    }
  }
  if (cacheable && !staleLevels && !easing) vecPathSig[l][o] = 1;
  return true;
}

bool CoreOscState::silentCloudAdvance_(int l, int o) {
  const int count = subCount[l][o];
  if (count < 1 || count > kSubVoices) return false;
  const bool stereo = stereoPhases(o);
  for (int s = 0; s < count; ++s) {
    if (subFadeOut[l][o][s] || !(subFade[l][o][s] >= 1.0f) || !(subOnsetRamp[l][o][s] >= 1.0f)) return false;
    if (!stereo && !(subPhaseR[l][o][s] == subPhase[l][o][s])) return false;
  }
  // The same steps, in the same order, as the vector render's phase advance.
  const float pitch = lanePitchRatio[l][o];
  const float shared = sharedRatio(o);
  const bool usePitch = std::fabs(pitch - 1.0f) > kRatioEpsilon;
  const bool useShared = std::fabs(shared - 1.0f) > kRatioEpsilon;
  const bool drift = driftCents[l][o] > kDriftOn;
  const F8 cents(driftCents[l][o]);
  auto scale = [&](F8 inc) {
    if (usePitch) inc = inc * F8(pitch);
    if (useShared) inc = inc * F8(shared);
    return inc;
  };
  for (int s0 = 0; s0 < count; s0 += kWidth) {
    const M8 valid = M8::fromBits((1u << std::min(kWidth, count - s0)) - 1u);
    auto lanes = [&](const float* p) { return vxsimd::select(valid, F8::loadu(p + s0), F8(p[s0])); };
    F8 incL = lanes(subInc[l][o]), incR = lanes(subIncR[l][o]);
    if (drift) {
      F8 phase = lanes(subDriftPhase[l][o]);
      const F8 factor = driftFactor8(phase, lanes(subDriftRate[l][o]), cents);
      vxsimd::select(valid, phase, F8::loadu(subDriftPhase[l][o] + s0)).storeu(subDriftPhase[l][o] + s0);
      incL = incL * factor;
      incR = incR * factor;
    }
    const F8 nextL = vxsimd::frac(lanes(subPhase[l][o]) + scale(incL));
    const F8 nextR = stereo ? vxsimd::frac(lanes(subPhaseR[l][o]) + scale(incR)) : nextL;
    vxsimd::select(valid, nextL, F8::loadu(subPhase[l][o] + s0)).storeu(subPhase[l][o] + s0);
    vxsimd::select(valid, nextR, F8::loadu(subPhaseR[l][o] + s0)).storeu(subPhaseR[l][o] + s0);
  }
  return true;
}

namespace {

using ReadLanes = CoreOscState::ReadLanes;
static_assert(kMaxLaneRenderSubs == CoreOscState::PlainSetup::kMaxSubs);

// subTableRead_ of eight elements without jump or table-change fades.
F8 tableRead8(const float* base, const ReadLanes& r, bool multiFrame, F8 x, int mode) {
  const I8 offA = I8::load(r.offA), lenA = I8::load(r.lenA);
  const F8 flenA = vxsimd::toFloat(lenA);
  const M8 useB = I8::load(r.useB) == I8(1);
  F8 v;
  if (!multiFrame) {
    v = oscread::cycleReadPow2<F8, I8>(base, offA, lenA, flenA, x, mode);
  } else {
    v = oscread::framePairPow2<F8, I8>(base, offA, lenA, flenA, I8::load(r.frame), F8::load(r.g), x, mode);
  }
  if (useB.any()) {
    // Elements without level B read level A again; the select drops them.
    const I8 offB = vxsimd::select(useB, I8::load(r.offB), offA);
    const I8 lenB = vxsimd::select(useB, I8::load(r.lenB), lenA);
    const F8 flenB = vxsimd::toFloat(lenB);
    const F8 vb = multiFrame ? oscread::framePairPow2<F8, I8>(base, offB, lenB, flenB, I8::load(r.frame), F8::load(r.g), x, mode)
                             : oscread::cycleReadPow2<F8, I8>(base, offB, lenB, flenB, x, mode);
    const F8 m = F8::load(r.mix);
    v = vxsimd::select(useB, v + m * (vb - v), v);
  }
  return v;
}

// The frame-jump fade of subTableRead_, eight elements: where an element's
// jump runs, its read v is played against level A's frame pair at the
// position it jumped from.
struct JumpRead8 {
  bool any = false;
  M8 on;
  I8 frame;
  F8 h, w;

  // from and weight as frameJump_ gave them, for the elements in bits.
  void set(unsigned bits, const float* from, const float* weight, int frameCount) {
    any = bits != 0;
    if (!any) return;
    on = M8::fromBits(bits);
    const F8 q = vxsimd::min(F8(static_cast<float>(frameCount - 1)), vxsimd::select(on, F8::loadu(from), F8::zero()));
    frame = vxsimd::min(I8(frameCount - 2), vxsimd::toIntTrunc(q));
    const F8 g = q - vxsimd::toFloat(frame);
    h = vxsimd::select(g < F8::zero(), F8::zero(), vxsimd::select(F8(1.0f) < g, F8(1.0f), g));
    w = F8::loadu(weight);
  }

  F8 apply(const float* base, const ReadLanes& r, F8 x, F8 v, int mode) const {
    if (!any) return v;
    const I8 lenA = I8::load(r.lenA);
    const F8 vj = oscread::framePairPow2<F8, I8>(base, I8::load(r.offA), lenA, vxsimd::toFloat(lenA), frame, h, x, mode);
    return vxsimd::select(on, w * vj + (F8(1.0f) - w) * v, v);
  }
};

// tableXfadeRead_ of eight elements: the read v at phase x played against
// the old table's snapshot at each element's level.
struct XfadeRead8 {
  bool on = false;
  const float* data = nullptr;
  const std::int32_t* off = nullptr;
  const std::int32_t* len = nullptr;
  float phi = 0.0f;
  F8 w;
  int mode = 0;

  XfadeRead8(const CoreOscState& st, int o) {
    const int r = st.oscXfadeRemaining[o];
    if (r <= 0 || !st.oscXfadeReady[o]) return;
    on = true;
    data = st.oscXfadeData[o].data();
    off = st.oscXfadeReadOff[o];
    len = st.oscXfadeReadLen[o];
    phi = st.oscXfadeFrac[o];
    w = F8(static_cast<float>(r) / static_cast<float>(st.xfadeSamples));
    mode = st.interpMode;
  }

  F8 apply(I8 level, F8 x, F8 v) const {
    if (!on) return v;
    const I8 o = vxsimd::gather(off, level), n = vxsimd::gather(len, level);
    const F8 fn = vxsimd::toFloat(n);
    const F8 old = phi <= 1e-6f ? oscread::cycleReadPow2<F8, I8>(data, o, n, fn, x, mode)
                                : oscread::framePairPow2<F8, I8>(data, o, n, fn, I8::zero(), F8(phi), x, mode);
    return (F8(1.0f) - w) * v + w * old;
  }
};

// Per-element warp results of one eight-wide read, and the read itself:
// the warped phase read, its gain, and the cycle-seam record blended in.
struct WarpLanes {
  alignas(32) float y[kWidth];
  alignas(32) float g[kWidth];
  alignas(32) float seam[kWidth];
  alignas(32) float blend[kWidth];
  alignas(32) float gs[kWidth];
  alignas(32) std::int32_t apply[kWidth];
  alignas(32) std::int32_t hasSeam[kWidth];

  void set(int k, const CoreOscState::WarpEval& e) {
    y[k] = e.y;
    g[k] = e.g;
    apply[k] = e.applyGain ? 1 : 0;
    hasSeam[k] = e.seam ? 1 : 0;
    seam[k] = e.seam ? e.s : e.y;
    blend[k] = e.b;
    gs[k] = e.gs;
  }

  F8 read(const float* base, const ReadLanes& r, bool multi, int mode, bool warpOn, const JumpRead8* jr = nullptr,
         const XfadeRead8* xf = nullptr, I8 level = I8::zero()) const {
    auto at = [&](F8 x) {
      F8 v = tableRead8(base, r, multi, x, mode);
      if (jr) v = jr->apply(base, r, x, v, mode);
      return xf ? xf->apply(level, x, v) : v;
    };
    F8 v = at(F8::load(y));
    if (!warpOn) return v;
    const M8 a = I8::load(apply) == I8(1);
    v = vxsimd::select(a, v * F8::load(g), v);
    const M8 sm = I8::load(hasSeam) == I8(1);
    if (sm.any()) {
      const F8 vs = at(F8::load(seam));
      v = vxsimd::select(sm, v + (vs * F8::load(gs) - v) * F8::load(blend), v);
    }
    return v;
  }
};

} // namespace

// Fills the level and frame part of element k from a read context.
static void fillReadLane(const CoreOscState& st, const CoreOscState::SubReadContext& c, int k, ReadLanes& r) {
  const int o = c.osc;
  const float* base = st.oscFrames[o];
  r.offA[k] = static_cast<std::int32_t>(c.levelAData - base);
  r.lenA[k] = c.levelALength;
  r.useB[k] = c.levelBData && c.levelMix > 0.0f ? 1 : 0;
  r.offB[k] = c.levelBData ? static_cast<std::int32_t>(c.levelBData - base) : 0;
  r.lenB[k] = c.levelBData ? c.levelBLength : c.levelALength;
  r.mix[k] = c.levelMix;
}

// The level part of eight elements of a read (sub-voices s0 .. s0 + m - 1,
// spare elements copying s0), with stale level choices renewed first: what
// fillLevels_ and fillReadLane give element by element.
static void fillLevelPairs(const CoreOscState& st, int o, I8 a, I8 b, F8 mix, ReadLanes& r);

static void fillReadLevels(CoreOscState& st, int l, int o, int s0, int m, F8 inc, ReadLanes& r) {
  const M8 valid = M8::fromBits((1u << m) - 1u);
  if (st.oscLevelCount[o] < 2) {
    I8::zero().store(r.offA);
    I8(st.oscFrameLength[o]).store(r.lenA);
    I8::zero().store(r.useB);
    I8::zero().store(r.offB);
    I8(st.oscFrameLength[o]).store(r.lenB);
    F8::zero().store(r.mix);
    return;
  }
  const M8 fresh = (F8::loadu(st.subLevelKeyInc[l][o] + s0) == vxsimd::abs(inc)) &
                   (F8::loadu(st.subLevelKeyRate[l][o] + s0) == F8(st.laneFmMipRate[l][o])) &
                   (I8::loadu(st.subLevelKeyCount[l][o] + s0) == I8(st.oscLevelCount[o]));
  const unsigned stale = (~fresh & valid).bits();
  for (int k = 0; k < m; ++k)
    if (stale & (1u << k)) st.chooseLevel_(l, o, s0 + k);
  auto lanesI = [&](const std::int32_t* p) { return vxsimd::select(valid, I8::loadu(p + s0), I8(p[s0])); };
  const I8 a = lanesI(st.subLevelA[l][o]), b = lanesI(st.subLevelB[l][o]);
  const F8 mix = vxsimd::select(valid, F8::loadu(st.subLevelMix[l][o] + s0), F8(st.subLevelMix[l][o][s0]));
  fillLevelPairs(st, o, a, b, mix, r);
}

// The level part of eight reads from their level choices (a, b, mix).
static void fillLevelPairs(const CoreOscState& st, int o, I8 a, I8 b, F8 mix, ReadLanes& r) {
  // Reads mostly share their level pair: then the level tables are read
  // once instead of gathered.
  alignas(32) std::int32_t ai[kWidth], bi[kWidth];
  a.store(ai);
  b.store(bi);
  const int a0 = ai[0], b0 = bi[0];
  const bool shared = ((a == I8(a0)) & (b == I8(b0))).bits() == 0xFFu;
  auto level = [&](const std::int32_t* table, I8 idx, int first) { return shared ? I8(table[first]) : vxsimd::gather(table, idx); };
  const M8 hasA = level(st.oscLevelHasData[o], a, a0) == I8(1);
  const M8 useB = hasA & ~(b == a) & (mix > F8(kMinLevelMix)) & (level(st.oscLevelHasData[o], b, b0) == I8(1));
  const I8 offA = vxsimd::select(hasA, level(st.oscLevelOffset[o], a, a0), I8::zero());
  const I8 lenA = level(st.oscLevelReadLength[o], a, a0);
  offA.store(r.offA);
  lenA.store(r.lenA);
  vxsimd::select(useB, I8(1), I8::zero()).store(r.useB);
  vxsimd::select(useB, level(st.oscLevelOffset[o], b, b0), I8::zero()).store(r.offB);
  vxsimd::select(useB, level(st.oscLevelReadLength[o], b, b0), lenA).store(r.lenB);
  vxsimd::select(useB, mix, F8::zero()).store(r.mix);
}

void CoreOscState::addSubs_(int l, int o, int s0, int m, const float* vL, const float* vR, float& sumL, float& sumR) {
  // Kept in registers: the sums may not alias the gains.
  float aL = sumL, aR = sumR;
  const F8 one(1.0f);
  const M8 valid = M8::fromBits((1u << m) - 1u);
  if (!(((F8::loadu(subFade[l][o] + s0) < one) | (F8::loadu(subOnsetRamp[l][o] + s0) < one)) & valid).any()) {
    const float* gL = subGainL[l][o] + s0;
    const float* gR = subGainR[l][o] + s0;
    for (int k = 0; k < m; ++k) {
      aL = aL + vL[k] * gL[k];
      aR = aR + vR[k] * gR[k];
    }
  } else {
    for (int k = 0; k < m; ++k) {
      float gL, gR;
      easedGains_(l, o, s0 + k, gL, gR);
      aL = aL + vL[k] * gL;
      aR = aR + vR[k] * gR;
    }
  }
  sumL = aL;
  sumR = aR;
}

void CoreOscState::vecRenderSubsPlain_(int l, int o, float& sumL, float& sumR) {
  const int count = std::min(subCount[l][o], kSubVoices);
  const int n = oscFrameCount[o];
  const bool stereo = stereoPhases(o);
  const bool multi = n >= 2;
  const float* base = oscFrames[o];
  const float pitch = lanePitchRatio[l][o];
  const float shared = sharedRatio(o);
  const bool usePitch = std::fabs(pitch - 1.0f) > kRatioEpsilon;
  const bool useShared = std::fabs(shared - 1.0f) > kRatioEpsilon;
  const F8 absPitch(std::fabs(pitch)), absShared(std::fabs(shared));
  const F8 posBase(wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o]);
  const F8 lo(wtPosMin[o]), hi(wtPosMax[o]), span(static_cast<float>(n - 1));
  const I8 lastPair(n - 2);
  const bool drift = driftCents[l][o] > kDriftOn;
  const F8 cents(driftCents[l][o]);
  const XfadeRead8 xf(*this, o);
  auto scale = [&](F8 inc) {
    if (usePitch) inc = inc * F8(pitch);
    if (useShared) inc = inc * F8(shared);
    return inc;
  };
  for (int s0 = 0; s0 < count; s0 += kWidth) {
    const int m = std::min(kWidth, count - s0);
    const M8 valid = M8::fromBits((1u << m) - 1u);
    // Spare elements copy the first one; the accumulation drops them.
    auto lanes = [&](const float* p) { return vxsimd::select(valid, F8::loadu(p + s0), F8(p[s0])); };
    const F8 inc = lanes(subInc[l][o]);
    F8 incL, incR;
    if (drift) {
      F8 phase = lanes(subDriftPhase[l][o]);
      const F8 factor = driftFactor8(phase, lanes(subDriftRate[l][o]), cents);
      vxsimd::select(valid, phase, F8::loadu(subDriftPhase[l][o] + s0)).storeu(subDriftPhase[l][o] + s0);
      incL = scale(inc * factor);
      incR = stereo ? scale(lanes(subIncR[l][o]) * factor) : incL;
    } else {
      incL = scale(inc);
      incR = stereo ? scale(lanes(subIncR[l][o])) : incL;
    }
    const M8 on = valid & (vxsimd::abs(inc) * absPitch * absShared < F8(kNyquistRate));
    ReadLanes r;
    JumpRead8 jr;
    if (multi) {
      const F8 t = posBase + lanes(subPosOffset[l][o]);
      const F8 P = vxsimd::select(t < lo, lo, vxsimd::min(t, hi)) * span;
      const I8 i = vxsimd::min(lastPair, vxsimd::toIntTrunc(P));
      i.store(r.frame);
      (P - vxsimd::toFloat(i)).store(r.g);
      alignas(32) float pos[kWidth], from[kWidth] = {}, weight[kWidth] = {};
      P.store(pos);
      unsigned jumping = 0;
      for (int k = 0; k < m; ++k)
        jumping |= frameJump_(l, o, s0 + k, pos[k], from[k], weight[k]) ? 1u << k : 0u;
      jr.set(jumping, from, weight, n);
    } else {
      I8::zero().store(r.frame);
      F8::zero().store(r.g);
    }
    fillReadLevels(*this, l, o, s0, m, inc, r);
    const I8 level = xf.on && oscLevelCount[o] >= 2 ? vxsimd::select(valid, I8::loadu(subLevelA[l][o] + s0), I8(subLevelA[l][o][s0]))
                                                    : I8::zero();
    auto read = [&](F8 x) { return xf.apply(level, x, jr.apply(base, r, x, tableRead8(base, r, multi, x, interpMode), interpMode)); };
    const F8 pl = lanes(subPhase[l][o]);
    alignas(32) float vL[kWidth], vR[kWidth];
    vxsimd::select(on, read(pl), F8::zero()).store(vL);
    if (stereo) vxsimd::select(on, read(lanes(subPhaseR[l][o])), F8::zero()).store(vR);
    addSubs_(l, o, s0, m, vL, stereo ? vR : vL, sumL, sumR);
    const F8 nextL = vxsimd::frac(pl + incL);
    const F8 nextR = stereo ? vxsimd::frac(F8::loadu(subPhaseR[l][o] + s0) + incR) : nextL;
    vxsimd::select(valid, nextL, F8::loadu(subPhase[l][o] + s0)).storeu(subPhase[l][o] + s0);
    vxsimd::select(valid, nextR, F8::loadu(subPhaseR[l][o] + s0)).storeu(subPhaseR[l][o] + s0);
  }
}

void CoreOscState::vecRenderSubs_(int l, int o, const LaneMod& mod, float& sumL, float& sumR) {
  if (!mod.fm && !mod.pm && !oscWarp[o].anyActive()) {
    vecRenderSubsPlain_(l, o, sumL, sumR);
    return;
  }
  const int count = std::min(subCount[l][o], kSubVoices);
  const int n = oscFrameCount[o];
  const bool stereo = stereoPhases(o);
  const bool multi = n >= 2;
  const float* base = oscFrames[o];
  const WaveWarp& warp = oscWarp[o];
  SubReadContext c;
  c.lane = l;
  c.osc = o;
  c.warpOn = warp.anyActive();
  const float spread = laneWarpSpreadOn ? laneWarpSpread[l][o] : warpSpread[o];
  c.spreadOn = spread > kSpreadOn;
  c.seamOn = c.warpOn && warp.anyCycleSeam();
  c.gainOn = c.warpOn && warp.anyWindowed();
  if (c.warpOn) oscWarp[o].rate = std::fabs(subInc[l][o][0]) * mipRateFloor;
  const float posBase = wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o];
  const XfadeRead8 xf(*this, o);
  for (int s0 = 0; s0 < count; s0 += kWidth) {
    const int m = std::min(kWidth, count - s0);
    ReadLanes r;
    alignas(32) float incL[kWidth], incR[kWidth], audible[kWidth], from[kWidth] = {}, weight[kWidth] = {};
    alignas(32) std::int32_t level[kWidth];
    unsigned jumping = 0;
    WarpLanes wl, wr;
    for (int k = 0; k < kWidth; ++k) {
      // Spare elements copy the first one and are dropped by the accumulation.
      const int s = s0 + (k < m ? k : 0);
      c.sub = s;
      float rate = 0.0f;
      if (k < m) {
        subIncrements_(l, o, s, stereo, incL[k], incR[k], rate);
        if (multi) {
          const float P = clampPos(posBase + subPosOffset[l][o][s], wtPosMin[o], wtPosMax[o]) * static_cast<float>(n - 1);
          jumping |= frameJump_(l, o, s, P, from[k], weight[k]) ? 1u << k : 0u;
        }
        if (oscLevelCount[o] >= 2 && !levelChoiceFresh_(l, o, s)) chooseLevel_(l, o, s);
      } else {
        incL[k] = incR[k] = 0.0f;
      }
      audible[k] = k < m && rate < kNyquistRate ? 1.0f : 0.0f;
      fillLevels_(c);
      fillReadLane(*this, c, k, r);
      level[k] = c.levelIndex;
      if (multi) {
        const float P = clampPos(posBase + subPosOffset[l][o][s], wtPosMin[o], wtPosMax[o]) * static_cast<float>(n - 1);
        const int i = std::min(n - 2, static_cast<int>(std::trunc(P)));
        r.frame[k] = i;
        r.g[k] = P - static_cast<float>(i);
      } else {
        r.frame[k] = 0;
        r.g[k] = 0.0f;
      }
      float pl = subPhase[l][o][s];
      if (mod.fm) pl = vxmath::frac(pl + mod.fmL);
      if (mod.pm) pl = vxmath::frac(pl + mod.pm_);
      float pr = subPhaseR[l][o][s];
      if (mod.fm) pr = vxmath::frac(pr + mod.fmR);
      if (mod.pm) pr = vxmath::frac(pr + mod.pm_);
      wl.set(k, evalWarp_(c, pl));
      if (stereo) wr.set(k, evalWarp_(c, pr));
    }
    const F8 zero = F8::zero();
    const M8 on = F8::load(audible) == F8(1.0f);
    alignas(32) float vL[kWidth], vR[kWidth];
    const I8 lv = I8::load(level);
    JumpRead8 jr;
    jr.set(jumping, from, weight, n);
    vxsimd::select(on, wl.read(base, r, multi, interpMode, c.warpOn, &jr, &xf, lv), zero).store(vL);
    if (stereo) vxsimd::select(on, wr.read(base, r, multi, interpMode, c.warpOn, &jr, &xf, lv), zero).store(vR);
    addSubs_(l, o, s0, m, vL, stereo ? vR : vL, sumL, sumR);
    for (int k = 0; k < m; ++k) {
      const int s = s0 + k;
      if (stereo) subPhaseR[l][o][s] = vxmath::frac(subPhaseR[l][o][s] + incR[k]);
      subPhase[l][o][s] = vxmath::frac(subPhase[l][o][s] + incL[k]);
      if (!stereo) subPhaseR[l][o][s] = subPhase[l][o][s];
    }
  }
}

// ---- the lane render ------------------------------------------------------------------------

// The lane render without warp, FM or phase offset: every per-lane value of a
// sub-voice index is set up eight lanes wide. Inactive lanes copy the first
// sounding one and are dropped by zero gains. Drifting lanes form their steps
// each sample as subIncrements_ does, eight lanes at once.
void CoreOscState::laneRenderPlainSetup_(int o, const std::uint8_t* laneActive, int first, int count) {
  PlainSetup& p = plainSetup[o];
  const bool stereo = stereoPhases(o);
  const int n = oscFrameCount[o];
  const bool multi = n >= 2;
  const bool levels = oscLevelCount[o] >= 2;
  const float shared = sharedRatio(o);
  const bool useShared = std::fabs(shared - 1.0f) > kRatioEpsilon;
  const F8 lo(wtPosMin[o]), hi(wtPosMax[o]), span(static_cast<float>(n - 1));
  const I8 lastPair(n - 2);
  alignas(32) float pitch[kLanes], posBase[kLanes];
  alignas(32) std::int32_t src[kLanes];
  unsigned activeBits = 0;
  for (int l = 0; l < kLanes; ++l) {
    src[l] = laneActive[l] ? l : first;
    activeBits |= laneActive[l] ? 1u << l : 0u;
    pitch[l] = lanePitchRatio[src[l]][o];
    const float sm = wtPosSmoothed[src[l]][o];
    posBase[l] = sm < 0.0f ? 0.0f : sm - wtPos[src[l]][o];
  }
  p.count = std::min(count, PlainSetup::kMaxSubs);
  p.activeBits = activeBits;
  p.stereo = stereo;
  p.multi = multi;
  p.shared = shared;
  p.useShared = useShared;
  const M8 active = M8::fromBits(activeBits);
  const F8 pitchV = F8::load(pitch);
  const F8 cents = vxsimd::gather(&driftCents[0][0], I8::load(src) * I8(kOsc) + I8(o));
  const M8 drift = active & (cents > F8(kDriftOn));
  p.drift = drift.any();
  const M8 usePitch = vxsimd::abs(pitchV - F8(1.0f)) > F8(kRatioEpsilon);
  const F8 absPitchShared = vxsimd::abs(pitchV);
  // Offsets of one sub-voice's values in the lane-major arrays, per lane.
  const I8 laneStride = I8::load(src) * I8(kOsc * kSubVoices);
  for (int s = 0; s < p.count; ++s) {
    PlainSub& q = p.sub[s];
    const I8 at = laneStride + I8(o * kSubVoices + s);
    q.at = at;
    auto lanes = [&](const float (*arr)[kOsc][kSubVoices]) { return vxsimd::gather(&arr[0][0][0], at); };
    auto lanesI = [&](const std::int32_t (*arr)[kOsc][kSubVoices]) { return vxsimd::gather(&arr[0][0][0], at); };
    auto scale = [&](F8 inc) {
      inc = vxsimd::select(usePitch, inc * pitchV, inc);
      if (useShared) inc = inc * F8(shared);
      return inc;
    };
    const F8 inc = lanes(subInc);
    q.incL = scale(inc);
    q.incR = stereo ? scale(lanes(subIncR)) : q.incL;
    if (p.drift) {
      q.rawL = inc;
      q.rawR = stereo ? lanes(subIncR) : inc;
      q.driftRate = lanes(subDriftRate);
      q.driftCents = cents;
      q.pitch = pitchV;
      q.drift = drift;
      q.usePitch = usePitch;
    }
    q.on = active & (vxsimd::abs(inc) * absPitchShared * F8(std::fabs(shared)) < F8(kNyquistRate));
    ReadLanes& r = q.r;
    if (multi) {
      const F8 t = F8::load(posBase) + lanes(subPosOffset);
      const F8 P = vxsimd::select(t < lo, lo, vxsimd::min(t, hi)) * span;
      const I8 i = vxsimd::min(lastPair, vxsimd::toIntTrunc(P));
      i.store(r.frame);
      (P - vxsimd::toFloat(i)).store(r.g);
      q.pos = P;
    } else {
      I8::zero().store(r.frame);
      F8::zero().store(r.g);
      q.pos = F8::zero();
    }
    if (levels) {
      fillLevelPairs(*this, o, lanesI(subLevelA), lanesI(subLevelB), lanes(subLevelMix), r);
    } else {
      I8::zero().store(r.offA);
      I8(oscFrameLength[o]).store(r.lenA);
      I8::zero().store(r.useB);
      I8::zero().store(r.offB);
      I8(oscFrameLength[o]).store(r.lenB);
      F8::zero().store(r.mix);
    }
    q.gL = vxsimd::maskedOrZero(active, lanes(subGainL));
    q.gR = vxsimd::maskedOrZero(active, lanes(subGainR));
  }
}

namespace {

// One sample of the drift of a sub-voice index on eight lanes: the phase
// advanced and the steps scaled, each lane as subIncrements_ forms them.
inline __attribute__((always_inline)) void driftSteps(const CoreOscState::PlainSetup& p, const CoreOscState::PlainSub& q,
                                                      F8& phase, F8& incL, F8& incR) {
  const F8 factor = driftFactor8(phase, q.driftRate, q.driftCents);
  auto scale = [&](F8 inc) {
    inc = vxsimd::select(q.drift, inc * factor, inc);
    inc = vxsimd::select(q.usePitch, inc * q.pitch, inc);
    if (p.useShared) inc = inc * F8(p.shared);
    return inc;
  };
  incL = scale(q.rawL);
  incR = p.stereo ? scale(q.rawR) : incL;
}

// The reads of an oscillator's plain set-up and the phases advanced; with
// Mod, each lane's FM and phase offsets are added to the phases read, as the
// lane render adds them.
template <bool Mod, bool Fade>
void plainOutAs(CoreOscState& st, int o, const CoreOscState::LaneMod* mods, float* outL, float* outR) {
  constexpr int kLanes = CoreOscState::kLanes;
  const CoreOscState::PlainSetup& p = st.plainSetup[o];
  const float* base = st.oscFrames[o];
  F8 fmL, fmR, pm;
  M8 fmOn, pmOn;
  if constexpr (Mod) {
    // Silent lanes take the first sounding lane's offsets, as they take its reads.
    alignas(32) float offL[kLanes], offR[kLanes], offP[kLanes];
    alignas(32) std::int32_t onF[kLanes], onP[kLanes];
    const int first = __builtin_ctz(p.activeBits);
    for (int l = 0; l < kLanes; ++l) {
      const CoreOscState::LaneMod& m = mods[p.activeBits >> l & 1u ? l : first];
      offL[l] = m.fmL;
      offR[l] = m.fmR;
      offP[l] = m.pm_;
      onF[l] = m.fm ? -1 : 0;
      onP[l] = m.pm ? -1 : 0;
    }
    fmL = F8::load(offL);
    fmR = F8::load(offR);
    pm = F8::load(offP);
    fmOn = I8::load(onF) == I8(-1);
    pmOn = I8::load(onP) == I8(-1);
  }
  auto modulated = [&](F8 ph, F8 fm) {
    if constexpr (Mod) {
      ph = vxsimd::select(fmOn, vxsimd::frac(ph + fm), ph);
      ph = vxsimd::select(pmOn, vxsimd::frac(ph + pm), ph);
    }
    (void)fm;
    return ph;
  };
  // A table swap's crossfade plays each read against the old table at the
  // read's level, as subTableRead_ does.
  const bool levels = st.oscLevelCount[o] >= 2;
  auto read = [&](const CoreOscState::PlainSub& q, F8 x) {
    const F8 v = tableRead8(base, q.r, p.multi, x, st.interpMode);
    if constexpr (Fade) {
      const XfadeRead8 xf(st, o);
      return xf.apply(levels ? vxsimd::gather(&st.subLevelA[0][0][0], q.at) : I8::zero(), x, v);
    }
    (void)levels;
    return v;
  };
  F8 accL = F8::zero(), accR = F8::zero();
  for (int s = 0; s < p.count; ++s) {
    const CoreOscState::PlainSub& q = p.sub[s];
    F8 incL = q.incL, incR = q.incR, driftPh;
    if (p.drift) {
      driftPh = vxsimd::gather(&st.subDriftPhase[0][0][0], q.at);
      driftSteps(p, q, driftPh, incL, incR);
    }
    const F8 pl = vxsimd::gather(&st.subPhase[0][0][0], q.at);
    const F8 pr = p.stereo ? vxsimd::gather(&st.subPhaseR[0][0][0], q.at) : pl;
    const F8 vL = vxsimd::select(q.on, read(q, modulated(pl, fmL)), F8::zero());
    const F8 vR = p.stereo ? vxsimd::select(q.on, read(q, modulated(pr, fmR)), F8::zero()) : vL;
    accL = accL + vL * q.gL;
    accR = accR + vR * q.gR;
    alignas(32) float nextL[kLanes], nextR[kLanes], pos[kLanes], drifted[kLanes];
    vxsimd::frac(pl + incL).store(nextL);
    if (p.stereo) vxsimd::frac(pr + incR).store(nextR);
    q.pos.store(pos);
    unsigned driftBits = 0;
    if (p.drift) {
      driftPh.store(drifted);
      driftBits = q.drift.bits();
    }
    for (int l = 0; l < kLanes; ++l) {
      if (!(p.activeBits >> l & 1u)) continue;
      if (p.multi) st.subFramePos[l][o][s] = pos[l];
      st.subPhase[l][o][s] = nextL[l];
      st.subPhaseR[l][o][s] = p.stereo ? nextR[l] : nextL[l];
      if (driftBits >> l & 1u) st.subDriftPhase[l][o][s] = drifted[l];
    }
  }
  alignas(32) float sumL[kLanes], sumR[kLanes];
  accL.store(sumL);
  accR.store(sumR);
  for (int l = 0; l < kLanes; ++l) {
    const bool on = p.activeBits >> l & 1u;
    outL[l] = on ? sumL[l] : 0.0f;
    outR[l] = on ? sumR[l] : 0.0f;
  }
}

// The crossfade's reads have a form of their own, so that the common plain
// render pays nothing for them.
template <bool Mod>
void plainOut(CoreOscState& st, int o, const CoreOscState::LaneMod* mods, float* outL, float* outR) {
  if (st.oscXfadeRemaining[o] > 0 && st.oscXfadeReady[o]) plainOutAs<Mod, true>(st, o, mods, outL, outR);
  else plainOutAs<Mod, false>(st, o, mods, outL, outR);
}

} // namespace

void CoreOscState::laneRenderPlainOut_(int o, float* outL, float* outR) { plainOut<false>(*this, o, nullptr, outL, outR); }

// ---- the held plan ----------------------------------------------------------------------------

void CoreOscState::holdPlainRender_(int o) {
  PlainSetup& p = plainSetup[o];
  for (int s = 0; s < p.count; ++s) {
    PlainSub& q = p.sub[s];
    const ReadLanes& r = q.r;
    HeldSub& h = q.held;
    // tableRead8's operands, formed as it forms them.
    h.lenA = I8::load(r.lenA);
    h.flenA = vxsimd::toFloat(h.lenA);
    h.useB = I8::load(r.useB) == I8(1);
    h.anyB = h.useB.any();
    I8 offA = I8::load(r.offA);
    I8 offB = vxsimd::select(h.useB, I8::load(r.offB), offA);
    h.lenB = vxsimd::select(h.useB, I8::load(r.lenB), h.lenA);
    h.flenB = vxsimd::toFloat(h.lenB);
    h.mix = F8::load(r.mix);
    if (p.multi) {
      const I8 frame = I8::load(r.frame);
      offA = offA + frame * h.lenA;
      offB = offB + frame * h.lenB;
      h.g = F8::load(r.g);
      h.oneMinusG = F8(1.0f) - h.g;
    }
    h.offA = offA;
    h.offB = offB;
    h.phL = vxsimd::gather(&subPhase[0][0][0], q.at);
    h.phR = p.stereo ? vxsimd::gather(&subPhaseR[0][0][0], q.at) : h.phL;
    if (p.drift) h.driftPh = vxsimd::gather(&subDriftPhase[0][0][0], q.at);
  }
  p.held = true;
}

namespace {

// One level of a held sub-voice's read at the cycle index c: one frame, or
// the pair at off and off + len mixed by the frame weight. Both frames share
// the index and the wrap test. With every weight at 0 the pair's mix is the
// first frame plus a zero (the tables hold finite values only), so the second
// frame is not read: the sum differs at most in the sign of a zero, which
// the sub-voice sum, starting from +0, never keeps.
template <bool Multi, int Mode>
inline __attribute__((always_inline)) F8 heldLevelRead(const float* base, I8 off, I8 len, const oscread::CycleIndex<F8, I8>& c,
                                                       bool wraps, bool onFrame, const CoreOscState::HeldSub& h) {
  if (wraps) {
    const F8 a = oscread::cycleAt(base, off, c, Mode);
    if (!Multi || onFrame) return a;
    const F8 b = oscread::cycleAt(base, off + len, c, Mode);
    return h.oneMinusG * a + h.g * b;
  }
  const F8 a = oscread::cycleAtInside(base, off, c, Mode);
  if (!Multi || onFrame) return a;
  const F8 b = oscread::cycleAtInside(base, off + len, c, Mode);
  return h.oneMinusG * a + h.g * b;
}

// Every element of a held sub-voice reads its frame pair at weight +0.
inline bool heldOnFrame(const CoreOscState::HeldSub& h) {
  return (vxsimd::bitsOf(h.g) == I8::zero()).bits() == 0xFFu;
}

// tableRead8 of a held sub-voice: one level, or two mixed. Level B shares
// level A's index when every element reads both at the same length.
template <bool Multi, int Mode>
inline __attribute__((always_inline)) F8 heldRead(const float* base, const CoreOscState::HeldSub& h, F8 x, bool onFrame) {
  const oscread::CycleIndex<F8, I8> c = oscread::cycleIndex(h.lenA, h.flenA, x);
  const bool wraps = oscread::cycleWraps(c, h.lenA);
  F8 v = heldLevelRead<Multi, Mode>(base, h.offA, h.lenA, c, wraps, onFrame, h);
  if (h.anyB) {
    F8 vb;
    if ((h.lenB == h.lenA).bits() == 0xFFu) {
      vb = heldLevelRead<Multi, Mode>(base, h.offB, h.lenB, c, wraps, onFrame, h);
    } else {
      const oscread::CycleIndex<F8, I8> cb = oscread::cycleIndex(h.lenB, h.flenB, x);
      vb = heldLevelRead<Multi, Mode>(base, h.offB, h.lenB, cb, oscread::cycleWraps(cb, h.lenB), onFrame, h);
    }
    v = vxsimd::select(h.useB, v + h.mix * (vb - v), v);
  }
  return v;
}

// A sample's FM offsets of the lanes that take FM in.
struct HeldFm {
  F8 L, R;
  M8 on;
};

// One sample of every held sub-voice of an oscillator, with the stereo
// phases, the frame pair, the drift and the read kernel fixed for the block;
// with Fm, each lane's FM offsets added to the phases read, as the lane
// render adds them.
template <bool Stereo, bool Multi, bool Drift, int Mode, bool Fm>
void heldPlainSubs(CoreOscState::PlainSetup& p, const float* base, const HeldFm* fm, F8& outL, F8& outR) {
  F8 accL = F8::zero(), accR = F8::zero();
  for (int s = 0; s < p.count; ++s) {
    CoreOscState::PlainSub& q = p.sub[s];
    CoreOscState::HeldSub& h = q.held;
    F8 incL = q.incL, incR = q.incR;
    if constexpr (Drift) driftSteps(p, q, h.driftPh, incL, incR);
    const bool onFrame = Multi && heldOnFrame(h);
    F8 xL = h.phL, xR = h.phR;
    if constexpr (Fm) {
      xL = vxsimd::select(fm->on, vxsimd::frac(xL + fm->L), xL);
      if constexpr (Stereo) xR = vxsimd::select(fm->on, vxsimd::frac(xR + fm->R), xR);
    }
    const F8 vL = vxsimd::select(q.on, heldRead<Multi, Mode>(base, h, xL, onFrame), F8::zero());
    F8 vR = vL;
    if constexpr (Stereo) vR = vxsimd::select(q.on, heldRead<Multi, Mode>(base, h, xR, onFrame), F8::zero());
    accL = accL + vL * q.gL;
    accR = accR + vR * q.gR;
    h.phL = vxsimd::frac(h.phL + incL);
    if constexpr (Stereo) h.phR = vxsimd::frac(h.phR + incR);
  }
  outL = accL;
  outR = accR;
}

// ---- the held render of a single sounding lane ----

// Element l of an eight-lane value (its object representation read as one
// element), and a write of it.
inline float laneOf(const F8& v, int l) {
  float x;
  std::memcpy(&x, reinterpret_cast<const char*>(&v) + sizeof(float) * static_cast<unsigned>(l), sizeof x);
  return x;
}
inline std::int32_t laneOf(const I8& v, int l) {
  std::int32_t x;
  std::memcpy(&x, reinterpret_cast<const char*>(&v) + sizeof(x) * static_cast<unsigned>(l), sizeof x);
  return x;
}
inline bool laneOf(const M8& m, int l) { return (m.bits() >> l & 1u) != 0; }
inline void setLane(F8& v, int l, float x) {
  std::memcpy(reinterpret_cast<char*>(&v) + sizeof(float) * static_cast<unsigned>(l), &x, sizeof x);
}

// heldRead on element l alone, in scalar operations, each the element's
// operation of the eight-lane form.
template <bool Multi, int Mode>
inline __attribute__((always_inline)) float heldReadLane(const float* base, const CoreOscState::HeldSub& h, int l, float x,
                                                         bool onFrame) {
  using Index = oscread::CycleIndex<float, int>;
  const int lenA = laneOf(h.lenA, l);
  const Index c = oscread::cycleIndex(lenA, laneOf(h.flenA, l), x);
  auto level = [&](int off, int len, const Index& at) {
    const float a = oscread::cycleAt(base, off, at, Mode);
    if (!Multi || onFrame) return a;
    const float b = oscread::cycleAt(base, off + len, at, Mode);
    return laneOf(h.oneMinusG, l) * a + laneOf(h.g, l) * b;
  };
  float v = level(laneOf(h.offA, l), lenA, c);
  if (h.anyB && laneOf(h.useB, l)) {
    const int lenB = laneOf(h.lenB, l), offB = laneOf(h.offB, l);
    const float vb = lenB == lenA ? level(offB, lenB, c) : level(offB, lenB, oscread::cycleIndex(lenB, laneOf(h.flenB, l), x));
    v = v + laneOf(h.mix, l) * (vb - v);
  }
  return v;
}

// One sub-voice's sample on lane l alone, in scalar operations, each the
// element's operation of the eight-lane form: the drift phase advanced, with
// Reads the values read at the phases, and the phases advanced.
template <bool Stereo, bool Multi, bool Drift, int Mode, bool Reads>
inline __attribute__((always_inline)) void heldLaneSample(const CoreOscState::PlainSetup& p, const CoreOscState::PlainSub& q,
                                                          int l, const float* base, bool on, bool onFrame, float& phL,
                                                          float& phR, float& driftPh, float& vL, float& vR) {
  float incL = laneOf(q.incL, l), incR = laneOf(q.incR, l);
  if constexpr (Drift) {
    const float ph = vxmath::frac(driftPh + laneOf(q.driftRate, l));
    driftPh = ph;
    const float tri = ph < 0.5f ? 4.0f * ph - 1.0f : 3.0f - 4.0f * ph;
    const float factor = vxmath::fastPow2(laneOf(q.driftCents, l) * tri / kCentsPerOctave);
    const bool drifts = laneOf(q.drift, l), pitched = laneOf(q.usePitch, l);
    const float pitch = laneOf(q.pitch, l);
    auto scale = [&](float inc) {
      if (drifts) inc = inc * factor;
      if (pitched) inc = inc * pitch;
      if (p.useShared) inc = inc * p.shared;
      return inc;
    };
    incL = scale(laneOf(q.rawL, l));
    incR = p.stereo ? scale(laneOf(q.rawR, l)) : incL;
  }
  if constexpr (Reads) {
    vL = on ? heldReadLane<Multi, Mode>(base, q.held, l, phL, onFrame) : 0.0f;
    vR = vL;
    if constexpr (Stereo) vR = on ? heldReadLane<Multi, Mode>(base, q.held, l, phR, onFrame) : 0.0f;
  }
  phL = vxmath::frac(phL + incL);
  if constexpr (Stereo) phR = vxmath::frac(phR + incR);
}

// n samples of heldPlainSubs when lane l is the only sounding lane: the same
// samples on lane l, +0 on the others (as their zero gains give there), and
// only lane l's phases advanced, the only ones the plan's end writes back.
// Sub-voice by sub-voice: each sample's sums still take the sub-voices in
// their order, from +0. Without Reads only the phases advance; One renders
// one sample, whatever n.
template <bool Stereo, bool Multi, bool Drift, int Mode, bool Reads, bool One>
void heldPlainRunLane(CoreOscState::PlainSetup& p, const float* base, int l, int n, F8* outL, F8* outR) {
  constexpr int kRoom = One ? 1 : kHeldRunMax;
  if constexpr (One) n = 1;
  float accL[kRoom] = {}, accR[kRoom] = {};
  for (int s = 0; s < p.count; ++s) {
    CoreOscState::PlainSub& q = p.sub[s];
    CoreOscState::HeldSub& h = q.held;
    const bool on = laneOf(q.on, l);
    const bool onFrame = Multi && std::bit_cast<std::uint32_t>(laneOf(h.g, l)) == 0u;
    const float gL = laneOf(q.gL, l), gR = laneOf(q.gR, l);
    float phL = laneOf(h.phL, l), phR = laneOf(h.phR, l), driftPh = laneOf(h.driftPh, l);
    for (int k = 0; k < n; ++k) {
      float vL = 0.0f, vR = 0.0f;
      heldLaneSample<Stereo, Multi, Drift, Mode, Reads>(p, q, l, base, on, onFrame, phL, phR, driftPh, vL, vR);
      if constexpr (Reads) {
        accL[k] = accL[k] + vL * gL;
        accR[k] = accR[k] + vR * gR;
      }
    }
    setLane(h.phL, l, phL);
    if constexpr (Stereo) setLane(h.phR, l, phR);
    if constexpr (Drift) setLane(h.driftPh, l, driftPh);
  }
  if constexpr (Reads) {
    // Formed in registers: a vector read of a lane stored alone would stall.
    const M8 lane = M8::fromBits(1u << l);
    for (int k = 0; k < n; ++k) {
      outL[k] = vxsimd::select(lane, F8(accL[k]), F8::zero());
      outR[k] = vxsimd::select(lane, F8(accR[k]), F8::zero());
    }
  }
}

// A run of n samples of heldPlainRunLane with reads, eight samples of a
// sub-voice at a time: the drift and phase steps go sample by sample (each
// needs the last), the reads and sums of eight samples in one eight-wide
// form whose elements take lane l's operands. Element by element these are
// the operations of the scalar form, so the samples are the same. The sums
// go to accL/accR sample by sample (kHeldLaneRoom floats each).
template <bool Stereo, bool Multi, bool Drift, int Mode>
void heldPlainRunLaneWide(CoreOscState::PlainSetup& p, const float* base, int l, int n, float* accL, float* accR) {
  for (int k = 0; k < kHeldLaneRoom; ++k) accL[k] = accR[k] = 0.0f;
  for (int s = 0; s < p.count; ++s) {
    CoreOscState::PlainSub& q = p.sub[s];
    CoreOscState::HeldSub& h = q.held;
    const bool on = laneOf(q.on, l);
    const bool onFrame = Multi && std::bit_cast<std::uint32_t>(laneOf(h.g, l)) == 0u;
    // Lane l's operands in every element.
    CoreOscState::HeldSub w;
    w.offA = I8(laneOf(h.offA, l));
    w.lenA = I8(laneOf(h.lenA, l));
    w.offB = I8(laneOf(h.offB, l));
    w.lenB = I8(laneOf(h.lenB, l));
    w.flenA = F8(laneOf(h.flenA, l));
    w.flenB = F8(laneOf(h.flenB, l));
    w.mix = F8(laneOf(h.mix, l));
    w.g = F8(laneOf(h.g, l));
    w.oneMinusG = F8(laneOf(h.oneMinusG, l));
    w.anyB = h.anyB && laneOf(h.useB, l);
    w.useB = M8::fromBits(w.anyB ? 0xFFu : 0u);
    const F8 gL(laneOf(q.gL, l)), gR(laneOf(q.gR, l));
    float phL = laneOf(h.phL, l), phR = laneOf(h.phR, l), driftPh = laneOf(h.driftPh, l);
    const float driftRate = laneOf(q.driftRate, l);
    const F8 cents(laneOf(q.driftCents, l)), pitch(laneOf(q.pitch, l));
    const bool drifts = laneOf(q.drift, l), pitched = laneOf(q.usePitch, l);
    const float rawL = laneOf(q.rawL, l), rawR = laneOf(q.rawR, l);
    const float incL0 = laneOf(q.incL, l), incR0 = laneOf(q.incR, l);
    for (int k0 = 0; k0 < n; k0 += kWidth) {
      const int m = std::min(kWidth, n - k0);
      alignas(32) float incL[kWidth], incR[kWidth], xL[kWidth] = {}, xR[kWidth] = {};
      if constexpr (Drift) {
        alignas(32) float dph[kWidth] = {};
        for (int j = 0; j < m; ++j) dph[j] = driftPh = vxmath::frac(driftPh + driftRate);
        const F8 ph = F8::load(dph);
        const F8 tri = vxsimd::select(ph < F8(0.5f), F8(4.0f) * ph - F8(1.0f), F8(3.0f) - F8(4.0f) * ph);
        const F8 factor = vxmath::fastPow2(cents * tri / F8(kCentsPerOctave));
        auto scale = [&](F8 inc) {
          if (drifts) inc = inc * factor;
          if (pitched) inc = inc * pitch;
          if (p.useShared) inc = inc * F8(p.shared);
          return inc;
        };
        const F8 iL = scale(F8(rawL));
        iL.store(incL);
        (p.stereo ? scale(F8(rawR)) : iL).store(incR);
      } else {
        F8(incL0).store(incL);
        F8(incR0).store(incR);
      }
      for (int j = 0; j < m; ++j) {
        xL[j] = phL;
        phL = vxmath::frac(phL + incL[j]);
        if constexpr (Stereo) {
          xR[j] = phR;
          phR = vxmath::frac(phR + incR[j]);
        }
      }
      const M8 sounds = M8::fromBits(on ? 0xFFu : 0u);
      const F8 vL = vxsimd::select(sounds, heldRead<Multi, Mode>(base, w, F8::load(xL), onFrame), F8::zero());
      F8 vR = vL;
      if constexpr (Stereo) vR = vxsimd::select(sounds, heldRead<Multi, Mode>(base, w, F8::load(xR), onFrame), F8::zero());
      (F8::load(accL + k0) + vL * gL).store(accL + k0);
      (F8::load(accR + k0) + vR * gR).store(accR + k0);
    }
    setLane(h.phL, l, phL);
    if constexpr (Stereo) setLane(h.phR, l, phR);
    if constexpr (Drift) setLane(h.driftPh, l, driftPh);
  }
}

// heldPlainRunLaneWide's sums as the samples of every lane: lane l's, +0 on the others.
template <bool Stereo, bool Multi, bool Drift, int Mode>
void heldPlainRunLaneRows(CoreOscState::PlainSetup& p, const float* base, int l, int n, F8* outL, F8* outR) {
  alignas(32) float accL[kHeldLaneRoom], accR[kHeldLaneRoom];
  heldPlainRunLaneWide<Stereo, Multi, Drift, Mode>(p, base, l, n, accL, accR);
  const M8 lane = M8::fromBits(1u << l);
  for (int k = 0; k < n; ++k) {
    outL[k] = vxsimd::select(lane, F8(accL[k]), F8::zero());
    outR[k] = vxsimd::select(lane, F8(accR[k]), F8::zero());
  }
}

// n samples of heldPlainSubs without FM, sub-voice by sub-voice: each
// sample's sums take the sub-voices in their order, from +0, so every sample
// is the one heldPlainSubs gives. Without Reads only the phases advance;
// One renders one sample, whatever n.
template <bool Stereo, bool Multi, bool Drift, int Mode, bool Reads, bool One>
void heldPlainRun(CoreOscState::PlainSetup& p, const float* base, int n, F8* outL, F8* outR) {
  if constexpr (One) n = 1;
  if constexpr (Reads)
    for (int k = 0; k < n; ++k) outL[k] = outR[k] = F8::zero();
  for (int s = 0; s < p.count; ++s) {
    CoreOscState::PlainSub& q = p.sub[s];
    CoreOscState::HeldSub& h = q.held;
    const bool onFrame = Multi && heldOnFrame(h);
    F8 phL = h.phL, phR = h.phR, driftPh = h.driftPh;
    for (int k = 0; k < n; ++k) {
      F8 incL = q.incL, incR = q.incR;
      if constexpr (Drift) driftSteps(p, q, driftPh, incL, incR);
      if constexpr (Reads) {
        const F8 vL = vxsimd::select(q.on, heldRead<Multi, Mode>(base, h, phL, onFrame), F8::zero());
        F8 vR = vL;
        if constexpr (Stereo) vR = vxsimd::select(q.on, heldRead<Multi, Mode>(base, h, phR, onFrame), F8::zero());
        outL[k] = outL[k] + vL * q.gL;
        outR[k] = outR[k] + vR * q.gR;
      }
      phL = vxsimd::frac(phL + incL);
      if constexpr (Stereo) phR = vxsimd::frac(phR + incR);
    }
    h.phL = phL;
    if constexpr (Stereo) h.phR = phR;
    if constexpr (Drift) h.driftPh = driftPh;
  }
}

using HeldRun = void (*)(CoreOscState::PlainSetup&, const float*, int, F8*, F8*);
using HeldFmRender = void (*)(CoreOscState::PlainSetup&, const float*, const HeldFm*, F8&, F8&);
using HeldRunLane = void (*)(CoreOscState::PlainSetup&, const float*, int, int, F8*, F8*);

// Every form of the held render, by stereo (1), frame pair (2), drift (4)
// and cubic kernel (8); the plain ones for runs of samples with reads [0],
// only the phases advanced [1], and one sample with reads [2].
template <int I> constexpr bool kStereoAt = (I & 1) != 0;
template <int I> constexpr bool kMultiAt = (I & 2) != 0;
template <int I> constexpr bool kDriftAt = (I & 4) != 0;
template <bool Reads, bool One, int... I> constexpr std::array<HeldRun, 16> heldRuns(std::integer_sequence<int, I...>) {
  return {&heldPlainRun<kStereoAt<I>, kMultiAt<I>, kDriftAt<I>, (I >> 3), Reads, One>...};
}
template <bool Reads, bool One, int... I>
constexpr std::array<HeldRunLane, 16> heldRunsLane(std::integer_sequence<int, I...>) {
  if constexpr (Reads && !One) return {&heldPlainRunLaneRows<kStereoAt<I>, kMultiAt<I>, kDriftAt<I>, (I >> 3)>...};
  else return {&heldPlainRunLane<kStereoAt<I>, kMultiAt<I>, kDriftAt<I>, (I >> 3), Reads, One>...};
}
template <int... I> constexpr std::array<HeldFmRender, 16> heldFmRenders(std::integer_sequence<int, I...>) {
  return {&heldPlainSubs<kStereoAt<I>, kMultiAt<I>, kDriftAt<I>, (I >> 3), true>...};
}
constexpr auto kForms = std::make_integer_sequence<int, 16>();
constexpr std::array<HeldRun, 16> kHeldRuns[3] = {heldRuns<true, false>(kForms), heldRuns<false, false>(kForms),
                                                  heldRuns<true, true>(kForms)};
using HeldRunLaneWide = void (*)(CoreOscState::PlainSetup&, const float*, int, int, float*, float*);
template <int... I> constexpr std::array<HeldRunLaneWide, 16> heldRunsLaneWide(std::integer_sequence<int, I...>) {
  return {&heldPlainRunLaneWide<kStereoAt<I>, kMultiAt<I>, kDriftAt<I>, (I >> 3)>...};
}
constexpr std::array<HeldRunLaneWide, 16> kHeldRunsLaneWide = heldRunsLaneWide(kForms);
constexpr std::array<HeldRunLane, 16> kHeldRunsLane[3] = {heldRunsLane<true, false>(kForms), heldRunsLane<false, false>(kForms),
                                                          heldRunsLane<true, true>(kForms)};
constexpr std::array<HeldFmRender, 16> kHeldFmRenders = heldFmRenders(std::make_integer_sequence<int, 16>());

} // namespace

namespace {
inline int heldForm(const CoreOscState& st, const CoreOscState::PlainSetup& p) {
  return (p.stereo ? 1 : 0) | (p.multi ? 2 : 0) | (p.drift ? 4 : 0) | (st.interpMode != 0 ? 8 : 0);
}
} // namespace

namespace {
// n samples of an oscillator's held reads into outL/outR, or with reads
// false only its phases advanced by n samples.
void heldRunOf(CoreOscState& st, int o, int n, bool reads, F8* outL, F8* outR) {
  CoreOscState::PlainSetup& p = st.plainSetup[o];
  const int form = heldForm(st, p);
  const int only = reads ? 0 : 1;
  // One sounding lane reads in scalar operations, a third of the eight-lane work.
  if (p.activeBits != 0u && (p.activeBits & (p.activeBits - 1u)) == 0u)
    kHeldRunsLane[only][form](p, st.oscFrames[o], __builtin_ctz(p.activeBits), n, outL, outR);
  else
    kHeldRuns[only][form](p, st.oscFrames[o], n, outL, outR);
}
} // namespace

void CoreOscState::heldPlainRender_(int o, F8& outL, F8& outR) {
  PlainSetup& p = plainSetup[o];
  const int form = heldForm(*this, p);
  constexpr int kOne = 2;
  if (p.activeBits != 0u && (p.activeBits & (p.activeBits - 1u)) == 0u)
    kHeldRunsLane[kOne][form](p, oscFrames[o], __builtin_ctz(p.activeBits), 1, &outL, &outR);
  else
    kHeldRuns[kOne][form](p, oscFrames[o], 1, &outL, &outR);
}

namespace {
// The phases of every sub-voice of an oscillator before a run ahead.
void keepAheadStart(const CoreOscState::PlainSetup& p, float (*start)[3][CoreOscState::kLanes]) {
  for (int s = 0; s < p.count; ++s) {
    const CoreOscState::HeldSub& h = p.sub[s].held;
    h.phL.store(start[s][0]);
    h.phR.store(start[s][1]);
    h.driftPh.store(start[s][2]);
  }
}
} // namespace

void heldPlainAhead(CoreOscState& st, int o, int n, F8* outL, F8* outR) {
  keepAheadStart(st.plainSetup[o], tHeldAhead.start[o]);
  heldRunOf(st, o, n, true, outL, outR);
}

void heldPlainAheadLane(CoreOscState& st, int o, int n, float* sumL, float* sumR) {
  CoreOscState::PlainSetup& p = st.plainSetup[o];
  keepAheadStart(p, tHeldAhead.start[o]);
  kHeldRunsLaneWide[heldForm(st, p)](p, st.oscFrames[o], __builtin_ctz(p.activeBits), n, sumL, sumR);
}

void rewindHeldAhead(CoreOscState& st) {
  HeldAhead& a = tHeldAhead;
  if (a.owner != &st.heldPlan) return;
  a.owner = nullptr;
  // Every sample taken: the phases stand where the last one left them.
  if (a.pos == a.len) return;
  for (unsigned bits = a.oscs; bits != 0; bits &= bits - 1) {
    const int o = __builtin_ctz(bits);
    CoreOscState::PlainSetup& p = st.plainSetup[o];
    const float (*start)[3][CoreOscState::kLanes] = a.start[o];
    for (int s = 0; s < p.count; ++s) {
      CoreOscState::HeldSub& h = p.sub[s].held;
      h.phL = F8::load(start[s][0]);
      h.phR = F8::load(start[s][1]);
      h.driftPh = F8::load(start[s][2]);
    }
    if (a.pos > 0) heldRunOf(st, o, a.pos, false, nullptr, nullptr);
  }
}

void heldFmRender(CoreOscState& st, int o, F8 fmL, F8 fmR, M8 fmOn, F8& outL, F8& outR) {
  CoreOscState::PlainSetup& p = st.plainSetup[o];
  const HeldFm fm{fmL, fmR, fmOn};
  kHeldFmRenders[heldForm(st, p)](p, st.oscFrames[o], &fm, outL, outR);
}

void CoreOscState::flushHeldFrozen() {
  HeldPlan& h = heldPlan;
  if (h.frozenPending == 0) return;
  const I8 add(h.frozenPending);
  std::int32_t* counts = &frozenCount[0][0];
  for (int k = 0; k < kOsc; ++k) {
    const M8 take = M8::fromBits(h.frozenCells >> (kLanes * k) & 0xFFu);
    const I8 was = I8::loadu(counts + kLanes * k);
    vxsimd::select(take, was + add, was).storeu(counts + kLanes * k);
  }
  h.frozenPending = 0;
}

void CoreOscState::endHeldPlan() {
  HeldPlan& h = heldPlan;
  if (!h.on) return;
  // Reads made ahead of the samples taken are dropped: the phases go back
  // to where the samples taken left them.
  rewindHeldAhead(*this);
  for (int o = 0; o < kOsc; ++o) {
    PlainSetup& p = plainSetup[o];
    if (!p.held) continue;
    for (int s = 0; s < p.count; ++s) {
      const HeldSub& q = p.sub[s].held;
      alignas(32) float phL[kLanes], phR[kLanes], drifted[kLanes], pos[kLanes];
      q.phL.store(phL);
      q.phR.store(phR);
      // The frame positions last read: where glided positions went.
      p.sub[s].pos.store(pos);
      const unsigned driftBits = p.drift ? p.sub[s].drift.bits() : 0u;
      if (driftBits) q.driftPh.store(drifted);
      for (int l = 0; l < kLanes; ++l) {
        if (!(p.activeBits >> l & 1u)) continue;
        subPhase[l][o][s] = phL[l];
        subPhaseR[l][o][s] = p.stereo ? phR[l] : phL[l];
        if (driftBits >> l & 1u) subDriftPhase[l][o][s] = drifted[l];
        if (p.multi) subFramePos[l][o][s] = pos[l];
      }
    }
    p.held = false;
  }
  if (h.outs) {
    const M8 active = M8::fromBits(h.activeBits);
    vxsimd::storeColumns3(&laneOscOutL[0][0], h.outL[0], h.outL[1], h.outL[2], active);
    vxsimd::storeColumns3(&laneOscOutR[0][0], h.outR[0], h.outR[1], h.outR[2], active);
  }
  if (h.tails) {
    for (int o = 0; o < kOsc; ++o)
      for (int ch = 0; ch < 2; ++ch) {
        storeTapColumn(tapX, o, ch, h.tapX[o][ch], h.activeBits);
        storeTapColumn(tapY, o, ch, h.tapY[o][ch], h.activeBits);
        storeTapColumn(ringX, o, ch, h.ringX[o][ch], h.activeBits);
        storeTapColumn(ringY, o, ch, h.ringY[o][ch], h.activeBits);
      }
    h.tails = false;
  }
  flushHeldFrozen();
  h.on = false;
  h.outs = false;
}

void holdTapStates(CoreOscState& st) {
  CoreOscState::HeldPlan& h = st.heldPlan;
  for (int o = 0; o < CoreOscState::kOsc; ++o)
    for (int ch = 0; ch < 2; ++ch) {
      h.tapX[o][ch] = tapColumn(st.tapX, o, ch);
      h.tapY[o][ch] = tapColumn(st.tapY, o, ch);
      h.ringX[o][ch] = tapColumn(st.ringX, o, ch);
      h.ringY[o][ch] = tapColumn(st.ringY, o, ch);
    }
  h.tails = true;
}

namespace {

// The farthest a lane's table position may still have to glide for the
// held plan to keep it: half the distance that starts a table-change fade,
// so that no glide step can reach it.
constexpr float kHeldGlideReach = 0.5f * kJumpFraction;

// A lane-major [lane][oscillator] column with the inactive lanes taking the
// first active lane's value, as the plain lane render's set-up takes them.
F8 activeColumn(const float* table, int o, unsigned activeBits) {
  const int first = __builtin_ctz(activeBits);
  return vxsimd::select(M8::fromBits(activeBits), vxsimd::column3(table, o), F8(table[first * CoreOscState::kOsc + o]));
}

} // namespace

bool heldPositionsMayGlide(const CoreOscState& st, int o, unsigned activeBits, bool audible) {
  if (activeBits == 0) return true;
  const M8 active = M8::fromBits(activeBits);
  const F8 now = vxsimd::column3(&st.wtPosSmoothed[0][0], o), target = vxsimd::column3(&st.wtPos[0][0], o);
  if (!audible) return ((~(now == target)) & active).bits() == 0;
  // One frame: the reads do not depend on the position.
  if (st.oscFrameCount[o] < 2) return true;
  // A position below zero or not finite is set at once, not glided.
  const M8 near = (now >= F8::zero()) & (vxsimd::abs(target - now) <= F8(kHeldGlideReach));
  return (~near & active).bits() == 0;
}

void followHeldPositions(CoreOscState& st, int o) {
  CoreOscState::PlainSetup& p = st.plainSetup[o];
  if (!p.multi || !p.held) return;
  const int n = st.oscFrameCount[o];
  const F8 lo(st.wtPosMin[o]), hi(st.wtPosMax[o]), span(static_cast<float>(n - 1));
  const I8 lastPair(n - 2);
  const F8 sm = activeColumn(&st.wtPosSmoothed[0][0], o, p.activeBits);
  const F8 posBase = vxsimd::select(sm < F8::zero(), F8::zero(), sm - activeColumn(&st.wtPos[0][0], o, p.activeBits));
  for (int s = 0; s < p.count; ++s) {
    CoreOscState::PlainSub& q = p.sub[s];
    CoreOscState::HeldSub& h = q.held;
    const F8 t = posBase + vxsimd::gather(&st.subPosOffset[0][0][0], q.at);
    const F8 P = vxsimd::select(t < lo, lo, vxsimd::min(t, hi)) * span;
    const I8 frame = vxsimd::min(lastPair, vxsimd::toIntTrunc(P));
    q.pos = P;
    h.g = P - vxsimd::toFloat(frame);
    h.oneMinusG = F8(1.0f) - h.g;
    const I8 offA = I8::load(q.r.offA);
    h.offA = offA + frame * h.lenA;
    h.offB = vxsimd::select(h.useB, I8::load(q.r.offB), offA) + frame * h.lenB;
  }
}

bool CoreOscState::laneRenderOsc_(int o, const std::uint8_t* laneActive, const LaneMod* mods, float* outL, float* outR,
                                  bool steady, const float* laneOscGain, const float* oscGain, bool gainPerLane) {
  (void)steady;
  if (o < 0 || o >= kOsc) return false;
  const std::int32_t lastSig = laneRenderSig[o];
  laneRenderSig[o] = 0;
  const unsigned soundingBits = vxsimd::nonZeroBits8(laneActive);
  if (soundingBits == 0) return false;
  const int first = __builtin_ctz(soundingBits);
  int count = subCount[first][o];
  if (count < 1 || count > kMaxLaneRenderSubs) return false;
  // The weight rule of laneSilent, all lanes at once: an oscillator silent on
  // a sounding lane declines before the table and lane tests.
  const M8 sounding = M8::fromBits(soundingBits);
  const F8 weight = vxsimd::column3(&laneOscWeight[0][0], o);
  const F8 gain = gainPerLane ? vxsimd::column3(laneOscGain, o) : F8(oscGain[o]);
  const M8 weightOnly = M8::fromBits(vxsimd::nonZeroBits8(laneWeightOnly));
  const M8 silent = (weight < F8(kSilentWeight)) | (~weightOnly & (weight * gain == F8::zero()));
  if ((silent & sounding).any()) return false;
  if (oscSourceMode[o] != 0 || oscFrameCount[o] <= 0 || !oscFrames[o]) return false;
  // A table swap's crossfade plays on the plain set-up alone, read eight
  // lanes wide from a snapshot of power-of-two levels.
  const bool xfading = oscXfadeRemaining[o] > 0;
  if (xfading && (oscXfadeLaneRefused[o] || __builtin_popcount(soundingBits) < kMinXfadeLanes || oscWarp[o].anyActive() ||
                  (oscXfadeReady[o] && !oscXfadePow2[o])))
    return false;
  auto refuse = [&] {
    if (xfading) oscXfadeLaneRefused[o] = 1;
    return false;
  };
  if ((o > 0 && oscHardSync[o]) || oscFeedback[o] > kFeedbackOn) return false;
  if (spec.pathActive(*this, o)) return false;
  if (!levelsPow2_(o) || (interpMode != 0 && interpMode != 1)) return false;
  const WaveWarp& warp = oscWarp[o];
  const bool warpOn = warp.anyActive();
  const bool stereo = stereoPhases(o);
  const int n = oscFrameCount[o];
  // The sounding lanes, the sub-voice count and the right-phase flag the
  // sub-voices last passed with; while nothing that the per-sub-voice tests
  // read has changed since, they are not run again.
  const std::int32_t sig = static_cast<std::int32_t>(soundingBits | static_cast<unsigned>(count) << 8 | (stereo ? 1u : 0u) << 16);
  const std::uint32_t column = vxsimd::spread3(soundingBits, 1u << o);
  const bool cacheable =
      laneSigCacheOn && wtPosSettled && subPosSettled && !(vxsimd::nonZeroBits3(&uniBusy[0][0]) & column);
  const bool passed = cacheable && lastSig == sig;
  {
    // The lane tests of pitchJitterOn and the spectral fades, all lanes at once.
    const I8 izero = I8::zero();
    // A unison glide moves the increments and gains the set-up reads each
    // sample; the glide's weights are applied after this render, as after the per-lane path.
    M8 bad = ~(vxsimd::column3(&subCount[0][0], o) == I8(count));
    bad = bad | (vxsimd::column3(&spec.specFadeIn[0][0], o) > izero) | (vxsimd::column3(&spec.specFadeOut[0][0], o) > izero) |
          (vxsimd::column3(&spec.specUngroupFade[0][0], o) > izero);
    bad = bad | (vxsimd::column3(&laneJitter[0][0], o) * F8(jitterScale) > F8(1e-4f));
    if ((bad & sounding).any() || (vxsimd::nonZeroBits3(&syncCorrecting[0][0]) & column)) return refuse();
  }
  // Stale level choices (a glide moves the increments every sample) are
  // renewed once every test has passed, as the per-lane path renews them.
  bool staleLevels = false;
  for (int l = 0; l < kLanes && !passed; ++l) {
    if (!laneActive[l]) continue;
    const float posBase = wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o];
    for (int s = 0; s < count; ++s) {
      if (!stereo && !(subPhaseR[l][o][s] == subPhase[l][o][s])) return refuse();
      if (subFadeOut[l][o][s] || subJumpFade[l][o][s] > 0) return refuse();
      if (subFade[l][o][s] < 1.0f || subOnsetRamp[l][o][s] < 1.0f) return refuse();
      if (n >= 2 && subFramePos[l][o][s] >= 0.0f) {
        const float P = clampPos(posBase + subPosOffset[l][o][s], wtPosMin[o], wtPosMax[o]) * static_cast<float>(n - 1);
        if (std::fabs(P - subFramePos[l][o][s]) > kJumpFraction * static_cast<float>(n - 1)) return refuse();
      }
      if (oscLevelCount[o] >= 2 && !levelChoiceFresh_(l, o, s)) staleLevels = true;
    }
  }
  // Accepted: nothing above changed the state.
  for (int l = 0; l < kLanes && staleLevels; ++l)
    for (int s = 0; s < count && laneActive[l]; ++s)
      if (!levelChoiceFresh_(l, o, s)) chooseLevel_(l, o, s);
  const bool multi = n >= 2;
  const float* base = oscFrames[o];
  const float spreadGlobal = warpSpread[o];
  alignas(32) float sumL[kLanes] = {}, sumR[kLanes] = {};
  F8 accL = F8::zero(), accR = F8::zero();
  bool plain = !warpOn;
  for (int l = 0; l < kLanes && plain; ++l)
    plain = !laneActive[l] || (!mods[l].fm && !mods[l].pm);
  // The held plan takes over either form of the plain set-up.
  lanePlainTaken[o] = warpOn ? 0 : 1;
  if (plain) {
    laneRenderPlainSetup_(o, laneActive, first, count);
    laneRenderPlainOut_(o, outL, outR);
    if (cacheable) laneRenderSig[o] = sig;
    return true;
  }
  if (!warpOn) {
    // FM or phase offsets without warp: the plain set-up, the offsets added
    // to the phases read.
    laneRenderPlainSetup_(o, laneActive, first, count);
    plainOut<true>(*this, o, mods, outL, outR);
    if (cacheable) laneRenderSig[o] = sig;
    return true;
  }
  for (int s = 0; s < count; ++s) {
    ReadLanes r;
    alignas(32) float audible[kWidth], gainL[kWidth], gainR[kWidth];
    WarpLanes wl, wr;
    alignas(32) float incL[kWidth], incR[kWidth];
    for (int l = 0; l < kLanes; ++l) {
      const int src = laneActive[l] ? l : first;
      SubReadContext c;
      c.lane = src;
      c.osc = o;
      c.sub = s;
      c.warpOn = warpOn;
      const float spread = laneWarpSpreadOn ? laneWarpSpread[src][o] : spreadGlobal;
      c.spreadOn = spread > kSpreadOn;
      c.seamOn = warpOn && warp.anyCycleSeam();
      c.gainOn = warpOn && warp.anyWindowed();
      float rate = 0.0f;
      const float posBase = wtPosSmoothed[src][o] < 0.0f ? 0.0f : wtPosSmoothed[src][o] - wtPos[src][o];
      if (laneActive[l]) {
        subIncrements_(l, o, s, stereo, incL[l], incR[l], rate);
        if (multi) subFramePos[l][o][s] = clampPos(posBase + subPosOffset[l][o][s], wtPosMin[o], wtPosMax[o]) *
                                           static_cast<float>(n - 1);
      } else {
        incL[l] = incR[l] = 0.0f;
      }
      audible[l] = laneActive[l] && rate < kNyquistRate ? 1.0f : 0.0f;
      gainL[l] = laneActive[l] ? subGainL[l][o][s] : 0.0f;
      gainR[l] = laneActive[l] ? subGainR[l][o][s] : 0.0f;
      fillLevels_(c);
      fillReadLane(*this, c, l, r);
      if (multi) {
        const float P = clampPos(posBase + subPosOffset[src][o][s], wtPosMin[o], wtPosMax[o]) * static_cast<float>(n - 1);
        const int i = std::min(n - 2, static_cast<int>(std::trunc(P)));
        r.frame[l] = i;
        r.g[l] = P - static_cast<float>(i);
      } else {
        r.frame[l] = 0;
        r.g[l] = 0.0f;
      }
      const LaneMod& mod = mods[src];
      float pl = subPhase[src][o][s];
      if (mod.fm) pl = vxmath::frac(pl + mod.fmL);
      if (mod.pm) pl = vxmath::frac(pl + mod.pm_);
      float pr = subPhaseR[src][o][s];
      if (mod.fm) pr = vxmath::frac(pr + mod.fmR);
      if (mod.pm) pr = vxmath::frac(pr + mod.pm_);
      if (warpOn) oscWarp[o].rate = std::fabs(subInc[src][o][0]) * mipRateFloor;
      wl.set(l, evalWarp_(c, pl));
      if (stereo) wr.set(l, evalWarp_(c, pr));
    }
    const M8 on = F8::load(audible) == F8(1.0f);
    const F8 vL = vxsimd::select(on, wl.read(base, r, multi, interpMode, warpOn), F8::zero());
    const F8 vR = stereo ? vxsimd::select(on, wr.read(base, r, multi, interpMode, warpOn), F8::zero()) : vL;
    accL = accL + vL * F8::load(gainL);
    accR = accR + vR * F8::load(gainR);
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      if (stereo) subPhaseR[l][o][s] = vxmath::frac(subPhaseR[l][o][s] + incR[l]);
      subPhase[l][o][s] = vxmath::frac(subPhase[l][o][s] + incL[l]);
      if (!stereo) subPhaseR[l][o][s] = subPhase[l][o][s];
    }
  }
  accL.store(sumL);
  accR.store(sumR);
  for (int l = 0; l < kLanes; ++l) {
    outL[l] = laneActive[l] ? sumL[l] : 0.0f;
    outR[l] = laneActive[l] ? sumR[l] : 0.0f;
  }
  count = subCount[first][o];
  if (cacheable) laneRenderSig[o] = sig;
  return true;
}

} // namespace vxnode
