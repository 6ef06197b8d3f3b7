// Latency of the look-ahead and oversampling slots and the delayed-dry
// histories that keep a switching fade aligned with the processed signal.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/FxChainShared.h"

namespace vxnode {

namespace {
using fxchain::kAudible;
using fxchain::storable;
constexpr int kFeedPiece = 256;
// Keeps the running count below 2^30, so the addition in feedBypassHistory cannot overflow an int.
constexpr int kZeroRunCap = (1 << 30) - 1;
constexpr int kDistLatency = 4;
constexpr int kFilterLatency = 3;
constexpr float kMaxFilterDrive = 24.0f;
constexpr float kFilterOsDriveDb = 0.25f;
// Latency-bearing slots.
constexpr int kLatencySlots[] = {FxChain::kSlotDist, FxChain::kSlotFilter, FxChain::kSlotLimiter, FxChain::kSlotComp,
                                 FxChain::kSlotEq};
// Compares bit patterns instead of values: -0.0f equals 0.0f as a float but has its sign bit set,
// so it returns false here. A true result therefore means the block is bit for bit what a
// zero-filled ring holds.
bool allPlusZero(const float* l, const float* r, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, &l[i], sizeof a);
    std::memcpy(&b, &r[i], sizeof b);
    if ((a | b) != 0) return false;
  }
  return true;
}
} // namespace

// Latency in samples the slot has under its current settings, whether or not it is bypassed;
// getLatencySamples leaves bypassed slots out. It relies on the flags and targets that
// refreshLatencyParams sets, so call that first after a parameter change.
int FxChain::slotLatency(int id) const {
  int lat = 0;
  switch (id) {
  case kSlotEq:
    lat = proc_.eq.phaseMode == 1 ? proc_.eq.fftSize : 0;
    break;
  case kSlotDist: {
    // A pending oversampling change counts at once; the running shift is used only while pendingOs
    // is negative.
    const int os = proc_.distMain.pendingOs >= 0 ? proc_.distMain.pendingOs : proc_.distMain.osShift;
    lat = distLatencyOn_ && (os == 1 || os == 2) ? kDistLatency : 0;
    break;
  }
  case kSlotComp:
    lat = compLatencyOn_ ? proc_.comp[0].lookahead.lookaheadTarget : 0;
    break;
  case kSlotLimiter:
    lat = limLatencyOn_ ? proc_.limiter.lookaheadTarget : 0;
    break;
  case kSlotFilter:
    // Both the target and the current mix are tested, so the latency stays reported while the
    // filter fades out.
    lat = proc_.filterFx.osEngaged && (proc_.filterFx.mixTarget > kAudible || proc_.filterFx.mixNow > kAudible) ? kFilterLatency : 0;
    break;
  default:
    break;
  }
  return std::max(lat, 0);
}

// Upper bound of slotLatency. The look-ahead slots stop at delayLen - 1, the same limit
// refreshLatencyParams puts on the compressor's request.
int FxChain::maxSlotLatency(int id) const {
  switch (id) {
  case kSlotEq:
    return proc_.eq.fftSize;
  case kSlotDist:
    return kDistLatency;
  case kSlotComp:
    return std::max(0, proc_.comp[0].lookahead.delayLen - 1);
  case kSlotLimiter:
    return std::max(0, proc_.limiter.delayLen - 1);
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
    if (slotBypass_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) == 0) sum += slotLatency(s);
  return sum;
}

void FxChain::commitEqPhase() { proc_.eq.commitPhaseTarget(); }

void FxChain::refreshLatencyParams(const FxParams& fx) {
  constexpr float kMsToSeconds = 0.001f;
  // EQ phase request, committed at once only at a safe point.
  const int m = (fx.eqPhase == 0 || fx.eqPhase == 1) ? fx.eqPhase : 0;
  if (m != proc_.eq.phaseMode && m != proc_.eq.phaseTarget) {
    proc_.eq.phaseTarget = m;
    proc_.eq.responseDirty = true;
  }
  if (clean_) proc_.eq.commitPhaseTarget();

  // Compressor look-ahead.
  Compressor& c = proc_.comp[0];
  // Milliseconds become samples, capped by the delay line: 5 ms at 48000 Hz gives 240. The int
  // conversion below drops any fraction.
  const float cla = std::min(std::max(fx.compLookaheadMs, 0.0f) * kMsToSeconds * static_cast<float>(c.sampleRate),
                             static_cast<float>(c.lookahead.delayLen - 1));
  c.lookahead.lookaheadTarget = static_cast<int>(cla);
  c.lookahead.delayReq = std::max(0, c.lookahead.lookaheadTarget);
  // The current mix keeps the latency on after the amount has been turned down, until the fade has
  // fallen below kAudible.
  compLatencyOn_ = fx.compAmount >= kAudible || c.mix >= kAudible;

  // Limiter look-ahead.
  proc_.limiter.applySettings(fx, proc_.limiter.mixTarget);
  limiterEngaged_ = fx.limMix >= kAudible;
  limLatencyOn_ = limiterEngaged_ || proc_.limiter.mix >= kAudible;

  // Distortion.
  distLatencyOn_ = fx.distMix >= kAudible || proc_.distMain.mixSmoothed >= kAudible ||
                  (fx.distMbMode != 0 && (proc_.distMid.mixSmoothed >= kAudible || proc_.distHigh.mixSmoothed >= kAudible));
  constexpr int kAutoOversample = 3;
  int request = fx.distOversample;
  // Auto takes the choice stored for the band mode in use and adds 1, so a stored 1 requests 2;
  // the clamp below limits the result to 0..2.
  if (request == kAutoOversample) request = (fx.distMbMode == 1 ? distAutoOsBands_ : distAutoOsSingle_) + 1;
  proc_.distMain.requestOversampling(std::clamp(request, 0, 2));

  // Filter effect.
  proc_.filterFx.mixTarget = std::clamp(fx.fltFxMix, 0.0f, 1.0f);
  proc_.filterFx.drive = std::clamp(fx.fltFxDrive, 0.0f, kMaxFilterDrive);
  // Engaging the oversampler changes the slot's latency by 3 samples, so it is switched directly
  // only while the chain is clean and the filter idle.
  if (clean_ && proc_.filterFx.idle) {
    proc_.filterFx.osEngaged = proc_.filterFx.drive > kFilterOsDriveDb;
    proc_.filterFx.osCountdown = 0;
  }
}

