// The oscillator state's set-up and lane reset, the frame position and
// table range of the unison copies, the mip-level choice and the reads.
// Table layout lives in CoreOscLayout.cpp, unison in CoreOscUnison.cpp.
#include "engine/osc/CoreOscState.h"

#include "engine/osc/CoreOscChecks.h"
#include "engine/osc/OscRead.h"
#include "engine/osc/Unison.h"
#include "engine/osc/Wavetable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

using coreosc::validLane;
using coreosc::validOsc;

constexpr double kReferenceRate = 48000.0;
constexpr double kLowestFullBandRate = 44100.0;
constexpr int kMinWarpFade = 16;
constexpr double kWarpFadeSeconds = 0.0015;
constexpr double kWarpSmoothSeconds = 0.005;
constexpr int kMinRetrigLen = 16;
constexpr double kRetrigSeconds = 0.005;
constexpr float kLevelWidth = 0.45f;
// The fourth root of two, a quarter octave of headroom in the level choice.
constexpr float kLevelSlope = 1.1892071f;
constexpr float kMaxHarmonicRef = 1023.0f;
constexpr float kLevelHysteresis = 0.25f;
constexpr float kMinLevelMix = 1e-4f;

// log2 from the float's exponent plus its mantissa in [1, 2) minus 1.
float log2a(float u) {
  // Between powers of two this is a straight line: 3 gives 1.5 where the true value is 1.585. It
  // is exact at powers of two. The sign bit is ignored, so the input has to be positive.
  const auto bits = std::bit_cast<std::uint32_t>(u);
  const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127;
  const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  return static_cast<float>(e) + m - 1.0f;
}

} // namespace

CoreOscState::CoreOscState() {
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o) {
      uniDetunePower[l][o] = uniDetunePowerBuilt[l][o] = 1.0f;
      uniWidth[l][o] = 1.0f;
      lanePitchRatio[l][o] = 1.0f;
      laneFmMipRate[l][o] = 1.0f;
      laneOscWidth[l][o] = 1.0f;
      laneMonoFold[l][o] = 1.0f;
      lanePanGainL[l][o] = lanePanGainR[l][o] = 1.0f;
      lanePanGainTargetL[l][o] = lanePanGainTargetR[l][o] = 1.0f;
      laneOscWeight[l][o] = 1.0f;
      uniCentreGain[l][o] = uniCentreGainTarget[l][o] = 1.0f;
      uniNorm[l][o] = uniNormTarget[l][o] = 1.0f;
      uniOnsetDirect[l][o] = 0.70710677f;
      uniOnsetCross[l][o] = 0.70710677f;
      // Negative means no smoothed position yet; subTableRead_ then uses the copy's offset as it
      // stands.
      wtPosSmoothed[l][o] = -1.0f;
      for (int s = 0; s < kSubVoices; ++s) {
        // Keys are compared with an absolute increment, which is never negative, so -1 forces a
        // level choice before the first read.
        subLevelKeyInc[l][o][s] = -1.0f;
        subLevelKeyRate[l][o][s] = -1.0f;
        subLevelKeyCount[l][o][s] = -1;
        subFramePos[l][o][s] = -1.0f;
        subJumpFrom[l][o][s] = -1.0f;
        subWarpAmount[l][o][s] = 1.0f;
      }
      clearSyncCorrection(l, o);
    }
  for (auto& w : oscWarp) w.version = 1;
}

