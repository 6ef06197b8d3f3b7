/*
 * Plays a wavetable oscillator from frames whose spectrum has been reshaped. Each lane and
 * oscillator has groups of sub-voices, and each group owns two frame buffers: specRender_() fills
 * the idle one from the table and swaps it in, and reads crossfade from old to new. Grouping
 * follows pitch when the sub-voices are spread wide, otherwise table position; an ungrouped lane
 * reads group 0. specReadSub_() renders on demand, while specPrepareLane_() renders ahead.
 * specAdvance_() has to run once per sample, since hops and fades are counters it steps down.
 */
#include "engine/osc/SpectralOsc.h"

#include "engine/osc/CoreOscState.h"
#include "engine/core/SpectralTables.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vxnode {

namespace {

constexpr double kHopSeconds = 0.007;
constexpr std::int32_t kMinHop = 16;
// Splitting needs more than 250 cents and joining 150 or less, so a spread that hovers in between
// doesn't regroup at every hop.
constexpr float kSplitCents = 250.0f;
constexpr float kJoinCents = 150.0f;
using vxmath::single::kCentsPerOctave;
constexpr float kPitchGapOctaves = 0.125f;
constexpr float kPositionGapFrames = 0.25f;
constexpr float kMinInc = 1e-12f;
constexpr float kNeutralEnter = 0.0001f;
constexpr float kNeutralLeave = 0.001f;
constexpr float kNeutralAmount = 0.5f;
constexpr float kRatioEpsilon = 1e-6f;
constexpr float kWrapOctaves = 0.75f;
constexpr float kShepardWrap = 0.99f;
constexpr float kMaxFormantRefHz = 20000.0f;
constexpr float kMinFormantRefHz = 1.0f;
// Band limit: the harmonics of the highest sub-voice stay below 0.45 of the
// rate with a quarter-octave of headroom.
constexpr float kBandEdge = 0.45f;
constexpr float kHeadroom = 1.1892071f;
constexpr float kMinWidth = 1e-7f;
constexpr int kTopBin = 1023;
constexpr int kMaxCount = 1024;
constexpr int kMaxLevel = 18;
constexpr int kLevels = 19;
constexpr int kFullTaperLevels = 4;
constexpr int kMinTaperBins = 5;
constexpr int kMinLevelCap = 256;
constexpr float kHalfOctave = 0.70710677f;
constexpr int kSampleMode = 1;
constexpr int kSampleGrainMode = 3;

bool validOsc(int o) { return o >= 0 && o < SpectralOsc::kOsc; }
bool validLane(int l) { return l >= 0 && l < SpectralOsc::kLanes; }

// Sub-voices that take part in grouping and pitch measurement.
int groupedCount(const CoreOscState& st, int l, int o) { return std::clamp(st.subCount[l][o], 1, SpectralOsc::kSubVoices); }

// Piecewise-linear log2 read from the float's exponent and mantissa.
float log2Approx(float x) {
  // The mantissa serves as a straight line between powers of two: exact at those, 1.5 instead of
  // about 1.585 at x = 3. The sign bit is ignored, so x has to be positive.
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127;
  const float m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
  return static_cast<float>(e) + (m - 1.0f);
}

// Compares bits instead of values, so a NaN matches the same NaN and a key holding one can still
// be reused; +0 and -0 count as different.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool sameKey(const SpectralOsc::RenderKey& a, const SpectralOsc::RenderKey& b) {
  return a.valid && b.valid && a.type == b.type && a.tableVersion == b.tableVersion && sameBits(a.position, b.position) &&
         sameBits(a.peakInc, b.peakInc) && sameBits(a.mipRate, b.mipRate) && sameBits(a.amount, b.amount) &&
         sameBits(a.refHz, b.refHz) && sameBits(a.sampleRate, b.sampleRate);
}

// Band limit of mip level v: the harmonics it keeps, and where its raised-cosine taper starts.
struct LevelBand {
  int lim = 0;
  int start = 0;
  int len = 0;

