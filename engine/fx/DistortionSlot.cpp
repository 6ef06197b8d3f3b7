/*
 * Runs a stereo block in place through one distortion instance, or through three on the bands of a
 * crossover. process picks the mode and cuts the block where a mode change takes effect;
 * processCore_ then derives targets through setupBand_, renders through runInstance_, meters, and
 * finally blends with a dry copy. One countdown, xfadeRemaining, drives both fades: values above
 * xfadeInLen are the way out to dry, values from there down to 1 the way back in. The needsReset
 * flag, set by reset and by a quiet block, makes the next audible block start from cleared states
 * and snapped values.
 */
#include "engine/fx/DistortionSlot.h"

#include <algorithm>
#include <cmath>

#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;

struct Sacred {
  int curve;
  float bias, tone;
};
constexpr Sacred kSacred[4] = {{9, 0.13f, 13000.0f}, {4, 0.0f, 3142.0f}, {6, 0.1618f, 16180.0f}, {7, 0.09f, 9000.0f}};

// std::clamp lets a NaN through, so non-finite parameters are swapped for a default before they
// are clamped.
float fin(float v, float d) { return std::isfinite(v) ? v : d; }

// Averages the squares over both channels, hence the 0.5: a constant 1 on the left beside a silent
// right gives 0.707. An empty block gives 0.
double rmsOf(const float* l, const float* r, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
  return std::sqrt(s / std::max(n, 1) * 0.5);
}

void snapInstance(Distortion& d) {
  d.driveSmoothed = d.driveTarget;
  d.mixSmoothed = d.mixTarget;
  d.blendSmoothed = d.blendTarget;
  // In single mode the mid and high instances are snapped without a setupBand_ call, so a cutoff
  // target that is not positive leaves the smoothed value as it was. The tone below follows the
  // same rule.
  if (d.cutoffTarget > 0.0f) d.cutoffSmoothed = d.cutoffTarget;
  d.qSmoothed = d.qTarget;
  d.filter.cutoffHz = std::clamp(d.cutoffSmoothed, 20.0f, 20000.0f);
  d.filter.q = std::max(d.qSmoothed, 0.5f);
  d.filter.dirty = true;
  d.biasSmoothed = d.biasTarget;
  if (d.toneTarget > 0.0f) d.toneSmoothed = d.toneTarget;
}

} // namespace

void DistortionSlot::prepare(double rate) {
  // 2 ms out and 8 ms back, which is 96 and 384 samples at 48 kHz. Both lengths serve as divisors
  // in the fades, so they must be at least 1.
  xfadeOutLen = std::max(1, static_cast<int>(std::floor(0.002 * rate)));
  xfadeInLen = std::max(1, static_cast<int>(std::floor(0.008 * rate)));
  xfadeRemaining = 0;
  modePending = -1;
  xfDryL_.assign(8192, 0.0f);
  xfDryR_.assign(8192, 0.0f);
  distMain.prepare(rate);
  distMid.prepare(rate);
  distHigh.prepare(rate);
  distMid.analyse = false;
  distHigh.analyse = false;
  distSplit.prepare(rate);
  for (auto& b : band_)
    if (b.size() < 8192) b.assign(8192, 0.0f);
}

void DistortionSlot::populate() {
  xfDryL_.populate();
  xfDryR_.populate();
  for (auto& b : band_) b.populate();
  for (Distortion* d : {&distMain, &distMid, &distHigh}) d->populate();
}

void DistortionSlot::reset() {
  distMain.reset();
  distMid.reset();
  distHigh.reset();
  distSplit.clearStates();
  // processCore_ finishes the restart: the smoothed values can only be snapped once a block has
  // supplied new targets.
  needsReset = true;
}

int DistortionSlot::latency() const {
  // A requested oversampling factor counts before it is applied, so the reported delay follows the
  // request. It is 0 while processCore_ finds the slot quiet.
  const int os = distMain.pendingOs >= 0 ? distMain.pendingOs : distMain.osShift;
  return latencyOn ? (os == 1 ? 4 : (os == 2 ? 4 : 0)) : 0;
}