void CoreOscState::prepare(double rate) {
  // Zero, negative and NaN rates all fail the test and fall back to 48 kHz.
  const double r = rate > 0.0 ? rate : kReferenceRate;
  // Seven milliseconds, 308 samples at 44.1 kHz. At least 1, because tableXfadeRead_ divides by
  // it.
  xfadeSamples = std::max(1, static_cast<int>(std::trunc(r * 0.007)));
  // Levels are chosen for the reference rate's band at 44.1 kHz too, so a
  // patch keeps its top octave there: the highest harmonic it keeps, with
  // the choice's quarter-octave headroom, still lies below 44.1 kHz's
  // Nyquist. Slower rates scale down from there; faster ones add nothing
  // above the reference band.
  mipRateFloor = static_cast<float>(std::max(r / kReferenceRate, kLowestFullBandRate / kReferenceRate));
  // Unlike the floor, this keeps falling below 44.1 kHz. Either factor turns an increment into the
  // one the same pitch has at 48 kHz: 440 Hz at 96 kHz steps 0.00458, times 2 is 0.00917, so the
  // level does not depend on the rate.
  mipRateScale = static_cast<float>(r / kReferenceRate);
  for (int o = 0; o < kOsc; ++o) {
    oscMipRateMul[o] = 1.0f;
    oscMipRate[o] = mipRateFloor;
    // A running crossfade is ended before its buffer is sized again and zeroed.
    oscXfadeRemaining[o] = 0;
    oscXfadeReady[o] = false;
    int at = 0;
    for (int L = 0; L < kLevels; ++L) {
      // Each level gets room for two frames of its full length, with the base pair after the last
      // level. The offsets are the same for all oscillators, so writing them again on each pass
      // changes nothing.
      oscXfadeLevelOff[L] = at;
      at += 2 * Wavetable::levelLength(L);
      oscXfadeLevelLen[o][L] = 0;
    }
    oscXfadeFrameOff = at;
    // Allocates memory, so prepare must not run on the audio thread.
    oscXfadeData[o].assign(static_cast<size_t>(at + 2 * Wavetable::kFrameLength), 0.0f);
  }
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o) {
      laneFmMipRate[l][o] = mipRateFloor;
      laneFmSpread[l][o] = 0.0f;
    }
  // The glide runs ten of its 20 ms time constants before it snaps to its
  // targets: after four, the snap would still be a 2 % step, an edge heard
  // as a tick when the unison count or spread changes under a held note.
  uniRampLen = static_cast<int>(std::trunc(0.2 * r));
  uniFadeStep = static_cast<float>(1.0 / std::max(0.08 * r, 1.0));
  // One-pole coefficient: each sample covers this share of the remaining distance, about 63 % of
  // it after 20 ms.
  uniRampCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * r)));
  uniOnsetCoef = static_cast<float>(std::clamp(1.0 / std::max(0.005 * r, 1.0), 1e-5, 1.0));
  oscHoldLength = static_cast<int>(std::trunc(r * 0.05));
  // A rise from 0 to 1 over one millisecond, 48 samples at 48 kHz. The lower limit on the rate
  // keeps it at 8 samples or more.
  onsetRampStep = static_cast<float>(1.0 / (0.001 * std::max(r, 8000.0)));
  jitterScale = static_cast<float>(std::sqrt(r / kReferenceRate));
  retrigLen = std::max(kMinRetrigLen, static_cast<int>(std::lround(kRetrigSeconds * r)));
  warpFadeLen = std::max(kMinWarpFade, static_cast<int>(std::trunc(kWarpFadeSeconds * r)));
  warpSmoothCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kWarpSmoothSeconds * r)));
  dcPole = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 5.0 / r));
  tapPole = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 20.0 / r));
  shaper.prepare(r);
  noise.prepare(r);
  // Comes last, since it resets the shaper and the noise layer that were prepared just above.
  resetLanes();
}

