/*
 * Runs a phase through up to three warp stages in order, each reading the wrapped output of the
 * one before. Along the way the chain tracks how fast the phase may be moving, which sets the
 * corner rounding of later stages, and multiplies up amplitude windows. Near the end of a cycle it
 * can run a second chain from the last seam stage on, giving the phase the next cycle would have
 * had so the caller can cross-fade. The scalar and eight-lane forms share their formulas, and
 * cached results depend on the version being raised after every stage change.
 */
#include "engine/osc/WaveWarp.h"

#include "engine/simd/VXMath.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

using vxsimd::F8;
using vxsimd::M8;

constexpr float kPiFloat = std::numbers::pi_v<float>;
using vxmath::single::kTwoPi;
constexpr float kActiveEpsilon = 1e-6f;
constexpr float kBipolarNeutral = 0.5f;
constexpr float kSeamStart = 0.9f;      // the crossfade covers the last tenth of the input cycle
constexpr float kSeamSpan = 0.1f;
constexpr float kMinSeamBlend = 1e-5f;
constexpr float kGolden = 1.618034f;
constexpr float kMinPulseWidth = 0.0625f;
constexpr float kRoundHalfDown = 0.49999997f; // largest float below 0.5
constexpr float kMaxFoldRounding = 0.125f;

// One arithmetic for both widths, so the vector form equals the scalar one.
using vxmath::frac;
using vxsimd::frac;
inline float absv(float x) { return std::fabs(x); }
inline F8 absv(F8 x) { return vxsimd::abs(x); }
inline float sel(bool m, float a, float b) { return m ? a : b; }
inline F8 sel(M8 m, F8 a, F8 b) { return vxsimd::select(m, a, b); }

// Moves the upper half of the cycle below zero, so 0.75 becomes -0.25 and the cycle start lies in
// the middle of the range.
template <class T> T centred(T x) { return sel(x < T(0.5f), x, x - T(1.0f)); }

// The cycle is read 1 to 5 times; at a = 0.5 the factor is 3 and x = 0.4 lands on 0.2.
template <class T> T warpSync(T x, float a) { return frac(x * T(1.0f + 4.0f * a)); }

template <class T> T warpBend(T x, float a) {
  const T x2 = x * x;
  const T x3 = x2 * x;
  // Blends x with 3x² - 2x³. Both agree at 0, 0.5 and 1, so the cycle ends still meet and the type
  // needs no seam. At a = 1, x = 0.25 moves to about 0.17.
  return x + T(0.85f * a) * ((T(3.0f) * x2 - T(2.0f) * x3) - x);
}

// Scales around mid-cycle, which stays fixed: with z = 2, x = 0.6 becomes 0.7.
template <class T> T warpZoom(T x, float z) { return frac((x - T(0.5f)) * T(z) + T(0.5f)); }

template <class T> T warpSqueeze(T x, float a) {
  // k runs from 0.05 to 1.95, so neither division meets zero, and a = 0.5 gives k = 1, which
  // leaves the phase unchanged.
  const float k = 0.05f + 1.9f * a;
  const T w = centred(x);
  const T aw = absv(w);
  const T inner = w / T(k);
  const T sign = sel(w < T(0.0f), T(-1.0f), T(1.0f));
  // The inner part has slope 1/k and the outer 1/(2 - k). They meet at a distance of k/4 from the
  // cycle start, where both give 0.25, so the curve has no step.
  const T outer = sign * (T(0.5f) - (T(0.5f) - aw) / T(2.0f - k));
  return frac(sel(aw <= T(k * 0.25f), inner, outer));
}

// Width of the pulse type's active part of the cycle.
float pulseWidth(float a) { return std::max(kMinPulseWidth, 1.0f - a); }

template <class T> T warpPulse(T x, float a) {
  const T v = centred(x) / T(pulseWidth(a));
  // The whole waveform is squeezed into the active part around the cycle start. Outside it x
  // passes unchanged, and pulseWindow sets the gain to 0 there.
  return sel(absv(v) < T(0.5f), frac(v), x);
}

// The pulse type's window: 1 inside the active part, 0 outside.
template <class T> T pulseWindow(T x, float a) {
  return sel(absv(centred(frac(x))) >= T(0.5f * pulseWidth(a)), T(0.0f), T(1.0f));
}