  LevelBand(int v, int harmonicLimit) {
    // Two levels make an octave: levels 0 to 4 give 1023, 723, 511, 361 and 255 harmonics before
    // harmonicLimit is applied.
    int h = (v % 2 == 0) ? (kTopBin >> (v / 2)) : static_cast<int>(kHalfOctave * static_cast<float>(kTopBin >> ((v - 1) / 2)));
    h = std::max(h, 1);
    const int c = v <= kFullTaperLevels ? kTopBin : std::max(2048 >> ((v - kFullTaperLevels) / 2), kMinLevelCap) / 2 - 1;
    // At least the fundamental survives, even with a harmonicLimit of 0.
    lim = std::min(c, std::max(1, std::min(h, harmonicLimit)));
    const int ch = std::min(c, h);
    // Without a taper, start lies just past lim and the bins up to lim keep gain 1. That happens
    // for level 0, for very narrow levels and when harmonicLimit ends the band before the taper
    // would begin. len is then -1, but gain() doesn't reach the cosine.
    if (v == 0 || ch < kMinTaperBins) {
      start = lim + 1;
    } else {
      const int s = static_cast<int>(kHalfOctave * static_cast<float>(ch));
      start = lim > s ? s : lim + 1;
    }
    len = lim - start;
  }

  float gain(int k) const {
    if (k <= start) return 1.0f;
    if (k > lim) return 0.0f;
    // For level 2 with start = 361 and lim = 511, bin 436 is halfway and gets 0.5, and bin 511
    // gets 0.
    return 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(k - start) / static_cast<float>(len));
  }
};

} // namespace

// ---- lifecycle -------------------------------------------------------------------------

void SpectralOsc::prepare(double rate) {
  // A rate that isn't positive keeps the one already set. The lanes are cleared because their hops
  // and fades count samples of the old rate.
  sampleRate = rate > 0.0 ? rate : sampleRate;
  resetLanes();
}

void SpectralOsc::resetLanes() {
  for (int l = 0; l < kLanes; ++l) noteOnLane(l);
}

void SpectralOsc::noteOnLane(int l) {
  if (!validLane(l)) return;
  for (int o = 0; o < kOsc; ++o) {
    clearLane_(l, o);
    specFadeIn[l][o] = 0;
    specFadeOut[l][o] = 0;
  }
}

// Marks the frames invalid without touching their samples; the next render finds no earlier frame
// and starts without a crossfade. specFadeIn and specFadeOut are left alone, because
// setOscSpecMorph() can call this while one of them runs.
void SpectralOsc::clearLane_(int l, int o) {
  for (int g = 0; g < kGroups; ++g) {
    specFrameValid[l][o][g] = false;
    specXfade[l][o][g] = 0;
    specHop[l][o][g] = 0;
    specCurBuf[l][o][g] = 0;
    specRenderKey[l][o][g].valid = false;
  }
  specUngroupFade[l][o] = 0;
  std::fill(std::begin(specGroupFade[l][o]), std::end(specGroupFade[l][o]), 0);
  specGroupFadeCount[l][o] = 0;
  specSpread[l][o] = false;
}

std::int32_t SpectralOsc::fadeLength() const {
  // At 44100 Hz this is trunc(308.7) = 308 samples.
  return std::max(kMinHop, static_cast<std::int32_t>(std::trunc(kHopSeconds * sampleRate)));
}

// ---- queries ---------------------------------------------------------------------------

bool SpectralOsc::pathActive(const CoreOscState& st, int o) const {
  // The transforms work on exactly kFrameLength samples, so a table whose first level has another
  // length doesn't take this path.
  return morphActive(o) && st.oscFrameCount[o] > 0 && st.oscLevelData[o][0] && st.oscLevelLength[o][0] == kFrameLength;
}

