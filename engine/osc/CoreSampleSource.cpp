// The oscillator state's side of the sample source: region and play mode
// setters, the increment factor, and the per-lane render of its sub-voices.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/SampleSource.h"
#include "engine/simd/VXMath.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {

constexpr float kMinRegion = 0.0001f;
constexpr float kMinRegionLen = 0.00001f;
constexpr int kMinSampleFrames = 4;
constexpr float kRefHz = 440.0f;
constexpr int kRefNote = 69;
constexpr float kNyquistRate = 0.5f;
// FM of a non-table source bends its increment: 1 + (sqrt 2 - 1) x input.
constexpr float kSourceFmDepth = 0.41421357f;
constexpr float kMinSyncStep = 1e-9f;
constexpr float kBinauralOn = 0.01f;
constexpr float kStartJitterOn = 1e-4f;
constexpr float kRatioOn = 1e-6f;

bool validLaneOsc(int l, int o) { return l >= 0 && l < CoreOscState::kLanes && o >= 0 && o < CoreOscState::kOsc; }

// The hashed right phase a restart gives a sub-voice whose right channel runs on its own.
float syncRightPhase(int o, int l, int s, std::int32_t note) {
  // The unsigned arithmetic wraps by design. The same oscillator, lane, sub-voice and note give
  // the same phase at each restart, so the right channel does not change its offset from one sync
  // cycle to the next.
  std::uint32_t x = 1383181881u - static_cast<std::uint32_t>(o) * 2048144777u - static_cast<std::uint32_t>(l) * 1640531535u -
                    static_cast<std::uint32_t>(s) * 1028477379u + static_cast<std::uint32_t>(note) * 668265263u;
  x = (x ^ (x >> 15)) * 739982445u;
  x = (x ^ (x >> 12)) * 695872825u;
  // Both shifted parts fit in 24 bits, so their XOR does as well and the result stays below 1.
  return static_cast<float>((x >> 8) ^ (x >> 23)) * 0x1.0p-24f;
}

bool usableView(const SampleView* v) {
  return v && v->levelCount >= 1 && v->levelData[0] && v->levelLength[0] >= kMinSampleFrames && v->sourceLength >= kMinSampleFrames;
}

} // namespace

// Factor that turns an increment in cycles per sample into a fraction of the whole sample per
// output sample. With root note 69 and 48000 frames at 48000 Hz it is 1/440; a 440 Hz note at a
// 48000 Hz output rate then moves 1/48000 per sample, the original speed. A root of 57 doubles the
// factor, so 220 Hz plays at that speed. Unusable input gives 0.
float CoreOscState::sampleIncFor(const SampleView* view, int rootNote) {
  if (!view || view->levelCount < 1 || view->sourceLength < kMinSampleFrames) return 0.0f;
  const float ratio = std::exp2(static_cast<float>(kRefNote - rootNote) / 12.0f);
  const float length = view->sourceLength < 2 ? 1.0f : static_cast<float>(view->sourceLength);
  return ratio * static_cast<float>(view->sourceRate) / (kRefHz * length);
}

const SampleView* CoreOscState::laneSampleView(int l, int o) const {
  // The lane's own pick takes precedence, and if it is unusable the result is null: there is no
  // second try with the oscillator's view.
  const SampleView* v = laneSample[l][o] ? laneSample[l][o] : oscSampleView[o];
  return usableView(v) ? v : nullptr;
}

void CoreOscState::setOscSampleRegion(int o, float start, float end, const std::uint8_t* laneActive) {
  if (o < 0 || o >= kOsc) return;
  start = std::isfinite(start) ? std::clamp(start, 0.0f, 1.0f) : 0.0f;
  end = std::isfinite(end) ? std::clamp(end, 0.0f, 1.0f) : 1.0f;
  // Forces a minimum width, also when the ends are swapped: 0.5 to 0.2 becomes 0.5 to 0.5001. At
  // the top the start has to give way instead, so 1 to 1 becomes 0.9999 to 1.
  if (end < start + kMinRegion) {
    if (start + kMinRegion > 1.0f) start = 1.0f - kMinRegion;
    end = start + kMinRegion;
  }
  const float len = std::max(end - start, kMinRegionLen);
  oscSampleStart[o] = start;
  oscSampleLen[o] = len;
  oscSampleInvLen[o] = 1.0f / len;
  for (int l = 0; l < kLanes; ++l) {
    if (laneActive[l]) continue; // sounding lanes keep their region until their next note
    laneSampleStart[l][o] = start;
    laneSampleLen[l][o] = len;
    laneSampleInvLen[l][o] = oscSampleInvLen[o];
  }
}