template <class T> T warpBendBipolar(T x, float a) {
  const float e = 2.0f * a * (1.0f - a);
  const T u = frac(x + T(0.5f));
  const T u2 = u * u;
  const T u3 = u2 * u;
  // A cubic curve in u from 0 to 1, with slope 3a - e at its start and 3 - 3a - e at its end. At a
  // = 0.5 the terms cancel to y = u - 0.5, which wraps back to x. The half-cycle shift puts the
  // join of the curve at mid-cycle.
  const T y = ((u3 + T(3.0f * a + e) * (u2 - u3)) + T(3.0f * a - e) * ((u3 - T(2.0f) * u2) + u)) - T(0.5f);
  return frac(y);
}

// The first half of the waveform is read while x goes from 0 to p and the second half in the rest.
// At a = 1, p is 0.05, so that first half runs ten times faster.
float warpSkew(float x, float a, float width) {
  const float p = 0.5f - 0.45f * a;
  const float d = 0.5f / p;
  const float e = 0.5f / (1.0f - p);
  // At most half the shorter segment, so the rounded zones around p and around the cycle ends
  // cannot overlap. A width of 0 leaves the corners sharp.
  const float b = std::min(0.5f * std::min(p, 1.0f - p), width);
  if (b > 0.0f) {
    const float q = 4.0f * b;
    // Each corner is replaced by a parabola that meets both straight lines in value and slope. The
    // pieces at the start and end of the cycle are two halves of one rounding and join across the
    // wrap.
    if (x < b) return e * x + (d - e) * (x + b) * (x + b) / q;
    if (x >= 1.0f - b) return 0.5f + e * (x - p) + (d - e) * (x - 1.0f + b) * (x - 1.0f + b) / q;
    if (std::fabs(x - p) < b) return d * x + (e - d) * (x - p + b) * (x - p + b) / q;
  }
  return x < p ? d * x : 0.5f + e * (x - p);
}

float warpFibFold(float x, float a, float width) {
  const float g = 1.0f + kGolden * a;
  // The fold sees a phase g times faster, so its rounding widens by the same factor, up to the cap
  // that keeps the peak and trough roundings apart.
  const float h = std::min(kMaxFoldRounding, g * width);
  const float t = frac(g * x);
  float tri;
  if (h > 0.0f) {
    // A parabola replaces the tip of |v| within h and reaches exactly h at v = h, so it joins the
    // straight part without a step.
    auto soft = [h](float v) { const float av = std::fabs(v); return av < h ? h * 0.5f + v * v / (2.0f * h) : av; };
    tri = 2.0f * soft(0.5f - soft(t - 0.5f));
  } else {
    tri = t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
  }
  return x + (tri - x) * a;
}

float warpQuantize(float x, float a) {
  const float inv = 1.0f - a;
  // The step count per cycle falls from 2^28.2 at a = 0, finer than a float resolves over most of
  // the cycle, to about 21 at 0.5 and 2 at 1.
  const float q = std::exp2(1.0f + 27.2f * inv * inv * inv);
  const float v = centred(x) * q;
  // Rounds to the nearest step. Adding a full 0.5 would let the addition itself round a value just
  // below 0.5 up to 1.
  return frac(std::trunc(v + std::copysign(kRoundHalfDown, v)) / q);
}

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; } // NaN gives 0

} // namespace

const char* const WaveWarp::warpTypeLabels[WaveWarp::kTypeCount] = {
    "Off", "PhaseDist", "Skew", "Sync", "Bend", "FibFold", "Phi", "Pi",
    "Tesla 3-6-9", "Formant", "Quantize", "Squeeze", "Pulse", "Sync +/-", "Bend +/-"};

float WaveWarp::effectiveAmount(int type, float amount, float depth) {
  if (isBipolar(type)) return clamp01((amount - kBipolarNeutral) * depth + kBipolarNeutral);
  return clamp01(amount * depth);
}

bool WaveWarp::isActive(int type, float a) {
  // Formant counts at any amount, because its window shapes the sound even where the zoom is 1.
  if (type == kFormant) return true;
  if (type < 1) return false;
  const float neutral = isBipolar(type) ? kBipolarNeutral : 0.0f;
  return std::fabs(a - neutral) > kActiveEpsilon;
}

// Four octaves either way: 1/16 at 0, 1 at 0.5 and 16 at 1.
float WaveWarp::zoomOf(float a) { return std::exp2(8.0f * a - 4.0f); }

float WaveWarp::windowOf(int type, float a, float x) {
  // Falls to zero at both cycle ends, which silences the step there; that is why formant is not
  // listed as a seam type.
  if (type == kFormant) return std::sin(kPiFloat * frac(x));
  if (type == kPulse) return pulseWindow(x, a);
  return 1.0f;
}

