// The block render and the per-sample tick of a voice core: the order of
// its stages, the smoothing at its head, and the amplifier with the
// end-of-voice test.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/mod/LfoRun.h"
#include "engine/osc/HeldPositions.h"
#include "engine/voice/CountedTicks.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/voice/ZeroLaneBuffers.h"

namespace vxnode {

using vxsimd::F8;
using vxsimd::M8;

namespace {
// A smoothed value takes its target once it is this close.
constexpr float kSnap = 1e-5f;
// The FM carrier mip levels are refreshed every this many ticks.
constexpr int kFmMipInterval = 64;
// Output level below which a finished lane counts as quiet, and the quiet run that frees it.
constexpr float kQuietLevel = 1e-4f;
constexpr int kQuietRun = 31;

// One smoothing step of c toward t; false when c did not reach t.
inline bool smoothStep(float& c, float t, float k) {
  if (c == t) return true;
  c += (t - c) * k;
  if (std::fabs(t - c) < kSnap) {
    c = t;
    return true;
  }
  return false;
}
// Whether every bit of both vectors is clear: eight lanes of +0 in each.
inline bool plusZero(F8 a, F8 b) {
  const __m256i bits = _mm256_castps_si256(_mm256_or_ps(a.v, b.v));
  return _mm256_testz_si256(bits, bits) != 0;
}
// The sample at frame offset `at` that ends the run of +0 of some of the
// unwritten groups: each such group's buffers take the +0 they skipped and
// this sample. Returns the groups still unwritten. Out of line and given
// the outputs in registers, so the sample loop keeps them there.
[[gnu::noinline]] unsigned writeWokenGroups(float* const* out, std::size_t at, unsigned zeroGroups, F8 l0, F8 l1,
                                            F8 l2, F8 l3, F8 r0, F8 r1, F8 r2, F8 r3) {
  const F8 left[] = {l0, l1, l2, l3};
  const F8 right[] = {r0, r1, r2, r3};
  for (int g = 0; g < PolyVoiceCore::kGroups; ++g) {
    if ((zeroGroups >> g & 1u) == 0 || plusZero(left[g], right[g])) continue;
    zeroGroups &= ~(1u << g);
    std::fill(out[2 * g], out[2 * g] + at, 0.0f);
    std::fill(out[2 * g + 1], out[2 * g + 1] + at, 0.0f);
    left[g].storeu(out[2 * g] + at);
    right[g].storeu(out[2 * g + 1] + at);
  }
  return zeroGroups;
}
// Bounds of the gains the quiet ticks keep: a product of two values below
// 2^60 is finite, and one of +0 and a finite value is +0 when neither
// carries a sign.
constexpr float kProductBound = 0x1p60f;
constexpr float kFiniteBound = std::numeric_limits<float>::infinity();
// Whether every lane of v has its sign bit clear and lies below bound.
inline bool plainGain(F8 v, float bound) {
  return _mm256_movemask_ps(v.v) == 0 && (v < F8::broadcast(bound)).bits() == 0xFFu;
}
// Whether each of 24 values equals its partner (false where either is NaN).
inline bool equal24(const float* a, const float* b) {
  const vxsimd::M8 same = (F8::loadu(a) == F8::loadu(b)) & (F8::loadu(a + 8) == F8::loadu(b + 8)) &
                          (F8::loadu(a + 16) == F8::loadu(b + 16));
  return same.bits() == 0xFFu;
}
} // namespace

// Here beside the tick, and flattened, so that the tick runs inline in the
// block's sample loop.
__attribute__((flatten)) void PolyVoiceCore::renderPerLaneStereoPerOsc(float* const* out, int n) {
  osc.beginBlock();
  inRender = 1;
  srcPlan_.valid = false;
  mod.holdEnvelopeRests(true);
  silentBlock_ = sourcesSilentForBlock_();
  silentBroken_ = false;
  envNeededInBlock_ = envNeededBits_(silentBlock_);
  modAtRest_ = false;
  tCountedCore = nullptr;

  // Grain voices pre-render their block so the tick only reads it. Only
  // those are ended after it: the others' records are not touched, which
  // would cost a cache line each.
  constexpr int kFirstGrainMode = 2;
  static_assert(kOsc * kLanes <= 32);
  std::uint32_t grainsBegun = 0;
  for (int o = 0; o < kOsc; ++o) {
    if (osc.oscSourceMode[o] < kFirstGrainMode) continue;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      grains[o * kLanes + l].specBegin(n);
      grainsBegun |= 1u << (o * kLanes + l);
    }
  }