void CoreOscState::setOscSamplePlayMode(int o, int mode, const std::uint8_t* laneActive) {
  if (o < 0 || o >= kOsc) return;
  const int m = std::clamp(mode, 0, samplesrc::kPlayModeCount - 1);
  if (m == oscPlayMode[o]) return;
  if (oscSourceMode[o] == 1)
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      const int n = std::clamp(subCount[l][o], 1, kSubVoices);
      for (int s = 0; s < n; ++s) {
        // The remap needs the old mode, so oscPlayMode may be overwritten only after this loop. It
        // carries sounding lanes over to the new mode's phase layout.
        subPhase[l][o][s] = samplesrc::remapPhase(oscPlayMode[o], m, subPhase[l][o][s]);
        subPhaseR[l][o][s] = samplesrc::remapPhase(oscPlayMode[o], m, subPhaseR[l][o][s]);
      }
    }
  oscPlayMode[o] = m;
  oscLoops[o] = samplesrc::loops(m) ? 1 : 0;
}

// Adds one output sample of the lane's sub-voices to sumL and sumR and then moves their positions
// on. Without a usable view it returns before either happens.
void CoreOscState::renderSampleSubs_(int l, int o, const LaneMod& mod, int ghostWeight, float& sumL, float& sumR) {
  const SampleView* view = laneSampleView(l, o);
  if (!view) return;
  const int mode = oscPlayMode[o];
  const float q = laneSampleInc[l][o] > 0.0f ? laneSampleInc[l][o] : oscSampleInc[o];
  // Phases run over the region, not the whole sample, hence the inverse length: a region of a
  // quarter moves the phase four times as fast. In the forward-back mode the step is halved, so a
  // phase cycle lasts twice as long.
  const float mu = std::fabs(q * laneSampleInvLen[l][o] * (mode == samplesrc::kLoopForwardBack ? 0.5f : 1.0f));
  const int count = std::min(subCount[l][o], kSubVoices);
  const bool stereo = stereoPhases(o);
  float fmIn = 1.0f;
  for (int j = 0; j < kOsc; ++j)
    if (j != o) fmIn += laneFmAmount[l][j][o];
  const float shared = std::max(sharedRatio(o), 1.0f);
  samplesrc::ReadArgs a;
  a.view = view;
  a.playMode = mode;
  a.loopXfade = oscLoopXfade[o];
  a.splitRight = oscSplitRightPhase[o] != 0;
  a.jitter = uniLevelJitter[l][o];
  a.rendered = count;
  a.uniVoices = uniVoices[l][o];
  const float start = laneSampleStart[l][o], len = laneSampleLen[l][o];
  const bool correcting = syncCorrecting[l][o] != 0;
  const int ghosts = ghostWeight > 0 ? std::min(ghostCount[l][o], count) : 0;
  // Falls in proportion to the weight: 32 left of a retrigLen of 64 gives 0.5. The lower bound of
  // 1 avoids a division by zero.
  const float ghostGain = static_cast<float>(ghostWeight) / static_cast<float>(std::max(1, retrigLen));
  for (int s = 0; s < count; ++s) {
    float incL, incR, rate;
    subIncrements_(l, o, s, stereo, incL, incR, rate);
    if (mod.fm) {
      // Clamped at zero so that strong negative FM stops the playback instead of reversing it: an
      // input of -3 would give a factor of about -0.24.
      incL = incL * std::max(0.0f, 1.0f + kSourceFmDepth * mod.fmL);
      incR = incR * std::max(0.0f, 1.0f + kSourceFmDepth * mod.fmR);
    }
    a.sub = s;
    // Source frames passed per output sample, for the reader. The FM amounts of the other
    // oscillators are added in, and the shared ratio counts just where it is above 1. At the
    // original speed and without FM this is 1 when both rates match.
    a.speed = fmIn * std::fabs(subInc[l][o][s]) * q * static_cast<float>(view->sourceLength) * shared;
    const double pL = samplePos(l, o, s, 0);
    const double pR = stereo ? samplePos(l, o, s, 1) : pL;
    float vl = 0.0f, vr = 0.0f;
    samplesrc::read(a, pL, pR, start, len, vl, vr);
    if (correcting) {
      const bool restart = subSyncMark[l][o][s] >= 0.0f;
      float ol = 0.0f, orr = 0.0f;
      if (restart) samplesrc::read(a, subSyncPrev[l][o][s][0], subSyncPrev[l][o][s][1], start, len, ol, orr);
      vl = syncCorrected_(l, o, s, 0, vl, ol, restart);
      vr = syncCorrected_(l, o, s, 1, vr, orr, restart);
      // Cleared after both channels are done, because syncCorrected_ reads the mark for left and
      // right alike.
      if (restart) subSyncMark[l][o][s] = -1.0f;
    }
    if (s < ghosts) {
      // The previous note's sub-voice, held where it stopped, fades out under the new start.
      float gl = 0.0f, gr = 0.0f;
      samplesrc::read(a, ghostPos[l][o][s][0], ghostPos[l][o][s][1], ghostStart[l][o], ghostLen[l][o], gl, gr);
      vl = vl + gl * ghostGain;
      vr = vr + gr * ghostGain;
    }
    // The weight fade and the onset ramp as on the table paths: a sample
    // whose region starts away from zero would otherwise click in.
    float gL, gR;
    easedGains_(l, o, s, gL, gR);
    // A copy that steps half a cycle or more per sample is left out of the sum, but its position
    // still advances below, so it returns in the right place when the pitch drops.
    if (rate * mu < kNyquistRate) {
      sumL = sumL + vl * gL;
      sumR = sumR + vr * gR;
    }
    // Summed in double because long samples need tiny steps: ten minutes at 48000 Hz step by about
    // 3.5e-8, while floats just below 1 lie about 6e-8 apart. The float phases are copies of the
    // result.
    const double nextL = samplesrc::wrapPhase(mode, a.loopXfade, pL + static_cast<double>(incL) * static_cast<double>(mu));
    const double nextR =
        stereo ? samplesrc::wrapPhase(mode, a.loopXfade, pR + static_cast<double>(incR) * static_cast<double>(mu)) : nextL;
    subSamplePos[l][o][s][0] = nextL;
    subSamplePos[l][o][s][1] = nextR;
    subPhase[l][o][s] = static_cast<float>(nextL);
    subPhaseR[l][o][s] = static_cast<float>(nextR);
  }
  if (correcting) clearSyncCorrectionIfDone_(l, o);
}

