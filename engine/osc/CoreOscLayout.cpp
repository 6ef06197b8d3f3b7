// The oscillator state's table layout: binding a table or its mip levels,
// the grain view of the bound data, the old-table snapshot of the change
// crossfade, and the mip rate with its FM provision.
#include "engine/osc/CoreOscChecks.h"
#include "engine/osc/CoreOscState.h"
#include "engine/osc/Wavetable.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace vxnode {

namespace {

using coreosc::validOsc;

using vxmath::single::kTwoPi;
constexpr float kInvTwoPi = 0.15915494f;
// Raises the measured FM spread by a quarter before it enters the history, so the level choice is
// made for somewhat more FM than was seen.
constexpr float kFmMeasureGain = 1.25f;
constexpr float kMinFmAmount = 1e-5f;
constexpr float kMinFmInc = 1e-6f;
constexpr float kMaxFmRatio = 64.0f;
constexpr double kMiddleCHz = 261.6255653;

// Whether n floats (a multiple of 4) are all +0, bit for bit.
bool allPlusZero(const float* p, int n) {
  // ORs the raw bits together, so a single -0 (sign bit set) or NaN counts as not zero. Four
  // floats are loaded at a time, so an n that is not a multiple of 4 would read past the array.
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < n; i += 4) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  return _mm_testz_si128(any, any) != 0;
}
static_assert(CoreOscState::kFmTop % 4 == 0 && CoreOscState::kFmHistory % 4 == 0);

} // namespace

// Reads the old binding, so it must run before setOscTable replaces the pointers and lengths. One
// snapshot serves the whole oscillator, taken at the frame position of the lane passed in. The
// caller has checked that the base frames fit the room prepare gave them.
void CoreOscState::snapshotOldTable_(int o, int lane) {
  const int n = oscFrameCount[o];
  const int len = oscFrameLength[o];
  const float p = std::clamp(wtPos[lane][o], 0.0f, 1.0f);
  const float s = p * static_cast<float>(n - 1);
  // Capping at n - 2 keeps frame j inside the table. With 5 frames, position 0.6 gives s = 2.4, so
  // frames 2 and 3 at weight 0.4; position 1 gives frames 3 and 4 at weight 1. A one-frame table
  // stores frame 0 twice at weight 0.
  const int i = n < 2 ? 0 : std::min(static_cast<int>(std::trunc(s)), n - 2);
  const float fraction = n < 2 ? 0.0f : s - static_cast<float>(i);
  const int j = n < 2 ? i : i + 1;
  float* data = oscXfadeData[o].data();
  // A frame pair: frame i at `to`, frame j right after it.
  auto pair = [&](const float* from, int m, int to) {
    std::copy(from + static_cast<size_t>(i) * m, from + static_cast<size_t>(i + 1) * m, data + to);
    std::copy(from + static_cast<size_t>(j) * m, from + static_cast<size_t>(j + 1) * m, data + to + m);
  };
  pair(oscFrames[o], len, oscXfadeFrameOff);
  bool pow2 = (len & (len - 1)) == 0;
  for (int L = 0; L < kLevels; ++L) {
    oscXfadeLevelLen[o][L] = 0;
    // The base pair is the default for a level; the values are replaced below only once the
    // level's own pair has been copied.
    oscXfadeReadOff[o][L] = oscXfadeFrameOff;
    oscXfadeReadLen[o][L] = len;
    const float* level = oscLevelData[o][L];
    const int m = oscLevelLength[o][L];
    // A level longer than its slot would write over the next level's pair, so it is left on the
    // base pair. Its length then does not count toward the power-of-two flag either.
    if (!level || m < 4 || m > Wavetable::levelLength(L)) continue;
    pair(level, m, oscXfadeLevelOff[L]);
    oscXfadeLevelLen[o][L] = m;
    oscXfadeReadOff[o][L] = oscXfadeLevelOff[L];
    oscXfadeReadLen[o][L] = m;
    pow2 = pow2 && (m & (m - 1)) == 0;
  }
  oscXfadePow2[o] = pow2 ? 1 : 0;
  oscXfadeFrac[o] = fraction;
  oscXfadeReady[o] = true;
  oscXfadeFrameLen[o] = len;
  oscXfadeRemaining[o] = xfadeSamples;
  oscXfadeLaneRefused[o] = 0;
}