float SpectralOsc::pitchSpreadCents(const CoreOscState& st, int l, int o) const {
  const int n = groupedCount(st, l, o);
  float lo = std::fabs(st.subInc[l][o][0]);
  float hi = lo;
  for (int s = 1; s < n; ++s) {
    const float a = std::fabs(st.subInc[l][o][s]);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  // A ratio of 1.2 is about 316 cents. With a nearly still slowest sub-voice the ratio would
  // explode, so the spread counts as 0.
  return lo > kMinInc ? kCentsPerOctave * std::log2(hi / lo) : 0.0f;
}

float SpectralOsc::subPosition(const CoreOscState& st, int l, int o, int s) {
  // A negative wtPosSmoothed leaves the offset as it is; otherwise the offset moves by the
  // distance from wtPos to the smoothed position. With wtPos 0.5, smoothed 0.4 and offset 0.6 the
  // result is 0.5, before the range limits.
  const float q = (st.wtPosSmoothed[l][o] >= 0.0f ? st.wtPosSmoothed[l][o] - st.wtPos[l][o] : 0.0f) + st.subPosOffset[l][o][s];
  return q < st.wtPosMin[o] ? st.wtPosMin[o] : std::min(q, st.wtPosMax[o]);
}

// ---- setters ---------------------------------------------------------------------------

void SpectralOsc::setOscSpecMorph(CoreOscState& st, const std::uint8_t* laneActive, int o, int type, float amount) {
  if (!validOsc(o)) return;
  const int t = std::clamp(type, 0, static_cast<int>(vxspec::kShepardTone));
  const int old = specMorphType[o];
  specMorphType[o] = t;
  // Only a change between off and on starts these fades. A switch from one morph to another alters
  // the render key and crossfades in at the next hop.
  if ((old == 0) != (t == 0)) {
    const std::int32_t F = fadeLength();
    for (int l = 0; l < kLanes; ++l) {
      if (t != 0) {
        specFadeIn[l][o] = F;
        specFadeOut[l][o] = 0;
        for (int g = 0; g < kGroups; ++g) {
          // Old frames may hold an earlier morph, so they are dropped and the first read renders a
          // new one; specFadeIn covers the entry.
          specFrameValid[l][o][g] = false;
          specXfade[l][o][g] = 0;
        }
      } else {
        // fadeOutFrameRead_() falls back on group 0's frame, so without one there is nothing to
        // fade out.
        specFadeOut[l][o] = specFrameValid[l][o][0] ? F : 0;
        specFadeIn[l][o] = 0;
      }
    }
  }
  const float a = amount >= 0.0f ? std::min(amount, 1.0f) : 0.0f; // NaN counts as 0
  specMorphAmount[o] = a;
  if (vxspec::neutralAtHalf(t)) {
    const float d = std::fabs(a - kNeutralAmount);
    // Neutral is entered within 0.0001 of the middle and left beyond 0.001, so an amount that
    // jitters there doesn't flip the flag.
    if (d < kNeutralEnter) specMorphNeutral[o] = true;
    else if (d > kNeutralLeave) specMorphNeutral[o] = false;
  } else {
    specMorphNeutral[o] = false;
  }

  // "Shepard Tone" lowers the pitch by up to an octave while the transform
  // blends in the octave-up spectrum.
  const float oldRatio = st.specPitchRatio[o];
  float newRatio = 1.0f;
  if (t == vxspec::kShepardTone) {
    const float w = kShepardWrap * a;
    // For an amount a this is 2^(a - 1): 0.5 at 0, about 0.707 at 0.5 and 1 at 1.
    newRatio = std::exp2((w - std::floor(w)) / kShepardWrap - 1.0f);
  }
  st.specPitchRatio[o] = newRatio;
  if (oldRatio <= 0.0f || std::fabs(newRatio - oldRatio) <= kRatioEpsilon) return;
  // The increments already contain the old ratio, so only the quotient is applied.
  const float r = newRatio / oldRatio;
  const float octaves = std::log2(r);
  const int mode = st.oscSourceMode[o];
  // At amount 0 the frame holds the input an octave up and plays at half speed, which sounds like
  // amount 1. A jump between the two ends is therefore no audible pitch change, provided that
  // frame, increment and phase switch together.
  const bool wrap = t == vxspec::kShepardTone && mode != kSampleMode && mode != kSampleGrainMode && std::fabs(octaves) > kWrapOctaves;
  const float wrapFactor = octaves > 0.0f ? 2.0f : 0.5f;
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive || !laneActive[l]) continue;
    st.scaleLaneIncrements(l, o, r, sampleRate);
    if (!wrap) continue;
    // The phases scale with the octave jump, so the wave continues without a step.
    const int n = std::min(st.subCount[l][o], kSubVoices);
    for (int s = 0; s < n; ++s) {
      // Going from amount 1 to 0 halves the phase: 0.6 becomes 0.3, the same point of a wave that
      // now runs twice per frame. The way back doubles it, so 0.7 becomes 1.4 and wraps to 0.4.
      const float p = wrapFactor * st.subPhase[l][o][s];
      const float pr = wrapFactor * st.subPhaseR[l][o][s];
      st.subPhase[l][o][s] = p - std::floor(p);
      st.subPhaseR[l][o][s] = pr - std::floor(pr);
    }
    // A crossfade would mix two frames an octave apart at one phase, so the lane starts over with
    // a fresh frame.
    clearLane_(l, o);
  }
}