  syncFilterStereo_();
  filt.beginBlock();
  // No lane starts, ends its note or is released inside the block, and a
  // lane is freed only once released, so a block that starts with every
  // sounding lane held keeps them so.
  headAtRest_ = false;
  const unsigned activeBits = laneActiveBits_();
  blockAllHeld_ = (activeBits & ~vxsimd::nonZeroBits8(laneGate)) == 0;
  if (blockAllHeld_) clearHeldLaneCounts_(activeBits);

  // A group whose both buffers took only +0 so far has not been stored,
  // when the caller reads an unwritten buffer as +0: a silent group's 4 KB
  // then stay out of the cache for the render and the mix alike. Its first
  // other sample writes the +0 it skipped, so a written buffer is whole.
  std::uint8_t* const zeroReport = tZeroLaneBuffers;
  unsigned zeroGroups = zeroReport ? (1u << kGroups) - 1 : 0;
  // Copies the tick's output block to frame w of the buffers.
  const auto store = [&](int w) {
    const std::size_t at = static_cast<std::size_t>(w) * kLanes;
    // Taken before the first store, which might alias the output block.
    F8 bus[2 * kGroups];
    for (int i = 0; i < 2 * kGroups; ++i) bus[i] = outBus[i];
    if (zeroGroups == 0) {
      for (int g = 0; g < kGroups; ++g) {
        bus[g].storeu(out[2 * g] + at);
        bus[kGroups + g].storeu(out[2 * g + 1] + at);
      }
      return;
    }
    // One test for all the unwritten groups; the rare sample that ends
    // one's run of +0 sorts them out.
    __m256 unwritten = _mm256_setzero_ps();
    for (int g = 0; g < kGroups; ++g) {
      if ((zeroGroups >> g & 1u) != 0) {
        unwritten = _mm256_or_ps(unwritten, _mm256_or_ps(bus[g].v, bus[kGroups + g].v));
        continue;
      }
      bus[g].storeu(out[2 * g] + at);
      bus[kGroups + g].storeu(out[2 * g + 1] + at);
    }
    if (_mm256_testz_si256(_mm256_castps_si256(unwritten), _mm256_castps_si256(unwritten)) != 0) return;
    zeroGroups = writeWokenGroups(out, at, zeroGroups, bus[0], bus[1], bus[2], bus[3], bus[4], bus[5], bus[6], bus[7]);
  };

