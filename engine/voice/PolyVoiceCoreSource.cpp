// Source stage of the voice core tick: the three oscillators (lane render,
// fast lane loop or the general per-lane loop with the output chain), their
// EQ and the noise layer, with their preparation, reset and note hooks.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "engine/osc/HeldPositions.h"
#include "engine/simd/VXMath.h"
#include "engine/voice/PolyVoiceCore.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

using vxsimd::F8;
using vxsimd::I8;
using vxsimd::M8;

namespace {

constexpr float kOnsetFloor = 1e-4f;
constexpr float kWidthOne = 1.0f;
constexpr float kMonoFoldOff = 0.999f;
constexpr float kFmDepthOn = 1e-5f;
constexpr float kRingOn = CoreOscState::kRingOn;
constexpr float kSubLevelOn = 1e-4f;
constexpr float kFeedbackOn = 1e-6f;
constexpr float kDistOn = 1e-4f;
constexpr float kGrainMixOn = 1e-4f;
constexpr int kFrozenWrap = 0xFFFFFF;
constexpr int kMinVectorSubs = 3;
// Sounding lanes from which FM costs less eight lanes at a time than lane by lane.
constexpr int kMinWideFmLanes = 3;
constexpr int kFirstGrainMode = 2;
constexpr int kGrainSampleMode = 3;
constexpr float kRetriggerRebuild = 0.001f;
using vxmath::single::kHalfPi;
constexpr std::int32_t kMinusZeroBits = static_cast<std::int32_t>(0x80000000u);

// The velocity gain of an oscillator's level.
inline float velocityGain(float sens, float v) { return sens >= 0.0f ? 1.0f + sens * (v - 1.0f) : 1.0f + sens * v; }

// A polynomial band-limited step of width dt at t = 0 of a wrapping ramp.
inline float polyBlep(float t, float dt) {
  if (dt <= 0.0f) return 0.0f;
  if (t < dt) {
    const float x = t / dt;
    return 2.0f * x - x * x - 1.0f;
  }
  if (t > 1.0f - dt) {
    const float x = (t - 1.0f) / dt;
    return x * x + 2.0f * x + 1.0f;
  }
  return 0.0f;
}

} // namespace

// ---- preparation, reset, seeds ---------------------------------------------------

void PolyVoiceCore::prepareSources_(double fs) {
  for (OscEq3Poly& eq : oscEq) eq.prepare(fs);
  for (GrainVoice& g : grains) g.prepare(fs);
  osc.prepare(fs);
  osc.coreRand = &rngState;
  osc.spec.attachFrames(specFrames);
  osc.spec.prepare(fs);
  osc.xfadeSamples = xfadeSamples;
  osc.interpMode = 1;
}

void PolyVoiceCore::resetSources_() {
  osc.resetLanes();
  osc.spec.resetLanes();
  for (int l = 0; l < kLanes; ++l) osc.noise.lanes[l].rand = osc.laneNoiseState[l];
  osc.noise.noiseRandState = osc.noiseRandState;
}

void PolyVoiceCore::panicSources_() {
  for (int l = 0; l < kLanes; ++l) osc.noise.lanes[l].rand = osc.laneNoiseState[l];
  osc.noise.noiseRandState = osc.noiseRandState;
  osc.noise.windHz = 500.0f;
  osc.noise.gust = 0.5f;
}

CoreOscState::LaneInputs PolyVoiceCore::laneInputs_() {
  return CoreOscState::LaneInputs{sampleRate, laneActive, laneNote, laneBaseHz, &rngState};
}

// ---- setters -----------------------------------------------------------------------

void PolyVoiceCore::setOscTable(int o, const float* frames, int frameLength, int frameCount) {
  if (o < 0 || o >= kOsc) return;
  const float* old = osc.oscFrames[o];
  osc.setOscTable(o, frames, frameLength, frameCount, laneActive);
  if (osc.oscFrames[o] != old) flushOscGrains(o);
  updateOscGrainBinding_(o);
}

void PolyVoiceCore::setOscMipTable(int o, const float* const* ptrs, const int* lens, int n, int frameLen,
                                   int frameCount, int harmonicLimit) {
  if (o < 0 || o >= kOsc) return;
  const float* old = osc.oscFrames[o];
  osc.setOscMipTable(o, ptrs, lens, n, frameLen, frameCount, harmonicLimit, laneActive);
  if (osc.oscFrames[o] != old) flushOscGrains(o);
  updateOscGrainBinding_(o);
}

void PolyVoiceCore::setOscSpecMorph(int o, int type, float amount) {
  osc.spec.setOscSpecMorph(osc, laneActive, o, type, amount);
}

void PolyVoiceCore::setOscSpecUnison(int o, bool on) { osc.spec.setOscSpecUnison(osc, laneActive, o, on); }

void PolyVoiceCore::setOscSpecFormantRef(int o, float hz) { osc.spec.setOscSpecFormantRef(o, hz); }

void PolyVoiceCore::setOscGrain(int o, float density, float sizeMs, float position, float scan, float jitter,
                                float spray, float pitch, int shape, float octaveChance, float reverseChance,
                                float stereoSpread) {
  if (o < 0 || o >= kOsc) return;
  density = std::clamp(density, 0.5f, 200.0f);
  sizeMs = std::clamp(sizeMs, 2.0f, 500.0f);
  scan = std::clamp(scan, -2.0f, 2.0f);
  jitter = std::clamp(jitter, 0.0f, 1.0f);
  spray = std::clamp(spray, 0.0f, 1.0f);
  pitch = std::clamp(pitch, -24.0f, 24.0f);
  shape = std::clamp(shape, 0, 4);
  for (int l = 0; l < kLanes; ++l) {
    GrainVoice& g = grains[o * kLanes + l];
    if (density != g.density || sizeMs != g.sizeMs) {
      g.density = density;
      g.sizeMs = sizeMs;
      g.overlapNorm = GrainVoice::overlapNormFor(density, sizeMs);
    }
    g.position = std::clamp(position, 0.0f, 1.0f);
    g.scan = scan;
    g.jitter = jitter;
    g.spray = spray;
    g.pitch = pitch;
    g.shape = shape;
    g.octaveChance = std::clamp(octaveChance, 0.0f, 1.0f);
    g.reverseChance = std::clamp(reverseChance, 0.0f, 1.0f);
    g.stereoSpread = std::clamp(stereoSpread, 0.0f, 1.0f);
  }
}

void PolyVoiceCore::refreshGrainPitch_() {
  for (int o = 0; o < kOsc; ++o)
    for (int l = 0; l < kLanes; ++l) refreshGrainPitch_(l, o);
}

float PolyVoiceCore::grainKeyCents_(int l, int note) const {
  const float tuning = note >= 0 && note < kNumKeys ? noteCents[static_cast<std::size_t>(note)] : 0.0f;
  return patch.laneCentsOffset[static_cast<std::size_t>(l)] + tuning;
}

void PolyVoiceCore::refreshGrainPitch_(int l, int o) {
  // A grain cloud plays at the oscillator's pitch: its tuning, its pitch
  // modulation and, when the oscillator follows it, the bend.
  const float s = (osc.sharedPitchOscMask >> o) & 1 ? osc.sharedPitchCents : 0.0f;
  grains[o * kLanes + l].pitchOffset =
      std::clamp((osc.lanePitchCents[l][o] + osc.laneGrainPitchCents[l] + s) * 0.01f, -122.0f, 122.0f);
}

void PolyVoiceCore::updateOscGrainBinding_(int o) {
  if (o < 0 || o >= kOsc) return;
  auto usable = [](const SampleView* v) { return v && v->levelCount >= 1 && v->levelData[0] && v->levelLength[0] >= 4; };
  auto stackUsable = [](const SampleStack* s) {
    return s && s->count >= 1 && s->views[0].levelCount >= 1 && s->views[0].levelLength[0] > 3;
  };
  const SampleView* source = nullptr;
  const SampleStack* stack = nullptr;
  bool chosen = false;
  if (osc.oscSourceMode[o] == 3) {
    const SampleView* v = usable(osc.oscSampleView[o]) ? osc.oscSampleView[o] : nullptr;
    if (stackUsable(osc.oscSampleStack[o])) {
      source = v;
      stack = osc.oscSampleStack[o];
      chosen = true;
    } else if (v) {
      source = v;
      chosen = true;
    }
  }
  if (!chosen) source = usable(&osc.oscGrainSource[o]) ? &osc.oscGrainSource[o] : nullptr;
  const bool same = source == osc.oscGrainBoundSource[o] && stack == osc.oscGrainBoundStack[o];
  osc.oscGrainBoundSource[o] = source;
  osc.oscGrainBoundStack[o] = stack;
  const int root = osc.oscSourceMode[o] == 3 && osc.oscSampleRootNote[o] >= 0 ? std::min(osc.oscSampleRootNote[o], 127) : -1;
  for (int l = 0; l < kLanes; ++l) {
    GrainVoice& g = grains[o * kLanes + l];
    if (!same) g.flushGrains();
    g.source = source;
    g.sourceStack = stack;
    g.rootOverride = root;
  }
}

void PolyVoiceCore::flushOscGrains(int o) {
  if (o < 0 || o >= kOsc) return;
  for (int l = 0; l < kLanes; ++l) grains[o * kLanes + l].flushGrains();
}

namespace {
constexpr int kMaxSourceRequest = 5;
constexpr int kMinSwapLen = 16;
constexpr double kSwapSeconds = 0.002;
// The committed mode and follow flag a request stands for.
int committedOf(int m) { return m == 5 ? 3 : (m == 4 ? 2 : m); }
bool followOf(int m) { return m == 4 || m == 5; }
} // namespace

void PolyVoiceCore::setOscSourceMode(int o, int mode) {
  if (o < 0 || o >= kOsc) return;
  CoreOscState& st = osc;
  const int m = std::clamp(mode, 0, kMaxSourceRequest);
  if (st.srcSwapState[o] != CoreOscState::kSwapIdle) {
    if (m == st.srcSwapPending[o]) return;
    st.srcSwapPending[o] = m;
    if (st.srcSwapState[o] == CoreOscState::kSwapFadeIn) {
      st.srcSwapState[o] = CoreOscState::kSwapFadeOut;
      st.srcSwapFrom[o] = st.srcSwapGain[o];
      st.srcSwapTo[o] = 0.0f;
      st.srcSwapLeft[o] = st.srcSwapLen;
      st.srcSwapActive = true;
    }
    return;
  }
  if (st.oscSourceMode[o] == committedOf(m) && (st.oscFollow[o] != 0) == followOf(m)) return;
  bool any = false;
  for (int l = 0; l < kLanes; ++l) any = any || laneActive[l];
  if (!any) {
    applyOscSourceMode_(o, m);
    return;
  }
  st.srcSwapPending[o] = m;
  st.srcSwapState[o] = CoreOscState::kSwapFadeOut;
  st.srcSwapFrom[o] = st.srcSwapGain[o];
  st.srcSwapTo[o] = 0.0f;
  st.srcSwapLen = std::max(kMinSwapLen, static_cast<int>(std::trunc(sampleRate * kSwapSeconds)));
  st.srcSwapLeft[o] = st.srcSwapLen;
  st.srcSwapActive = true;
}

void PolyVoiceCore::applyOscSourceMode_(int o, int mode) {
  if (o < 0 || o >= kOsc) return;
  CoreOscState& st = osc;
  const int committed = committedOf(mode);
  const bool follow = followOf(mode);
  if (st.oscSourceMode[o] == committed && (st.oscFollow[o] != 0) == follow) return;
  const int previous = st.oscSourceMode[o];
  st.oscSourceMode[o] = committed;
  st.touchLaneImages();
  st.oscFollow[o] = follow ? 1 : 0;
  for (int l = 0; l < kLanes; ++l) grains[o * kLanes + l].follow = follow ? 1 : 0;
  updateOscGrainBinding_(o);
  // Grains newly on: every sounding lane's cloud starts as at a note start.
  if (previous < kFirstGrainMode && committed >= kFirstGrainMode)
    for (int l = 0; l < kLanes; ++l) {
      const int note = laneNote[l];
      if (!laneActive[l] || note < 0) continue;
      grains[o * kLanes + l].primeNote(note, grainKeyCents_(l, note));
    }
}