void SpectralOsc::setOscSpecUnison(const CoreOscState& st, const std::uint8_t* laneActive, int o, bool on) {
  if (!validOsc(o) || specUniOn[o] == on) return;
  specUniOn[o] = on;
  for (int l = 0; l < kLanes; ++l) {
    if (specSpread[l][o]) {
      // Already grouped by pitch: every group renders again at the next read.
      for (int g = 0; g < kGroups; ++g) specHop[l][o][g] = 0;
      continue;
    }
    if (on) {
      specUngroupFade[l][o] = 0;
      // Sub-voices need a frame in the group they move to; copies of group 0 sound the same until
      // each group renders its own.
      seedGroupsFromZero_(l, o);
      if (laneActive && laneActive[l]) specAssignGroups_(st, l, o);
    } else {
      // The assignments in specGroupOf are kept, since the fade still reads each sub-voice's old
      // group.
      specUngroupFade[l][o] = specFrameValid[l][o][0] ? fadeLength() : 0;
    }
  }
}

void SpectralOsc::setOscSpecFormantRef(int o, float hz) {
  if (!validOsc(o)) return;
  // A NaN fails the comparison and gets the default as well.
  specFormantRefHz[o] = hz >= kMinFormantRefHz && hz < kMaxFormantRefHz ? hz : kDefaultFormantRefHz;
}

// ---- grouping --------------------------------------------------------------------------

void SpectralOsc::seedGroupsFromZero_(int l, int o) {
  const bool have = specFrameValid[l][o][0];
  const int cur = specCurBuf[l][o][0];
  for (int g = 1; g < kGroups; ++g) {
    if (have) {
      std::memcpy(frame(l, o, g, cur), frame(l, o, 0, cur), sizeof(float) * kFrameLength);
      specCurBuf[l][o][g] = cur;
      // The copied samples don't match the key of the group's own last render, so the key is
      // dropped and the next render can't reuse them.
      specRenderKey[l][o][g].valid = false;
    }
    specFrameValid[l][o][g] = have;
    specXfade[l][o][g] = 0;
    // A hop of 0 makes the next read render, and the valid seed makes that render crossfade
    // instead of cutting in.
    specHop[l][o][g] = 0;
  }
}

void SpectralOsc::specPitchEval_(const CoreOscState& st, int l, int o, bool force) {
  const float c = pitchSpreadCents(st, l, o);
  const bool split = (force || !specSpread[l][o]) ? c > kSplitCents : c > kJoinCents;
  if (split == specSpread[l][o]) return;
  specSpread[l][o] = split;
  // With spectral unison on, the groups stay in use and only the sorting key changes. A forced
  // call comes before the first frame, so there is nothing to seed or fade from.
  if (force || specUniOn[o]) return;
  if (split) {
    // The new groups start from group 0's frame and render their own at the next read.
    specUngroupFade[l][o] = 0;
    seedGroupsFromZero_(l, o);
  } else {
    specUngroupFade[l][o] = specFrameValid[l][o][0] ? fadeLength() : 0;
  }
}