  // A silent block's ticks on a held plan that hears no oscillator, with
  // the head at rest and no modulation slot to run: every stage before the
  // envelopes only tests and leaves (the sources keep their lanes'
  // bookkeeping, the filter stage sleeps on its +0 input) and the FM mip
  // countdown only counts until it comes due. Such a run of ticks steps just
  // what moves: the sources' bookkeeping, the envelopes, the group gains,
  // the pressure and the amplifier with the end of voice. It ends where the
  // countdown comes due or a lane ends, and the full tick takes over.
  const bool quietBlock = silentBlock_ && grainsBegun == 0 && mod.activeCount == 0 && mod.ampModUnity &&
                          (osc.shortcutMask & CoreOscState::kShortcutQuietRun) != 0;
  const auto quietRunLength = [this](int left) {
    if (!silentBlock_ || silentBroken_ || !headAtRest_ || fmMipRequest || osc.warpDirty == 1) return 0;
    if (!srcPlan_.valid || !osc.wtPosSettled) return 0;
    if (srcPlan_.audible[0] || srcPlan_.audible[1] || srcPlan_.audible[2]) return 0;
    if (laneActiveBits_() != srcPlan_.activeBits) return 0;
    // The countdown's tick that finds it below 2 renews the mip levels.
    return std::min(left, fmMipCountdown - 1);
  };
  // A sounding core's loop, kept apart from the quiet one's so that it pays nothing for it.
  for (int w = 0; w < n && !quietBlock; ++w) {
    tHeldTicksLeft = n - w;
    tick_<true>();
    store(w);
  }
  for (int w = 0; w < n && quietBlock; ++w) {
    int run = quietRunLength(n - w);
    CoreOscState::HeldPlan& h = osc.heldPlan;
    if (run > 0) {
      // The plan's first planned tick holds it, as the full tick would.
      if (!h.on) holdSourcePlan_();
      if (h.tails || tHeldAhead.owner == &h) run = 0;
    }
    const int end = w + run;
    // Once the velocity glides and onsets rest, a silent source tick only
    // counts itself; those counts are added after the run.
    int sourceTicks = 0;
    // A pressure step that leaves every bit as it was does so again.
    bool pressureStill = false;
    // The output block stands while the group gains do (the stage inputs
    // stay +0); a frame of +0 in groups none of which was written needs no store.
    const auto busPlusZero = [this] {
      __m256 any = _mm256_setzero_ps();
      for (const F8& b : outBus) any = _mm256_or_ps(any, b.v);
      return _mm256_testz_si256(_mm256_castps_si256(any), _mm256_castps_si256(any)) != 0;
    };
    const unsigned allGroups = (1u << kGroups) - 1;
    bool storeless = zeroGroups == allGroups && busPlusZero();
    // While every gain the amplifier forms is +0 or positive and finite,
    // its products with the +0 stage inputs are +0 and the lanes' levels
    // 0, whichever such gains it holds: the group gains are then formed
    // once after the run, from the envelopes as the run leaves them. A
    // crossfade's step moves its count, so none may run.
    unsigned gainEnvs = 1u;
    bool crossfading = false;
    for (int g = 0; g < kGroups; ++g) {
      const int e = ampEnvChoice[g];
      if (e >= 1 && e < CoreModState::kEnvs) gainEnvs |= 1u << e;
      crossfading = crossfading || ampXfadeRemain[g] > 0;
    }
    // A lane restarted while it sounded forms its gains from the ones it carries over.
    for (int l = 0; l < kLanes; ++l) crossfading = crossfading || (mod.startRampCount[l] > 0 && mod.startLevel[l] > 0.0f);
    const auto storedGainsPlain = [this] {
      bool plain = plainGain(ampA1, kFiniteBound);
      for (const F8& g : ampGroup) plain = plain && plainGain(g, kFiniteBound);
      return plain;
    };
    const auto gainInputsPlain = [this, gainEnvs] {
      bool plain = plainGain(mod.startRampGain, kProductBound);
      for (unsigned b = gainEnvs; plain && b != 0; b &= b - 1)
        plain = plainGain(mod.envValue[__builtin_ctz(b)], kProductBound);
      return plain;
    };
    bool deferGains = !crossfading && storeless && storedGainsPlain();
    bool gainsPending = false;
    for (; w < end;) {
      const bool modRest = modAtRest_;
      const bool counted = tCountedCore == this;
      --fmMipCountdown;
      if (h.velAtRest && h.onsetsAtRest)
        ++sourceTicks;
      else
        tickSourcesSilent_();
      if (modRest && mod.restTicks + 1 < mod.restFire)
        ++mod.restTicks;
      else
        tickEnvelopesLfos_();
      if (!modRest && !counted) storeFilterEnvOut_();
      const bool gainsMoved = !modRest || !ampGainsSteady_;
      const bool formGains = gainsMoved && !(deferGains && gainInputsPlain());
      if (gainsMoved) gainsPending = !formGains;
      if (formGains) tickGroupAmplitudes_();
      if (!pressureStill) {
        const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mod.pressureSmoothed));
        const bool snapped = mod.pressureSnapped != 0;
        tickPressure_();
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mod.pressureSmoothed));
        pressureStill = snapped && _mm256_movemask_epi8(_mm256_cmpeq_epi32(was, now)) == -1;
      }
      // With every lane held the amplifier only forms the output block.
      if (formGains || !blockAllHeld_) {
        tickAmplifier_(blockAllHeld_);
        if (formGains) {
          storeless = zeroGroups == allGroups && busPlusZero();
          deferGains = !crossfading && storeless && storedGainsPlain();
        }
      }
      if (!storeless) {
        store(w);
        storeless = zeroGroups == allGroups && busPlusZero();
      }
      ++w;
      if (!blockAllHeld_ && laneActiveBits_() != srcPlan_.activeBits) break;
    }
    // The output block already holds the +0 the formed gains would give.
    if (gainsPending) tickGroupAmplitudes_();
    if (h.frozenPending + sourceTicks <= h.frozenRoom) {
      h.frozenPending += sourceTicks;
    } else {
      for (int i = 0; i < sourceTicks; ++i) countHeldFrozen_();
    }
    osc.pathCount[CoreOscState::kPathFast] += static_cast<std::uint64_t>(sourceTicks);
    osc.pathCount[CoreOscState::kPathPlanned] += static_cast<std::uint64_t>(sourceTicks);
    if (w == n) break;
    tHeldTicksLeft = n - w;
    tick_<true>();
    store(w);
  }
  if (zeroReport) {
    unsigned buffers = 0;
    for (int g = 0; g < kGroups; ++g)
      if ((zeroGroups >> g & 1u) != 0) buffers |= 3u << (2 * g);
    *zeroReport = static_cast<std::uint8_t>(buffers);
  }

  tHeldTicksLeft = 0;
  headAtRest_ = false;
  blockAllHeld_ = false;
  for (std::uint32_t b = grainsBegun; b != 0; b &= b - 1) grains[__builtin_ctz(b)].specEnd();
  osc.endBlock();
  endLfoBlock();
  inRender = 0;
  silentBlock_ = false;
  srcPlan_.valid = false;
  mod.holdEnvelopeRests(false);
  modAtRest_ = false;
  tCountedCore = nullptr;
  filt.endBlock();
}