void PolyVoiceCore::srcSwapAdvance_() {
  CoreOscState& st = osc;
  bool running = false;
  for (int o = 0; o < kOsc; ++o) {
    if (st.srcSwapState[o] == CoreOscState::kSwapIdle) continue;
    if (st.srcSwapLeft[o] > 0) --st.srcSwapLeft[o];
    const float t = 1.0f - static_cast<float>(st.srcSwapLeft[o]) / static_cast<float>(std::max(1, st.srcSwapLen));
    st.srcSwapGain[o] = st.srcSwapFrom[o] + (st.srcSwapTo[o] - st.srcSwapFrom[o]) * (t * t * (3.0f - 2.0f * t));
    if (st.srcSwapLeft[o] == 0) {
      st.srcSwapGain[o] = st.srcSwapTo[o];
      if (st.srcSwapState[o] == CoreOscState::kSwapFadeOut) {
        applyOscSourceMode_(o, st.srcSwapPending[o]);
        st.srcSwapState[o] = CoreOscState::kSwapFadeIn;
        st.srcSwapFrom[o] = 0.0f;
        st.srcSwapTo[o] = 1.0f;
        st.srcSwapLeft[o] = st.srcSwapLen;
      } else {
        st.srcSwapState[o] = CoreOscState::kSwapIdle;
      }
    }
    running = running || st.srcSwapState[o] != CoreOscState::kSwapIdle;
  }
  st.srcSwapActive = running;
}

// A note on a silent core ends every swap at once, committing a pending mode.
void PolyVoiceCore::endSourceSwaps_() {
  CoreOscState& st = osc;
  for (int o = 0; o < kOsc; ++o) {
    if (st.srcSwapState[o] == CoreOscState::kSwapFadeOut) applyOscSourceMode_(o, st.srcSwapPending[o]);
    st.srcSwapState[o] = CoreOscState::kSwapIdle;
    st.srcSwapLeft[o] = 0;
    st.srcSwapGain[o] = st.srcSwapFrom[o] = st.srcSwapTo[o] = 1.0f;
  }
  st.srcSwapActive = false;
}

void PolyVoiceCore::setOscSampleView(int o, const SampleView* view, int rootNote) {
  if (o < 0 || o >= kOsc) return;
  osc.oscSampleView[o] = view;
  osc.oscSampleRootNote[o] = std::clamp(rootNote, 0, kNumKeys - 1);
  osc.oscSampleInc[o] = CoreOscState::sampleIncFor(view, osc.oscSampleRootNote[o]);
  updateOscGrainBinding_(o);
}

void PolyVoiceCore::setOscSampleRegion(int o, float start, float end) {
  if (o < 0 || o >= kOsc) return;
  const float wasStart = osc.oscSampleStart[o], wasLen = osc.oscSampleLen[o];
  osc.setOscSampleRegion(o, start, end, laneActive);
  // Only this sets the grain voices' region, from the oscillator's: while
  // that stands (the patch sets it every block) the eight records, a cache
  // line or more each, already hold it.
  if (std::bit_cast<std::uint32_t>(wasStart) == std::bit_cast<std::uint32_t>(osc.oscSampleStart[o]) &&
      std::bit_cast<std::uint32_t>(wasLen) == std::bit_cast<std::uint32_t>(osc.oscSampleLen[o]))
    return;
  const float a = osc.oscSampleStart[o], b = a + osc.oscSampleLen[o];
  for (int l = 0; l < kLanes; ++l) {
    GrainVoice& g = grains[o * kLanes + l];
    g.regionStart = std::min(a, b);
    g.regionEnd = std::max(a, b);
  }
}

void PolyVoiceCore::setOscSamplePlayMode(int o, int mode) { osc.setOscSamplePlayMode(o, mode, laneActive); }

void PolyVoiceCore::setOscLoopXfade(int o, float fraction) {
  if (o < 0 || o >= kOsc) return;
  osc.oscLoopXfade[o] = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
}

void PolyVoiceCore::setNoiseSample(const float* left, const float* right, int length, float rateRatio) {
  osc.noise.setNoiseSample(left, right, length, rateRatio);
}

void PolyVoiceCore::setNoiseSampleMips(int count, const float* const* left, const float* const* right,
                                       const int* lengths) {
  osc.noise.setNoiseSampleMips(count, left, right, lengths);
}

void PolyVoiceCore::setNoiseSampleKeyTrk(float amount) {
  osc.noise.setNoiseSampleKeyTrk(amount, laneActive, laneNote, patch.laneCentsOffset.data(), noteCents.data());
}

void PolyVoiceCore::setOscDistortion(int o, int type, float amount) {
  bool any = false;
  for (int l = 0; l < kLanes; ++l) any = any || laneActive[l];
  osc.shaper.setOscDistortion(o, type, amount, any);
  if (o >= 0 && o < kOsc && std::isfinite(amount)) {
    oscDistAmount[o] = osc.shaper.oscDistAmount[o];
    distAmountSettled = 0;
  }
}

void PolyVoiceCore::setDistOversample(int factor) { osc.shaper.setDistOversample(factor); }

void PolyVoiceCore::rebuildOscSubVoices_(int lane, int o, bool snap) {
  osc.rebuildOscSubVoices_(laneInputs_(), lane, o, snap);
}

void PolyVoiceCore::setOscUnison(int lane, int o, int voices, float detuneCents, int detuneMode) {
  if (lane < 0 || lane >= kLanes || o < 0 || o >= kOsc) return;
  voices = std::clamp(voices, 1, kSubVoices);
  detuneMode = std::clamp(detuneMode, 0, 8);
  if (voices != osc.uniVoices[lane][o] || !(detuneCents == osc.uniDetuneCents[lane][o]) ||
      detuneMode != osc.uniDetuneMode[lane][o])
    osc.touchLaneImage(lane);
  osc.uniVoices[lane][o] = voices;
  osc.uniDetuneCents[lane][o] = detuneCents;
  osc.uniDetuneMode[lane][o] = detuneMode;
  if (laneActive[lane]) rebuildOscSubVoices_(lane, o, laneNoteStart[lane] != 0);
}

void PolyVoiceCore::setOscFramePos(int lane, int o, float pos) {
  if (lane < 0 || lane >= kLanes || o < 0 || o >= kOsc) return;
  osc.setOscLaneFramePos(laneInputs_(), o, lane, pos);
  // The lane's pick from a stack of samples follows the frame position.
  const float p = osc.wtPos[lane][o];
  GrainVoice& g = grains[o * kLanes + lane];
  const float table = g.tablePos, stackAt = g.stackPos;
  g.tablePos = std::clamp(osc.pickLaneStackEntry(lane, o, p), -1.0f, 1.0f);
  const SampleStack* stack = osc.oscSampleStack[o];
  if (stack && stack->count >= 2 && osc.oscSourceMode[o] == 3) g.stackPos = std::max(p, 0.0f);
  if (!(g.tablePos == table) || !(g.stackPos == stackAt)) osc.touchLaneImage(lane);
}

void PolyVoiceCore::setOscWarp(int o, int stage, int type, float amount) {
  bool any = false;
  for (int l = 0; l < kLanes; ++l) any = any || laneActive[l];
  osc.setOscWarp(o, stage, type, amount, any);
}

float PolyVoiceCore::patchSlewCoef() const { return patchChunkCoef > 0.0f ? patchChunkCoef : kDefaultPatchSlew; }

void PolyVoiceCore::setOscWarpSpread(int o, float spread) { osc.setOscWarpSpread(o, spread, laneActive, patchSlewCoef()); }

void PolyVoiceCore::setOscLaneWarpSpread(int o, int lane, float spread) {
  if (osc.setOscLaneWarpSpread(o, lane, spread, laneActive, laneNoteStart, patchSlewCoef())) chunkCoefRead = 1;
}

float PolyVoiceCore::oscWarpMaxSlope(int o) const { return osc.oscWarpMaxSlope(o, laneActive); }

// The routing flags are drawn from the FM and ring amounts alone, so a
// target written again as it stands leaves them as they are, once the mixes
// rest. A silent core takes the mix at once; a sounding one glides to it.
void PolyVoiceCore::setRmMix(int a, int b, float amount) {
  if (a == b || a < 0 || b < 0 || a >= kOsc || b >= kOsc) return;
  const int lo = std::min(a, b), hi = std::max(a, b);
  const float v = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
  const bool silent = laneActiveBits_() == 0;
  // A standing target is written again only to let a silent core take it,
  // or to find the routing flags again once the mixes came to rest.
  if (std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(osc.rmTarget[lo][hi]) &&
      (!silent || osc.rmAmount[lo][hi] == v) && !osc.modFlagsWhileMoving)
    return;
  osc.setRmMix(a, b, v);
  if (silent) {
    osc.rmAmount[lo][hi] = v;
    osc.refreshModFlags();
  }
}

void PolyVoiceCore::setFmAmount(int from, int to, float amount) {
  if (from < 0 || from >= kOsc || to < 0 || to >= kOsc || from == to) return;
  const float v = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
  const bool moved = std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(osc.fmAmount[from][to]);
  osc.fmAmount[from][to] = v;
  osc.fmMatrixClear = false;
  if (moved) osc.refreshModFlags();
}

// ---- note hooks ----------------------------------------------------------------------

void PolyVoiceCore::noteOnSources_(int lane, bool wasActive) {
  for (int o = 0; o < kOsc; ++o) {
    osc.frozenCount[lane][o] = 0;
    osc.frozenLaneMask[o] &= ~(1u << lane);
    osc.laneOscHold[lane][o] = 0;
    osc.laneDcLatch[lane][o] = 0;
    osc.lanePm[lane][o] = osc.lanePmTarget[lane][o] = 0.0f;
    osc.lanePitchRatio[lane][o] = 1.0f;
    osc.subOscPhase[lane][o] = 0.0f;
    std::fill(std::begin(osc.laneFmSlewTop4[lane][o]), std::end(osc.laneFmSlewTop4[lane][o]), 0.0f);
    std::fill(std::begin(osc.laneFmHistory[lane][o]), std::end(osc.laneFmHistory[lane][o]), 0.0f);
    osc.laneFmHistoryPos[lane][o] = 0;
    osc.laneFmHoldUpdates[lane][o] = 2;
    if (!wasActive) {
      osc.clearSyncCorrection(lane, o);
      osc.ghostLeft[lane][o] = 0;
    }
    for (int s = 0; s < kSubVoices; ++s) {
      osc.subOnsetRamp[lane][o][s] = wasActive ? 1.0f : 0.0f;
      osc.subFramePos[lane][o][s] = -1.0f;
      osc.subJumpFade[lane][o][s] = 0;
      for (auto& ch : osc.subFeedback[lane][o][s]) ch[0] = ch[1] = 0.0f;
    }
  }
  osc.spec.noteOnLane(lane);
  osc.fmMatrixClear = false;
  fmMipRequest = 1;
  // Fades between shaper types, sources and tables end at once only when
  // the whole core was silent: a note on the one lane still sounding (a mono
  // line) would step from the faded old sound to the full new one.
  bool others = false;
  for (int l = 0; l < kLanes; ++l) others = others || (l != lane && laneActive[l]);
  if (!others && !wasActive) {
    osc.shaper.endGapsForSilentCore();
    for (int o = 0; o < kOsc; ++o) osc.oscXfadeRemaining[o] = 0;
    if (osc.srcSwapActive) endSourceSwaps_();
  }
  if (wasActive) osc.retriggerSamples(lane);
  for (int o = 0; o < kOsc; ++o) {
    osc.laneSampleStart[lane][o] = osc.oscSampleStart[o];
    osc.laneSampleLen[lane][o] = osc.oscSampleLen[o];
    osc.laneSampleInvLen[lane][o] = osc.oscSampleInvLen[o];
  }
  for (int o = 0; o < kOsc; ++o) {
    if (osc.oscSourceMode[o] >= kFirstGrainMode) {
      GrainVoice& g = grains[o * kLanes + lane];
      g.flushGrains();
      g.outGainSet = 0;
      const int note = laneNote[lane];
      g.primeNote(note, grainKeyCents_(lane, note));
    }
    osc.rebuildOscSubVoices_(laneInputs_(), lane, o, !wasActive);
  }
  if (wasActive) osc.rewindSamples_(lane, &rngState);
  const NoiseLayer& nz = osc.noise;
  osc.noise.noteOn(lane, laneNote[lane], patch.laneCentsOffset[static_cast<std::size_t>(lane)], noteCents.data(),
                   noiseSampleStartFrame_(nz.sampleMode, nz.noiseSampleLength, nz.sampleStart, nz.sampleEnd,
                                          patch.noiseRandomStart != 0, noteRandState),
                   wasActive);
}