void SpectralOsc::specAssignGroups_(const CoreOscState& st, int l, int o) {
  const int n = groupedCount(st, l, o);
  const bool byPitch = specSpread[l][o];
  float key[kSubVoices];
  int order[kSubVoices];
  for (int s = 0; s < n; ++s) {
    // The floor keeps log2 finite for a sub-voice that stands still.
    key[s] = byPitch ? std::log2(std::max(std::fabs(st.subInc[l][o][s]), kMinInc)) : subPosition(st, l, o, s);
    order[s] = s;
  }
  for (int j = 1; j < n; ++j) { // stable insertion sort by key
    const int v = order[j];
    int i = j;
    for (; i > 0 && key[order[i - 1]] > key[v]; --i) order[i] = order[i - 1];
    order[i] = v;
  }

  int group[kSubVoices] = {};
  if (byPitch) {
    bool cut[kSubVoices] = {};
    // Each round cuts at the widest remaining gap above 1/8 octave (150 cents), which gives at
    // most kGroups groups, numbered from low to high pitch.
    for (int round = 0; round < kGroups - 1; ++round) {
      int best = -1;
      float bestGap = kPitchGapOctaves;
      for (int j = 1; j < n; ++j) {
        const float gap = key[order[j]] - key[order[j - 1]];
        if (!cut[j] && gap > bestGap) {
          best = j;
          bestGap = gap;
        }
      }
      if (best < 0) break;
      cut[best] = true;
    }
    int g = 0;
    for (int j = 0; j < n; ++j) {
      if (cut[j]) ++g;
      group[order[j]] = g;
    }
  } else {
    const int frames = st.oscFrameCount[o];
    // A quarter of the distance between two table frames: with 5 frames, 0.25 / 4 = 0.0625.
    const float thr = frames >= 2 ? kPositionGapFrames / static_cast<float>(frames - 1) : 1.0f;
    int g = 0;
    float anchor = key[order[0]];
    for (int j = 1; j < n; ++j) {
      // The j-th sub-voice in order can reach group kGroups * j / n at most, so the first few
      // don't use up the groups. A new group also needs a position more than thr past the first
      // member of the current one. It takes the number cap, so numbers can be skipped.
      const int cap = std::min(kGroups * j / n, kGroups - 1);
      const float k = key[order[j]];
      if (cap > g && k - anchor > thr) {
        g = cap;
        anchor = k;
      }
      group[order[j]] = g;
    }
  }

  const bool have = specFrameValid[l][o][0];
  const std::int32_t F = fadeLength();
  for (int j = 0; j < n; ++j) {
    const int s = order[j];
    const int from = specGroupOf[l][o][s];
    const int to = group[s];
    if (from != to && have) {
      // Fading from a group needs its frame. The count rises only for a sub-voice that wasn't
      // fading yet, so it stays equal to the number of running fades.
      if (specFrameValid[l][o][from]) {
        specPrevGroupOf[l][o][s] = static_cast<std::uint8_t>(from);
        if (specGroupFade[l][o][s] <= 0) ++specGroupFadeCount[l][o];
        specGroupFade[l][o][s] = F;
      }
      // The newcomer may play faster than the group's present frame was band-limited for, so the
      // group renders again at its next read.
      if (byPitch) specHop[l][o][to] = 0;
    }
    specGroupOf[l][o][s] = static_cast<std::uint8_t>(to);
  }
  for (int s = n; s < kSubVoices; ++s) specGroupOf[l][o][s] = 0;
}

// ---- frame render ----------------------------------------------------------------------

