// The voice core's side of the phase warp: stage settings that glide and
// cross-fade their type changes, and the warp spread that gives every unison
// sub-voice its own warp depth.
#include "engine/osc/CoreOscState.h"
#include "engine/osc/Unison.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

constexpr int kMaxWarpType = WaveWarp::kTypeCount - 1;
constexpr float kWarpSettle = 1e-6f;
// Serves twice: a smaller distance to the target is jumped rather than glided, and sub-voice
// depths are rewritten only once the spread has moved this far from the value last applied.
constexpr float kSpreadStep = 0.001f;
// The spread glides about 4.3 times slower than the other per-block glides.
constexpr double kSpreadSlewPower = 0.23377;

bool anyLane(const std::uint8_t* laneActive) {
  for (int l = 0; l < CoreOscState::kLanes; ++l)
    if (laneActive[l]) return true;
  return false;
}

// A coefficient of 0.1 becomes about 0.024, while 1 stays 1 and still jumps.
float spreadSlew(float slewCoef) {
  return static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(slewCoef), kSpreadSlewPower));
}

// Raised cosine from 1 at p = 0 to 0 at p = n.
float fadeGain(int p, int n) {
  if (p >= n) return 0.0f;
  return (1.0f + std::cos(std::numbers::pi_v<float> * static_cast<float>(p) / static_cast<float>(n))) * 0.5f;
}

} // namespace

// A new amount for the current type glides; a new type fades the old amount to 0, swaps, then
// fades the new amount in. This call only records the goal, and tickWarpSmoothingMoving_() does
// the moving while warpDirty is set.
void CoreOscState::setOscWarp(int o, int s, int type, float amount, bool anyActive) {
  if (o < 0 || o >= kOsc || s < 0 || s >= WaveWarp::kStages || !std::isfinite(amount)) return;
  WaveWarp& w = oscWarp[o];
  WaveWarp::Stage& st = w.stage[s];
  // With nothing active there is nothing to smooth: any fade is dropped, and current and target
  // amount both jump.
  if (!anyActive) {
    warpFadeState[o][s] = kWarpSettled;
    warpPendingType[o][s] = -1;
    warpFadePos[o][s] = 0;
    warpTarget[o][s] = warpCur[o][s] = amount;
    st.type = std::clamp(type, 0, kMaxWarpType);
    st.amount = std::clamp(amount, 0.0f, 1.0f);
    ++w.version;
    return;
  }
  if (type == st.type) {
    // A running fade keeps its position, and only the amount it will end on changes.
    if (warpFadeState[o][s] != kWarpSettled) {
      warpPendingAmount[o][s] = amount;
      warpDirty = 1;
      return;
    }
    if (warpTarget[o][s] == amount && !warpDirty) return; // nothing moves: keep the warp's caches
    warpTarget[o][s] = amount;
    // The stage gets the current amount, not the target, because the tick covers the distance
    // between them.
    st.amount = std::clamp(warpCur[o][s], 0.0f, 1.0f);
    ++w.version;
    if (warpCur[o][s] != amount) warpDirty = 1;
    return;
  }
  // A repeated request during the fade-out must not restart it, or a caller repeating its settings
  // would keep the fade from ever ending.
  if (warpFadeState[o][s] != kWarpSettled && warpPendingType[o][s] == type) {
    warpPendingAmount[o][s] = amount;
    return;
  }
  warpPendingType[o][s] = type;
  // Starting from the current amount lets a change in the middle of another fade begin without a
  // jump.
  warpFadeFrom[o][s] = warpCur[o][s];
  warpPendingAmount[o][s] = amount;
  warpFadePos[o][s] = 0;
  warpFadeState[o][s] = kWarpFadeOut;
  warpDirty = 1;
}

void CoreOscState::tickWarpSmoothingMoving_() {
  const float c = warpSmoothCoef;
  // A length below 2 makes each fade finish in one tick and keeps fadeGain from dividing by zero.
  const int n = warpFadeLen < 2 ? 1 : warpFadeLen;
  bool moving = false;
  for (int o = 0; o < kOsc; ++o) {
    WaveWarp& w = oscWarp[o];
    for (int s = 0; s < WaveWarp::kStages; ++s) {
      float& cur = warpCur[o][s];
      switch (warpFadeState[o][s]) {
      case kWarpFadeOut: {
        const int p = ++warpFadePos[o][s];
        // Scaled from the amount stored at the start, since scaling cur again each tick would
        // compound. From 0.8 with n = 4 the amounts are about 0.68, 0.4, 0.12 and 0, and the type
        // is swapped on the last.
        cur = fadeGain(p, n) * warpFadeFrom[o][s];
        if (p >= n) {
          cur = 0.0f;
          w.stage[s].type = std::clamp(warpPendingType[o][s], 0, kMaxWarpType);
          ++w.version;
          warpPendingType[o][s] = -1;
          warpFadePos[o][s] = 0;
          warpFadeState[o][s] = kWarpFadeIn;
        }
        moving = true;
        break;
      }
      case kWarpFadeIn: {
        const int p = ++warpFadePos[o][s];
        cur = (1.0f - fadeGain(p, n)) * warpPendingAmount[o][s];
        if (p >= n) {
          // The target still holds the old type's amount until here; without this the settled
          // branch would glide back to it.
          cur = warpTarget[o][s] = warpPendingAmount[o][s];
          warpFadeState[o][s] = kWarpSettled;
        }
        moving = true;
        break;
      }
      default: {
        const float d = warpTarget[o][s] - cur;
        const float next = cur + d * c;
        // In single precision a step below half a unit of the last place
        // leaves the amount where it is, short of the settling distance
        // near 1: it lands on the target then rather than stall for ever.
        if (std::fabs(d) < kWarpSettle || next == cur) {
          cur = warpTarget[o][s];
        } else {
          cur = next;
          moving = true;
        }
        break;
      }
      }
      w.stage[s].amount = cur;
    }
  }
  // Amounts may have moved in any oscillator, and the warp's caches notice only through the
  // version.
  for (WaveWarp& w : oscWarp) ++w.version;
  warpDirty = moving ? 1 : 0;
}