float WaveWarp::applyOne(float x, int type, float a, bool fromNext, float width, float zoom) {
  // Continues the next cycle backwards. For sync at a = 0.125, a factor of 1.5, x = 0.95 gives
  // 0.425 in its own cycle but 0.925 from the next, which runs smoothly into 0 at the wrap.
  if (fromNext && (isCycleSeamType(type) || type == kFormant)) x -= 1.0f;
  const float z = zoom > 0.0f ? zoom : zoomOf(a);
  switch (type) {
  case kPhaseDist: return x + 0.398f * a * std::sin(kTwoPi * x);
  case kSkew: return warpSkew(x, a, width);
  case kSync: return warpSync(x, a);
  case kBend: return warpBend(x, a);
  case kFibFold: return warpFibFold(x, a, width);
  case kPhi: return x + 0.2844f * a * (std::sin(kTwoPi * x) + 0.618034f * std::sin(2.0f * kTwoPi * x));
  case kPi:
    return x + 0.2448f * a *
                   (0.1f * std::sin(kTwoPi * x) + 0.3f * std::sin(3.0f * kTwoPi * x) +
                    0.4f * std::sin(4.0f * kTwoPi * x));
  case kTesla:
    return x + 0.106f * a *
                   (std::sin(3.0f * kTwoPi * x) + std::sin(6.0f * kTwoPi * x) + std::sin(9.0f * kTwoPi * x)) /
                   3.0f;
  case kFormant:
  case kSyncBipolar: return warpZoom(x, z);
  case kQuantize: return warpQuantize(x, a);
  case kSqueeze: return warpSqueeze(x, a);
  case kPulse: return warpPulse(x, a);
  case kBendBipolar: return warpBendBipolar(x, a);
  default: return x;
  }
}

// These bounds must follow the formulas in applyOne. For the sine types the steepest slope is the
// sum of factor times frequency: for Pi, 0.2448 x 2π x (0.1 + 0.9 + 1.6) is close to 4, hence 1 +
// 4a.
float WaveWarp::slopeOf_(int type, float a, float zoom) {
  switch (type) {
  case kPhaseDist: return 1.0f + 2.5f * a;
  case kSkew: return 0.5f / (0.5f - 0.45f * a);
  case kSync:
  case kPhi:
  case kPi:
  case kTesla: return 1.0f + 4.0f * a;
  case kBend: return 1.0f + 0.5f * 0.85f * a;
  case kFibFold: return 1.0f + a * (2.0f * (1.0f + kGolden * a) - 1.0f);
  case kFormant:
  case kSyncBipolar: return zoom > 0.0f ? zoom : zoomOf(a);
  case kSqueeze: {
    const float k = 0.05f + 1.9f * a;
    return std::max(1.0f / k, 1.0f / (2.0f - k));
  }
  case kPulse: return 1.0f / pulseWidth(a);
  case kBendBipolar: {
    const float e = 2.0f * a * (1.0f - a);
    return std::max({3.0f - 3.0f * a - e, 3.0f * a - e, 1.0f});
  }
  default: return 1.0f;
  }
}

float WaveWarp::stageZoom_(int i, float a, float depth) const {
  if (!isZoomType(stage[i].type)) return -1.0f;
  // Only depth 1 is cached, since there the effective amount is just the clamped stored one. Other
  // depths compute the factor anew.
  if (depth != 1.0f) return zoomOf(a);
  if (zoomCacheVersion != version) {
    for (int j = 0; j < kStages; ++j)
      zoomCache[j] = isZoomType(stage[j].type) ? zoomOf(clamp01(stage[j].amount)) : -1.0f;
    zoomCacheVersion = version;
  }
  return zoomCache[i];
}

template <class F> void WaveWarp::forEachActive_(float depth, int from, F&& f) const {
  for (int i = from; i < kStages; ++i) {
    const int type = stage[i].type;
    if (type < 1) continue;
    const float a = effectiveAmount(type, stage[i].amount, depth);
    if (!isActive(type, a)) continue;
    f(ActiveStage{i, type, a, stageZoom_(i, a, depth)});
  }
}

// Each stage's slope multiplies the running rate, so with rate 0.01 and a first stage of slope 2
// the second gets a rounding width of 0.04 instead of 0.02.
float WaveWarp::warpAt(float x, float depth) const {
  float r = rate;
  forEachActive_(depth, 0, [&](const ActiveStage& s) {
    x = frac(applyOne(x, s.type, s.a, false, 2.0f * r, s.zoom));
    r *= slopeOf_(s.type, s.a, s.zoom);
  });
  return x;
}