// The pressure smoothing and the warp smoothing's test, here so that they run inline in the tick.
void PolyVoiceCore::tickPressure_() {
  // The voice source the smoothed pressure is read from.
  constexpr int kVsPressure = 16;
  const F8 target = F8::loadu(mod.lanePressure);
  F8 s = target;
  if (mod.pressureSnapped) {
    const F8 was = F8::loadu(mod.pressureSmoothed);
    s = was + F8::broadcast(mod.pressureCoef) * (target - was);
    if (mod.pressureSnapLanes != 0) s = vxsimd::select(M8::fromBits(mod.pressureSnapLanes), target, s);
  }
  mod.pressureSnapLanes = 0;
  s.storeu(mod.pressureSmoothed);
  s.storeu(mod.srcValue[kVsPressure].data());
  mod.pressureSnapped = 1;
}

void PolyVoiceCore::tickWarpSmoothing_() { osc.tickWarpSmoothing(); }

// The filter smoothing and stage calls of the tick, here so that they run inline in it.
void PolyVoiceCore::tickFilterSmoothing_() {
  filt.tickFilterSmoothing_();
  for (int l = 0; l < kLanes; ++l) laneNoteStart[l] = 0;
}

void PolyVoiceCore::tickFilterStage_() {
  // A playing noise sample leaves the voice filters unused: the engine's
  // cascade filters the mini bus it lands on, once for all voices.
  const bool noiseSampleBypass = osc.noise.playsSample();
  if (silentBlock_) {
    M8 quiet = M8::all();
    for (int g = 0; g < kGroups; ++g) quiet = quiet & (stageL[g] == F8::zero()) & (stageR[g] == F8::zero());
    // The block began with the stage asleep on a quiet input, and nothing in
    // a silent block's ticks wakes it or starts a fade: on a quiet input it
    // passes the input as it is.
    if (quiet.bits() == 0xFFu) return;
    silentBroken_ = true;
  }
  // The amplifier reads the stage outputs where the stage left them.
  filt.tickStage(stageL, stageR, noiseSampleBypass);
}