void SpectralOsc::specRender_(const CoreOscState& st, int l, int o, int g) {
  const float* level0 = st.oscLevelData[o][0];
  const int frames = st.oscFrameCount[o];
  if (!level0 || frames <= 0 || st.oscLevelLength[o][0] != kFrameLength) {
    specFrameValid[l][o][g] = false;
    return;
  }
  specHopLen = fadeLength();
  const int n = groupedCount(st, l, o);

  // Position: sub-voice 0's, or with spectral unison the mean of the group's.
  float P = subPosition(st, l, o, 0);
  if (specUniOn[o]) {
    float sum = 0.0f;
    int members = 0;
    for (int s = 0; s < n; ++s)
      if (specGroupOf[l][o][s] == g) {
        sum = sum + subPosition(st, l, o, s);
        ++members;
      }
    // A group without members keeps sub-voice 0's position.
    if (members > 0) P = sum / static_cast<float>(members);
  }
  // The highest increment the frame will be played at.
  float pk = 0.0f;
  if (specSpread[l][o])
    for (int s = 0; s < n; ++s)
      if (specGroupOf[l][o][s] == g) pk = std::max(pk, std::fabs(st.subInc[l][o][s]));
  // Without a pitch spread, or for a group without members, the fastest of all sub-voices sets the
  // band limit.
  if (!(pk > 0.0f))
    for (int s = 0; s < n; ++s) pk = std::max(pk, std::fabs(st.subInc[l][o][s]));
  if (!std::isfinite(pk)) pk = 0.0f;

  const bool hadFrame = specFrameValid[l][o][g];
  // The new frame goes into the idle buffer while cur stays intact as the source of the crossfade;
  // the swap follows once the frame is complete.
  const int cur = specCurBuf[l][o][g];
  float* out = frame(l, o, g, 1 - cur);
  RenderKey key;
  key.valid = true;
  key.type = specMorphType[o];
  key.tableVersion = st.tableVersion[o];
  key.position = P;
  key.peakInc = pk;
  key.mipRate = st.laneFmMipRate[l][o];
  key.amount = specMorphAmount[o];
  key.refHz = specFormantRefHz[o];
  key.sampleRate = static_cast<float>(sampleRate);
  RenderKey& stored = specRenderKey[l][o][g];
  // A copy replaces both transforms when the key is unchanged. It is still published like a new
  // frame, so the hop rhythm stays the same.
  if (hadFrame && sameKey(stored, key)) {
    std::memcpy(out, frame(l, o, g, cur), sizeof(float) * kFrameLength);
  } else {
    stored = key;
    // The table frame at the position, two neighbours mixed.
    const float x = P * static_cast<float>(frames - 1);
    int i0 = 0;
    float f = 0.0f;
    if (frames >= 2) {
      // Stops at frames - 2 so that B exists: with 5 frames, P = 0.6 gives i0 = 2 and f = 0.4, and
      // P = 1 gives i0 = 3 and f = 1.
      i0 = std::clamp(static_cast<int>(std::trunc(x)), 0, frames >= 3 ? frames - 2 : 0);
      f = std::clamp(x - static_cast<float>(i0), 0.0f, 1.0f);
    }
    const float* A = level0 + static_cast<std::ptrdiff_t>(i0) * kFrameLength;
    const float* B = frames >= 2 ? A + kFrameLength : A;
    for (int k = 0; k < kFrameLength; ++k) specWork[k] = A[k] + f * (B[k] - A[k]);
    // One period of the wave: no window, no leakage, the table's own phases.
    vxspec::analyseFrame(specWork, specFftBuf, specIn);

    const float R = std::max(st.laneFmMipRate[l][o], st.mipRateFloor);
    // For pk = 0.01 and R = 1, W is about 0.0119 and K about 37.8, so count is 37 and the top
    // harmonic lies at 0.37 of the rate. kMinWidth prevents a division by zero when nothing moves.
    const float W = std::max(pk * R, kMinWidth) * kHeadroom;
    const float K = kBandEdge / W;
    const int count = static_cast<int>(std::clamp(std::floor(K), 1.0f, static_cast<float>(kMaxCount)));
    const float rate = static_cast<float>(sampleRate);
    // pk counts cycles per sample, so pk * rate is the pitch in hertz.
    vxspec::morph(specMorphType[o], specMorphAmount[o], specIn, specOut, count, vxspec::calibrateFullScaleAmp(), pk * rate,
                  specFormantRefHz[o]);
    bandLimit_(st, o, K);
    vxspec::synthesiseFrame(specOut, out);
  }

  // Publication: the first frame of a group plays at once, staggered by a
  // quarter hop per group; every later one crossfades over a hop.
  if (hadFrame) {
    specXfade[l][o][g] = specHopLen;
    specHop[l][o][g] = specHopLen;
  } else {
    specXfade[l][o][g] = 0;
    // Groups that start in the same sample fall due in different ones from then on, which spreads
    // the cost of the transforms.
    specHop[l][o][g] = specHopLen + static_cast<std::int32_t>(std::trunc(static_cast<float>(g * specHopLen) / kGroups));
  }
  specCurBuf[l][o][g] = 1 - cur;
  specFrameValid[l][o][g] = true;
}

