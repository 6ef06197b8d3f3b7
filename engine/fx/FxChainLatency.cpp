// The effect chain's latency: what each slot reports, the chain's total,
// and the delayed-dry histories that keep a latent slot's dry signal in
// line with its wet one.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/FxChainInternal.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

using namespace fxchainimpl;

int FxChain::slotLatency(int id) const {
  int lat = 0;
  switch (id) {
  case kSlotEq:
    lat = eqSlot.latency();
    break;
  case kSlotDist: {
    const int os = dist.distMain.pendingOs >= 0 ? dist.distMain.pendingOs : dist.distMain.osShift;
    lat = distLatencyOn_ && (os == 1 || os == 2) ? kDistLatency : 0;
    break;
  }
  case kSlotComp:
    lat = compLatencyOn_ ? compSlot.comp[0].lookaheadTarget : 0;
    break;
  case kSlotLimiter:
    lat = limLatencyOn_ ? limiter.lookaheadTarget : 0;
    break;
  case kSlotFilter:
    lat = filterFx.osOn && (filterFx.mix > kAudible || filterFx.mixNow > kAudible) ? kFilterLatency : 0;
    break;
  default:
    break;
  }
  return std::max(lat, 0);
}

int FxChain::maxSlotLatency(int id) const {
  switch (id) {
  case kSlotEq:
    return eqSlot.eq.fftSize;
  case kSlotDist:
    return kDistLatency;
  case kSlotComp:
    return std::max(0, compSlot.comp[0].delayLen - 1);
  case kSlotLimiter:
    return std::max(0, limiter.delayLen - 1);
  case kSlotFilter:
    return kFilterLatency;
  default:
    return 0;
  }
}

int FxChain::maxLatencySamples() const {
  int sum = 0;
  for (int s : kLatencySlots) sum += maxSlotLatency(s);
  return sum;
}

int FxChain::getLatencySamples() const {
  int sum = 0;
  for (int s : kLatencySlots)
    if (settings.slotBypass[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) == 0) sum += slotLatency(s);
  return sum;
}

void FxChain::commitEqPhase() { eqSlot.eq.commitPhaseTarget(); }

void FxChain::refreshLatencyParams(const FxParams& fx) {
  using vxmath::single::kMsToSeconds;
  // EQ phase request, committed at once only at a safe point.
  const int m = (fx.eqPhase == 0 || fx.eqPhase == 1) ? fx.eqPhase : 0;
  MultibandEq& eq = eqSlot.eq;
  if (m != eq.phaseMode && m != eq.phaseTarget) {
    eq.phaseTarget = m;
    eq.responseDirty = true;
  }
  if (clean_) eq.commitPhaseTarget();

  // Compressor look-ahead.
  Compressor& c = compSlot.comp[0];
  const float cla = std::min(std::max(std::isfinite(fx.compLookaheadMs) ? fx.compLookaheadMs : 0.0f, 0.0f) * kMsToSeconds *
                                 static_cast<float>(c.sampleRate),
                             static_cast<float>(c.delayLen - 1));
  c.lookaheadTarget = static_cast<int>(cla);
  c.delayReq = std::max(0, c.lookaheadTarget);
  compLatencyOn_ = fx.compAmount >= kAudible || compSlot.wetInUse() >= kAudible;

  // Limiter look-ahead.
  limiter.applySettings(fx, limiter.mixTarget);
  limiterEngaged_ = fx.limMix >= kAudible;
  limLatencyOn_ = limiterEngaged_ || limiter.mix >= kAudible;

  // Distortion.
  distLatencyOn_ = fx.distMix >= kAudible || dist.distMain.mixSmoothed >= kAudible ||
                  (fx.distMbMode != 0 && (dist.distMid.mixSmoothed >= kAudible || dist.distHigh.mixSmoothed >= kAudible));
  constexpr int kAutoOversample = 3;
  int request = fx.distOversample;
  if (request == kAutoOversample) request = (fx.distMbMode == 1 ? dist.autoOsBands : dist.autoOsSingle) + 1;
  dist.distMain.requestOversampling(std::clamp(request, 0, 2));

  // Filter effect: at a clean_ point its oversampling follows the drive at once.
  filterFx.mix = std::clamp(fx.fltFxMix, 0.0f, 1.0f);
  filterFx.drive = std::clamp(fx.fltFxDrive, 0.0f, kMaxFilterDrive);
  if (clean_ && filterFx.idle && (filterFx.drive > kFilterOsDriveDb) != filterFx.osOn)
    filterFx.switchOs2_(filterFx.drive > kFilterOsDriveDb, false);
}

void bindRingFeed(float* ringL, float* ringR, int cap, int& pos, const float* left, const float* right, int n) {
  if (cap <= 0) return;
  int done = 0;
  while (done < n) {
    const int c = std::min(cap - pos, n - done);
    for (int i = 0; i < c; ++i) {
      ringL[pos + i] = storable(left[done + i]);
      ringR[pos + i] = storable(right[done + i]);
    }
    done += c;
    pos += c;
    if (pos >= cap) pos = 0;
  }
}