// Flattened: the head smoothing, the group gains and the amplifier run
// inline, which saves the calls of stages that mostly only test and leave.
__attribute__((flatten)) PolyVoiceCore::StereoPair PolyVoiceCore::tickStereo() { return tick_<false>(); }

template <bool kInBlock> [[gnu::always_inline]] inline PolyVoiceCore::StereoPair PolyVoiceCore::tick_() {
  for (int g = 0; g < kGroups; ++g) {
    stageL[g] = F8::zero();
    stageR[g] = F8::zero();
  }
  // A tick that starts with the modulation at rest leaves the envelope,
  // filter-envelope and start-ramp values as the last tick made them, so
  // their copies and the group gains made from them stand as they are.
  if (silentBroken_) leaveSilentBlock_();
  const bool modRest = modAtRest_;
  // Counted ticks leave the filter envelopes where they stand.
  const bool counted = tCountedCore == this && silentBlock_;
  // At rest every head step but the FM mip countdown changes nothing, and
  // the frame positions the steady flag reads are settled.
  const bool headRest = kInBlock && headAtRest_;
  bool steady = headRest ? true : tickHeadSmoothing_();
  if (!silentBlock_) tickFilterSmoothing_();
  tickWarpSmoothing_();
  if (headRest) {
    steady = tickFmMip_(steady);
  } else {
    steady = tickHeadLate_(steady);
    if (kInBlock) headAtRest_ = headAtRestNow_();
  }
  tickSources_(steady);
  // Stages that mostly leave at once are tested here: an oscillator EQ on
  // no lane and a gated noise layer change nothing.
  if ((oscEq[0].activeLanes() | oscEq[1].activeLanes() | oscEq[2].activeLanes()) != 0) tickOscEq_();
  if (!osc.noise.gated()) tickNoise_();
  tickFilterStage_();
  // At rest, a tick with no catch-up due only counts itself (as tickEnvelopesLfos_ would).
  if (modRest && mod.restTicks + 1 < mod.restFire)
    ++mod.restTicks;
  else
    tickEnvelopesLfos_();
  if (!modRest && !counted) storeFilterEnvOut_();
  if (!modRest || !ampGainsSteady_) tickGroupAmplitudes_();
  tickPressure_();
  // With no slot routed and the modulation gains at unity the slot step
  // would only set the gains to unity again, which nothing reads at unity.
  if (mod.activeCount > 0 || !mod.ampModUnity) tickModSlots_();
  return tickAmplifier_(kInBlock && blockAllHeld_);
}

bool PolyVoiceCore::headAtRestNow_() const { return headAtRestButLevels_() && oscLevelsAtRest_(); }

bool PolyVoiceCore::headAtRestButLevels_() const {
  if (grainReseed || !grainMixSettled || !distAmountSettled) return false;
  if (distAmountModUsed[0] || distAmountModUsed[1] || distAmountModUsed[2]) return false;
  if (!framePosSettled || !uniFramePosSettled || !uniPanSettled || !osc.lanePanSettled) return false;
  for (int o = 0; o < kOsc; ++o)
    if (tableSwapCountdown[o] != 0) return false;
  return true;
}

bool PolyVoiceCore::oscLevelsAtRest_() const {
  for (int o = 0; o < kOsc; ++o)
    if (!(oscGain[o] == oscGainTarget[o]) || !(osc.oscSubLevel[o] == osc.oscSubLevelTarget[o])) return false;
  if (osc.ringMoving()) return false;
  return !laneGainMode || equal24(laneOscGain, laneOscGainTarget);
}