// The mip level the plain table read would pick for this pitch and its
// neighbour, half an octave apart: their raised-cosine band limits, crossfaded.
void SpectralOsc::bandLimit_(const CoreOscState& st, int o, float K) {
  float L = 0.0f;
  // K = 37.8 gives about 9.38: levels 9 and 10, with up to 44 and 31 harmonics, mixed with 0.38 of
  // the second. From K = 1023 upward level 0 applies.
  if (K < static_cast<float>(kTopBin))
    L = std::clamp(2.0f * log2Approx(static_cast<float>(kTopBin) / K), 0.0f, static_cast<float>(kMaxLevel));
  const int lo = static_cast<int>(L);
  const int top = std::min(st.oscLevelCount[o], kLevels) - 1;
  const int hi = std::min(lo + 1, top);
  const float mix = top > lo ? std::clamp(L - static_cast<float>(lo), 0.0f, 1.0f) : 0.0f;
  const LevelBand a(lo, st.oscHarmonicLimit[o]);
  const LevelBand b(hi, st.oscHarmonicLimit[o]);
  // Below both tapers both gains are 1: one blended gain for the whole run.
  const int flat = std::min({a.start, b.start, a.lim});
  const float g1 = 1.0f * (1.0f - mix) + 1.0f * mix;
  if (g1 != 1.0f)
    for (int k = 1; k <= flat; ++k) {
      specOut.re[k] *= g1;
      specOut.im[k] *= g1;
    }
  for (int k = std::max(1, flat + 1); k <= a.lim; ++k) {
    const float g = a.gain(k) * (1.0f - mix) + b.gain(k) * mix;
    if (g != 1.0f) {
      specOut.re[k] *= g;
      specOut.im[k] *= g;
    }
  }
  // The transforms may have written above a.lim, so the rest is silenced up to Nyquist. Bin 0
  // isn't scaled by any of these loops.
  for (int k = a.lim + 1; k < vxspec::kBins; ++k) specOut.re[k] = specOut.im[k] = 0.0f;
}

// ---- reads -----------------------------------------------------------------------------

float SpectralOsc::groupRead_(int l, int o, int g, float phase) const {
  const int cur = specCurBuf[l][o][g];
  const float y = cubicRead(frame(l, o, g, cur), phase);
  if (specXfade[l][o][g] <= 0) return y;
  // The weight of the remaining count goes to the outgoing buffer, 1 - cur.
  const float w = weight_(specXfade[l][o][g]);
  return cubicRead(frame(l, o, g, 1 - cur), phase) * w + y * (1.0f - w);
}

float SpectralOsc::specReadPh_(const CoreOscState& st, int l, int o, int g, float phase) {
  if (!specFrameValid[l][o][g] || specHop[l][o][g] <= 0) specRender_(st, l, o, g);
  // Still invalid after a render means the table can't be used, and the read is silent.
  if (!specFrameValid[l][o][g]) return 0.0f;
  return groupRead_(l, o, g, phase);
}