float WaveWarp::gainAt(float x, float depth) const {
  float r = rate;
  float g = 1.0f;
  forEachActive_(depth, 0, [&](const ActiveStage& s) {
    // The window belongs to the phase entering the stage, so it must be read before x is warped.
    g *= windowOf(s.type, s.a, x);
    x = frac(applyOne(x, s.type, s.a, false, 2.0f * r, s.zoom));
    r *= slopeOf_(s.type, s.a, s.zoom);
  });
  return g;
}

float WaveWarp::warpSeams(float x, float depth, float* seamPhase, float* seamBlend, int& seamCount,
                          float* seamGain, float* gain) const {
  seamCount = 0;
  const bool withGain = seamGain != nullptr;
  float g = 1.0f;
  float r = rate;
  // Only the last active seam stage gets a record, so at most one is produced.
  const int c = lastCycOf_(depth);
  forEachActive_(depth, 0, [&](const ActiveStage& st) {
    if (withGain) g *= windowOf(st.type, st.a, x);
    if (st.index == c && x >= kSeamStart) {
      const float t = (x - kSeamStart) / kSeamSpan;
      // Smooth ramp over the last tenth: at x = 0.95, t and b are both 0.5, and b approaches 1 at
      // the wrap.
      const float b = t * t * (3.0f - 2.0f * t);
      if (b > kMinSeamBlend && seamCount < kMaxSeams) {
        float s = frac(applyOne(x, st.type, st.a, true, 2.0f * r, st.zoom));
        // The gain so far, including this stage's window, is common to both paths; they separate
        // from here on.
        float gs = g;
        float rs = r * slopeOf_(st.type, st.a, st.zoom);
        // The alternative phase has to pass the remaining stages too, with its own copies of gain
        // and rate, or it would not match what the next cycle plays.
        forEachActive_(depth, st.index + 1, [&](const ActiveStage& later) {
          if (withGain) gs *= windowOf(later.type, later.a, s);
          s = frac(applyOne(s, later.type, later.a, false, 2.0f * rs, later.zoom));
          rs *= slopeOf_(later.type, later.a, later.zoom);
        });
        seamPhase[seamCount] = s;
        seamBlend[seamCount] = b;
        if (withGain) seamGain[seamCount] = gs;
        ++seamCount;
      }
    }
    x = frac(applyOne(x, st.type, st.a, false, 2.0f * r, st.zoom));
    r *= slopeOf_(st.type, st.a, st.zoom);
  });
  if (gain) *gain = g;
  return x;
}

int WaveWarp::lastCycOf_(float depth) const {
  // The initial cached depth of -1 matches no depth from 0 upwards, so the first such query
  // computes the answer even at version 0.
  if (seamCacheVersion == version && seamCacheDepth == depth) return seamCacheStage;
  int last = -1;
  for (int i = 0; i < kStages; ++i) {
    const int type = stage[i].type;
    if (!isCycleSeamType(type)) continue;
    if (isActive(type, effectiveAmount(type, stage[i].amount, depth))) last = i;
  }
  seamCacheVersion = version;
  seamCacheDepth = depth;
  seamCacheStage = last;
  return last;
}

float WaveWarp::maxSlope(float depth, const float* amounts) const {
  float product = 1.0f;
  for (int i = 0; i < kStages; ++i) {
    const int type = stage[i].type;
    if (type < 1) continue;
    const float a = effectiveAmount(type, amounts ? amounts[i] : stage[i].amount, depth);
    if (!isActive(type, a)) continue;
    // The zoom is passed as -1 because the cached one may belong to stored amounts that `amounts`
    // replaces. A zoom below 1 lowers the product: 0.25 at a = 0.25.
    product *= slopeOf_(type, a, -1.0f);
  }
  return std::min(kMaxSlope, product);
}

bool WaveWarp::anyActive() const {
  for (const Stage& s : stage)
    if (s.type >= 1 && isActive(s.type, effectiveAmount(s.type, s.amount, 1.0f))) return true;
  return false;
}

bool WaveWarp::anyCycleSeam() const {
  for (const Stage& s : stage)
    if (isCycleSeamType(s.type) && isActive(s.type, effectiveAmount(s.type, s.amount, 1.0f))) return true;
  return false;
}

bool WaveWarp::anyWindowed() const {
  for (const Stage& s : stage)
    if (s.type == kFormant || (s.type == kPulse && std::fabs(s.amount) > kActiveEpsilon)) return true;
  return false;
}