bool PolyVoiceCore::tickHeadSmoothing_() {
  // Table-swap countdowns.
  for (int o = 0; o < kOsc; ++o) {
    if (tableSwapCountdown[o] > 0 && --tableSwapCountdown[o] == 0) tableSwapActive[o] = 0;
  }
  // A step from a value equal to its target changes nothing.
  for (int o = 0; o < kOsc; ++o) {
    if (oscGain[o] != oscGainTarget[o]) {
      smoothStep(oscGain[o], oscGainTarget[o], oscSmoothCoef);
      osc.touchLaneImages();
    }
    smoothStep(osc.oscSubLevel[o], osc.oscSubLevelTarget[o], oscSmoothCoef);
  }
  if (osc.ringMoving())
    for (const auto& p : CoreOscState::kRingPairs)
      smoothStep(osc.rmAmount[p[0]][p[1]], osc.rmTarget[p[0]][p[1]], oscSmoothCoef);
  if (laneGainMode && !equal24(laneOscGain, laneOscGainTarget)) {
    for (int i = 0; i < kLaneOsc; ++i) smoothStep(laneOscGain[i], laneOscGainTarget[i], oscSmoothCoef);
    osc.touchLaneImages();
  }
  // Steady: inside a block render with every frame position settled as the previous tick left it.
  const bool steady = inRender != 0 && framePosSettled != 0 && uniFramePosSettled != 0;
  if (!framePosSettled) smoothFramePositions_();
  if (!uniFramePosSettled || !uniPanSettled) smoothUnison_();
  if (!osc.lanePanSettled) smoothLanePans_();
  return steady;
}

void PolyVoiceCore::smoothLanePans_() {
  bool all = true;
  for (int l = 0; l < kLanes; ++l) {
    bool moved = false;
    for (int o = 0; o < kOsc; ++o) {
      const float wasL = osc.lanePanGainL[l][o], wasR = osc.lanePanGainR[l][o];
      all = smoothStep(osc.lanePanGainL[l][o], osc.lanePanGainTargetL[l][o], oscSmoothCoef) && all;
      all = smoothStep(osc.lanePanGainR[l][o], osc.lanePanGainTargetR[l][o], oscSmoothCoef) && all;
      moved = moved || !(osc.lanePanGainL[l][o] == wasL) || !(osc.lanePanGainR[l][o] == wasR);
    }
    if (moved) osc.touchLaneImage(l);
  }
  if (all) osc.touchLaneImages();
  osc.lanePanSettled = all;
}

void PolyVoiceCore::smoothFramePositions_() {
  bool all = true;
  for (int i = 0; i < kLaneOsc; ++i) {
    const float t = laneFramePosTarget[i];
    if (!std::isfinite(t)) continue;
    float& c = laneFramePos[i];
    if (!std::isfinite(c) || c < 0.0f) {
      c = t;
      continue;
    }
    all = smoothStep(c, t, oscSmoothCoef) && all;
  }
  framePosSettled = all ? 1 : 0;
}

void PolyVoiceCore::smoothUnison_() {
  if (!uniFramePosSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      for (int o = 0; o < kOsc; ++o) {
        const int i = l * kOsc + o;
        const int n = std::min(uniCount[i], kSubVoices);
        for (int s = 0; s < n; ++s) all = smoothStep(uniFramePos[i][s], uniFramePosTarget[i][s], oscSmoothCoef) && all;
      }
    }
    uniFramePosSettled = all ? 1 : 0;
  }
  if (!uniPanSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      for (int o = 0; o < kOsc; ++o) {
        const int i = l * kOsc + o;
        // A running pan glide is the oscillator render's to advance.
        if (uniPanGlide[i] >= 1) {
          all = false;
          continue;
        }
        const int n = std::min(uniCount[i], kSubVoices);
        if (n < 1) continue;
        for (int s = 0; s < n; ++s) {
          all = smoothStep(uniPanL[i][s], uniPanLTarget[i][s], oscSmoothCoef) && all;
          all = smoothStep(uniPanR[i][s], uniPanRTarget[i][s], oscSmoothCoef) && all;
        }
        all = smoothStep(uniCentreGain[i], uniCentreGainTarget[i], oscSmoothCoef) && all;
        all = smoothStep(uniSideGain[i], uniSideGainTarget[i], oscSmoothCoef) && all;
      }
    }
    uniPanSettled = all ? 1 : 0;
  }
}