void CoreOscState::writeSubWarpAmounts_(int l, int o, float spread) {
  const int n = std::min(subCount[l][o], kSubVoices);
  // The random value depends on oscillator and sub-voice but not on lane, and a spread of 0 gives
  // every sub-voice depth 1.
  for (int s = 0; s < n; ++s) subWarpAmount[l][o][s] = 1.0f + UnisonRandom::voiceRandom(o, s) * spread;
}

void CoreOscState::setOscWarpSpread(int o, float e, const std::uint8_t* laneActive, float slewCoef) {
  if (o < 0 || o >= kOsc || !std::isfinite(e)) return;
  const bool any = anyLane(laneActive);
  const float d = e - warpSpread[o];
  const float was = warpSpread[o];
  if (std::fabs(d) >= kSpreadStep && any) warpSpread[o] += spreadSlew(slewCoef) * d;
  else warpSpread[o] = e;
  if (warpSpread[o] != was) touchLaneImages();
  // Measured from the last applied value, so slow glides add up: with steps of 0.0004 the third
  // one is written.
  if (std::fabs(warpSpread[o] - warpSpreadApplied[o]) < kSpreadStep) return;
  warpSpreadApplied[o] = warpSpread[o];
  touchLaneImages();
  // Once lanes have their own spreads, the common value is still tracked but no longer overwrites
  // their depths.
  if (laneWarpSpreadOn) return;
  for (int l = 0; l < kLanes; ++l)
    if (laneActive[l] && subCount[l][o] > 0) writeSubWarpAmounts_(l, o, warpSpread[o]);
}

// Returns true when this call glided towards e, false when it jumped or was refused.
bool CoreOscState::setOscLaneWarpSpread(int o, int l, float e, const std::uint8_t* laneActive,
                                        const std::uint8_t* laneNoteStart, float slewCoef) {
  if (o < 0 || o >= kOsc || l < 0 || l >= kLanes || !std::isfinite(e)) return false;
  // The first call seeds every lane from the common spread, so switching to separate spreads
  // causes no step by itself.
  if (!laneWarpSpreadOn) {
    for (int L = 0; L < kLanes; ++L)
      for (int q = 0; q < kOsc; ++q) {
        laneWarpSpread[L][q] = warpSpread[q];
        laneWarpSpreadApplied[L][q] = warpSpreadApplied[q];
      }
    laneWarpSpreadOn = true;
    touchLaneImages();
  }
  float& v = laneWarpSpread[l][o];
  const float d = e - v;
  const float was = v;
  // An idle lane or one starting a note jumps straight to its spread.
  const bool slewed = std::fabs(d) >= kSpreadStep && laneActive[l] && !laneNoteStart[l];
  if (slewed) v += spreadSlew(slewCoef) * d;
  else v = e;
  if (v != was) touchLaneImage(l);
  if (std::fabs(v - laneWarpSpreadApplied[l][o]) < kSpreadStep) return slewed;
  laneWarpSpreadApplied[l][o] = v;
  touchLaneImage(l);
  if (laneActive[l] && subCount[l][o] > 0) writeSubWarpAmounts_(l, o, v);
  return slewed;
}

float CoreOscState::oscWarpMaxSlope(int o, const std::uint8_t* laneActive) const {
  if (o < 0 || o >= kOsc) return 1.0f;
  const WaveWarp& w = oscWarp[o];
  float amounts[WaveWarp::kStages];
  for (int s = 0; s < WaveWarp::kStages; ++s) {
    const int type = w.stage[s].type;
    const float t = warpTarget[o][s], c = warpCur[o][s];
    // Chosen by slope, not by size, because a smaller amount can be steeper: squeeze has slope 20
    // at 0 and 1 at 0.5. Testing both ends covers a glide in progress.
    amounts[s] = WaveWarp::slopeOf_(type, t, -1.0f) > WaveWarp::slopeOf_(type, c, -1.0f) ? t : c;
  }
  float e = warpSpread[o];
  if (laneWarpSpreadOn) {
    // One bound has to serve all lanes, so the widest active spread counts.
    e = 0.0f;
    for (int l = 0; l < kLanes; ++l)
      if (laneActive[l]) e = std::max(e, laneWarpSpread[l][o]);
  }
  return w.maxSlope(1.0f + e, amounts);
}

} // namespace vxnode