void PolyVoiceCore::glideSources_(int lane, float oldHz) {
  if (!laneActive[lane] || oldHz <= 0.0f) return;
  if (std::fabs(laneBaseHz[lane] - oldHz) <= kRetriggerRebuild * oldHz) return;
  for (int o = 0; o < kOsc; ++o) osc.rebuildOscSubVoices_(laneInputs_(), lane, o, false);
}

void PolyVoiceCore::killSources_(int lane) {
  for (int o = 0; o < kOsc; ++o) {
    std::fill(std::begin(osc.subInc[lane][o]), std::end(osc.subInc[lane][o]), 0.0f);
    osc.fmFeedL[lane][o] = osc.fmFeedR[lane][o] = 0.0f;
  }
}

// ---- tick helpers --------------------------------------------------------------------

void PolyVoiceCore::updateFmMipProvision_() { osc.updateFmMipProvision_(laneActive); }

void PolyVoiceCore::velocityGlide_(int l) {
  const float target = laneVelTarget[l];
  const float v = laneVelSmoothed[l] + (target - laneVelSmoothed[l]) * velSmoothCoef;
  laneVelSmoothed[l] = v;
  const float d = v - target;
  if (d == 0.0f) {
    laneVelEffective[l] = v;
  } else {
    const float e = std::max(1e-9f, mod.envValue[0][l]);
    laneVelEffective[l] = target + d * std::min(1.0f, laneVelRef[l] / e);
  }
}

bool PolyVoiceCore::velocityGlide8_(M8 lanes) {
  using vxsimd::I8;
  const F8 target = F8::loadu(laneVelTarget), was = F8::loadu(laneVelSmoothed);
  // A finite level other than -0 that is its target and its effective
  // value steps to itself: x + (0 * c) is x.
  const I8 wasBits = vxsimd::bitsOf(was);
  const M8 settled = (vxsimd::bitsOf(target) == wasBits) & (vxsimd::bitsOf(F8::loadu(laneVelEffective)) == wasBits) &
                     ~(wasBits == I8(kMinusZeroBits)) & vxsimd::isFinite(was);
  if ((lanes & ~settled).noneSet() && std::isfinite(velSmoothCoef)) return true;
  const F8 v = was + (target - was) * F8(velSmoothCoef);
  const F8 d = v - target;
  const F8 e = vxsimd::max(F8(1e-9f), mod.envValue[0]);
  const F8 eff = vxsimd::select(d == F8::zero(), v, target + d * vxsimd::min(F8(1.0f), F8::loadu(laneVelRef) / e));
  vxsimd::select(lanes, v, was).storeu(laneVelSmoothed);
  vxsimd::select(lanes, eff, F8::loadu(laneVelEffective)).storeu(laneVelEffective);
  return false;
}

// oscAmp_ of all eight lanes, element by element the same arithmetic.
F8 PolyVoiceCore::oscAmp8_(int o) const {
  const CoreOscState& st = osc;
  const unsigned onlyBits = vxsimd::nonZeroBits8(st.laneWeightOnly);
  const F8 w = vxsimd::column3(&st.laneOscWeight[0][0], o);
  const F8 g = laneGainMode ? vxsimd::column3(laneOscGain, o) : F8(oscGain[o]);
  const F8 amp = vxsimd::select(M8::fromBits(onlyBits), w, w * g);
  return vxsimd::select(w < F8(1e-4f), F8::zero(), amp);
}

float PolyVoiceCore::oscAmp_(int l, int o) const {
  const float w = osc.laneOscWeight[l][o];
  if (w < 1e-4f) return 0.0f;
  if (osc.laneWeightOnly[l]) return w;
  return w * (laneGainMode ? laneOscGain[l * kOsc + o] : oscGain[o]);
}

// The unison matrix weight moves toward its target every sample, on every
// path alike, and takes the target once within the floor of it.
static inline float moveOnset(float& u, float target, float c) {
  u = u + (target - u) * c;
  if (std::fabs(target - u) < kOnsetFloor) u = target;
  return u;
}

void PolyVoiceCore::oscChain_(int l, int o, float& L, float& R, float& tapL, float& tapR) {
  CoreOscState& st = osc;
  // Onset matrix.
  const float u = moveOnset(st.uniOnsetLevel[l][o], st.onsetTarget(l, o), st.uniOnsetCoef);
  if (u > kOnsetFloor) {
    const float a = st.uniOnsetDirect[l][o], b = st.uniOnsetCross[l][o];
    const float oL = L, oR = R;
    L = oL + u * ((oL * a + oR * b) - oL);
    R = oR + u * ((oR * a + oL * b) - oR);
  }
  // Width.
  const float P = st.oscWidthPerLane ? st.laneOscWidth[l][o] : st.oscWidth[o];
  if (P != kWidthOne) {
    const float m = (L + R) * 0.5f;
    const float q = (L - R) * 0.5f * P;
    L = m + q;
    R = m - q;
  }
  // Grains.
  if (st.oscSourceMode[o] >= kFirstGrainMode) {
    GrainVoice& gv = grains[o * kLanes + l];
    float gl = 0.0f, gr = 0.0f;
    if (gv.specValid && gv.specRead < gv.specLen) {
      gl = gv.specLeft[gv.specRead];
      gr = gv.specRight[gv.specRead];
      ++gv.specRead;
    } else {
      gv.tick(gl, gr);
    }
    const float g = grainMix[o];
    if (g <= kGrainMixOn) {
      L = gl;
      R = gr;
    } else {
      const float s = std::sin(g * kHalfPi), c = std::cos(g * kHalfPi);
      L = s * L + c * gl;
      R = s * R + c * gr;
    }
  }
  // Shaper.
  st.shaper.laneDistAmount[l][o] = laneDistAmount[l * kOsc + o];
  st.shaper.process(l, o, L, R);
  // Source swap: faded here, ahead of the tap, so that ring and FM targets
  // hear the change faded too, while the sub oscillator plays on under it.
  if (st.srcSwapFading(o)) {
    L *= st.srcSwapGain[o];
    R *= st.srcSwapGain[o];
  }
  // Stereo amount.
  const float fold = st.laneMonoFold[l][o];
  if (fold < kMonoFoldOff) {
    const float k = (1.0f - fold) * 0.5f;
    const float oL = L, oR = R;
    L = oL * (1.0f - k) + oR * k;
    R = oR * (1.0f - k) + oL * k;
  }
  tapL = L;
  tapR = R;
  // DC blocker after warp or feedback, wherever a table is read directly:
  // a grain source with a share of its table's sub-voices warps them too.
  if (st.oscSourceMode[o] == 0 || (st.oscSourceMode[o] == kFirstGrainMode && tableSubsPlay_(o))) {
    if (st.oscWarp[o].anyActive() || st.oscFeedback[o] > kFeedbackOn) st.laneDcLatch[l][o] = 1;
    if (st.laneDcLatch[l][o]) {
      float* x = st.dcX[l][o];
      float* y = st.dcY[l][o];
      const float yl = L - x[0] + st.dcPole * y[0];
      const float yr = R - x[1] + st.dcPole * y[1];
      x[0] = L;
      x[1] = R;
      y[0] = L = yl;
      y[1] = R = yr;
    }
  }
  // Sub oscillator.
  if (st.oscSubLevel[o] > kSubLevelOn) {
    // The sub plays under its oscillator: it bends with the wheel where the
    // oscillator does, and takes the lane's own ratio (its glide and pitch
    // modulation).
    float inc = st.baseInc[l][o];
    if (std::fabs(st.lanePitchRatio[l][o] - 1.0f) > 1e-6f) inc = inc * st.lanePitchRatio[l][o];
    const float bend = st.sharedRatio(o);
    if (std::fabs(bend - 1.0f) > 1e-6f) inc = inc * bend;
    inc = inc * st.subOscOctave[o];
    const float laneRatio = patch.laneSubRatio[static_cast<std::size_t>(l)][static_cast<std::size_t>(o)];
    if (laneRatio != 1.0f) inc = inc * laneRatio;
    float& ph = st.subOscPhase[l][o];
    ph = vxmath::frac(ph + inc);
    const float dt = std::min(std::fabs(inc), 0.5f);
    float v;
    switch (st.subOscShape[o]) {
    case 0: v = std::sin(2.0f * std::numbers::pi_v<float> * ph); break;
    case 1: v = ph < 0.25f ? 4.0f * ph : (ph < 0.75f ? 2.0f - 4.0f * ph : 4.0f * ph - 4.0f); break;
    case 2: {
      const float t = vxmath::frac(ph + 0.5f);
      v = 2.0f * t - 1.0f - polyBlep(t, dt);
      break;
    }
    default:
      v = (ph < 0.5f ? 1.0f : -1.0f) + polyBlep(ph, dt) - polyBlep(vxmath::frac(ph + 0.5f), dt);
      break;
    }
    const float norm = st.uniNorm[l][o] > 1e-6f ? st.uniNorm[l][o] : 1.0f;
    float s = v * st.oscSubLevel[o] / norm;
    s = s * std::clamp((0.5f - std::fabs(inc)) * 20.0f, 0.0f, 1.0f);
    L += s;
    R += s;
  }
  // Pan and level.
  if (st.lanePanGainL[l][o] != 1.0f || st.lanePanGainR[l][o] != 1.0f) {
    L = L * st.lanePanGainL[l][o];
    R = R * st.lanePanGainR[l][o];
  }
  const float vg = velocityGain(st.laneVelSens[l][o], laneVelEffective[l]);
  const float amp = oscAmp_(l, o);
  L = vg * (amp * (L * st.uniNorm[l][o]));
  R = vg * (amp * (R * st.uniNorm[l][o]));
}

// The general loop's tail in eight-lane form for the fast loop: the taps of
// the oscillators that feed FM or a ring pass their DC blockers, the ring
// products theirs, and the FM feed of the next sample is kept; element by
// element the general loop's arithmetic in its order.
struct PolyVoiceCore::SourceTail {
  // Which taps feed (lanes per oscillator) and which ring pairs sound.
  struct Taps {
    M8 feeds[kOsc];
    unsigned feedCols = 0;
    unsigned ringPairs = 0;
    bool any = false;
    // Some tap feeds FM.
    bool fm = false;
  };
  // The ring pairs in the general loop's order; a pair's state is kept at
  // lower + higher - 1.
  static constexpr const auto& kPairs = CoreOscState::kRingPairs;