void CoreOscState::setOscTable(int o, const float* frames, int frameLen, int frameCount, const std::uint8_t* laneActive) {
  if (!validOsc(o)) return;
  // The library identity is dropped on every bind, so a caller that wants it recorded has to write
  // it after this call.
  oscBoundTable[o] = nullptr;
  oscBoundLibIndex[o] = -1;
  const bool valid = frames && frameLen >= 4 && frameCount > 0;
  const float* old = oscFrames[o];
  int firstSounding = -1;
  for (int l = 0; l < kLanes && firstSounding < 0; ++l)
    if (laneActive && laneActive[l]) firstSounding = l;
  const bool sounding = firstSounding >= 0;
  // A crossfade needs usable data on both sides, a different pointer and at least one sounding
  // lane. Binding the same pointer again under a sounding lane leaves a running crossfade alone.
  if (valid && old && oscFrameCount[o] > 0 && oscFrameLength[o] >= 4 && frames != old && sounding) {
    oscXfadeReady[o] = false;
    // Arming lasts for one bind, as the flag is cleared below whatever happens. Without it, or
    // when the old frames are too long for the buffer, the tables switch at once with no samples
    // left to fade.
    if (!oscXfadeArmed[o] || oscXfadeData[o].empty() || oscFrameLength[o] > Wavetable::kFrameLength) {
      oscXfadeFrameLen[o] = oscFrameLength[o];
      oscXfadeRemaining[o] = 0;
    } else {
      snapshotOldTable_(o, firstSounding);
    }
  } else if (!sounding) {
    oscXfadeRemaining[o] = 0;
    oscXfadeReady[o] = false;
  }
  oscXfadeArmed[o] = false;
  oscFrames[o] = valid ? frames : nullptr;
  oscFrameLength[o] = valid ? frameLen : 0;
  oscFrameCount[o] = valid ? frameCount : 0;
  // Leaves the oscillator as a one-level table. The read length still gets the base frame length,
  // because the base frames stand in for a missing level.
  for (int L = 0; L < kLevels; ++L) {
    oscLevelData[o][L] = nullptr;
    oscLevelLength[o][L] = 0;
    oscLevelOffset[o][L] = 0;
    oscLevelHasData[o][L] = 0;
    oscLevelReadLength[o][L] = oscFrameLength[o];
  }
  oscLevelCount[o] = 1;
  ++tableVersion[o];
  // Frame positions remembered from the old table mean nothing in the new one; -1 marks that there
  // is none to jump from.
  if (frames != old) {
    for (int l = 0; l < kLanes; ++l)
      for (int s = 0; s < kSubVoices; ++s) {
        subFramePos[l][o][s] = -1.0f;
        subJumpFrom[l][o][s] = -1.0f;
        subJumpFade[l][o][s] = 0;
      }
  }
  oscGrainSource[o] = SampleView{};
  if (valid) {
    oscGrainSource[o].levelData[0] = frames;
    oscGrainSource[o].levelLength[0] = frameLen * frameCount;
    oscGrainSource[o].levelCount = 1;
    oscGrainSource[o].sourceLength = frameLen * frameCount;
    // One frame counts as one cycle of middle C, so 2048-sample frames give a source rate of about
    // 535809 Hz.
    oscGrainSource[o].sourceRate = frameLen * kMiddleCHz;
  }
}