void CoreOscState::resetLanes() {
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOsc; ++o) {
      subCount[l][o] = 1;
      uniRampLeft[l][o] = 0;
      uniOnsetLevel[l][o] = 0.0f;
      frozenCount[l][o] = 0;
      laneOscHold[l][o] = 0;
      laneDcLatch[l][o] = 0;
      fmFeedL[l][o] = fmFeedR[l][o] = 0.0f;
      laneOscOutL[l][o] = laneOscOutR[l][o] = 0.0f;
      // The vector render's mark vouches for sub-voice state that is wiped here.
      vecPathSig[l][o] = 0;
      std::fill(std::begin(dcX[l][o]), std::end(dcX[l][o]), 0.0f);
      std::fill(std::begin(dcY[l][o]), std::end(dcY[l][o]), 0.0f);
      std::fill(std::begin(tapX[l][o]), std::end(tapX[l][o]), 0.0f);
      std::fill(std::begin(tapY[l][o]), std::end(tapY[l][o]), 0.0f);
      std::fill(std::begin(ringX[l][o]), std::end(ringX[l][o]), 0.0f);
      std::fill(std::begin(ringY[l][o]), std::end(ringY[l][o]), 0.0f);
      for (int s = 0; s < kSubVoices; ++s) {
        subInc[l][o][s] = subIncR[l][o][s] = 0.0f;
        subFade[l][o][s] = 0.0f;
        subFadeOut[l][o][s] = 0;
        // No remembered frame, so the first position after the reset is not taken for a jump.
        subFramePos[l][o][s] = -1.0f;
        subJumpFade[l][o][s] = 0;
      }
      clearSyncCorrection(l, o);
      ghostLeft[l][o] = 0;
      // Each lane starts again from the oscillator-wide spread, which agrees with the per-lane
      // flag being switched off below.
      laneWarpSpread[l][o] = warpSpread[o];
      laneWarpSpreadApplied[l][o] = warpSpreadApplied[o];
    }
  laneWarpSpreadOn = false;
  // Tells the lane patches that what they wrote no longer stands, so they write it again instead
  // of trusting their memo.
  touchLaneImages();
  fmMatrixClear = false;
  std::fill(std::begin(frozenLaneMask), std::end(frozenLaneMask), 0u);
  std::fill(std::begin(laneRenderSig), std::end(laneRenderSig), 0);
  shaper.reset();
  noise.reset();
}

// ---- frame position and table range ------------------------------------------------

void CoreOscState::setOscWtRange(const LaneInputs& in, int o, float a, float b) {
  // A non-finite end leaves the old range in force. The ends may come in either order: 0.8 and 0.2
  // give the range 0.2 to 0.8, width 0.6.
  if (!validOsc(o) || !std::isfinite(a) || !std::isfinite(b)) return;
  a = std::clamp(a, 0.0f, 1.0f);
  b = std::clamp(b, 0.0f, 1.0f);
  const float lo = std::min(a, b), hi = std::max(a, b);
  if (lo == wtPosMin[o] && hi == wtPosMax[o]) return;
  wtPosMin[o] = lo;
  wtPosMax[o] = hi;
  touchLaneImages();
  wtPosRange[o] = hi - lo;
  // The new limits and width are stored first, so the rebuild of the sounding lanes runs with them
  // in place.
  for (int l = 0; l < kLanes; ++l)
    if (in.laneActive[l]) rebuildOscSubVoices_(in, l, o, false);
}

// The cheap way to follow a moved frame position: it reuses the spread, jitter and range of the
// last rebuild and touches only the copies' positions.
void CoreOscState::updateFrameTargets_(const LaneInputs& in, int l, int o, float pos) {
  const float dPos = pos - wtPosBuilt[l][o];
  wtPosBuilt[l][o] = pos;
  const int built = uniPaddedCountBuilt[l][o];
  for (int s = 0; s < std::min(built, kSubVoices); ++s) {
    float target = pos + wtPosRangeBuilt[l][o] * uniFrameSpreadBuilt[l][o] * subSpreadPos[l][o][s];
    // A lone copy gets no random offset, so it sits on the set position plus its spread.
    if (built != 1 && uniFrameJitterBuilt[l][o] > 1e-4f)
      target += wtPosRangeBuilt[l][o] * uniFrameJitterBuilt[l][o] * UnisonRandom::voiceRandom(o, s) * 0.4f;
    subPosOffsetTarget[l][o][s] = target;
    if (s < uniSoundingCount[l][o]) {
      // The offset moves by the same amount as wtPos, so the position read does not step. When the
      // position goes from 0.2 to 0.5 while the smoothed one is still 0.2, the read gets (0.2 -
      // 0.5) + 0.5 = 0.2 and then follows the smoothed value.
      subPosOffset[l][o][s] += dPos;
      if (subPosOffset[l][o][s] != target) subPosSettled = false;
    } else {
      // Copies that do not sound go straight to the target, as there is no audible step to avoid.
      subPosOffset[l][o][s] = target;
    }
  }
  (void)in;
}