  // Finds the taps of a sample the fast loop renders; false where the
  // general loop would render a tap the fast loop does not (an oscillator
  // silent on every lane that feeds or rings).
  static bool plan(const PolyVoiceCore& c, unsigned activeBits, unsigned audibleCols, Taps& t) {
    const CoreOscState& st = c.osc;
    const M8 active = M8::fromBits(activeBits);
    const bool fmFeeds = !st.fmMatrixClear || st.oscFmInput[0] || st.oscFmInput[1] || st.oscFmInput[2];
    t.fm = fmFeeds;
    for (int k = 0; k < kOsc; ++k) {
      M8 f = M8::fromBits(st.oscNeeded(k) ? activeBits : 0u);
      if (fmFeeds && !st.oscNeeded(k))
        for (int j = 0; j < kOsc; ++j)
          if (j != k) f = f | (active & (fmDepthColumn(st, k, j) > F8(kFmDepthOn)));
      t.feeds[k] = f;
      if (f.any()) t.feedCols |= 1u << k;
    }
    for (int p = 0; p < 3; ++p) {
      const int a = kPairs[p][0], b = kPairs[p][1];
      if (!(st.rmAmount[a][b] > kRingOn)) continue;
      if (!(audibleCols >> a & 1u) || !(audibleCols >> b & 1u)) return false;
      t.ringPairs |= 1u << p;
    }
    t.any = t.feedCols != 0 || t.ringPairs != 0;
    return (t.feedCols & ~audibleCols) == 0;
  }

  // The tail of one sample: tap (the oscillators' signals at the tap) in,
  // the ring products added to out, the taps' and products' filter states
  // and the FM feed written for the active lanes. Held keeps the filter
  // states in the held plan's eight-lane copies (every lane there; only the
  // active ones are written back) instead of the lane-major tables.
  template <bool Held>
  [[gnu::always_inline]] static void run(PolyVoiceCore& c, unsigned activeBits, const Taps& t, const F8* tapL,
                                         const F8* tapR, F8* outL, F8* outR) {
    CoreOscState& st = c.osc;
    CoreOscState::HeldPlan& h = st.heldPlan;
    const M8 active = M8::fromBits(activeBits);
    const F8 fzero = F8::zero();
    auto load = [&](float (*table)[kOsc][2], F8 (*held)[2], int o, int ch) {
      if constexpr (Held) return held[o][ch];
      else return tapColumn(table, o, ch);
    };
    auto store = [&](float (*table)[kOsc][2], F8 (*held)[2], int o, int ch, F8 v, unsigned bits) {
      if constexpr (Held) held[o][ch] = bits == activeBits ? v : vxsimd::select(M8::fromBits(bits), v, held[o][ch]);
      else storeTapColumn(table, o, ch, v, bits);
    };
    F8 copyL[kOsc] = {fzero, fzero, fzero}, copyR[kOsc] = {fzero, fzero, fzero};
    for (int k = 0; k < kOsc; ++k) {
      if (!(t.feedCols >> k & 1u)) continue;
      const M8 f = t.feeds[k];
      const unsigned bits = f.bits();
      const F8 cL = tapL[k] - load(st.tapX, h.tapX, k, 0) + F8(st.tapPole) * load(st.tapY, h.tapY, k, 0);
      const F8 cR = tapR[k] - load(st.tapX, h.tapX, k, 1) + F8(st.tapPole) * load(st.tapY, h.tapY, k, 1);
      store(st.tapX, h.tapX, k, 0, tapL[k], bits);
      store(st.tapX, h.tapX, k, 1, tapR[k], bits);
      store(st.tapY, h.tapY, k, 0, cL, bits);
      store(st.tapY, h.tapY, k, 1, cR, bits);
      copyL[k] = vxsimd::maskedOrZero(f, cL);
      copyR[k] = vxsimd::maskedOrZero(f, cR);
    }
    for (int p = 0; p < 3; ++p) {
      if (!(t.ringPairs >> p & 1u)) continue;
      const int a = kPairs[p][0], b = kPairs[p][1], at = a + b - 1;
      const F8 m(2.0f * st.rmAmount[a][b]);
      const F8 prodL = m * (copyL[a] * copyL[b]);
      const F8 prodR = m * (copyR[a] * copyR[b]);
      const F8 bl = prodL - load(st.ringX, h.ringX, at, 0) + F8(st.dcPole) * load(st.ringY, h.ringY, at, 0);
      const F8 br = prodR - load(st.ringX, h.ringX, at, 1) + F8(st.dcPole) * load(st.ringY, h.ringY, at, 1);
      store(st.ringX, h.ringX, at, 0, prodL, activeBits);
      store(st.ringX, h.ringX, at, 1, prodR, activeBits);
      store(st.ringY, h.ringY, at, 0, bl, activeBits);
      store(st.ringY, h.ringY, at, 1, br, activeBits);
      const F8 hl = F8(0.5f) * bl, hr = F8(0.5f) * br;
      for (const int q : {a, b}) {
        outL[q] = vxsimd::select(active, outL[q] + hl, outL[q]);
        outR[q] = vxsimd::select(active, outR[q] + hr, outR[q]);
      }
    }
    vxsimd::storeColumns3(&st.fmFeedL[0][0], copyL[0], copyL[1], copyL[2], active);
    vxsimd::storeColumns3(&st.fmFeedR[0][0], copyR[0], copyR[1], copyR[2], active);
  }

  // The output chain up to the tap: onset matrix, width, the source swap's
  // gain (only the fast loop passes one: a plan never holds through a swap)
  // and stereo amount.
  [[gnu::always_inline]] static inline void chainToTap(const FastChain& ch, M8 active, F8 onsetLevel, F8& L, F8& R,
                                                       const float* swapGain = nullptr) {
    const F8 one(1.0f);
    const F8 uu = onsetLevel;
    const M8 onset = active & (uu > F8(kOnsetFloor));
    if (onset.any()) {
      const F8 av = ch.onsetDirect, bv = ch.onsetCross;
      const F8 nL = L + uu * ((L * av + R * bv) - L);
      const F8 nR = R + uu * ((R * av + L * bv) - R);
      L = vxsimd::select(onset, nL, L);
      R = vxsimd::select(onset, nR, R);
    }
    if (ch.wide.any()) {
      const F8 m = (L + R) * F8(0.5f);
      const F8 q = (L - R) * F8(0.5f) * ch.width;
      L = vxsimd::select(ch.wide, m + q, L);
      R = vxsimd::select(ch.wide, m - q, R);
    }
    if (swapGain) {
      L = L * F8(*swapGain);
      R = R * F8(*swapGain);
    }
    if (ch.folded.any()) {
      const F8 k = (one - ch.fold) * F8(0.5f);
      const F8 nL = L * (one - k) + R * k;
      const F8 nR = R * (one - k) + L * k;
      L = vxsimd::select(ch.folded, nL, L);
      R = vxsimd::select(ch.folded, nR, R);
    }
  }
  // The rest of the chain after the tap: pan and level.
  [[gnu::always_inline]] static inline void chainFromTap(const FastChain& ch, M8 active, F8 vel, F8& L, F8& R) {
    const F8 fzero = F8::zero();
    const F8 one(1.0f);
    // A centred lane's gains are exactly 1, so every lane takes them.
    L = L * ch.panL;
    R = R * ch.panR;
    // velocityGain() lane by lane.
    const F8 sens = ch.sens;
    const F8 vgv = vxsimd::select(sens >= fzero, one + sens * (vel - one), one + sens * vel);
    const F8 nv = ch.norm, ampv = ch.amp;
    L = vgv * (ampv * (L * nv));
    R = vgv * (ampv * (R * nv));
    L = vxsimd::maskedOrZero(active, L);
    R = vxsimd::maskedOrZero(active, R);
  }

  // The FM offsets of one sample, eight lanes wide: per oscillator the left
  // and right offsets and the lanes that take FM in.
  struct FmOffsets {
    F8 L[kOsc], R[kOsc];
    M8 on[kOsc];
  };
  // This sample's FM depths glided and the FM offsets of the active lanes'
  // oscillators, eight lanes at a time: what the per-lane form in
  // tickSources_ gives lane by lane. A depth whose glide step leaves its bits
  // as they are is not stored again.
  static void fmOffsets(PolyVoiceCore& c, M8 active, FmOffsets& f) {
    CoreOscState& st = c.osc;
    const F8 fzero = F8::zero(), smooth(c.coreSmoothCoef), depthOn(kFmDepthOn);
    F8 feedL[kOsc], feedR[kOsc];
    for (int j = 0; j < kOsc; ++j) {
      feedL[j] = vxsimd::column3(&st.fmFeedL[0][0], j);
      feedR[j] = vxsimd::column3(&st.fmFeedR[0][0], j);
    }
    for (int o = 0; o < kOsc; ++o) {
      F8 fmL = fzero, fmR = fzero;
      M8 fmOn = M8::fromBits(0u);
      if (!(st.fmMatrixClear && !st.oscFmInput[o])) {
        for (int j = 0; j < kOsc; ++j) {
          if (j == o) continue;
          float* depths = &st.laneFmAmount[0][j][o];
          F8 d = vxsimd::gather(depths, laneStep() * I8(kOsc * kOsc));
          const M8 glide = active & (st.oscFmInput[o] ? active : d > depthOn);
          if (glide.any()) {
            const F8 next = d + smooth * (F8(st.fmAmount[j][o]) - d);
            const unsigned moved = (glide & ~(vxsimd::bitsOf(next) == vxsimd::bitsOf(d))).bits();
            d = vxsimd::select(glide, next, d);
            if (moved) {
              alignas(32) float v[kLanes];
              d.store(v);
              for (int l = 0; l < kLanes; ++l)
                if (moved >> l & 1u) depths[l * kOsc * kOsc] = v[l];
            }
          }
          const M8 on = active & (d > depthOn);
          fmL = vxsimd::select(on, fmL + d * feedL[j], fmL);
          fmR = vxsimd::select(on, fmR + d * feedR[j], fmR);
          fmOn = fmOn | on;
        }
      }
      f.L[o] = fmL;
      f.R[o] = fmR;
      f.on[o] = fmOn;
    }
  }

  // The FM the active lanes of oscillator o took in this sample noted for
  // its mip levels: CoreOscState::noteFmInput on every lane of on at once.
  static void noteFmInputs(CoreOscState& st, int o, F8 fm, M8 on) {
    constexpr int kTop = CoreOscState::kFmTop;
    const F8 last0 = vxsimd::column3(&st.laneFmLastInput[0][0], 0), last1 = vxsimd::column3(&st.laneFmLastInput[0][0], 1),
             last2 = vxsimd::column3(&st.laneFmLastInput[0][0], 2);
    const F8 last = o == 0 ? last0 : o == 1 ? last1 : last2;
    const F8 d = vxsimd::abs(fm - last);
    vxsimd::storeColumns3(&st.laneFmLastInput[0][0], o == 0 ? fm : last0, o == 1 ? fm : last1, o == 2 ? fm : last2, on);
    float* tops = &st.laneFmSlewTop4[0][o][0];
    const I8 at = laneStep() * I8(kOsc * kTop);
    F8 t[kTop];
    for (int i = 0; i < kTop; ++i) t[i] = vxsimd::gather(tops + i, at);
    // The record keeps the four largest steps, largest first: a step above
    // the smallest goes in past every entry it exceeds.
    const M8 in3 = on & (d > t[3]);
    if (!in3.any()) return;
    const M8 in2 = in3 & (d > t[2]), in1 = in2 & (d > t[1]), in0 = in1 & (d > t[0]);
    F8 n[kTop];
    n[3] = vxsimd::select(in2, t[2], d);
    n[2] = vxsimd::select(in1, t[1], vxsimd::select(in2, d, t[2]));
    n[1] = vxsimd::select(in0, t[0], vxsimd::select(in1, d, t[1]));
    n[0] = vxsimd::select(in0, d, t[0]);
    alignas(32) float v[kTop][kLanes];
    for (int i = 0; i < kTop; ++i) n[i].store(v[i]);
    const unsigned bits = in3.bits();
    for (int l = 0; l < kLanes; ++l)
      if (bits >> l & 1u) {
        for (int i = 0; i < kTop; ++i) tops[l * kOsc * kTop + i] = v[i][l];
        st.laneFmQuiet &= ~(1u << (l * kOsc + o));
      }
  }