void CoreOscState::setOscMipTable(int o, const float* const* ptrs, const int* lens, int n, int frameLen, int frameCount,
                                  int harmonicLimit, const std::uint8_t* laneActive) {
  if (!validOsc(o)) return;
  oscHarmonicLimit[o] = harmonicLimit;
  if (!ptrs || frameCount <= 0 || frameLen < 4 || !ptrs[0]) {
    setOscTable(o, nullptr, frameLen, frameCount, laneActive);
    oscLevelCount[o] = 1;
    ++tableVersion[o];
    return;
  }
  const int count = std::clamp(n, 1, kLevels);
  // Has to come before the level loop: it clears the level tables and the grain source that are
  // filled in below.
  setOscTable(o, ptrs[0], frameLen, frameCount, laneActive);
  for (int L = 0; L < kLevels; ++L) {
    // Entries past the last level repeat it: with 3 levels, entries 3 to 18 all point at level 2,
    // so a level index beyond the count still finds data.
    const int e = std::min(L, count - 1);
    oscLevelData[o][L] = ptrs[e];
    oscLevelLength[o][L] = lens ? lens[e] : frameLen;
    // Offsets are counted in floats from level 0, which requires all levels of a table to lie in
    // one allocation.
    oscLevelOffset[o][L] = ptrs[e] && oscLevelData[o][0] ? static_cast<int>(ptrs[e] - oscLevelData[o][0]) : 0;
    oscLevelHasData[o][L] = ptrs[e] ? 1 : 0;
    oscLevelReadLength[o][L] = ptrs[e] ? oscLevelLength[o][L] : oscFrameLength[o];
  }
  oscLevelCount[o] = count;
  ++tableVersion[o];
  // The grain source takes every second level, so 7 levels give it levels 0, 2, 4 and 6. If the
  // highest of those has no data, the count steps down by up to four until its last level has
  // some, and falls back to level 0 alone.
  int g = std::min((count + 1) / 2, SampleView::kMaxLevels);
  if (count >= 3 && !ptrs[2 * g - 2]) {
    int found = 0;
    for (int k = 1; k <= 4 && !found; ++k)
      if (count >= 2 * k + 3 && g - k >= 1 && ptrs[2 * (g - k) - 2]) found = g - k;
    g = found > 0 ? found : 1;
  }
  SampleView& v = oscGrainSource[o];
  for (int k = 0; k < g; ++k) {
    v.levelData[k] = ptrs[2 * k];
    v.levelDataRight[k] = nullptr;
    const int len = lens ? lens[2 * k] : frameLen;
    v.levelLength[k] = len * frameCount;
    // Counts the doublings that bring the level's length back to the base length: 512 samples
    // against 2048 gives 2. Without a length list all levels are full length and the octave stays
    // 0.
    int oct = 0;
    if (lens)
      while (oct < 15 && (len << oct) < frameLen) ++oct;
    v.levelOctave[k] = oct;
  }
  v.levelCount = std::max(g, 1);
}

bool CoreOscState::oscTableBasesMatch(int o, const Wavetable* table) const {
  if (!validOsc(o) || !table || !oscLevelData[o][0]) return false;
  // The generation is tested first, and the acquire order keeps the reads after it from moving
  // ahead of it. Equal pointers alone would not show that the contents were rebuilt in place.
  if (table->generation.load(std::memory_order_acquire) != oscBoundGeneration[o]) return false;
  const float* data = table->data.load(std::memory_order_acquire);
  for (int L = 0; L < std::min(oscLevelCount[o], kLevels); ++L) {
    // A level that was bound without data is skipped, so a level built since then does not count
    // as a mismatch.
    if (!oscLevelData[o][L]) continue;
    if (!table->isLevelBuilt(L) || !data) return false;
    const float* start = table->frameCount > 0 ? data + table->levelOffset[L] : nullptr;
    if (oscLevelData[o][L] != start) return false;
  }
  return true;
}

void CoreOscState::setOscMipRateMul(int o, float mul) {
  if (!validOsc(o)) return;
  oscMipRate[o] = mipRateFloor * mul;
  oscMipRateMul[o] = mul;
  for (int l = 0; l < kLanes; ++l) {
    const float x = (laneFmSpread[l][o] * kTwoPi + 1.0f) * mul;
    // From 44.1 kHz up, scale and floor are equal and the result is simply floor times x. At 22050
    // Hz the floor is 0.919 and the scale 0.459: x = 1.5 stays on the floor, while x = 4 gives
    // 1.84.
    laneFmMipRate[l][o] = x <= 1.0f ? mipRateFloor * x : std::max(mipRateScale * x, mipRateFloor);
    // The render shortcuts trusted the old level rate, so their marks are cleared and their tests
    // run again.
    vecPathSig[l][o] = 0;
    laneRenderSig[o] = 0;
  }
}