void DistortionSlot::process(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  const int req = fx.distMbMode != 0 ? 1 : 0;
  // The first block takes the requested mode directly, as there is no earlier mode to fade from.
  if (modeCurrent < 0) {
    modeCurrent = req;
  } else if (req != modeCurrent && req != modePending) {
    modePending = req;
    if (xfadeRemaining <= xfadeInLen) {
      // A change during the fade-in turns back from the gain reached so far, which avoids a jump.
      // With lengths 96 and 384 and 193 samples remaining, the fade-in stands at t = 0.5; s
      // becomes 48, and the fade-out resumes at (480 - 432) / 96 = 0.5.
      const int s = xfadeRemaining <= 0
                        ? xfadeOutLen
                        : std::max(1, static_cast<int>(std::floor((1.0 - (xfadeRemaining - 1) / static_cast<double>(xfadeInLen)) * xfadeOutLen)));
      xfadeRemaining = xfadeInLen + s;
    }
  }
  modeActive = modeCurrent;
  int off = 0;
  while (off < n) {
    int len = n - off;
    // Ends the piece where the fade-out ends, so the mode swaps while the output is all but dry.
    // With 480 remaining and a block of 512, 96 samples run in the old mode and 416 in the new
    // one.
    if (xfadeRemaining > xfadeInLen) len = std::min(len, xfadeRemaining - xfadeInLen);
    processCore_(fx, ctx, left + off, right + off, len);
    off += len;
    if (modePending >= 0 && xfadeRemaining <= xfadeInLen) {
      modeCurrent = modeActive = modePending;
      modePending = -1;
      if (modeCurrent == 1) {
        distSplit.clearStates();
        bandSnap = true;
      }
    }
  }
}

void DistortionSlot::setupBand_(Distortion& d, const FxParams& fx, int os, float drive, float mix, int type) {
  // A band type of 0 follows the slot's curve; 1 and up select their own, so 5 gives curve 4 and
  // anything above 12 gives curve 11.
  d.requestCurve(type >= 1 ? std::min(type, 12) - 1 : effCurve_);
  d.driveTarget = std::clamp(fin(drive, 0.0f), -1.0f, 1.0f);
  d.crushDirty = true;
  d.toneTarget = std::clamp(effTone_, 400.0f, 20000.0f);
  d.requestOversampling(std::clamp(os, 0, 2));
  d.biasTarget = std::clamp(effBias_, -0.5f, 0.5f);
  d.requestMidSide(fx.distMode != 0);
  d.autoGain = fx.distAutoGain != 0;
  d.requestSafePeak(fx.distSafePeak != 0);
  // The band mix is scaled by the slot mix: 0.5 under 0.8 gives 0.4. Single mode passes 1, leaving
  // the slot mix alone.
  d.mixTarget = std::clamp(fin(mix, 0.0f) * fin(fx.distMix, 0.0f), 0.0f, 1.0f);
  d.requestFilterType(std::clamp(fx.distFilter, 0, 3));
  d.cutoffTarget = std::clamp(fin(fx.distFilterCutoffHz, 1000.0f), 20.0f, 20000.0f);
  const float r = std::clamp(fin(fx.distFilterRes, 0.0f), 0.0f, 1.0f);
  // The cube keeps the lower half of the resonance range gentle: 0 gives 0.5, 0.5 gives about 2.19
  // and 1 gives 14.
  d.qTarget = std::max(0.5f, std::clamp(13.5f * r * r * r + 0.5f, 0.5f, 25.0f));
  d.blendTarget = std::clamp(fin(fx.distFilterBlend, 1.0f), 0.0f, 1.0f);
  d.filterPre = fx.distFilterPre != 0;
}