void CoreOscState::setOscLaneFramePos(const LaneInputs& in, int o, int l, float pos) {
  if (!validOsc(o) || !validLane(l)) return;
  // NaN or infinity becomes position 0 rather than reaching the frame index arithmetic.
  pos = std::isfinite(pos) ? std::clamp(pos, 0.0f, 1.0f) : 0.0f;
  const bool changed = pos != wtPos[l][o];
  wtPos[l][o] = pos;
  if (!changed) return;
  touchLaneImage(l);
  wtPosSettled = false;
  // A silent lane only stores the position; its copies are left alone.
  if (!in.laneActive[l]) return;
  // A count below 1 means the lane's copies were not built yet, so there are no targets to shift
  // and a full rebuild is needed.
  if (uniPaddedCountBuilt[l][o] < 1) rebuildOscSubVoices_(in, l, o, false);
  else updateFrameTargets_(in, l, o, pos);
}

// ---- level choice -------------------------------------------------------------------

bool CoreOscState::levelChoiceFresh_(int l, int o, int s) const {
  // Exact comparison is intended: the keys are stored copies of the same values, so any change of
  // increment, rate or level count makes the choice stale.
  return subLevelKeyInc[l][o][s] == std::fabs(subInc[l][o][s]) && subLevelKeyRate[l][o][s] == laneFmMipRate[l][o] &&
         subLevelKeyCount[l][o][s] == oscLevelCount[o];
}

void CoreOscState::chooseLevel_(int l, int o, int s) {
  const int count = oscLevelCount[o];
  const float inc = std::fabs(subInc[l][o][s]);
  // The increment as it would be at 48 kHz, raised by the FM provision held in the rate.
  const float x = inc * laneFmMipRate[l][o];
  float v = 0.0f;
  if (x > 0.0f) {
    // y is the highest harmonic that still fits, and there are two levels per octave. An increment
    // of 0.001 at rate 1 gives y = 378, 1023 / y = 2.70 and v = 2.70: level 2 mixed 0.70 toward
    // level 3. A standing sub-voice keeps v = 0.
    const float y = kLevelWidth / (kLevelSlope * x);
    if (y < kMaxHarmonicRef) v = std::clamp(2.0f * log2a(kMaxHarmonicRef / y), 0.0f, 18.0f);
  }
  int a = std::min(static_cast<int>(std::trunc(v)), 18);
  const int prevA = subLevelA[l][o][s];
  // Going up is immediate, but going down waits until v is a quarter level below the old one, so a
  // wavering pitch does not flip between levels. From level 3, v = 2.9 stays and v = 2.7 drops to
  // 2. A changed level count lifts the hold, as the old index belonged to another table.
  if (a < prevA && subLevelKeyCount[l][o][s] == count && v > static_cast<float>(prevA) - kLevelHysteresis) a = prevA;
  // Limited to the levels that exist, so at the top b can equal a or lie below it.
  const int b = std::min(a + 1, std::min(count, kLevels) - 1);
  subLevelA[l][o][s] = a;
  subLevelB[l][o][s] = b;
  // A level held by the rule above leaves v below a; the mix is then 0 instead of negative.
  subLevelMix[l][o][s] = std::max(0.0f, v - static_cast<float>(a));
  subLevelKeyInc[l][o][s] = inc;
  subLevelKeyRate[l][o][s] = laneFmMipRate[l][o];
  subLevelKeyCount[l][o][s] = count;
  ++levelChoiceVersion[l][o];
}