  // This sample's FM depths glided and the FM and phase offsets of every
  // active lane's oscillators, eight lanes at a time: what the per-lane form
  // in tickSources_ gives lane by lane.
  static void laneMods(PolyVoiceCore& c, CoreOscState::LaneMod (*mods)[kLanes]) {
    CoreOscState& st = c.osc;
    const unsigned activeBits = c.laneActiveBits_();
    const M8 active = M8::fromBits(activeBits);
    const F8 fzero = F8::zero(), smooth(c.coreSmoothCoef);
    FmOffsets f;
    fmOffsets(c, active, f);
    F8 pmNow[kOsc];
    for (int o = 0; o < kOsc; ++o) {
      const F8 pm = vxsimd::column3(&st.lanePm[0][0], o), target = vxsimd::column3(&st.lanePmTarget[0][0], o);
      const M8 pmOn = active & ((pm != fzero) | (target != fzero));
      pmNow[o] = vxsimd::select(pmOn, pm + smooth * (target - pm), pm);
      const unsigned fmBits = f.on[o].bits(), pmBits = pmOn.bits();
      if ((fmBits | pmBits) == 0) continue;
      alignas(32) float l8[kLanes], r8[kLanes], p8[kLanes];
      f.L[o].store(l8);
      f.R[o].store(r8);
      pmNow[o].store(p8);
      for (int l = 0; l < kLanes; ++l) {
        CoreOscState::LaneMod& m = mods[o][l];
        if (fmBits >> l & 1u) {
          m.fm = true;
          m.fmL = l8[l];
          m.fmR = r8[l];
        }
        if (pmBits >> l & 1u) {
          m.pm = true;
          m.pm_ = p8[l];
        }
      }
    }
    vxsimd::storeColumns3(&st.lanePm[0][0], pmNow[0], pmNow[1], pmNow[2], active);
  }

  // One sample on the held plan, with the taps' states held (FM or a ring) or without.
  template <bool Tails, bool Fm> static bool planned(PolyVoiceCore& c);
  // Renders the plain plan's next samples ahead into a, when it can hold
  // for two or more.
  static void startAhead(PolyVoiceCore& c, HeldAhead& a);
  // startAhead's samples of oscillator o when one lane sounds.
  static void aheadLane(PolyVoiceCore& c, int o, int n, HeldAhead& a);
  // The planned tick of a plain plan whose next sample was rendered ahead,
  // with the table positions standing: false where there is none.
  [[gnu::always_inline]] static bool takeAhead(PolyVoiceCore& c) {
    CoreOscState& st = c.osc;
    CoreOscState::HeldPlan& h = st.heldPlan;
    HeldAhead& a = tHeldAhead;
    if (a.owner != &h || a.pos == a.len || !st.wtPosSettled) return false;
    const int k = a.pos++;
    for (unsigned bits = a.oscs; bits != 0; bits &= bits - 1) {
      const int o = __builtin_ctz(bits);
      c.stageL[o] = h.outL[o] = F8::load(a.outL[o][k]);
      c.stageR[o] = h.outR[o] = F8::load(a.outR[o][k]);
      ++st.pathCount[CoreOscState::kPathLane];
    }
    h.outs = true;
    c.countHeldFrozen_();
    ++st.pathCount[CoreOscState::kPathFast];
    ++st.pathCount[CoreOscState::kPathPlanned];
    return true;
  }

  static unsigned audibleCols(const SourcePlan& plan) {
    unsigned cols = 0;
    for (int o = 0; o < kOsc; ++o) cols |= plan.audible[o] ? 1u << o : 0u;
    return cols;
  }

  // The fast loop's render of a sample whose tests passed (it loads the
  // chain values a holding plan keeps); with taps, the tail runs between the
  // output chain and the stored outputs.
  static void render(PolyVoiceCore& c, const SourcePlan& plan, const Taps* taps, const float (*renderL)[kLanes],
                     const float (*renderR)[kLanes], float (*outL)[kLanes], float (*outR)[kLanes]);

private:
  // Column k of a lane's FM depths from oscillator k to j ([lane][source][destination]).
  static F8 fmDepthColumn(const CoreOscState& st, int k, int j) {
    return vxsimd::gather(&st.laneFmAmount[0][0][0], laneStep() * I8(kOsc * kOsc) + I8(k * kOsc + j));
  }
  static I8 laneStep() { return I8::set(0, 1, 2, 3, 4, 5, 6, 7); }
};

bool PolyVoiceCore::laneLoopFast_(const bool* done, const float (*renderL)[kLanes], const float (*renderR)[kLanes],
                                  const CoreOscState::LaneMod (*mods)[kLanes], float (*outL)[kLanes],
                                  float (*outR)[kLanes]) {
  CoreOscState& st = osc;
  if (!(st.shortcutMask & CoreOscState::kShortcutFastLoop)) return false;
  // A gliding ring mix may start or stop a pair within the block.
  if (st.ringMoving()) return false;
  const OscShaper& sh = st.shaper;
  if (sh.osMatchPending || sh.distGapPending) return false;
  if (st.oscHardSync[1] || st.oscHardSync[2]) return false;
  const unsigned activeBits = laneActiveBits_();
  if (activeBits == 0) return false;
  const int activeCount = __builtin_popcount(activeBits);
  for (int o = 0; o < kOsc; ++o)
    if (st.oscFeedback[o] > kFeedbackOn) return false;
  bool audible[kOsc], own[kOsc];
  unsigned audibleCols = 0, distCols = 0;
  bool anyOwn = false;
  const M8 active = M8::fromBits(activeBits);
  F8 ampOf[kOsc];
  for (int o = 0; o < kOsc; ++o) {
    const F8 a = oscAmp8_(o);
    ampOf[o] = a;
    const int silent = __builtin_popcount((active & (a == F8::zero())).bits());
    if (silent == activeCount) {
      audible[o] = own[o] = false;
      continue;
    }
    if (silent != 0) return false;
    audible[o] = true;
    audibleCols |= 1u << o;
    own[o] = !done[o];
    anyOwn = anyOwn || own[o];
    if (st.oscSourceMode[o] != 0 || !st.oscFrames[o] || st.oscFrameLength[o] < 4 || st.oscFrameCount[o] <= 0) return false;
    // FM reaches an oscillator through the lane render alone.
    if ((own[o] && st.oscFmInput[o]) || st.oscSubLevel[o] > kSubLevelOn || st.oscSubLevelTarget[o] > kSubLevelOn ||
        st.oscWarp[o].anyActive())
      return false;
    if (sh.distOversample >= 2 &&
        (sh.osPathLevel[o] > 0.0f || (sh.voiceHasOsDist && sh.oscDistType[o] != OscShaper::kCrush && sh.oscDistType[o] != OscShaper::kFm)))
      return false;
    if (own[o] && st.oscXfadeRemaining[o] > 0) return false;
    if (sh.oscDistType[o] > 0) distCols |= 1u << o;
  }
  // The lanes' FM depths are scanned until they are found clear; an FM
  // amount write, a note or a reset makes them suspect again. While some
  // are not, the taps feed FM and only the lane render takes FM in.
  if (!st.fmMatrixClear) {
    for (int o = 0; o < kOsc; ++o) {
      if (!own[o]) continue;
      for (int l = 0; l < kLanes; ++l)
        if (laneActive[l] && mods[o][l].fm) return false;
    }
    // While an oscillator takes FM in, the flag stays suspect without a scan.
    if (!st.oscFmInput[0] && !st.oscFmInput[1] && !st.oscFmInput[2]) {
      bool clear = true;
      for (int l = 0; l < kLanes; ++l) {
        if (!laneActive[l]) continue;
        for (int j = 0; j < kOsc; ++j)
          for (int k = 0; k < kOsc; ++k)
            if (j != k && st.laneFmAmount[l][j][k] > kFmDepthOn) clear = false;
      }
      st.fmMatrixClear = clear;
    }
  }
  SourceTail::Taps taps;
  if (!SourceTail::plan(*this, activeBits, audibleCols, taps)) return false;
  // The per-lane tests, all lanes and oscillators of a table at once.
  using vxsimd::I8;
  const std::uint32_t anyOsc = vxsimd::spread3(activeBits, 7u);
  const std::uint32_t heard = vxsimd::spread3(activeBits, audibleCols);
  const F8 fzero = F8::zero();
  const I8 izero = I8::zero();
  if (vxsimd::bits3(&st.laneOscHold[0][0], [&](I8 x) { return ~(x == izero); }) & anyOsc) return false;
  if (heard) {
    if (distCols && (vxsimd::bits3(laneDistAmount, [](F8 x) { return x > F8(kDistOn); }) &
                     vxsimd::spread3(activeBits, audibleCols & distCols)))
      return false;
    std::uint32_t bad = vxsimd::bits3(&st.frozenCount[0][0], [&](I8 x) { return ~(x == izero); });
    bad |= vxsimd::bits3(&st.uniRampLeft[0][0], [&](I8 x) { return x > izero; });
    bad |= vxsimd::nonZeroBits3(&st.laneDcLatch[0][0]);
    bad |= vxsimd::bits3(&st.lanePmTarget[0][0], [&](F8 x) { return x != fzero; });
    bad |= vxsimd::bits3(&st.lanePm[0][0], [&](F8 x) { return x != fzero; });
    bad |= vxsimd::bits3(&st.subCount[0][0], [&](I8 x) { return x < I8(1); });
    if (bad & heard) return false;
  }
  if (anyOwn) {
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      for (int o = 0; o < kOsc; ++o) {
        if (!own[o]) continue;
        bool stale = false;
        if (st.subCount[l][o] < kMinVectorSubs || !st.vecFastPathOk_(l, o, stale)) return false;
      }
    }
  }

  // Committed: the sample is rendered here.
  srcPlan_.activeBits = activeBits;
  for (int o = 0; o < kOsc; ++o) {
    srcPlan_.audible[o] = audible[o];
    srcPlan_.own[o] = own[o];
    srcPlan_.amp[o] = ampOf[o];
  }
  srcPlan_.frozenCells = vxsimd::spread3(activeBits, ~audibleCols & 7u);
  if (taps.any) {
    // The FM each rendered oscillator took in, as the general loop notes it.
    for (int l = 0; l < kLanes; ++l) {
      if (!(activeBits >> l & 1u)) continue;
      for (int o = 0; o < kOsc; ++o)
        if (audible[o] && mods[o][l].fm) st.noteFmInput(l, o, mods[o][l].fmL);
    }
  }
  SourceTail::render(*this, srcPlan_, &taps, renderL, renderR, outL, outR);
  return true;
}