// FM carrier mip levels every 64 ticks and in the first tick after a note-on.
bool PolyVoiceCore::tickFmMip_(bool steady) {
  const int before = fmMipCountdown--;
  if (before < 2 || fmMipRequest) {
    fmMipCountdown = kFmMipInterval;
    fmMipRequest = 0;
    updateFmMipProvision_();
    steady = false;
  }
  return steady;
}

bool PolyVoiceCore::tickHeadLate_(bool steady) {
  // Grain mix: a reseed takes the targets at once; otherwise the test comes before the step.
  if (grainReseed) {
    std::copy(std::begin(grainMixTarget), std::end(grainMixTarget), std::begin(grainMix));
    grainMixSettled = 1;
    grainReseed = 0;
  } else if (!grainMixSettled) {
    bool all = true;
    for (int o = 0; o < kOsc; ++o) {
      const float t = grainMixTarget[o];
      float& c = grainMix[o];
      if (std::fabs(t - c) < kSnap) {
        c = t;
      } else {
        c += (t - c) * grainMixCoef;
        all = false;
      }
    }
    grainMixSettled = all ? 1 : 0;
  }

  steady = tickFmMip_(steady);

  // Shaper amounts follow the global amount plus its modulation; no snap.
  const bool modUsed = distAmountModUsed[0] || distAmountModUsed[1] || distAmountModUsed[2];
  if (modUsed || !distAmountSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      for (int o = 0; o < kOsc; ++o) {
        const float m = distAmountModUsed[o] ? distAmountMod[o][l] : 0.0f;
        const float t = std::clamp(oscDistAmount[o] + m, 0.0f, 1.0f);
        float& c = laneDistAmount[l * kOsc + o];
        c += distSmoothCoef * (t - c);
        all = all && std::fabs(t - c) <= kSnap;
      }
    }
    distAmountSettled = (!modUsed && all) ? 1 : 0;
  }
  return steady;
}

void PolyVoiceCore::tickGroupAmplitudes_() {
  // Crossfades only start between blocks; one that ran here may still have moved the gains.
  bool steady = true;
  for (int g = 0; g < kGroups; ++g) steady = steady && ampXfadeRemain[g] <= 0;
  ampGainsSteady_ = steady;
  const F8 ramp = mod.startRampGain;
  ampA1 = mod.envValue[0] * ramp;
  // A lane restarted while it sounded: s e + (1 - s) c, from the gain c it
  // had to its envelope e's, over the start ramp.
  const bool carry = mod.startCarryAny != 0;
  const M8 carrying = M8(mod.startCarryMask.v);
  const F8 s = mod.startRampS, rest = F8::broadcast(1.0f) - s;
  if (carry) ampA1 = vxsimd::select(carrying, s * mod.envValue[0] + rest * F8::loadu(ampCarryA1_), ampA1);
  for (int g = 0; g < kGroups; ++g) {
    const int e = ampEnvChoice[g];
    F8 a = (e >= 1 && e < CoreModState::kEnvs) ? mod.envValue[e] * ramp : ampA1;
    if (carry && e >= 1 && e < CoreModState::kEnvs)
      a = vxsimd::select(carrying, s * mod.envValue[e] + rest * F8::loadu(ampCarry_[g]), a);
    if (ampXfadeRemain[g] > 0) {
      const int r = --ampXfadeRemain[g];
      const float t = 1.0f - static_cast<float>(r) / static_cast<float>(ampXfadeLen);
      a = ampXfadeStart[g] + F8::broadcast(t) * (a - ampXfadeStart[g]);
    }
    ampGroup[g] = a;
  }
}