bool WaveWarp::anyCorner() const {
  for (const Stage& s : stage)
    if ((s.type == kSkew || s.type == kFibFold) && std::fabs(s.amount) > kActiveEpsilon) return true;
  return false;
}

// ---- eight lanes ----

F8 WaveWarpPoly::applyOnePf(F8 x, int type, float a, bool fromNext, float width, float zoom) {
  // Used only by the cases computed here. The default branch hands the unshifted x and fromNext to
  // applyOne, which does the shift itself; doing both would move the phase by two cycles.
  const bool shifted = fromNext && (WaveWarp::isCycleSeamType(type) || type == WaveWarp::kFormant);
  switch (type) {
  case WaveWarp::kSync: return warpSync(shifted ? x - F8(1.0f) : x, a);
  case WaveWarp::kBend: return warpBend(x, a);
  case WaveWarp::kFormant:
  case WaveWarp::kSyncBipolar:
    return warpZoom(shifted ? x - F8(1.0f) : x, zoom > 0.0f ? zoom : WaveWarp::zoomOf(a));
  case WaveWarp::kSqueeze: return warpSqueeze(x, a);
  case WaveWarp::kPulse: return warpPulse(x, a);
  case WaveWarp::kBendBipolar: return warpBendBipolar(x, a);
  default: {
    alignas(32) float v[8];
    x.store(v);
    for (float& e : v) e = WaveWarp::applyOne(e, type, a, fromNext, width, zoom);
    return F8::load(v);
  }
  }
}

namespace {

bool isWindowed(int type) { return type == WaveWarp::kFormant || type == WaveWarp::kPulse; }

F8 windowPf(int type, float a, F8 x) {
  if (type == WaveWarp::kFormant) {
    alignas(32) float v[8];
    x.store(v);
    for (float& e : v) e = WaveWarp::windowOf(type, a, e);
    return F8::load(v);
  }
  if (type == WaveWarp::kPulse) return pulseWindow(x, a);
  return F8(1.0f);
}

} // namespace

F8 WaveWarpPoly::warpSeamsPf(const WaveWarp& warp, F8 x, bool withGain, bool withSeams, F8& seamPhase,
                             F8& seamBlend, F8& gain, F8& seamGain, bool& seamFound) {
  using Active = WaveWarp::ActiveStage;
  constexpr float kDepth = 1.0f;
  seamFound = false;
  // -1 equals no stage index, so without seams the second chain never runs.
  const int c = withSeams ? warp.lastCycOf_(kDepth) : -1;
  float r = warp.rate;
  // Lanes or calls without a seam keep blend 0, so a mix by seamBlend ignores their seam phase.
  seamPhase = x;
  seamBlend = F8(0.0f);
  seamGain = F8(1.0f);
  F8 g(1.0f);
  warp.forEachActive_(kDepth, 0, [&](const Active& st) {
    if (withGain && isWindowed(st.type)) g *= windowPf(st.type, st.a, x);
    if (st.index == c) {
      const F8 t = (x - F8(kSeamStart)) / F8(kSeamSpan);
      const F8 b = vxsimd::select(x >= F8(kSeamStart), t * t * (F8(3.0f) - F8(2.0f) * t), F8(0.0f));
      const M8 blended = b > F8(kMinSeamBlend);
      // The second chain is worth running only if at least one lane is inside the seam; it then
      // runs for all eight.
      if (blended.any()) {
        F8 s = frac(applyOnePf(x, st.type, st.a, true, 2.0f * r, st.zoom));
        F8 gs = withGain ? g : F8(1.0f);
        float rs = r * WaveWarp::slopeOf_(st.type, st.a, st.zoom);
        warp.forEachActive_(kDepth, st.index + 1, [&](const Active& later) {
          if (withGain && isWindowed(later.type)) gs *= windowPf(later.type, later.a, s);
          s = frac(applyOnePf(s, later.type, later.a, false, 2.0f * rs, later.zoom));
          rs *= WaveWarp::slopeOf_(later.type, later.a, later.zoom);
        });
        seamPhase = s;
        seamGain = gs;
        // Clears lanes at or below the threshold, the same ones for which the scalar form makes no
        // record.
        seamBlend = vxsimd::maskedOrZero(blended, b);
        seamFound = true;
      }
    }
    x = frac(applyOnePf(x, st.type, st.a, false, 2.0f * r, st.zoom));
    r *= WaveWarp::slopeOf_(st.type, st.a, st.zoom);
  });
  gain = g;
  return x;
}

} // namespace vxnode