// Expects lane, osc and sub to be set in the context, and the stored level choice to be current.
void CoreOscState::fillLevels_(SubReadContext& c) const {
  const int o = c.osc;
  c.frameCount = oscFrameCount[o];
  c.levelBData = nullptr;
  c.levelMix = 0.0f;
  c.levelIndex = 0;
  if (oscLevelCount[o] < 2) {
    c.levelAData = oscFrames[o];
    c.levelALength = oscFrameLength[o];
    return;
  }
  const int a = subLevelA[c.lane][o][c.sub];
  const int b = subLevelB[c.lane][o][c.sub];
  const float mix = subLevelMix[c.lane][o][c.sub];
  // Set even when the base frames stand in below, so the table crossfade still picks the old
  // table's pair for the same level.
  c.levelIndex = a;
  c.levelAData = oscLevelData[o][a];
  c.levelALength = oscLevelLength[o][a];
  if (!c.levelAData) {
    c.levelAData = oscFrames[o];
    c.levelALength = oscFrameLength[o];
    return;
  }
  // The second level costs another table read, so it is left out when it is the same level, has no
  // data or would add next to nothing.
  if (b != a && mix > kMinLevelMix && oscLevelData[o][b]) {
    c.levelBData = oscLevelData[o][b];
    c.levelBLength = oscLevelLength[o][b];
    c.levelMix = mix;
  }
}

// ---- reads ------------------------------------------------------------------------------

float CoreOscState::tableXfadeRead_(const SubReadContext& c, float v, float x) const {
  const int o = c.osc;
  const int r = oscXfadeRemaining[o];
  if (r <= 0 || !oscXfadeReady[o]) return v;
  // The share of the old table, falling from 1 to 0: with 84 of 336 samples left it is 0.25. The
  // countdown is not moved here, so several sub-voices can read within the same sample.
  const float w = static_cast<float>(r) / static_cast<float>(xfadeSamples);
  const bool level = c.levelIndex >= 0 && c.levelIndex < kLevels;
  const float* sa = oscXfadeData[o].data() + (level ? oscXfadeReadOff[o][c.levelIndex] : oscXfadeFrameOff);
  const int len = level ? oscXfadeReadLen[o][c.levelIndex] : oscXfadeFrameLen[o];
  // The snapshot keeps frame B directly behind frame A. The blend between them stays at the weight
  // stored when the table changed, even if the frame position moves on.
  const float* sb = sa + len;
  const float phi = oscXfadeFrac[o];
  const float ra = oscread::cycleRead(sa, len, x, interpMode);
  const float old = phi <= 1e-6f ? ra : (1.0f - phi) * ra + phi * oscread::cycleRead(sb, len, x, interpMode);
  return (1.0f - w) * v + w * old;
}