// Writes n samples at pos and leaves pos at the next write place. pos must lie in 0..cap-1 on
// entry. With cap 8, pos 6 and n 5, two samples go to 6 and 7, three to 0..2, and pos ends at 3.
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

// Outputs the input from delay samples ago while recording the new input. delay must be below cap,
// and the outputs must not overlap the inputs, because each piece is written out before its input
// is read.
void bindRingFeedDelayed(float* ringL, float* ringR, int cap, int& pos, int delay, const float* left,
                         const float* right, float* outL, float* outR, int n) {
  if (cap <= 0 || delay <= 0) return;
  int r = pos - delay;
  if (r < 0) r += cap;
  int done = 0;
  while (done < n) {
    // A piece ends where either position wraps, and never exceeds delay, so it needs no sample it
    // has yet to record. With cap 8, pos 2 and delay 3, reading starts at 7: the first piece is
    // one sample, then reading continues from 0.
    const int c = std::min({cap - std::max(r, pos), n - done, delay});
    for (int i = 0; i < c; ++i) {
      outL[done + i] = ringL[r + i];
      outR[done + i] = ringR[r + i];
    }
    for (int i = 0; i < c; ++i) {
      ringL[pos + i] = storable(left[done + i]);
      ringR[pos + i] = storable(right[done + i]);
    }
    done += c;
    r += c;
    pos += c;
    if (r >= cap) r = 0;
    if (pos >= cap) pos = 0;
  }
}

void FxChain::bindDelayedDry_(int s, const float* left, const float* right, int n, int lat) {
  const std::size_t k = static_cast<std::size_t>(s);
  // This call may put sound into a ring, so the zero count starts over; otherwise
  // feedBypassHistory could skip writing over samples that are not zero.
  zeroRun_ = 0;
  // The scratch holds a prepared block; process() never hands over more.
  n = std::clamp(n, 0, static_cast<int>(dryScratchL_.size()));
  if (lat > 0 && lat >= slotRingCap_[k]) {
    // Rings are only ever enlarged, and generously, so small changes of
    // latency start no new ring. The storage was sized at preparation.
    const int storage = static_cast<int>(slotRingL_[k].size());
    const int cap = std::min(std::max(kMinRing, 2 * lat + 2), storage);
    if (cap > lat) {
      // A new ring starts silent, so its first lat output samples are zeros instead of stale
      // audio.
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
  // The histories fed below may hold sound again, so the next markChainIdle has to clear the EQ's
  // buffers once more.
  idleBuffersCleared_ = false;
  for (int s = 0; s < kNumSlots; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (slotRingCap_[k] <= 0 || !slotGainsInit_) continue;
    const float target = slotBypass_[k].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    // Latency is refreshed only when the gain has settled at exactly 0 or 1; a slot in mid-fade
    // keeps the value its fade began with.
    if (slotGain_[k] == target) slotLatency_[k] = slotLatency(s);
  }
  const bool zero = allPlusZero(left, right, n);
  // The run of zeros must be at least as long as the largest ring before writing can be skipped.
  bool ringsFull = true;
  for (int cap : slotRingCap_)
    if (cap > 0 && zeroRun_ < cap) ringsFull = false;
  if (zero && ringsFull) {
    // Every ring holds only zeros already: only the positions move.
    for (int s = 0; s < kNumSlots; ++s) {
      const std::size_t k = static_cast<std::size_t>(s);
      // Lands where bindRingFeed would have: position 900 plus 300 samples in a ring of 1000 gives
      // 200. The wide type keeps the sum from overflowing.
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
  if (zero) {
    if (zeroRun_ <= kZeroRunCap - n) zeroRun_ += n;
  } else {
    zeroRun_ = 0;
  }
  proc_.eq.feedHistory(left, right, n, zero);
}

} // namespace vxnode