void PolyVoiceCore::fastChainSetup_(const SourcePlan& plan) {
  const CoreOscState& st = osc;
  const M8 active = M8::fromBits(plan.activeBits);
  for (int o = 0; o < kOsc; ++o) {
    if (!plan.audible[o]) continue;
    FastChain& c = fastChain_[o];
    c.onsetDirect = vxsimd::column3(&st.uniOnsetDirect[0][0], o);
    c.onsetCross = vxsimd::column3(&st.uniOnsetCross[0][0], o);
    c.width = st.oscWidthPerLane ? vxsimd::column3(&st.laneOscWidth[0][0], o) : F8(st.oscWidth[o]);
    c.wide = active & (c.width != F8(kWidthOne));
    c.fold = vxsimd::column3(&st.laneMonoFold[0][0], o);
    c.folded = active & (c.fold < F8(kMonoFoldOff));
    c.panL = vxsimd::column3(&st.lanePanGainL[0][0], o);
    c.panR = vxsimd::column3(&st.lanePanGainR[0][0], o);
    c.sens = vxsimd::column3(&st.laneVelSens[0][0], o);
    c.norm = vxsimd::column3(&st.uniNorm[0][0], o);
    c.amp = plan.amp[o];
  }
}

// The output chain of an audible oscillator on the fast paths, eight lanes
// at once: onset matrix, width, stereo amount, pan and level.
[[gnu::always_inline]] inline void PolyVoiceCore::fastChain8_(int o, M8 active, F8 onsetLevel, F8 vel, F8& L,
                                                               F8& R) const {
  const FastChain& ch = fastChain_[o];
  SourceTail::chainToTap(ch, active, onsetLevel, L, R);
  SourceTail::chainFromTap(ch, active, vel, L, R);
}

void PolyVoiceCore::SourceTail::render(PolyVoiceCore& c, const SourcePlan& plan, const Taps* taps,
                                       const float (*renderL)[kLanes], const float (*renderR)[kLanes],
                                       float (*outL)[kLanes], float (*outR)[kLanes]) {
  CoreOscState& st = c.osc;
  const bool* audible = plan.audible;
  const bool* own = plan.own;
  const M8 active = M8::fromBits(plan.activeBits);
  const F8 fzero = F8::zero();
  c.fastChainSetup_(plan);
  c.velocityGlide8_(active);
  const CoreOscState::LaneMod none;
  F8 rawL[kOsc], rawR[kOsc];
  for (int o = 0; o < kOsc; ++o) {
    if (!audible[o]) continue;
    if (!own[o]) {
      rawL[o] = F8::load(renderL[o]);
      rawR[o] = F8::load(renderR[o]);
      continue;
    }
    alignas(32) float sL[kLanes] = {}, sR[kLanes] = {};
    for (int l = 0; l < kLanes; ++l) {
      if (!c.laneActive[l]) continue;
      st.vecRenderSubs_(l, o, none, sL[l], sR[l]);
    }
    rawL[o] = F8::load(sL);
    rawR[o] = F8::load(sR);
  }
  F8 onsetNow[kOsc] = {fzero, fzero, fzero};
  c.moveOnsets8_(plan.activeBits, onsetNow);
  const F8 vel = F8::loadu(c.laneVelEffective);
  F8 outLv[kOsc], outRv[kOsc], tapL[kOsc], tapR[kOsc];
  for (int o = 0; o < kOsc; ++o) {
    if (!audible[o]) {
      outLv[o] = outRv[o] = tapL[o] = tapR[o] = fzero;
      continue;
    }
    F8 L = rawL[o], R = rawR[o];
    const FastChain& ch = c.fastChain_[o];
    chainToTap(ch, active, onsetNow[o], L, R, st.srcSwapFading(o) ? &st.srcSwapGain[o] : nullptr);
    tapL[o] = L;
    tapR[o] = R;
    chainFromTap(ch, active, vel, L, R);
    outLv[o] = L;
    outRv[o] = R;
  }
  const bool tails = taps && taps->any;
  if (tails) run<false>(c, plan.activeBits, *taps, tapL, tapR, outLv, outRv);
  for (int o = 0; o < kOsc; ++o) {
    outLv[o].store(outL[o]);
    outRv[o].store(outR[o]);
  }
  // Bookkeeping the general loop would have done.
  for (int l = 0; l < kLanes; ++l) {
    if (c.laneActive[l] || c.laneIdleCleared[l]) continue;
    c.laneIdleCleared[l] = 1;
    for (int o = 0; o < kOsc; ++o) {
      st.laneOscOutL[l][o] = st.laneOscOutR[l][o] = 0.0f;
      st.fmFeedL[l][o] = st.fmFeedR[l][o] = 0.0f;
    }
  }
  for (int l = 0; l < kLanes; ++l)
    if (plan.activeBits >> l & 1u) c.laneIdleCleared[l] = 0;
  c.countFrozen8_(plan);
  if (!tails) {
    // A holding plan finds the FM history of its lanes already cleared.
    vxsimd::storeColumns3(&st.fmFeedL[0][0], fzero, fzero, fzero, active);
    vxsimd::storeColumns3(&st.fmFeedR[0][0], fzero, fzero, fzero, active);
  }
  vxsimd::storeColumns3(&st.laneOscOutL[0][0], outLv[0], outLv[1], outLv[2], active);
  vxsimd::storeColumns3(&st.laneOscOutR[0][0], outRv[0], outRv[1], outRv[2], active);
  ++st.pathCount[CoreOscState::kPathFast];
}

// Grains play beside the sub-voices of their own data (table or sample)
// while the grain mix gives that data any share; without one, the grains
// alone sound. This is the table's case.
bool PolyVoiceCore::tableSubsPlay_(int o) const {
  const CoreOscState& st = osc;
  if (!st.oscFrames[o]) return false;
  if (st.oscSourceMode[o] == 0) return true;
  return st.oscSourceMode[o] == kFirstGrainMode && grainMix[o] > kGrainMixOn && st.oscFrameLength[o] >= 4 &&
         st.oscFrameCount[o] > 0;
}

void PolyVoiceCore::renderLaneGeneral_(int l, const bool* done, const float (*renderL)[kLanes],
                                       const float (*renderR)[kLanes], const CoreOscState::LaneMod (*mods)[kLanes],
                                       float (*outL)[kLanes], float (*outR)[kLanes]) {
  CoreOscState& st = osc;
  laneIdleCleared[l] = 0;
  velocityGlide_(l);
  float tapL[kOsc] = {}, tapR[kOsc] = {};
  for (int o = 0; o < kOsc; ++o) {
    const int ghostWeight = st.ghostLeft[l][o];
    if (ghostWeight > 0) --st.ghostLeft[l][o];
    const bool silent = oscAmp_(l, o) == 0.0f;
    bool render = true;
    if (!silent) {
      if (st.frozenCount[l][o] > 0) st.oscFrozenCatchUp_(l, o);
    } else if (st.oscNeeded(o) || (o == 0 && st.syncSlaves())) {
      st.laneOscHold[l][o] = st.oscHoldLength;
    } else if (st.laneOscHold[l][o] > 0) {
      --st.laneOscHold[l][o];
    } else {
      render = false;
      st.frozenLaneMask[o] |= 1u << l;
      if (++st.frozenCount[l][o] >= kFrozenWrap) st.oscFrozenCatchUp_(l, o);
    }
    if (!render) {
      moveOnset(st.uniOnsetLevel[l][o], st.onsetTarget(l, o), st.uniOnsetCoef);
      outL[o][l] = outR[o][l] = 0.0f;
      continue;
    }
    if (o > 0 && st.oscHardSync[o] && !done[o]) st.hardSyncRestart(l, o, st.syncWrapFraction(l), laneNote[l]);
    float L = 0.0f, R = 0.0f;
    const CoreOscState::LaneMod& mod = mods[o][l];
    if (mod.fm) st.noteFmInput(l, o, mod.fmL);
    if (done[o]) {
      L = renderL[o][l];
      R = renderR[o][l];
    } else if (tableSubsPlay_(o)) {
      bool stale = false;
      const bool vector = (st.shortcutMask & CoreOscState::kShortcutVector) && st.subCount[l][o] >= kMinVectorSubs &&
                          st.vecFastPathOk_(l, o, stale, true);
      if (vector) {
        st.vecRenderSubs_(l, o, mod, L, R);
        ++st.pathCount[CoreOscState::kPathVector];
      } else {
        st.renderSubsScalar(l, o, 0, mod, L, R);
        ++st.pathCount[CoreOscState::kPathScalar];
      }
    } else if (st.oscSourceMode[o] == 1 || (st.oscSourceMode[o] == kGrainSampleMode && grainMix[o] > kGrainMixOn)) {
      st.renderSampleSubs_(l, o, mod, ghostWeight, L, R);
    } else if (st.oscSourceMode[o] == kFirstGrainMode && !st.srcSwapFading(o)) {
      // The grains alone sound; the table's cloud keeps moving unheard so
      // that a rising grain mix brings it in at the phases it would have had.
      // Sub-voices still fading or ramping in are rendered unheard instead.
      if (!st.silentCloudAdvance_(l, o) && st.oscFrames[o] && st.oscFrameLength[o] >= 4 && st.oscFrameCount[o] > 0) {
        float unheardL = 0.0f, unheardR = 0.0f;
        st.renderSubsScalar(l, o, 0, mod, unheardL, unheardR);
      }
    }
    oscChain_(l, o, L, R, tapL[o], tapR[o]);
    outL[o][l] = L;
    outR[o][l] = R;
  }
  // Modulation taps, ring modulation and the FM history of the next sample.
  float copyL[kOsc] = {}, copyR[kOsc] = {};
  for (int k = 0; k < kOsc; ++k) {
    bool feeds = st.oscNeeded(k);
    for (int j = 0; j < kOsc && !feeds; ++j) feeds = j != k && st.laneFmAmount[l][k][j] > kFmDepthOn;
    if (!feeds) continue;
    float* x = st.tapX[l][k];
    float* y = st.tapY[l][k];
    copyL[k] = tapL[k] - x[0] + st.tapPole * y[0];
    copyR[k] = tapR[k] - x[1] + st.tapPole * y[1];
    x[0] = tapL[k];
    x[1] = tapR[k];
    y[0] = copyL[k];
    y[1] = copyR[k];
  }
  for (const auto& p : CoreOscState::kRingPairs) {
    const float m = st.rmAmount[p[0]][p[1]];
    if (m <= kRingOn) continue;
    float* x = st.ringX[l][p[0] + p[1] - 1];
    float* y = st.ringY[l][p[0] + p[1] - 1];
    const float prodL = 2.0f * m * (copyL[p[0]] * copyL[p[1]]);
    const float prodR = 2.0f * m * (copyR[p[0]] * copyR[p[1]]);
    const float bl = prodL - x[0] + st.dcPole * y[0];
    const float br = prodR - x[1] + st.dcPole * y[1];
    x[0] = prodL;
    x[1] = prodR;
    y[0] = bl;
    y[1] = br;
    for (int q = 0; q < 2; ++q) {
      outL[p[q]][l] += 0.5f * bl;
      outR[p[q]][l] += 0.5f * br;
    }
  }
  for (int o = 0; o < kOsc; ++o) {
    st.fmFeedL[l][o] = copyL[o];
    st.fmFeedR[l][o] = copyR[o];
    st.laneOscOutL[l][o] = outL[o][l];
    st.laneOscOutR[l][o] = outR[o][l];
  }
}