// Records where the old note's sub-voices stand, together with their region, for the fade in
// renderSampleSubs_. It must therefore run before rewindSamples_ or a new region overwrites these
// values.
void CoreOscState::retriggerSamples(int l) {
  for (int o = 0; o < kOsc; ++o) {
    ghostLeft[l][o] = 0;
    if (oscSourceMode[o] != 1 && oscSourceMode[o] != 3) continue;
    const int n = std::min(std::max(subCount[l][o], 0), kSubVoices);
    for (int s = 0; s < n; ++s)
      for (int ch = 0; ch < 2; ++ch) ghostPos[l][o][s][ch] = samplePos(l, o, s, ch);
    ghostCount[l][o] = n;
    ghostStart[l][o] = laneSampleStart[l][o];
    ghostLen[l][o] = laneSampleLen[l][o];
    ghostLeft[l][o] = retrigLen;
  }
}

void CoreOscState::rewindSamples_(int l, std::uint32_t* rng) {
  for (int o = 0; o < kOsc; ++o) {
    if (oscSourceMode[o] != 1 && oscSourceMode[o] != 3) continue;
    float start = 0.0f;
    // A single draw is shared by all sub-voices of the oscillator. Without a generator, or with
    // the jitter off, they start at 0 and the random state does not move.
    if (oscStartJitter[o] > kStartJitterOn && rng) {
      std::uint32_t& x = *rng;
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      start = oscStartJitter[o] * static_cast<float>(x >> 8) * 0x1.0p-24f;
      if (start >= 1.0f) start -= std::floor(start);
    }
    const int n = std::min(std::max(subCount[l][o], 0), kSubVoices);
    for (int s = 0; s < n; ++s) {
      subPhase[l][o][s] = subPhaseR[l][o][s] = start;
      subSamplePos[l][o][s][0] = subSamplePos[l][o][s][1] = start;
    }
  }
}

float CoreOscState::pickLaneStackEntry(int l, int o, float pos) {
  if (!validLaneOsc(l, o)) return -1.0f;
  const SampleStack* stack = oscSampleStack[o];
  // Dropping the previous pick first lets the lane fall back to the oscillator's own view and
  // increment when no stack applies.
  laneSample[l][o] = nullptr;
  laneSampleInc[l][o] = 0.0f;
  const bool stacked = stack && stack->count >= 2;
  if (stacked && oscSourceMode[o] == 1) {
    const int count = std::min(stack->count, SampleStack::kMaxViews);
    // Rounds to the nearest entry: with 5 views, position 0.6 gives round(2.4) = 2. The lane keeps
    // a pointer into the stack, so the stack must outlive its use by the lane.
    const int e = std::clamp(static_cast<int>(std::round(pos * static_cast<float>(count - 1))), 0, count - 1);
    laneSample[l][o] = &stack->views[e];
    laneSampleInc[l][o] = sampleIncFor(&stack->views[e], oscSampleRootNote[o]);
    return -1.0f;
  }
  return oscSourceMode[o] == 2 ? pos : -1.0f;
}