float CoreOscState::subTableRead_(const SubReadContext& c, float x) const {
  const int n = c.frameCount;
  const int mode = interpMode;
  float v;
  if (n <= 1) {
    v = oscread::cycleRead(c.levelAData, c.levelALength, x, mode);
    if (c.levelBData && c.levelMix > 0.0f) v = v + c.levelMix * (oscread::cycleRead(c.levelBData, c.levelBLength, x, mode) - v);
  } else {
    const int l = c.lane, o = c.osc;
    // The distance between the smoothed and the set position; the copies' offsets already contain
    // the set position.
    const float base = wtPosSmoothed[l][o] < 0.0f ? 0.0f : wtPosSmoothed[l][o] - wtPos[l][o];
    float p = base + subPosOffset[l][o][c.sub];
    if (p > wtPosMax[o]) p = wtPosMax[o];
    if (p < wtPosMin[o]) p = wtPosMin[o];
    const float P = static_cast<float>(n - 1) * p;
    // With 5 frames, position 1 gives P = 4, frame 3 and weight 1, so the read of frame + 1 stays
    // inside the table.
    const int i = std::min(n - 2, static_cast<int>(std::trunc(P)));
    const float g = P - static_cast<float>(i);
    auto pair = [&](const float* d, int len, int frame, float mix) {
      const float a = oscread::cycleRead(d + static_cast<size_t>(frame) * len, len, x, mode);
      const float b = oscread::cycleRead(d + static_cast<size_t>(frame + 1) * len, len, x, mode);
      return (1.0f - mix) * a + mix * b;
    };
    v = pair(c.levelAData, c.levelALength, i, g);
    if (c.levelBData && c.levelMix > 0.0f) v = v + c.levelMix * (pair(c.levelBData, c.levelBLength, i, g) - v);
    // After a frame jump the old position is read as well and faded out by its weight. That read
    // uses level A alone, while the new position keeps its mix of levels.
    if (c.jumpFromPos >= 0.0f) {
      const float q = std::min(static_cast<float>(n - 1), c.jumpFromPos);
      const int j = std::min(n - 2, static_cast<int>(std::trunc(q)));
      const float h = std::clamp(q - static_cast<float>(j), 0.0f, 1.0f);
      const float vj = pair(c.levelAData, c.levelALength, j, h);
      v = c.jumpWeight * vj + (1.0f - c.jumpWeight) * v;
    }
  }
  // Comes last, so the old table is blended against the finished read, with levels and any frame
  // jump already in it.
  return tableXfadeRead_(c, v, x);
}

void CoreOscState::warpEval_(const SubReadContext& c, float x, WarpEval& e) const {
  // Without spread all copies take the full warp amount.
  const float d = c.spreadOn ? subWarpAmount[c.lane][c.osc][c.sub] : 1.0f;
  const WaveWarp& w = oscWarp[c.osc];
  e = WarpEval{};
  if (c.seamOn) {
    float seamPhase[WaveWarp::kMaxSeams], seamBlend[WaveWarp::kMaxSeams], seamGain[WaveWarp::kMaxSeams];
    int count = 0;
    float g = 1.0f;
    // The gain pointers are null unless gains are wanted; g then stays 1, and multiplying by it
    // changes nothing.
    e.y = w.warpSeams(x, d, seamPhase, seamBlend, count, c.gainOn ? seamGain : nullptr, c.gainOn ? &g : nullptr);
    e.g = g;
    e.applyGain = true;
    // Only the first seam is passed on, as the record has room for one.
    if (count > 0) {
      e.seam = true;
      e.s = seamPhase[0];
      e.b = seamBlend[0];
      e.gs = c.gainOn ? seamGain[0] : 1.0f;
    }
    return;
  }
  e.y = w.warpAt(x, d);
  if (c.gainOn) {
    e.applyGain = true;
    e.g = w.gainAt(x, d);
  }
}

float CoreOscState::subSourceRead_(const SubReadContext& c, float x) const {
  if (!c.spec) return subTableRead_(c, x);
  // The spectral source gets the table read as a callback, so it can ask for the table at a phase
  // of its own choosing.
  return c.spec->sourceRead_(*this, c.specOn, c.lane, c.osc, c.sub, x, [&](float p) { return subTableRead_(c, p); });
}

float CoreOscState::warpPhase_(const SubReadContext& c, float x) const {
  if (!c.warpOn) return subSourceRead_(c, x);
  WarpEval e;
  warpEval_(c, x, e);
  float v = subSourceRead_(c, e.y);
  // The gain goes on before the seam is mixed in, because the seam's read carries its own gain.
  // With b = 0.25 the result is three quarters of the main read and one quarter of the seam's.
  if (e.applyGain) v = v * e.g;
  if (e.seam) v = v + (subSourceRead_(c, e.s) * e.gs - v) * e.b;
  return v;
}

} // namespace vxnode