bool PolyVoiceCore::sourcePlanHolds_(bool fastTaken, const bool* done) const {
  if (!fastTaken) return false;
  const CoreOscState& st = osc;
  const unsigned activeBits = srcPlan_.activeBits;
  for (int o = 0; o < kOsc; ++o) {
    if (srcPlan_.own[o]) return false;
    if (srcPlan_.audible[o] && !(done[o] && st.lanePlainTaken[o])) return false;
  }
  // FM depths glide on the plan, but an oscillator the plan does not render
  // must not start to feed: each depth from it toward an oscillator taking
  // FM in glides to a target of 0 (from at most the depth that feeds).
  if (!st.fmMatrixClear || st.oscFmInput[0] || st.oscFmInput[1] || st.oscFmInput[2])
    for (int k = 0; k < kOsc; ++k) {
      if (srcPlan_.audible[k]) continue;
      for (int j = 0; j < kOsc; ++j)
        if (j != k && st.oscFmInput[j] && st.fmAmount[k][j] > 0.0f) return false;
    }
  // Phase offsets at rest: nothing to glide per sample.
  const F8 zero = F8::zero();
  const std::uint32_t pm = vxsimd::bits3(&st.lanePm[0][0], [&](F8 x) { return x != zero; }) |
                           vxsimd::bits3(&st.lanePmTarget[0][0], [&](F8 x) { return x != zero; });
  if (pm & vxsimd::spread3(activeBits, 7u)) return false;
  if (st.syncSlaves() || st.srcSwapActive || st.shaper.osMatchPending || st.shaper.distGapPending) return false;
  // Unison, warps and spectral fades at rest; table positions at rest or
  // gliding where the held reads can follow them.
  if (!st.subPosSettled || !st.subGainSettled || vxsimd::nonZeroBits3(&st.uniBusy[0][0]) != 0) return false;
  if (!st.wtPosSettled)
    for (int o = 0; o < kOsc; ++o)
      if (!heldPositionsMayGlide(st, o, activeBits, srcPlan_.audible[o])) return false;
  if (st.warpDirty == 1) return false;
  for (int o = 0; o < kOsc; ++o) {
    if (st.oscXfadeRemaining[o] > 0 || st.spec.pathActive(st, o)) return false;
    for (int l = 0; l < kLanes; ++l)
      if ((activeBits >> l & 1u) && st.spec.specFadeOut[l][o] > 0) return false;
  }
  // A level glide alone keeps the plan: the planned samples take the
  // amplitudes as they move (followPlanLevels_).
  return headAtRestButLevels_();
}

bool PolyVoiceCore::followPlanLevels_() {
  // The amplitudes of this sample, as the lane loop forms them after the
  // head's level step; the plan holds while each oscillator stays heard on
  // every planned lane or silent on all of them, as the lane loop requires.
  const M8 active = M8::fromBits(srcPlan_.activeBits);
  F8 amp[kOsc];
  for (int o = 0; o < kOsc; ++o) {
    amp[o] = oscAmp8_(o);
    const unsigned silent = (active & (amp[o] == F8::zero())).bits();
    if (srcPlan_.audible[o] ? silent != 0 : silent != srcPlan_.activeBits) return false;
  }
  for (int o = 0; o < kOsc; ++o) {
    if (!srcPlan_.audible[o]) continue;
    srcPlan_.amp[o] = amp[o];
    fastChain_[o].amp = amp[o];
  }
  // The sample that reaches the targets takes them and ends the following.
  srcPlan_.levelsMoving = !oscLevelsAtRest_();
  return true;
}

bool PolyVoiceCore::moveOnsets8_(unsigned activeBits, F8* onsetNow) {
  CoreOscState& st = osc;
  const M8 active = M8::fromBits(activeBits);
  F8 target[kOsc];
  bool rest = true;
  for (int o = 0; o < kOsc; ++o) {
    alignas(32) float t[kLanes];
    for (int l = 0; l < kLanes; ++l) t[l] = st.onsetTarget(l, o);
    target[o] = F8::load(t);
    onsetNow[o] = vxsimd::column3(&st.uniOnsetLevel[0][0], o);
    // Levels on their targets on the sounding lanes stay so.
    rest = rest && (active & (onsetNow[o] != target[o])).noneSet();
  }
  if (rest) return true;
  const F8 c(st.uniOnsetCoef);
  for (int o = 0; o < kOsc; ++o) {
    const F8 next = onsetNow[o] + (target[o] - onsetNow[o]) * c;
    onsetNow[o] = vxsimd::select(vxsimd::abs(target[o] - next) < F8(kOnsetFloor), target[o], next);
  }
  vxsimd::storeColumns3(&st.uniOnsetLevel[0][0], onsetNow[0], onsetNow[1], onsetNow[2], active);
  return false;
}

void PolyVoiceCore::countFrozen8_(const SourcePlan& plan) {
  using vxsimd::I8;
  CoreOscState& st = osc;
  // Silent oscillators count their frozen samples: the counts of the
  // active lanes' silent columns of the 8 x 3 table, eight at a time,
  // unless a count reaches the wrap and its lane catches up.
  const std::uint32_t counted = plan.frozenCells;
  std::int32_t* counts = &st.frozenCount[0][0];
  I8 next[kOsc];
  M8 take[kOsc];
  bool wraps = false;
  for (int k = 0; k < kOsc; ++k) {
    take[k] = M8::fromBits(counted >> (kLanes * k) & 0xFFu);
    next[k] = I8::loadu(counts + kLanes * k) + I8(1);
    wraps = wraps || (take[k] & (next[k] > I8(kFrozenWrap - 1))).any();
  }
  if (!wraps) {
    for (int k = 0; k < kOsc; ++k) vxsimd::select(take[k], next[k], I8::loadu(counts + kLanes * k)).storeu(counts + kLanes * k);
    for (int o = 0; o < kOsc; ++o)
      if (!plan.audible[o]) st.frozenLaneMask[o] |= plan.activeBits;
    return;
  }
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive[l]) continue;
    for (int o = 0; o < kOsc; ++o) {
      if (plan.audible[o]) continue;
      st.frozenLaneMask[o] |= 1u << l;
      if (++st.frozenCount[l][o] >= kFrozenWrap) st.oscFrozenCatchUp_(l, o);
    }
  }
}

void PolyVoiceCore::holdSourcePlan_() {
  CoreOscState& st = osc;
  CoreOscState::HeldPlan& h = st.heldPlan;
  // A new plan takes no samples rendered for an earlier one.
  if (tHeldAhead.owner == &h) tHeldAhead.owner = nullptr;
  h.on = true;
  h.outs = false;
  h.onsetsAtRest = h.velAtRest = false;
  h.activeBits = srcPlan_.activeBits;
  // The silent cells count their frozen samples in one sum, added when the
  // plan ends, for as long as no count can reach the wrap meanwhile.
  h.frozenCells = srcPlan_.frozenCells;
  h.frozenPending = 0;
  std::int32_t most = 0;
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o)
      if (h.frozenCells >> (l * kOsc + o) & 1u) most = std::max(most, st.frozenCount[l][o]);
  h.frozenRoom = std::max(0, kFrozenWrap - 1 - most);
  // Taps that feed a ring or FM keep their filter states in it; with FM the
  // taps that feed may change while the depths glide.
  SourceTail::Taps taps;
  SourceTail::plan(*this, srcPlan_.activeBits, SourceTail::audibleCols(srcPlan_), taps);
  if (taps.any || taps.fm) holdTapStates(st);
  for (int o = 0; o < kOsc; ++o) {
    if (!srcPlan_.audible[o]) {
      st.frozenLaneMask[o] |= srcPlan_.activeBits;
      h.outL[o] = h.outR[o] = F8::zero();
      continue;
    }
    st.holdPlainRender_(o);
  }
}

void PolyVoiceCore::countHeldFrozen_() {
  CoreOscState::HeldPlan& h = osc.heldPlan;
  if (h.frozenPending < h.frozenRoom) {
    ++h.frozenPending;
    return;
  }
  // Near the wrap: the counts go sample by sample again.
  osc.flushHeldFrozen();
  h.frozenRoom = 0;
  countFrozen8_(srcPlan_);
}

void PolyVoiceCore::tickSourcesSilent_() {
  // What the planned render does when no oscillator is heard: the stage
  // inputs stay at the zero the tick starts them from, and the lanes'
  // outputs and FM history were cleared when the plan was made.
  CoreOscState& st = osc;
  CoreOscState::HeldPlan& h = st.heldPlan;
  if (!h.velAtRest) h.velAtRest = velocityGlide8_(M8::fromBits(srcPlan_.activeBits));
  F8 onsetNow[kOsc];
  if (!h.onsetsAtRest && moveOnsets8_(srcPlan_.activeBits, onsetNow)) {
    h.onsetsAtRest = true;
    for (int o = 0; o < kOsc; ++o) h.onsetRest[o] = onsetNow[o];
  }
  countHeldFrozen_();
  ++st.pathCount[CoreOscState::kPathFast];
  ++st.pathCount[CoreOscState::kPathPlanned];
}

void PolyVoiceCore::SourceTail::startAhead(PolyVoiceCore& c, HeldAhead& a) {
  // As many samples as the plan can still hold: to the block's end, and to
  // the next tick that renews the FM mip levels, which leaves the plan.
  const int n = std::min({HeldAhead::kMax, tHeldTicksLeft, std::max(c.fmMipCountdown, 1)});
  if (n < 2) return;
  CoreOscState& st = c.osc;
  const SourcePlan& plan = c.srcPlan_;
  const M8 active = M8::fromBits(plan.activeBits);
  const F8 vel = F8::loadu(c.laneVelEffective);
  a.owner = &st.heldPlan;
  a.len = n;
  a.pos = 0;
  a.oscs = 0;
  const bool lone = (plan.activeBits & (plan.activeBits - 1u)) == 0u;
  for (int o = 0; o < kOsc; ++o) {
    if (!plan.audible[o]) continue;
    a.oscs |= 1u << o;
    if (lone) {
      aheadLane(c, o, n, a);
      continue;
    }
    F8 L[HeldAhead::kMax], R[HeldAhead::kMax];
    heldPlainAhead(st, o, n, L, R);
    for (int k = 0; k < n; ++k) {
      // Onsets at rest, as the planned tick leaves them.
      c.fastChain8_(o, active, st.heldPlan.onsetRest[o], vel, L[k], R[k]);
      L[k].store(a.outL[o][k]);
      R[k].store(a.outR[o][k]);
    }
  }
}

void PolyVoiceCore::SourceTail::aheadLane(PolyVoiceCore& c, int o, int n, HeldAhead& a) {
  // The one sounding lane's samples eight at a time, through the output
  // chain in a form whose elements are that lane's: each element takes the
  // lane's operations of fastChain8_, the unison matrix weights at rest.
  CoreOscState& st = c.osc;
  const int l = __builtin_ctz(c.srcPlan_.activeBits);
  alignas(32) float sumL[kHeldLaneSums], sumR[kHeldLaneSums];
  heldPlainAheadLane(st, o, n, sumL, sumR);
  const FastChain& ch = c.fastChain_[o];
  auto at = [l](const F8& v) {
    alignas(32) float x[kLanes];
    v.store(x);
    return F8(x[l]);
  };
  const bool wide = (ch.wide.bits() >> l & 1u) != 0, folded = (ch.folded.bits() >> l & 1u) != 0;
  const F8 uu = at(st.heldPlan.onsetRest[o]), av = at(ch.onsetDirect), bv = at(ch.onsetCross);
  const bool onset = (uu > F8(kOnsetFloor)).bits() != 0u;
  const F8 one(1.0f), half(0.5f), width = at(ch.width), fold = at(ch.fold), panL = at(ch.panL), panR = at(ch.panR);
  const F8 sens = at(ch.sens), vel(c.laneVelEffective[l]), norm = at(ch.norm), amp = at(ch.amp);
  const M8 lane = M8::fromBits(1u << l);
  for (int k0 = 0; k0 < n; k0 += kLanes) {
    F8 L = F8::load(sumL + k0), R = F8::load(sumR + k0);
    if (onset) {
      const F8 nL = L + uu * ((L * av + R * bv) - L);
      const F8 nR = R + uu * ((R * av + L * bv) - R);
      L = nL;
      R = nR;
    }
    if (wide) {
      const F8 m = (L + R) * half;
      const F8 q = (L - R) * half * width;
      L = m + q;
      R = m - q;
    }
    if (folded) {
      const F8 k = (one - fold) * half;
      const F8 nL = L * (one - k) + R * k;
      const F8 nR = R * (one - k) + L * k;
      L = nL;
      R = nR;
    }
    L = L * panL;
    R = R * panR;
    const F8 vgv = vxsimd::select(sens >= F8::zero(), one + sens * (vel - one), one + sens * vel);
    L = vgv * (amp * (L * norm));
    R = vgv * (amp * (R * norm));
    alignas(32) float outL[kLanes], outR[kLanes];
    L.store(outL);
    R.store(outR);
    for (int j = 0; j < kLanes && k0 + j < n; ++j) {
      vxsimd::select(lane, F8(outL[j]), F8::zero()).store(a.outL[o][k0 + j]);
      vxsimd::select(lane, F8(outR[j]), F8::zero()).store(a.outR[o][k0 + j]);
    }
  }
}