// Detects that the first sub-voice of oscillator 0 wrapped in this sample and returns the part of
// the sample left after the wrap, or -1 without one. From 0.98 to 0.01 the step is 0.03, of which
// 0.01 lies after the wrap: 0.333. hardSyncRestart ignores the negative value.
float CoreOscState::syncWrapFraction(int l) const {
  const float q = syncPhaseBefore[l], p = subPhase[l][0][0];
  if (!(p < q)) return -1.0f;
  const float d = p + 1.0f - q;
  if (d <= kMinSyncStep) return 0.0f;
  return std::min(1.0f, p / d);
}

void CoreOscState::hardSyncRestart(int l, int o, float f, std::int32_t note) {
  if (o <= 0 || o >= kOsc || f < 0.0f) return;
  const bool sampleType = oscSourceMode[o] == 1 || oscSourceMode[o] == 3;
  float mu = 1.0f;
  if (sampleType) {
    const float q = laneSampleInc[l][o] > 0.0f ? laneSampleInc[l][o] : oscSampleInc[o];
    mu = std::fabs(q * laneSampleInvLen[l][o] * (oscPlayMode[o] == samplesrc::kLoopForwardBack ? 0.5f : 1.0f));
  }
  // The restart lands where the sub-voice has run for the part f of this
  // sample at its own pitch (the lane and shared ratios included).
  const float pitch = lanePitchRatio[l][o], shared = sharedRatio(o);
  if (std::fabs(pitch - 1.0f) > kRatioOn) mu = mu * pitch;
  if (std::fabs(shared - 1.0f) > kRatioOn) mu = mu * shared;
  const bool randomRight = oscSplitRightPhase[o] != 0 && binauralHz <= kBinauralOn && !sampleType;
  const int n = std::min(subCount[l][o], kSubVoices);
  for (int s = 0; s < n; ++s) {
    // The old phases must be saved before they are overwritten; renderSampleSubs_ reads the old
    // wave there to measure the jump. A mark of zero or more signals the pending restart.
    subSyncPrev[l][o][s][0] = subPhase[l][o][s];
    subSyncPrev[l][o][s][1] = subPhaseR[l][o][s];
    subSyncMark[l][o][s] = f;
    subPhase[l][o][s] = f * (subInc[l][o][s] * mu);
    subPhaseR[l][o][s] = randomRight ? syncRightPhase(o, l, s, note) : f * (subIncR[l][o][s] * mu);
  }
  if (n > 0) syncCorrecting[l][o] = 1;
  vecPathSig[l][o] = 0;
  laneRenderSig[o] = 0;
}

// Works on two successive samples per restart. With old = 1, read = 0 and m = 0.25 the jump d is
// -1: this sample plays 1 - 0.03125 = 0.96875 and leaves a residue of 0.28125 for the next. The
// residue is used once and then zeroed, also when another restart follows directly.
float CoreOscState::syncCorrected_(int l, int o, int s, int ch, float read, float old, bool restart) {
  float& residue = subSyncResidue[l][o][s][ch];
  float v = read + residue;
  residue = 0.0f;
  if (restart) {
    // A two-sample polynomial step, placed one sample late so that both of
    // its halves can be played: this sample still carries the old wave plus
    // the part of the jump due before it, the next one the new wave less the
    // part due after it. (Played in this sample, the early half would land on
    // the wrong side of the jump and cancel almost nothing.)
    const float m = subSyncMark[l][o][s];
    const float d = read - old;
    v = v - read + old + m * m * 0.5f * d;
    residue = -(1.0f - m) * (1.0f - m) * 0.5f * d;
  }
  return v;
}

// Correction stays on until no sub-voice has a pending mark or residue; switching it off right
// after the restart would lose the second half of the step.
void CoreOscState::clearSyncCorrectionIfDone_(int l, int o) {
  for (int s = 0; s < kSubVoices; ++s)
    if (subSyncMark[l][o][s] >= 0.0f || subSyncResidue[l][o][s][0] != 0.0f || subSyncResidue[l][o][s][1] != 0.0f) return;
  syncCorrecting[l][o] = 0;
}

// Discards marks and residues at once instead of waiting for them to be played out.
void CoreOscState::clearSyncCorrection(int l, int o) {
  for (int s = 0; s < kSubVoices; ++s) {
    subSyncMark[l][o][s] = -1.0f;
    subSyncResidue[l][o][s][0] = subSyncResidue[l][o][s][1] = 0.0f;
  }
  syncCorrecting[l][o] = 0;
}

} // namespace vxnode