bool PolyVoiceCore::laneEnvelopeDone_(int env, int lane) const {
  if (mod.envMode[env] == CoreModState::kModeMultiPoint) return mod.mpEnv[env].laneDone(lane);
  return mod.env[env].stageOf(lane) == AdsrLane::kIdle;
}

void PolyVoiceCore::clearHeldLaneCounts_(unsigned activeBits) {
  for (unsigned b = activeBits & ~laneCountsClear_; b != 0; b &= b - 1) {
    const int l = __builtin_ctz(b);
    laneQuiet[l] = 0;
    laneFinished[l] = 0;
  }
  laneCountsClear_ |= activeBits;
}

PolyVoiceCore::StereoPair PolyVoiceCore::tickAmplifier_(bool allHeld) {
  for (int g = 0; g < kGroups; ++g) {
    outBus[g] = stageL[g] * ampGroup[g];
    outBus[kGroups + g] = stageR[g] * ampGroup[g];
  }
  // The modulation gains come last; a product with exactly 1 is the value itself.
  if (!mod.ampModUnity) {
    const F8 gL = mod.ampModL;
    const F8 gR = mod.ampModR;
    for (int g = 0; g < kGroups; ++g) {
      outBus[g] = outBus[g] * gL;
      outBus[kGroups + g] = outBus[kGroups + g] * gR;
    }
  }
  // The sum of the groups, made where it is read, so that a block render,
  // which drops it while every lane is held, does not pay for it.
  const auto groupSum = [this] {
    const F8 sumL = stageL[0] + stageL[1] + stageL[2] + stageL[3];
    const F8 sumR = stageR[0] + stageR[1] + stageR[2] + stageR[3];
    StereoPair total{sumL * ampA1, sumR * ampA1};
    if (!mod.ampModUnity) {
      total.left = total.left * mod.ampModL;
      total.right = total.right * mod.ampModR;
    }
    return total;
  };

  // End of voice: a released lane whose envelopes have finished is freed
  // after 32 quiet samples, or a quarter second whatever its level.
  // Every sounding lane held: none can finish. A block that starts so has
  // cleared their counts already.
  if (allHeld) return groupSum();
  const unsigned activeBits = laneActiveBits_();
  const unsigned gateBits = vxsimd::nonZeroBits8(laneGate);
  // A held lane only has its counts cleared; the test walks the released ones.
  clearHeldLaneCounts_(activeBits & gateBits);
  const unsigned released = activeBits & ~gateBits;
  if (released == 0) return groupSum();
  const StereoPair total = groupSum();
  alignas(32) float left[kLanes];
  alignas(32) float right[kLanes];
  total.left.store(left);
  total.right.store(right);
  // The other envelopes a group's gain follows must end too.
  unsigned others = 0;
  for (int g = 0; g < kGroups; ++g) {
    const int e = ampEnvChoice[g];
    if (e >= 1 && e < CoreModState::kEnvs) others |= 1u << e;
  }
  for (unsigned b = released; b != 0; b &= b - 1) {
    const int l = __builtin_ctz(b);
    bool finished = laneEnvelopeDone_(0, l);
    for (unsigned e = others; finished && e != 0; e &= e - 1) finished = laneEnvelopeDone_(__builtin_ctz(e), l);
    if (!finished) {
      laneQuiet[l] = 0;
      laneFinished[l] = 0;
      continue;
    }
    laneCountsClear_ &= ~(1u << l);
    ++laneFinished[l];
    if (std::fabs(left[l]) + std::fabs(right[l]) < kQuietLevel)
      ++laneQuiet[l];
    else
      laneQuiet[l] = 0;
    if (laneQuiet[l] > kQuietRun || laneFinished[l] >= static_cast<std::uint32_t>(laneFinishLimit)) freeLane_(l);
  }
  return total;
}

void PolyVoiceCore::freeLane_(int lane) {
  laneQuiet[lane] = 0;
  laneFinished[lane] = 0;
  laneActive[lane] = 0;
  laneNote[lane] = -1;
  killSources_(lane);
}

} // namespace vxnode