void CoreOscState::noteFmInput(int l, int o, float fmInput) {
  const float d = std::fabs(fmInput - laneFmLastInput[l][o]);
  laneFmLastInput[l][o] = fmInput;
  float* top = laneFmSlewTop4[l][o];
  // Also turns away NaN and ties. The list runs from largest to smallest: 0.25 entering 0.5, 0.3,
  // 0.2, 0.1 leaves 0.5, 0.3, 0.25, 0.2.
  if (!(d > top[kFmTop - 1])) return;
  int at = kFmTop - 1;
  while (at > 0 && d > top[at - 1]) {
    top[at] = top[at - 1];
    --at;
  }
  top[at] = d;
  // Getting here means d is above zero, so the record is no longer all +0 and the quiet mark must
  // go.
  laneFmQuiet &= ~(1u << (l * kOsc + o));
}

void CoreOscState::updateFmMipProvision_(const std::uint8_t* laneActive) {
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive[l]) continue;
    for (int j = 0; j < kOsc; ++j) {
      const float incJ = std::fabs(subInc[l][j][0]);
      // Skips an oscillator that is almost standing still, since the increment is a divisor below;
      // the negated test skips NaN too.
      if (!(incJ > kMinFmInc)) continue;
      float f = 0.0f;
      for (int k = 0; k < kOsc; ++k) {
        const float a = laneFmAmount[l][k][j];
        if (k == j || !(a > kMinFmAmount)) continue;
        // Estimate from the routing, used while the hold count runs: an amount of 0.5 from a
        // source at twice the frequency adds 1. A slower source counts as ratio 1.
        f += a * std::clamp(std::fabs(subInc[l][k][0] / subInc[l][j][0]), 1.0f, kMaxFmRatio);
      }
      // No FM measured since the history emptied: the new entry is +0 like
      // every other one, so the history, its maximum and the slew record stand.
      const std::uint32_t bit = 1u << (l * kOsc + j);
      const bool quiet = (laneFmQuiet & bit) != 0 ||
                         (allPlusZero(laneFmSlewTop4[l][j], kFmTop) && allPlusZero(laneFmHistory[l][j], kFmHistory));
      if (quiet) laneFmQuiet |= bit;
      if (!quiet) {
        // Uses the fourth-largest change, so up to three stray jumps do not raise the rate. A
        // change of 0.02 at increment 0.01 stores 0.398, which the factor of two pi below turns
        // into x = 3.5 with no feedback and a multiplier of 1.
        const float v = laneFmSlewTop4[l][j][kFmTop - 1] / incJ * kInvTwoPi * kFmMeasureGain;
        std::fill(std::begin(laneFmSlewTop4[l][j]), std::end(laneFmSlewTop4[l][j]), 0.0f);
        laneFmHistory[l][j][laneFmHistoryPos[l][j]] = v;
      }
      // Moves on in the quiet case too, so the ring stands where it would had a zero been written.
      laneFmHistoryPos[l][j] = (laneFmHistoryPos[l][j] + 1) % kFmHistory;
      if (laneFmHoldUpdates[l][j] > 0) {
        --laneFmHoldUpdates[l][j];
      } else if (quiet) {
        f = 0.0f;
      } else {
        f = 0.0f;
        // Taking the maximum keeps a burst of FM in force for as many updates as the history has
        // entries, so the level does not drop between peaks.
        for (float h : laneFmHistory[l][j]) f = std::max(f, h);
      }
      f += 2.0f * oscFeedback[j];
      laneFmSpread[l][j] = f;
      const float x = (f * kTwoPi + 1.0f) * oscMipRateMul[j];
      const float rate = x <= 1.0f ? mipRateFloor * x : std::max(mipRateScale * x, mipRateFloor);
      // The marks are cleared only when the rate really moved; clearing them at each update would
      // make the shortcuts repeat their tests for nothing.
      if (!(rate == laneFmMipRate[l][j])) vecPathSig[l][j] = laneRenderSig[j] = 0;
      laneFmMipRate[l][j] = rate;
    }
  }
}

} // namespace vxnode