float SpectralOsc::specReadSub_(const CoreOscState& st, int l, int o, int sub, float phase) {
  // Before the first frame the spread alone decides, without hysteresis. The assignment below has
  // to come before the render, which takes its position and peak increment from the group's
  // members.
  if (!specFrameValid[l][o][0]) {
    const bool split = pitchSpreadCents(st, l, o) > kSplitCents;
    if (split != specSpread[l][o]) specSpread[l][o] = split;
  }
  // The mask wraps the index correctly only if kSubVoices is a power of two.
  const int s = sub & (kSubVoices - 1);
  if (grouped(l, o)) {
    if (!specFrameValid[l][o][0]) specAssignGroups_(st, l, o);
    const int g = specGroupOf[l][o][s];
    const float y = specReadPh_(st, l, o, g, phase);
    const int g2 = specPrevGroupOf[l][o][s];
    // The previous group is read as it stands; the fade doesn't make it render again.
    if (specGroupFade[l][o][s] > 0 && g2 != g && specFrameValid[l][o][g2]) {
      const float m = weight_(specGroupFade[l][o][s]);
      return y * (1.0f - m) + groupRead_(l, o, g2, phase) * m;
    }
    return y;
  }
  const float y = specReadPh_(st, l, o, 0, phase);
  if (specUngroupFade[l][o] <= 0) return y;
  const int g = specGroupOf[l][o][s];
  // Members of group 0 already hear y, so they need no fade when the groups dissolve.
  if (g == 0 || !specFrameValid[l][o][g]) return y;
  const float m = weight_(specUngroupFade[l][o]);
  return y * (1.0f - m) + cubicRead(frame(l, o, g, specCurBuf[l][o][g]), phase) * m;
}

float SpectralOsc::fadeOutFrameRead_(int l, int o, int sub, float phase) const {
  // Uses the last finished frame and doesn't render; a sub-voice whose group has no frame takes
  // group 0's.
  int g = grouped(l, o) ? specGroupOf[l][o][sub & (kSubVoices - 1)] : 0;
  if (!specFrameValid[l][o][g]) g = 0;
  return cubicRead(frame(l, o, g, specCurBuf[l][o][g]), phase);
}

// ---- per-sample upkeep -----------------------------------------------------------------

bool SpectralOsc::specPrepareLane_(const CoreOscState& st, int l, int o) {
  if (!specFrameValid[l][o][0]) {
    specPitchEval_(st, l, o, true);
    if (grouped(l, o) && !specFrameValid[l][o][0]) specAssignGroups_(st, l, o);
  }
  const bool byGroup = grouped(l, o);
  const int n = std::min(st.subCount[l][o], kSubVoices);
  bool ready = true;
  for (int s = 0; s < n; ++s) {
    const int g = byGroup ? specGroupOf[l][o][s] : 0;
    // The first member renders its group and leaves a positive hop, so later members skip it, and
    // reads that follow in the same sample find the frame ready.
    if (!specFrameValid[l][o][g] || specHop[l][o][g] <= 0) specRender_(st, l, o, g);
    ready = ready && specFrameValid[l][o][g];
  }
  return ready;
}

void SpectralOsc::specAdvance_(const CoreOscState& st, int l, int o) {
  if (specFadeOut[l][o] > 0) --specFadeOut[l][o];
  if (specFadeIn[l][o] > 0) --specFadeIn[l][o];
  if (specUngroupFade[l][o] > 0) --specUngroupFade[l][o];
  // A fade that reaches 0 leaves the count, and at 0 the loop over the sub-voices is skipped.
  if (specGroupFadeCount[l][o] > 0)
    for (std::int32_t& f : specGroupFade[l][o])
      if (f > 0 && --f == 0) --specGroupFadeCount[l][o];
  // At group 0's hop boundary the grouping may change, in the sample before it renders again.
  if (specHop[l][o][0] == 1 && specFrameValid[l][o][0]) specPitchEval_(st, l, o, false);
  if (grouped(l, o) && specHop[l][o][0] == 1) specAssignGroups_(st, l, o);
  for (int g = 0; g < kGroups; ++g) {
    if (specXfade[l][o][g] > 0) --specXfade[l][o][g];
    if (specHop[l][o][g] > 0) --specHop[l][o][g];
  }
}

} // namespace vxnode
