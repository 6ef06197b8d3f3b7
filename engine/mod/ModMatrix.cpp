/*
 * Turns source values into destination offsets, route by route, and keeps the route list's
 * snapshot for the editor. evaluateWithAbs walks the live list, settles each route's depth, window
 * and scale, shapes the source value and adds the result to the caller's arrays. The shaping
 * recentres, bends by a curve prepared in modCurveOf, then reads the remap bank; its scalar and
 * eight-lane forms must change together. The bank is held by pointer only, so it must outlive its
 * use here.
 */
#include "engine/mod/ModMatrix.h"

#include <algorithm>
#include <cmath>

#include "engine/mod/ModMath.h"
#include "engine/simd/VXMath8.h"

namespace vxnode {

namespace {
constexpr float kCurveScale = 10.0f;
constexpr float kFlatEpsilon = 1e-6f;
constexpr float kRecentreScale = 0.5f;
constexpr const auto& kWtPosDests = moddst::kOscWtPositions;

bool isWtPosDest(int d) { return d == kWtPosDests[0] || d == kWtPosDests[1] || d == kWtPosDests[2]; }
bool isFilterEnvSource(int s) { return s >= modsrc::kF1Env && s <= modsrc::kF3Env; }

// Linear read of a 128-entry curve at u in 0..1.
float readCurve(const float* t, float u) {
  // Linear interpolation: u = 0.5 gives p = 63.5, halfway between entries 63 and 64. The early
  // returns at both ends keep k + 1 inside the table.
  constexpr int kLast = ModMatrix::kRemapPoints - 1;
  if (u <= 0.0f) return t[0];
  if (u >= 1.0f) return t[kLast];
  const float p = static_cast<float>(kLast) * u;
  const int k = static_cast<int>(p);
  return t[k] + (p - static_cast<float>(k)) * (t[k + 1] - t[k]);
}
} // namespace

bool routeNeedsVoiceSlot(const ModSlot& r, int env4Mode, int env5Mode, int env6Mode) {
  if (r.bypass || (r.depth == 0.0f && r.depthModAmount == 0.0f)) return false;
  // A voice source counts from 0 up, but a voice destination of 0 counts as none.
  return voiceSourceFor(r.source, env4Mode, env5Mode, env6Mode) >= 0 && voiceDestFor(r.dest) > 0;
}

ModCurve modCurveOf(float curve) {
  ModCurve k;
  if (curve == 0.0f) return k;
  // A curve of 0.1 becomes c = 1 with a rising norm of about 0.632; a NaN fails both sign tests
  // below and leaves the curve flat.
  const float c = std::clamp(kCurveScale * std::clamp(curve, -1.0f, 1.0f), -kCurveScale, kCurveScale);
  if (c > 0.0f) {
    const float d = 1.0f - vxmod::fastExpE(-c);
    if (d > kFlatEpsilon) k = {ModCurve::kRising, c, d};
  } else if (c < 0.0f) {
    const float d = vxmod::fastExpE(c) - 1.0f;
    if (d < -kFlatEpsilon) k = {ModCurve::kFalling, c, d};
  }
  return k;
}

float shapeModValue(float x, std::uint8_t polarity, float curve, int remap, const float* bank) {
  return shapeModValue(x, polarity, modCurveOf(curve), remap, bank);
}

float shapeModValue(float x, std::uint8_t polarity, const ModCurve& curve, int remap, const float* bank) {
  // A unipolar 0.25 becomes -0.5 here, so the curve bends evenly around the centre; the halving at
  // the end brings it to -0.25 when the curve is flat and there is no remap.
  if (polarity != 0) x = 2.0f * x - 1.0f;
  x = std::clamp(x, -1.0f, 1.0f);
  const float s = x < 0.0f ? -1.0f : 1.0f;
  const float a = std::fabs(x);
  const float c = curve.c;
  float value = x;
  // Both branches work on the magnitude, restore the sign and map 0 to 0 and 1 to 1. With c = 1 an
  // input of 0.5 gives about 0.38, with c = -1 about 0.62.
  if (curve.kind == ModCurve::kRising)
    value = s * vxmod::fastExpE(c * (a - 1.0f)) * (1.0f - vxmod::fastExpE(-c * a)) / curve.norm;
  else if (curve.kind == ModCurve::kFalling)
    value = s * (vxmod::fastExpE(c * a) - 1.0f) / curve.norm;
  if (remap >= 0 && remap < ModMatrix::kRemapCurves && bank) {
    if (!std::isfinite(value)) {
      value = 0.0f;
    } else {
      const float* t = bank + remap * ModMatrix::kRemapPoints;
      if (value >= 0.0f) {
        value = readCurve(t, std::min(value, 1.0f));
      } else {
        const float w = readCurve(t, std::min(-value, 1.0f));
        // Mirroring about t[0] joins both halves at zero: with t[0] = 0.5 and a read of 0.8 the
        // result is 0.2.
        value = std::clamp(2.0f * t[0] - w, -1.0f, 1.0f);
      }
    }
  }
  if (polarity != 0) value *= kRecentreScale;
  return value;
}

vxsimd::F8 shapeModValue(vxsimd::F8 x, std::uint8_t polarity, const ModCurve& curve, int remap, const float* bank) {
  using vxsimd::F8;
  const F8 one = F8::broadcast(1.0f);
  if (polarity != 0) x = F8::broadcast(2.0f) * x - one;
  x = vxsimd::clamp(x, -one, one);
  const F8 s = vxsimd::select(x < F8::zero(), -one, one);
  const F8 a = vxsimd::abs(x);
  const F8 c = F8::broadcast(curve.c);
  const F8 log2e = F8::broadcast(vxmod::kLog2E);
  F8 value = x;
  if (curve.kind == ModCurve::kRising)
    value = s * vxmath::fastPow2(c * (a - one) * log2e) * (one - vxmath::fastPow2(F8::broadcast(-curve.c) * a * log2e)) /
            F8::broadcast(curve.norm);
  else if (curve.kind == ModCurve::kFalling)
    value = s * (vxmath::fastPow2(c * a * log2e) - one) / F8::broadcast(curve.norm);
  if (remap >= 0 && remap < ModMatrix::kRemapCurves && bank) {
    // Positive values read the curve, negative ones mirror it about its start.
    constexpr int kLast = ModMatrix::kRemapPoints - 1;
    const float* t = bank + remap * ModMatrix::kRemapPoints;
    const vxsimd::M8 finite = vxsimd::isFinite(value);
    const F8 u = vxsimd::min(vxsimd::abs(value), one);
    const F8 p = F8::broadcast(static_cast<float>(kLast)) * u;
    // The index stops at 126 so that the gather of k + 1 stays inside the curve. Lanes at either
    // end take the exact end entry below, and non-finite lanes are zeroed last.
    const vxsimd::I8 k = vxsimd::min(vxsimd::max(vxsimd::toIntTrunc(p), vxsimd::I8::zero()), vxsimd::I8::broadcast(kLast - 1));
    const F8 lo = vxsimd::gather(t, k);
    const F8 hi = vxsimd::gather(t, k + vxsimd::I8::broadcast(1));
    F8 w = lo + (p - vxsimd::toFloat(k)) * (hi - lo);
    w = vxsimd::select(u >= one, F8::broadcast(t[kLast]), w);
    w = vxsimd::select(u <= F8::zero(), F8::broadcast(t[0]), w);
    const F8 mirrored = vxsimd::clamp(F8::broadcast(2.0f * t[0]) - w, -one, one);
    value = vxsimd::select(value >= F8::zero(), w, mirrored);
    value = vxsimd::maskedOrZero(finite, value);
  }
  if (polarity != 0) value = value * F8::broadcast(kRecentreScale);
  return value;
}

ModMatrix::ModMatrix() {
  // Full windows (0..1) and peaks of 1 leave routes unchanged until the engine sets others.
  windowEnd_.fill(1.0f);
  remapPeaks_.fill(1.0f);
}

void ModMatrix::setRemapBank(const float* bank) {
  remapBank_ = bank;
  for (int c = 0; c < kRemapCurves; ++c) {
    // The peak is the largest magnitude in the curve and scales the possible modulation in
    // evaluateWithAbs; without a bank it is 1.
    float peak = bank ? 0.0f : 1.0f;
    if (bank)
      for (int j = 0; j < kRemapPoints; ++j) peak = std::max(peak, std::fabs(bank[c * kRemapPoints + j]));
    remapPeaks_[static_cast<std::size_t>(c)] = peak;
  }
}

void ModMatrix::setRemapBankWithPeaks(const float* bank, const float* peaks) {
  remapBank_ = bank;
  // Takes the given peaks instead of scanning 16 x 128 values; if either pointer is null, each
  // peak is 1.
  for (int c = 0; c < kRemapCurves; ++c) remapPeaks_[static_cast<std::size_t>(c)] = bank && peaks ? peaks[c] : 1.0f;
}

float ModMatrix::remapPeak(int curve) const {
  return (curve >= 0 && curve < kRemapCurves) ? remapPeaks_[static_cast<std::size_t>(curve)] : 1.0f;
}

void ModMatrix::setLfoWindow(int lfo, float start, float end) {
  if (lfo < 0 || lfo >= kNumLfos) return;
  windowStart_[static_cast<std::size_t>(lfo)] = start;
  windowEnd_[static_cast<std::size_t>(lfo)] = end;
}

void ModMatrix::evaluateWithAbs(const float* srcValue, float* offsetOut, float* absOut, const std::uint8_t* srcBipolar,
                                float* lowOut, float* highOut, const float* srcScale, const VoiceShare* share) const {
  const bool ranges = lowOut && highOut;
  int voiceSlots = 0;
  for (const ModSlot& r : live_) {
    // Counted as the voices fill their slots: in route order, up to their number.
    bool voiceTaken = false;
    if (share && voiceSlots < kVoiceSlots && routeNeedsVoiceSlot(r, share->env4Mode, share->env5Mode, share->env6Mode)) {
      voiceTaken = true;
      ++voiceSlots;
    }
    const int src = r.source;
    const int dst = r.dest;
    const int dms = r.depthModSource;
    if (r.bypass || src == 0 || dst == 0 || (r.depth == 0.0f && r.depthModAmount == 0.0f)) continue;
    // The ids index the caller's arrays directly, so a route with one out of range is skipped.
    if (src >= kNumModSources || dst >= kNumModDests || dms >= kNumModSources) continue;
    // Filter envelopes exist only inside voices.
    const bool mappable = isPerVoiceMappableDest(dst);
    if (isFilterEnvSource(src) && !mappable) continue;
    if (isFilterEnvSource(dms) && !mappable && r.depth == 0.0f) continue;

    float depth = r.depth;
    // Depth 0.5 with amount 0.8 and a source at -1 gives -0.3: depth modulation can turn a route's
    // direction round.
    if (dms != 0 && r.depthModAmount != 0.0f) depth = std::clamp(r.depth + r.depthModAmount * srcValue[dms], -1.0f, 1.0f);
    if (depth == 0.0f || !std::isfinite(depth)) continue;

    const bool bipolarSrc = isBipolarModSource(src) || (srcBipolar && srcBipolar[src] != 0);
    // A bipolar source is already centred, so the route's polarity is ignored for it.
    const std::uint8_t pol = bipolarSrc ? 0 : r.polarity;
    float scale = 1.0f;
    if (srcScale && std::isfinite(srcScale[src])) scale = std::min(std::fabs(srcScale[src]), 1.0f);

    const int lfo = lfoIndexOfSource(src);
    float winK = 0.0f, winN = 1.0f;
    bool windowed = false;
    if (windowActive_ == 1 && isWtPosDest(dst) && lfo >= 0) {
      winK = windowStart_[static_cast<std::size_t>(lfo)];
      winN = windowEnd_[static_cast<std::size_t>(lfo)];
      // A window of exactly 0..1 changes nothing and takes the ordinary path.
      windowed = !(winK == 0.0f && winN == 1.0f);
    }

    // A filter envelope has no single value here, so it adds no offset, but its possible range is
    // still summed below.
    if (!isFilterEnvSource(src)) {
      float v = srcValue[src];
      if (windowed && std::isfinite(v)) {
        // The window is defined on 0..1, so a bipolar value is mapped there and back: 0 in a
        // window of 0.2..0.6 becomes 0.5, then 0.4, then -0.2.
        if (bipolarSrc) v = 0.5f * v + 0.5f;
        v = winK + v * (winN - winK);
        if (bipolarSrc) v = 2.0f * v - 1.0f;
      }
      float contribution;
      // Recentring must see the unscaled source. With scale 0.5 a value of 0.25 is the source's
      // midpoint: 0.25 / 0.5 = 0.5 recentres to 0, whereas 0.25 itself would give an offset. A
      // scale near zero contributes nothing and avoids the division.
      if (pol == 0)
        contribution = depth * shapeModValue(v, 0, r.curve, r.remap, remapBank_);
      else if (scale <= kFlatEpsilon)
        contribution = 0.0f;
      else
        contribution = scale * (depth * shapeModValue(v / scale, pol, r.curve, r.remap, remapBank_));
      // One NaN or infinity would spoil the destination's whole sum, so such a contribution is
      // dropped.
      if (std::isfinite(contribution)) {
        offsetOut[dst] += contribution;
        if (share && !voiceTaken) share->out[dst] += contribution;
      }
    }

    const float peak = (r.remap >= 0 && r.remap < kRemapCurves && remapBank_) ? remapPeaks_[static_cast<std::size_t>(r.remap)] : 1.0f;
    const float m = scale * std::fabs(depth) * (pol != 0 ? kRecentreScale : 1.0f) * peak;
    absOut[dst] += m;

    if (!ranges) continue;
    if (windowed) {
      float lo = winK, hi = winN;
      if (bipolarSrc) {
        lo = 2.0f * winK - 1.0f;
        hi = 2.0f * winN - 1.0f;
      }
      if (pol != 0) {
        lo -= kRecentreScale;
        hi -= kRecentreScale;
      }
      lo *= m;
      hi *= m;
      // The start of a window may lie above its end, so the bounds are sorted first.
      const float big = std::max(lo, hi), small = std::min(lo, hi);
      if (depth >= 0.0f) {
        highOut[dst] += big;
        lowOut[dst] += small;
      } else {
        // Negative depth swaps and negates the bounds: a unipolar source without polarity or
        // remap, window 0.2..0.6, depth -0.5 and scale 1, adds -0.1 to high and -0.3 to low.
        highOut[dst] += -small;
        lowOut[dst] += -big;
      }
    } else if (pol != 0 || bipolarSrc) {
      // Centred sources reach equally far both ways; the remaining ones move only in the direction
      // of the depth's sign.
      lowOut[dst] -= m;
      highOut[dst] += m;
    } else if (depth >= 0.0f) {
      highOut[dst] += m;
    } else {
      lowOut[dst] -= m;
    }
  }
}

bool ModMatrix::sameSlots_(const std::vector<ModSlot>& a, const std::vector<ModSlot>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ModSlot& x = a[i];
    const ModSlot& y = b[i];
    // A field added to ModSlot must be compared here too, or a change to it alone would not reach
    // the snapshot.
    if (x.source != y.source || x.dest != y.dest || x.polarity != y.polarity || x.stereo != y.stereo ||
        x.remap != y.remap || x.depthModSource != y.depthModSource || x.bypass != y.bypass || x.depth != y.depth ||
        x.curve != y.curve || x.depthModAmount != y.depthModAmount)
      return false;
  }
  return true;
}

bool ModMatrix::publishSnapshot() {
  // Comparing before locking relies on slotsCopy only reading the snapshot. After a failed
  // try-lock the lists still differ, so the next call tries again.
  if (sameSlots_(live_, snapshot_)) return true;
  std::unique_lock<std::mutex> lock(snapshotMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  snapshot_.assign(live_.begin(), live_.end());
  return true;
}

std::vector<ModSlot> ModMatrix::slotsCopy() const {
  std::lock_guard<std::mutex> lock(snapshotMutex_);
  return snapshot_;
}

void ModMatrix::reserveSnapshot(int n) {
  // The mutex covers the snapshot, not the live list, whose storage may move here; call this while
  // no evaluation or refill is running.
  std::lock_guard<std::mutex> lock(snapshotMutex_);
  const auto size = static_cast<std::size_t>(std::max(n, 0));
  snapshot_.reserve(size);
  live_.reserve(size);
}

} // namespace vxnode