void DistortionSlot::runInstance_(Distortion& d, float* left, float* right, int n) {
  d.started = true;
  int off = 0;
  while (off < n) {
    // Chunks also stop where an instance's own fade-out ends, so applyPending_ runs exactly on
    // that boundary and never in the middle of a chunk.
    int len = std::min(64, n - off);
    const int outLeft = d.fadeOutLeft();
    if (d.pendingArmed && outLeft > 0) len = std::min(len, outLeft);
    d.processChunk_(left + off, right + off, len);
    off += len;
    if (d.pendingArmed && d.fadeOutLeft() == 0) d.applyPending_();
  }
}

void DistortionSlot::processCore_(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  const bool three = modeActive == 1;
  // Written as a negated comparison so that a NaN mix counts as off. The smoothed mixes must have
  // died away too, or the sound would be cut while still fading.
  const bool quiet = !(fx.distMix >= 0.001f) && distMain.mixSmoothed < 0.001f &&
                     (!three || (distMid.mixSmoothed < 0.001f && distHigh.mixSmoothed < 0.001f));
  if (quiet) {
    needsReset = true;
    latencyOn = false;
    return;
  }
  latencyOn = true;
  if (needsReset) {
    distMain.reset();
    distMid.reset();
    distHigh.reset();
    distSplit.clearStates();
    needsReset = false;
    // Waking in the middle of sound fades in from dry; after idle or a chain reset the effect
    // starts at full level.
    if (!ctx.wokeFromIdle && !ctx.afterReset) xfadeRemaining = xfadeInLen;
    snap = true;
  }
  effCurve_ = std::clamp(fx.distType, 0, 11);
  effTone_ = fin(fx.distToneHz, 20000.0f);
  effBias_ = fin(fx.distBias, 0.0f);
  // An entry overrides curve, bias and tone together: 2 selects curve 4, bias 0 and tone 3142.
  // Bands with a type of their own still keep their curve.
  if (fx.distSacred >= 1 && fx.distSacred <= 4) {
    const Sacred& s = kSacred[fx.distSacred - 1];
    effCurve_ = s.curve, effBias_ = s.bias, effTone_ = s.tone;
  }
  // Oversampling request; "Auto" picks 2x or 4x with hysteresis on the drive.
  int os = fx.distOversample;
  if (os == 3) {
    const float a = three ? std::max({std::fabs(fx.distLoDrive), std::fabs(fx.distMidDrive), std::fabs(fx.distHiDrive)})
                          : std::fabs(fx.distDrive);
    int& st = three ? autoOsBands : autoOsSingle;
    // A drive of 0.40 keeps whichever state is held: it takes more than 0.42 to go up and 0.38 or
    // less to come back. The two modes remember their states separately.
    st = st == 1 ? (a > 0.38f ? 1 : 0) : (a > 0.42f ? 1 : 0);
    os = st + 1;
  }
  os = std::clamp(os, 0, 2);
  if (!three) setupBand_(distMain, fx, os, fx.distDrive, 1.0f, 0);
  if (xfadeRemaining > 0) {
    if (static_cast<int>(xfDryL_.size()) < n) {
      xfDryL_.resize(static_cast<std::size_t>(n));
      xfDryR_.resize(static_cast<std::size_t>(n));
    }
    // The instances write over left and right, so the dry signal for the fade has to be saved
    // first.
    std::copy(left, left + n, xfDryL_.begin());
    std::copy(right, right + n, xfDryR_.begin());
  }
  if (three) {
    setupBand_(distMain, fx, os, fx.distLoDrive, fx.distLoMix, fx.distLoType);
    setupBand_(distMid, fx, os, fx.distMidDrive, fx.distMidMix, fx.distMidType);
    setupBand_(distHigh, fx, os, fx.distHiDrive, fx.distHiMix, fx.distHiType);
    // Mid and high stood still in single mode and hold old mix values, while the main instance
    // kept running and can go on smoothing.
    if (bandSnap) {
      distMid.mixSmoothed = distMid.mixTarget;
      distHigh.mixSmoothed = distHigh.mixTarget;
      bandSnap = false;
    }
  }
  if (snap) {
    snapInstance(distMain);
    snapInstance(distMid);
    snapInstance(distHigh);
    snap = false;
  }
  if (!three) {
    distMain.analyse = ctx.meteringOn;
    const double inRms = ctx.meteringOn ? rmsOf(left, right, n) : 0.0;
    runInstance_(distMain, left, right, n);
    bandMeterDb = {0.0f, 0.0f, 0.0f};
    // Shows only added level, from 0 to 24 dB: 0.1 in and 0.2 out reads about 6 dB, and any loss
    // reads 0. Input below 1e-5 is skipped, as the ratio would mean little.
    if (ctx.meteringOn && inRms >= 1e-5)
      bandMeterDb[0] = static_cast<float>(std::clamp(20.0 * std::log10((rmsOf(left, right, n) + 1e-9) / inRms), 0.0, 24.0));
  } else {
    for (auto& b : band_)
      if (static_cast<int>(b.size()) < n) b.resize(static_cast<std::size_t>(n));
    distSplit.setCrossovers(fx.distXoverLoHz, fx.distXoverHiHz, n);
    distSplit.split(left, right, n, band_[0].data(), band_[1].data(), band_[2].data(), band_[3].data(), band_[4].data(),
                    band_[5].data());
    // The main instance sees only the low band here, so its analyser is fed the summed output
    // further down instead.
    distMain.analyse = false;
    Distortion* inst[3] = {&distMain, &distMid, &distHigh};
    for (int b = 0; b < 3; ++b) {
      float* bl = band_[static_cast<std::size_t>(2 * b)].data();
      float* br = band_[static_cast<std::size_t>(2 * b + 1)].data();
      const double inRms = ctx.meteringOn ? rmsOf(bl, br, n) + 1e-9 : 0.0;
      runInstance_(*inst[b], bl, br, n);
      bandMeterDb[static_cast<std::size_t>(b)] =
          (ctx.meteringOn && inRms >= 1e-5) ? static_cast<float>(std::clamp(20.0 * std::log10((rmsOf(bl, br, n) + 1e-9) / inRms), 0.0, 24.0)) : 0.0f;
    }
    for (int i = 0; i < n; ++i) {
      const std::size_t ii = static_cast<std::size_t>(i);
      const float sl = band_[0][ii] + band_[2][ii] + band_[4][ii];
      const float sr = band_[1][ii] + band_[3][ii] + band_[5][ii];
      if (fx.distSafePeak != 0) {
        left[i] = Distortion::safeCeilAdaa_(sl, sumPrev[0]);
        right[i] = Distortion::safeCeilAdaa_(sr, sumPrev[1]);
      } else {
        left[i] = sl;
        right[i] = sr;
      }
      // Stored with safe peak off as well, so that switching it on finds the true previous sample.
      sumPrev = {sl, sr};
    }
    if (ctx.meteringOn) distMain.analyzeBlock(left, right, n);
  }
  for (int i = 0; i < n && xfadeRemaining > 0; ++i) {
    double t;
    if (xfadeRemaining > xfadeInLen)
      t = static_cast<double>(xfadeOutLen + xfadeInLen - xfadeRemaining) / xfadeOutLen;
    else
      t = static_cast<double>(xfadeRemaining - 1) / xfadeInLen;
    // A raised cosine: t = 0 gives the full effect, 0.5 an even blend and 1 only dry. Fade-out
    // raises t and fade-in lowers it.
    const float c = static_cast<float>(0.5 + 0.5 * std::cos(kPi * t));
    const std::size_t ii = static_cast<std::size_t>(i);
    left[i] = xfDryL_[ii] + (left[i] - xfDryL_[ii]) * c;
    right[i] = xfDryR_[ii] + (right[i] - xfDryR_[ii]) * c;
    --xfadeRemaining;
  }
}

} // namespace vxnode