void bindRingFeedDelayed(float* ringL, float* ringR, int cap, int& pos, int delay, const float* left,
                         const float* right, float* outL, float* outR, int n) {
  if (cap <= 0 || delay <= 0) return;
  // Only the first `delay` samples of the delayed dry come from the ring;
  // they are read before this block's writes, which a ring longer than the
  // delay cannot reach before them. The rest is this block's own input,
  // `delay` samples back, stored as the ring would store it.
  const int head = std::min(delay, n);
  int r = pos - delay;
  if (r < 0) r += cap;
  for (int done = 0; done < head;) {
    const int c = std::min(cap - r, head - done);
    std::memcpy(outL + done, ringL + r, static_cast<std::size_t>(c) * sizeof(float));
    std::memcpy(outR + done, ringR + r, static_cast<std::size_t>(c) * sizeof(float));
    done += c;
    r += c;
    if (r >= cap) r = 0;
  }
  for (int i = head; i < n; ++i) {
    outL[i] = storable(left[i - delay]);
    outR[i] = storable(right[i - delay]);
  }
  bindRingFeed(ringL, ringR, cap, pos, left, right, n);
}

void FxChain::bindDelayedDry_(int s, const float* left, const float* right, int n, int lat) {
  const std::size_t k = static_cast<std::size_t>(s);
  zeroRun_ = 0;
  // The scratch holds a prepared block; process() never hands over more.
  n = std::clamp(n, 0, static_cast<int>(dryScratchL_.size()));
  if (lat > 0 && lat >= slotRingCap_[k]) {
    // Rings are only ever enlarged, and generously, so small changes of
    // latency start no new ring. The storage was sized at preparation.
    const int storage = static_cast<int>(slotRingL_[k].size());
    const int cap = std::min(std::max(kMinRing, 2 * lat + 2), storage);
    if (cap > lat) {
      std::fill(slotRingL_[k].begin(), slotRingL_[k].begin() + cap, 0.0f);
      std::fill(slotRingR_[k].begin(), slotRingR_[k].begin() + cap, 0.0f);
      slotRingCap_[k] = cap;
      slotRingPos_[k] = 0;
    }
  }
  if (lat <= 0 || lat >= slotRingCap_[k]) {
    // Undelayed dry; the ring, when there is one, keeps its history. (A
    // latency no ring can hold only happens on an unprepared chain.)
    if (lat <= 0 && slotRingCap_[k] > 0)
      bindRingFeed(slotRingL_[k].data(), slotRingR_[k].data(), slotRingCap_[k], slotRingPos_[k], left, right, n);
    std::copy(left, left + n, dryScratchL_.begin());
    std::copy(right, right + n, dryScratchR_.begin());
    return;
  }
  bindRingFeedDelayed(slotRingL_[k].data(), slotRingR_[k].data(), slotRingCap_[k], slotRingPos_[k], lat, left, right,
                      dryScratchL_.data(), dryScratchR_.data(), n);
}

void FxChain::feedBypassHistory(const float* left, const float* right, int n) {
  if (!left || !right || n <= 0) return;
  // The source sounds around the chain: when the compressor runs again its
  // detectors start at the level it then hears, not from silence.
  compSlot.wasIdle = true;
  idleBuffersCleared_ = false;
  const bool zero = allPlusZero(left, right, n);
  // Most chains hold no ring at all: one look at the capacities spares them
  // the walks over every slot.
  int widest = 0;
  for (int cap : slotRingCap_) widest = std::max(widest, cap);
  if (widest > 0) {
    for (int s = 0; s < kNumSlots; ++s) {
      const std::size_t k = static_cast<std::size_t>(s);
      if (slotRingCap_[k] <= 0 || !slotGainsInit_) continue;
      const float target = settings.slotBypass[k].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
      if (slotGain_[k] == target) slotLatency_[k] = slotLatency(s);
    }
    bool ringsFull = true;
    for (int cap : slotRingCap_)
      if (cap > 0 && zeroRun_ < cap) ringsFull = false;
    if (zero && ringsFull) {
      // Every ring holds only zeros already: only the positions move.
      for (int s = 0; s < kNumSlots; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        if (slotRingCap_[k] > 0) slotRingPos_[k] = static_cast<int>((static_cast<long long>(slotRingPos_[k]) + n) % slotRingCap_[k]);
      }
    } else {
      for (int p = 0; p < n; p += kFeedPiece) {
        const int c = std::min(kFeedPiece, n - p);
        for (int s = 0; s < kNumSlots; ++s) {
          const std::size_t k = static_cast<std::size_t>(s);
          if (slotRingCap_[k] > 0)
            bindRingFeed(slotRingL_[k].data(), slotRingR_[k].data(), slotRingCap_[k], slotRingPos_[k], left + p, right + p, c);
        }
      }
    }
  }
  if (zero) {
    if (zeroRun_ <= kZeroRunCap - n) zeroRun_ += n;
  } else {
    zeroRun_ = 0;
  }
  eqSlot.eq.feedInputHistory(left, right, n, zero);
}

} // namespace vxnode