template <bool Tails, bool Fm> bool PolyVoiceCore::SourceTail::planned(PolyVoiceCore& c) {
  // The fast loop's render on the plan's held state: each audible
  // oscillator's reads go straight through its output chain into the stage
  // inputs, with no per-lane tables in between.
  CoreOscState& st = c.osc;
  const SourcePlan& plan = c.srcPlan_;
  // Gliding table positions take the full tick's glide step; the rest of
  // its unison step has nothing to do while the plan holds.
  const bool gliding = !st.wtPosSettled;
  if (gliding) st.tickUnison(c.laneActive, c.oscSmoothCoef);
  const M8 active = M8::fromBits(plan.activeBits);
  // FM: the depths glide, heard or not, and the offsets are formed from the
  // last sample's feeds.
  [[maybe_unused]] FmOffsets fmIn;
  if constexpr (Fm) fmOffsets(c, active, fmIn);
  if (!plan.audible[0] && !plan.audible[1] && !plan.audible[2]) {
    c.tickSourcesSilent_();
    return true;
  }
  CoreOscState::HeldPlan& h = st.heldPlan;
  if constexpr (!Tails && !Fm) {
    // With the levels at rest and the positions standing, a sample's stage
    // inputs follow from the held phases alone: they are rendered a run of
    // samples ahead, each oscillator's reads in one call.
    HeldAhead& a = tHeldAhead;
    if (a.owner == &h && gliding) rewindHeldAhead(st);
    if (a.owner == &h && a.pos == a.len) a.owner = nullptr;
    if (a.owner != &h && !gliding && h.velAtRest && h.onsetsAtRest && !plan.levelsMoving) startAhead(c, a);
    if (takeAhead(c)) return true;
  }
  // Levels found at rest stay so while the plan holds.
  if (!h.velAtRest) h.velAtRest = c.velocityGlide8_(active);
  F8 onsetNow[kOsc];
  if (h.onsetsAtRest) {
    for (int o = 0; o < kOsc; ++o) onsetNow[o] = h.onsetRest[o];
  } else if (c.moveOnsets8_(plan.activeBits, onsetNow)) {
    h.onsetsAtRest = true;
    for (int o = 0; o < kOsc; ++o) h.onsetRest[o] = onsetNow[o];
  }
  const F8 vel = F8::loadu(c.laneVelEffective);
  constexpr bool tails = Tails;
  const F8 fzero = F8::zero();
  F8 tapL[kOsc] = {fzero, fzero, fzero}, tapR[kOsc] = {fzero, fzero, fzero};
  for (int o = 0; o < kOsc; ++o) {
    if (!plan.audible[o]) continue;
    if (gliding) followHeldPositions(st, o);
    F8 L, R;
    if (Fm && fmIn.on[o].any()) {
      noteFmInputs(st, o, fmIn.L[o], fmIn.on[o]);
      heldFmRender(st, o, fmIn.L[o], fmIn.R[o], fmIn.on[o], L, R);
    } else {
      st.heldPlainRender_(o, L, R);
    }
    ++st.pathCount[CoreOscState::kPathLane];
    if constexpr (tails) {
      const FastChain& ch = c.fastChain_[o];
      chainToTap(ch, active, onsetNow[o], L, R);
      tapL[o] = L;
      tapR[o] = R;
      chainFromTap(ch, active, vel, L, R);
    } else {
      c.fastChain8_(o, active, onsetNow[o], vel, L, R);
    }
    c.stageL[o] = h.outL[o] = L;
    c.stageR[o] = h.outR[o] = R;
  }
  if constexpr (tails) {
    Taps taps;
    SourceTail::plan(c, plan.activeBits, audibleCols(plan), taps);
    run<true>(c, plan.activeBits, taps, tapL, tapR, h.outL, h.outR);
    for (int o = 0; o < kOsc; ++o) {
      if (!plan.audible[o]) continue;
      c.stageL[o] = h.outL[o];
      c.stageR[o] = h.outR[o];
    }
  }
  h.outs = true;
  c.countHeldFrozen_();
  ++st.pathCount[CoreOscState::kPathFast];
  ++st.pathCount[CoreOscState::kPathPlanned];
  return true;
}

// Inline in tickSources_, its only caller: the planned tick is most of the samples.
[[gnu::always_inline]] inline bool PolyVoiceCore::tickSourcesPlanned_() {
  // Plans whose taps keep their states (FM, or a ring alone) have forms of
  // their own, so that a plain plan pays nothing for them; FM keeps the taps'
  // states.
  CoreOscState& st = osc;
  if (!st.heldPlan.on) holdSourcePlan_();
  if (!st.heldPlan.tails) return SourceTail::takeAhead(*this) || SourceTail::planned<false, false>(*this);
  const bool fm = !st.fmMatrixClear || st.oscFmInput[0] || st.oscFmInput[1] || st.oscFmInput[2];
  return fm ? SourceTail::planned<true, true>(*this) : SourceTail::planned<true, false>(*this);
}

void PolyVoiceCore::tickSources_(bool steady) {
  // A sample on the held plan, the common case, does not pay the general
  // path's frame: that path is a call of its own.
  if (srcPlan_.valid && steady && laneActiveBits_() == srcPlan_.activeBits &&
      (!srcPlan_.levelsMoving || followPlanLevels_())) {
    tickSourcesPlanned_();
    return;
  }
  [this, steady]() __attribute__((noinline)) {
    CoreOscState& st = osc;
    if (srcPlan_.valid) {
      srcPlan_.valid = false;
      st.endHeldPlan();
    }
    st.tickUnison(laneActive, oscSmoothCoef);
    if (st.srcSwapActive) srcSwapAdvance_();
    for (int o = 0; o < kOsc; ++o)
      if (st.oscXfadeRemaining[o] > 0 && --st.oscXfadeRemaining[o] == 0) st.oscXfadeReady[o] = false;

    // FM depths and phase offsets of this sample, the same for every path.
    CoreOscState::LaneMod mods[kOsc][kLanes];
    bool anyMod = !st.fmMatrixClear || st.oscFmInput[0] || st.oscFmInput[1] || st.oscFmInput[2];
    if (!anyMod) {
      const F8 zero = F8::zero();
      const std::uint32_t pm = vxsimd::bits3(&st.lanePm[0][0], [&](F8 x) { return x != zero; }) |
                               vxsimd::bits3(&st.lanePmTarget[0][0], [&](F8 x) { return x != zero; });
      anyMod = (pm & vxsimd::spread3(laneActiveBits_(), 7u)) != 0;
    }
    if (anyMod && (st.shortcutMask & CoreOscState::kShortcutFastLoop) &&
        __builtin_popcount(laneActiveBits_()) >= kMinWideFmLanes) {
      SourceTail::laneMods(*this, mods);
    } else {
      for (int l = 0; l < kLanes && anyMod; ++l) {
        if (!laneActive[l]) continue;
        for (int o = 0; o < kOsc; ++o) {
          CoreOscState::LaneMod& m = mods[o][l];
          if (!(st.fmMatrixClear && !st.oscFmInput[o])) {
            for (int j = 0; j < kOsc; ++j) {
              if (j == o) continue;
              float& c = st.laneFmAmount[l][j][o];
              if (st.oscFmInput[o] || c > kFmDepthOn) c = c + coreSmoothCoef * (st.fmAmount[j][o] - c);
              if (c > kFmDepthOn) {
                m.fmL += c * st.fmFeedL[l][j];
                m.fmR += c * st.fmFeedR[l][j];
                m.fm = true;
              }
            }
          }
          float& pm = st.lanePm[l][o];
          if (pm != 0.0f || st.lanePmTarget[l][o] != 0.0f) {
            pm = pm + coreSmoothCoef * (st.lanePmTarget[l][o] - pm);
            m.pm = true;
            m.pm_ = pm;
          }
        }
      }
    }

    if (st.syncSlaves())
      for (int l = 0; l < kLanes; ++l) st.syncPhaseBefore[l] = st.subPhase[l][0][0];
    alignas(32) float renderL[kOsc][kLanes] = {}, renderR[kOsc][kLanes] = {};
    bool done[kOsc] = {};
    for (int o = 0; o < kOsc; ++o) {
      if (!(st.shortcutMask & CoreOscState::kShortcutLaneRender)) continue;
      done[o] = st.laneRenderOsc_(o, laneActive, mods[o], renderL[o], renderR[o], steady, laneOscGain, oscGain,
                                  laneGainMode != 0);
      if (done[o]) ++st.pathCount[CoreOscState::kPathLane];
    }
    if (st.shaper.osMatchPending) {
      st.shaper.osMatchAdvance_();
      std::fill(std::begin(st.laneRenderSig), std::end(st.laneRenderSig), 0);
    }
    if (st.shaper.distGapPending) {
      bool any = false;
      for (int l = 0; l < kLanes; ++l) any = any || laneActive[l];
      st.shaper.distGapAdvance_(any);
      std::fill(std::begin(st.laneRenderSig), std::end(st.laneRenderSig), 0);
    }

    alignas(32) float outL[kOsc][kLanes] = {}, outR[kOsc][kLanes] = {};
    const bool fast = laneLoopFast_(done, renderL, renderR, mods, outL, outR);
    if (!fast) {
      for (int l = 0; l < kLanes; ++l) {
        if (laneActive[l]) {
          renderLaneGeneral_(l, done, renderL, renderR, mods, outL, outR);
          continue;
        }
        if (!laneIdleCleared[l]) {
          laneIdleCleared[l] = 1;
          for (int o = 0; o < kOsc; ++o) {
            st.laneOscOutL[l][o] = st.laneOscOutR[l][o] = 0.0f;
            st.fmFeedL[l][o] = st.fmFeedR[l][o] = 0.0f;
          }
        }
      }
    }
    // Spectral upkeep after the reads: hops, crossfades, fades and regrouping.
    for (int o = 0; o < kOsc; ++o) {
      const bool on = st.spec.pathActive(st, o);
      for (int l = 0; l < kLanes; ++l)
        if (laneActive[l] && (on || st.spec.specFadeOut[l][o] > 0)) st.spec.upkeep_(st, l, o, on);
    }
    for (int o = 0; o < kOsc; ++o) {
      stageL[o] = F8::load(outL[o]);
      stageR[o] = F8::load(outR[o]);
    }
    srcPlan_.valid = sourcePlanHolds_(fast, done);
    srcPlan_.levelsMoving = srcPlan_.valid && !oscLevelsAtRest_();
  }();
}

void PolyVoiceCore::tickOscEq_() {
  for (int o = 0; o < kOsc; ++o)
    if (oscEq[o].activeLanes() != 0) oscEq[o].process(stageL[o], stageR[o]);
}

void PolyVoiceCore::tickNoise_() {
  // A gated layer leaves the stage input at the zero the tick starts it from.
  if (osc.noise.gated()) return;
  alignas(32) float l[kLanes], r[kLanes];
  osc.noise.tick(laneActive, laneVelEffective, l, r);
  stageL[kOsc] = F8::load(l);
  stageR[kOsc] = F8::load(r);
}

} // namespace vxnode
