#include "engine/filters/PolyFilterStage.h"
#include "engine/core/ModIds.h"
#include "engine/filters/SoleLaneRuns.h"
#include "engine/simd/VXMath8.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace vxnode {

namespace {

constexpr float kLevelFloor = 0.0001f;      // a filter below this level is skipped
constexpr float kWakeLevel = 0.0000001f;    // input above this wakes a group
constexpr float kSleepLevel = 0.000001f;    // output below this counts as silent
constexpr std::int32_t kSleepAfter = 255;   // silent samples before the one that puts a group to sleep
constexpr float kModelClamp = 4.0f;
constexpr float kMixFull = 0.9999f;
constexpr float kParallelRamp = 0.1f;
constexpr float kDryAlignMin = 0.0001f;
constexpr float kMinWeight = 0.000001f;
constexpr float kDriveActive = 0.0001f;
constexpr float kMinCutoff = 20.0f;
constexpr float kMaxCutoff = 20000.0f;
constexpr float kMinBankRes = 2.0f;
constexpr float kLnMinCutoff = 2.9957323f;
constexpr float kCutSnap = 0.1f;
constexpr float kAmountSnap = 0.000001f;
constexpr float kResSnap = 0.0001f;
constexpr float kDriveSnap = 0.00001f;
constexpr float kLevelSnap = 1e-6f;
constexpr float kCutPushShare = 0.0005f;
constexpr float kCutPushMin = 0.01f;
constexpr float kResPush = 0.005f;
constexpr float kDrivePush = 0.0001f;
constexpr float kBaseCutMark = 0.5f;
constexpr float kDormantCut = 0.5f;
constexpr float kModOctaves = 9.965784f; // log2(1000)
constexpr float kModLimit = 10.0f;
constexpr float kResBase = 0.7f;
constexpr float kResSpan = 11.3f;
constexpr float kDriveResBoost = 2.0f / 3.0f;
constexpr double kXfadeMinSeconds = 0.0015;
constexpr double kXfadeMaxSeconds = 0.025;
constexpr double kXfadePeriods = 5.0;
constexpr std::int32_t kXfadeMinSamples = 16;
constexpr double kFadeOutSeconds = 0.002;
constexpr double kFadeInSeconds = 0.008;
constexpr std::int32_t kMinFade = 8;
constexpr double kCutSmoothSeconds = 0.005;
constexpr double kDriveSmoothSeconds = 0.017;
constexpr double kResSmoothSeconds = 0.020;
constexpr double kLevelSmoothSeconds = 0.010;
constexpr float kPreparedRes = 0.707f;

bool isBankModel(int model) { return model >= kFltFib && model <= kFltPrime; }
bool isSwitchingModel(int model) { return model == kFltSvf || model == kFltSmooth || model == kFltMorph; }

// 2^x from a cubic on the fraction and the exponent written directly, for x within +-10.
float fastPow2(float x) {
  const float e = std::floor(x);
  const float d = x - e;
  const float p = 1.0f + d * (d * (d * 0.0666263f + 0.2402265f) + 0.6931472f);
  const std::uint32_t bits = static_cast<std::uint32_t>(static_cast<int>(e) + 127) << 23;
  float scale;
  std::memcpy(&scale, &bits, 4);
  return p * scale;
}

F8 maxAbs(F8 a, F8 b) { return vxsimd::max(vxsimd::abs(a), vxsimd::abs(b)); }

// Envelope and cross-FM amounts glide with the cutoff coefficient and land within 1e-6.
void glideAmount(float& value, float target, float coef) {
  if (value == target) return;
  value += (target - value) * coef;
  if (std::fabs(target - value) <= kAmountSnap) value = target;
}

// A block's end, and the next block's start, drop the serial plan made for the stage.
void dropSerialPlan(const PolyFilterStage& st);

} // namespace

// ---- FilterGroupUnit ----

void FilterGroupUnit::clearHalfbands() {
  for (PolyHalfband2x<12>* h : {&hbWetUpL, &hbWetUpR, &hbWetDownL, &hbWetDownR, &hbDryUpL, &hbDryUpR, &hbDryDownL,
                                &hbDryDownR})
    h->clear();
}

void FilterGroupUnit::clearHalfbandLane(int lane) {
  for (PolyHalfband2x<12>* h : {&hbWetUpL, &hbWetUpR, &hbWetDownL, &hbWetDownR, &hbDryUpL, &hbDryUpR, &hbDryDownL,
                                &hbDryDownR})
    h->clearLane(lane);
}

// ---- construction and lifecycle ----

PolyFilterStage::PolyFilterStage() {
  for (int f = 0; f < kFilters; ++f) {
    for (int g = 0; g < kGroups; ++g) units_[f][g] = std::make_unique<FilterGroupUnit>();
    baseCutLog[f] = std::log(baseCut[f]);
    baseCutSeen[f] = baseCut[f];
    baseCutLogTarget[f] = baseCutLog[f];
  }
}

namespace {
bool sameFloat(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
} // namespace

void PolyFilterStage::forgetWritten_(int f) { written_[f] = SlotWritten{}; }

template <class Fn>
void PolyFilterStage::forEachSide_(int f, Fn&& fn) {
  for (int g = 0; g < kGroups; ++g)
    for (FilterModelBank& b : units_[f][g]->side) fn(b);
}

bool PolyFilterStage::anyLaneSounding() const {
  if (links.laneSounding == nullptr) return false;
  for (int l = 0; l < 8; ++l)
    if (links.laneSounding[l] != 0) return true;
  return false;
}

void PolyFilterStage::prepare(double rate) {
  sampleRate = rate;
  highRate = rate >= kHighRateHz;
  changeFadeOut = std::max(kMinFade, static_cast<std::int32_t>(std::floor(kFadeOutSeconds * rate + 0.5)));
  changeFadeIn = std::max(kMinFade, static_cast<std::int32_t>(std::floor(kFadeInSeconds * rate + 0.5)));
  cutSmoothCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kCutSmoothSeconds * rate)));
  driveSmoothCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kDriveSmoothSeconds * rate)));
  resSmoothCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kResSmoothSeconds * rate)));
  filterLevelCoef = static_cast<float>(1.0 - std::exp(-1.0 / (kLevelSmoothSeconds * rate)));
  const double modelRate = highRate ? rate : 2.0 * rate;
  for (int f = 0; f < kFilters; ++f) {
    const std::int32_t n = std::max(kXfadeMinSamples, static_cast<std::int32_t>(std::floor(rate * kXfadeMinSeconds)));
    switchXfadeLen[f] = n;
    switchXfadeStep[f] = 1.0f / static_cast<float>(n);
    modeFannedOut[f] = -1;
    forgetWritten_(f);
    idleCarried_[f] = false;
    for (int l = 0; l < 8; ++l) resTarget[f][l] = kPreparedRes;
    for (int g = 0; g < kGroups; ++g) {
      FilterGroupUnit& u = *units_[f][g];
      u.hbWetUpL.setCoefs(kHalfband12);
      u.hbWetUpR.setCoefs(kHalfband12);
      u.hbWetDownL.setCoefs(kHalfband12);
      u.hbWetDownR.setCoefs(kHalfband12);
      u.hbDryUpL.setCoefs(kHalfband12);
      u.hbDryUpR.setCoefs(kHalfband12);
      u.hbDryDownL.setCoefs(kHalfband12);
      u.hbDryDownR.setCoefs(kHalfband12);
      u.clearHalfbands();
      for (FilterModelBank& b : u.side) b.prepare(modelRate, modelRate);
      u.bankRetuneMask = 0xFFu;
    }
    oversamplingOff[f] = false;
  }
  updateLin1xAll_();
}

void PolyFilterStage::reset() {
  for (int f = 0; f < kFilters; ++f) {
    modeFannedOut[f] = -1;
    forgetWritten_(f);
    idleCarried_[f] = false;
  }
  for (int g = 0; g < kGroups; ++g)
    if (bindPending[g]) applyPendingBind_(g);
  for (int g = 0; g < kGroups; ++g) bindFadeLeft[g] = 0;
  if (routePending) applyPendingRoute_();
  routeFadeLeft = 0;
  changeFadeRunning = false;
  for (int f = 0; f < kFilters; ++f)
    for (int g = 0; g < kGroups; ++g)
      for (FilterModelBank& b : units_[f][g]->side) b.comb.reset();
}

void PolyFilterStage::panicShared() {
  for (int g = 0; g < kGroups; ++g)
    if (bindPending[g]) applyPendingBind_(g);
  for (int g = 0; g < kGroups; ++g) bindFadeLeft[g] = 0;
  if (routePending) applyPendingRoute_();
  routeFadeLeft = 0;
  changeFadeRunning = false;
}

void PolyFilterStage::noteStartLane(int l, bool laneWasSilent, bool coreWasSilent, bool hard) {
  if (l < 0 || l > 7) return;
  if (coreWasSilent) {
    for (int g = 0; g < kGroups; ++g) {
      if (bindPending[g]) applyPendingBind_(g);
      bindFadeLeft[g] = 0;
    }
    if (routePending) applyPendingRoute_();
    routeFadeLeft = 0;
  }
  if (laneWasSilent) {
    // Only units a group runs through hold lane state that can sound: an
    // unbound unit is cleared whole when its bind commits, and the
    // half-bands of a filter at the base rate when its rate switches.
    for (int f = 0; f < kFilters; ++f)
      for (int g = 0; g < kGroups; ++g) {
        if (!bindFlags[g][f]) continue;
        resetFilterLaneModel_(f, g, filterModel[f], l);
        if (!oversamplingOff[f]) units_[f][g]->clearHalfbandLane(l);
      }
  }
  if (hard) {
    laneSnap[l] = true;
    laneSnapAny = true;
    for (int f = 0; f < kFilters; ++f) forEachSide_(f, [&](FilterModelBank& b) { b.formant.restartRequest |= 1u << l; });
  }
}

void PolyFilterStage::beginBlock() {
  dropSerialPlan(*this);
  idleProbeOn = true;
  allIdle_ = false;
  for (int f = 0; f < kFilters; ++f) {
    filterIdle[f] = false;
    idleProbed[f] = false;
    // A right side still lagging from the last block needs no new test of the sides.
    for (int g = 0; g < kGroups; ++g) units_[f][g]->mirrorArmed = !units_[f][g]->rightMirrored;
  }
}

// A lagging right side stays so into the next block: between blocks both
// sides of a unit take the same writes, which the left's state, brought
// over later, already holds. Only a write to one side brings it level first.
void PolyFilterStage::endBlock() {
  dropSerialPlan(*this);
  idleProbeOn = false;
  allIdle_ = false;
  for (int f = 0; f < kFilters; ++f) {
    idleCarried_[f] = filterIdle[f];
    filterIdle[f] = false;
    for (int g = 0; g < kGroups; ++g) units_[f][g]->mirrorArmed = false;
  }
}

// ---- slot settings ----

void PolyFilterStage::armSwitchXfade_(int f) {
  if (!anyLaneSounding()) return;
  const std::int32_t lo = std::max(kXfadeMinSamples, static_cast<std::int32_t>(std::floor(sampleRate * kXfadeMinSeconds)));
  const std::int32_t hi = std::max(static_cast<std::int32_t>(std::floor(sampleRate * kXfadeMaxSeconds)), lo);
  const double fc = std::clamp(static_cast<double>(baseCut[f]), static_cast<double>(kMinCutoff), static_cast<double>(kMaxCutoff));
  std::int32_t n = static_cast<std::int32_t>(std::floor(sampleRate * (kXfadePeriods / fc)));
  n = n < lo ? lo : std::min(n, hi);
  switchXfadeLen[f] = n;
  switchXfadeLeft[f] = n;
  ++idleEdits_;
  switchXfadeStep[f] = 1.0f / static_cast<float>(n);
}

void PolyFilterStage::distributeMode_(int f, int mode, float morphPos, bool morphOnly) {
  float wl, wb, wh;
  morphLawWeights(morphPos, wl, wb, wh);
  const float smoothPos = mode == SvfZdfPoly::kHighPass ? 1.0f
                          : (mode == SvfZdfPoly::kNotch || mode == SvfZdfPoly::kAllPass) ? 0.5f
                                                                                          : 0.0f;
  SlotWritten& w = written_[f];
  if (morphOnly && w.morphValid && sameFloat(w.morph, morphPos)) return;
  w.morph = morphPos;
  w.morphValid = true;
  forEachSide_(f, [&](FilterModelBank& b) {
    b.morph.setMorph(morphPos);
    if (morphOnly) return;
    b.svf.mode = mode;
    b.ladder.mode = mode == SvfZdfPoly::kHighPass   ? TransistorLadderPoly::kHighPass
                    : mode == SvfZdfPoly::kBandPass ? TransistorLadderPoly::kBandPass
                                                    : TransistorLadderPoly::kLowPass;
    b.smooth.setPosition(smoothPos);
    b.smooth.bandOut = (mode == SvfZdfPoly::kBandPass || mode == SvfZdfPoly::kPeak) ? 1 : 0;
    b.scream.mode = std::clamp(mode, 0, 5);
  });
}

void PolyFilterStage::setFilterMode(int f, int mode) {
  if (f < 0 || f >= kFilters) return;
  if (filterMode[f] != mode) {
    filterMode[f] = mode;
    armSwitchXfade_(f);
  }
  const float p = mode == SvfZdfPoly::kHighPass ? 1.0f : mode == SvfZdfPoly::kBandPass ? 0.5f : 0.0f;
  if (mode == modeFannedOut[f]) {
    if (modeApplied[f]) return;
    distributeMode_(f, mode, p, true);
  } else {
    distributeMode_(f, mode, p, false);
    modeFannedOut[f] = mode;
  }
  modeApplied[f] = true;
}

void PolyFilterStage::invalidatePushCaches_(int f) {
  baseCutMark[f] = -1.0f;
  baseResMark[f] = -1.0f;
  for (int l = 0; l < 8; ++l) {
    lane[f].cutPushedL[l] = -1.0f;
    cutPushedR[f][l] = -1.0f;
    lane[f].resPushed[l] = -1.0f;
  }
}

void PolyFilterStage::setFilterModel(int f, int model) {
  if (f < 0 || f >= kFilters || model == filterModel[f]) return;
  commitFilterModel_(f, model);
  armSwitchXfade_(f);
}

void PolyFilterStage::commitFilterModel_(int f, int model) {
  if (model == filterModel[f]) return;
  filterModel[f] = model;
  ++idleEdits_;
  forEachSide_(f, [&](FilterModelBank& b) {
    b.select(model);
    b.svf.softClip = model == kFltSvf2x ? 1 : 0;
  });
  for (int g = 0; g < kGroups; ++g) units_[f][g]->bankRetuneMask = 0xFFu;
  usageChanged_();
  setFilterSlope24(f, slope24Wanted[f]);
  for (int g = 0; g < kGroups; ++g) resetFilterSlotSrc_(f, g);
  invalidatePushCaches_(f);
  updateLin1xAll_();
}

void PolyFilterStage::fanOutSlope_(int f, bool effective) {
  SlotWritten& w = written_[f];
  const std::uint8_t v = effective ? 1 : 0;
  if (w.slopeValid && w.slope24 == v) return;
  w.slope24 = v;
  w.slopeValid = true;
  forEachSide_(f, [&](FilterModelBank& b) {
    b.scream.slope24 = effective ? 1 : 0;
    b.svf.setSlope24(effective);
    b.smooth.setSlope24(effective);
    b.ladder.setSlope24(effective);
    b.morph.setSlope24(effective);
    b.phaser.stages = effective ? PhaserCascadePoly::kMaxStages : PhaserCascadePoly::kMaxStages / 2;
  });
}

void PolyFilterStage::setFilterSlope24(int f, bool on) {
  if (f < 0 || f >= kFilters) return;
  slope24Wanted[f] = on;
  const bool effective = on || filterModel[f] == kFltSvf2x;
  if (effective != slope24[f]) {
    slope24[f] = effective;
    armSwitchXfade_(f);
    if (filterModel[f] == kFltLadder) {
      baseResMark[f] = -1.0f;
      for (int l = 0; l < 8; ++l) lane[f].resPushed[l] = -1.0f;
    }
  }
  fanOutSlope_(f, effective);
}

void PolyFilterStage::setFilterSvfMorph(int f, float x) {
  if (f < 0 || f >= kFilters) return;
  x = std::clamp(x, 0.0f, 1.0f);
  modeApplied[f] = false;
  SlotWritten& w = written_[f];
  if (w.morphValid && sameFloat(w.morph, x)) return;
  w.morph = x;
  w.morphValid = true;
  forEachSide_(f, [&](FilterModelBank& b) { b.morph.setMorph(x); });
}

void PolyFilterStage::setFilterFormantVowel(int f, float v) {
  if (f < 0 || f >= kFilters || filterModel[f] != kFltFormant) return;
  forEachSide_(f, [&](FilterModelBank& b) { b.formant.setVowel01(v); });
}

void PolyFilterStage::setFilterFormantOpen(int f, float a) {
  if (f < 0 || f >= kFilters || filterModel[f] != kFltFormant) return;
  forEachSide_(f, [&](FilterModelBank& b) { b.formant.setOpen01(a); });
}

void PolyFilterStage::setFilterActive(int f, bool on) {
  if (f < 0 || f >= kFilters) return;
  if (on && !filterActive[f]) {
    for (int g = 0; g < kGroups; ++g) {
      units_[f][g]->drive[0].clear();
      units_[f][g]->drive[1].clear();
      resetFilterSlotSrc_(f, g);
    }
    invalidatePushCaches_(f);
  }
  const bool changed = filterActive[f] != on;
  filterActive[f] = on;
  ++idleEdits_;
  if (changed) usageChanged_();
}

void PolyFilterStage::setFilterComb(int f, float feedback, float damp, float cross, bool negativePolarity) {
  if (f < 0 || f >= kFilters) return;
  const float fb = std::clamp(feedback, 0.0f, CombFilterPoly::kMaxFeedback);
  const float cr = std::clamp(cross, 0.0f, CombFilterPoly::kMaxCross);
  SlotWritten& w = written_[f];
  const std::uint8_t negative = negativePolarity ? 1 : 0;
  if (w.combValid && sameFloat(w.comb[0], fb) && sameFloat(w.comb[1], damp) && sameFloat(w.comb[2], cr) &&
      w.combNegative == negative)
    return;
  w.comb[0] = fb;
  w.comb[1] = damp;
  w.comb[2] = cr;
  w.combNegative = negative;
  w.combValid = true;
  forEachSide_(f, [&](FilterModelBank& b) {
    b.comb.feedbackTarget = fb;
    b.comb.feedback = fb;
    b.comb.setDamp(damp);
    b.comb.cross = cr;
    b.comb.polarity = negativePolarity ? -1.0f : 1.0f;
  });
}

void PolyFilterStage::setFilterPhaserInvert(int f, bool invert) {
  if (f < 0 || f >= kFilters) return;
  SlotWritten& w = written_[f];
  const std::uint8_t v = invert ? 1 : 0;
  if (w.phaserValid && w.phaserInvert == v) return;
  w.phaserInvert = v;
  w.phaserValid = true;
  forEachSide_(f, [&](FilterModelBank& b) { b.phaser.invert = v; });
}

void PolyFilterStage::requestFade_(std::int32_t& count, bool& pending) {
  const std::int32_t I = changeFadeIn, O = changeFadeOut;
  std::int32_t B = count;
  if (B <= I) {
    const float r = B <= 0 ? 1.0f : static_cast<float>(I - B + 1) / static_cast<float>(I);
    B = I + static_cast<std::int32_t>(std::floor(r * static_cast<float>(O) + 0.5f)) + 1;
  }
  count = B;
  pending = true;
  changeFadeRunning = true;
}

void PolyFilterStage::requestGroupBinds(int g, const bool wanted[kFilters]) {
  if (g < 0 || g >= kGroups) return;
  bool changed = false;
  for (int f = 0; f < kFilters; ++f) {
    bindFlagsWanted[g][f] = wanted[f];
    changed = changed || wanted[f] != bindFlags[g][f];
  }
  if (!changed && !bindPending[g]) return;
  if (!anyLaneSounding()) {
    applyPendingBind_(g);
    bindFadeLeft[g] = 0;
    return;
  }
  requestFade_(bindFadeLeft[g], bindPending[g]);
}

void PolyFilterStage::requestRouting(int routing) {
  routingWanted = std::clamp(routing, 0, 2);
  if (routingWanted == filterRouting && !routePending) return;
  if (!anyLaneSounding()) {
    applyPendingRoute_();
    routeFadeLeft = 0;
    return;
  }
  requestFade_(routeFadeLeft, routePending);
}

void PolyFilterStage::applyPendingBind_(int g) {
  for (int f = 0; f < kFilters; ++f) {
    if (bindFlagsWanted[g][f] && !bindFlags[g][f]) {
      FilterGroupUnit& u = *units_[f][g];
      u.drive[0].clear();
      u.drive[1].clear();
      u.clearHalfbands();
      resetFilterSlotSrc_(f, g);
    }
    bindFlags[g][f] = bindFlagsWanted[g][f];
  }
  bindPending[g] = false;
}

void PolyFilterStage::applyPendingRoute_() {
  if (routingWanted != filterRouting) {
    filterRouting = routingWanted;
    for (int f = 0; f < kFilters; ++f)
      for (int g = 0; g < kGroups; ++g) {
        FilterGroupUnit& u = *units_[f][g];
        u.drive[0].clear();
        u.drive[1].clear();
        u.clearHalfbands();
        resetFilterSlotSrc_(f, g);
      }
    updateLin1xAll_();
  }
  routePending = false;
}

void PolyFilterStage::resetFilterSlotSrc_(int f, int g) {
  for (FilterModelBank& b : units_[f][g]->side) b.reset();
  forgetWritten_(f);
}

void PolyFilterStage::resetFilterLaneModel_(int f, int g, int model, int l) {
  if (l < 0 || l > 7) return;
  for (FilterModelBank& b : units_[f][g]->side) b.resetLane(model, l);
}

void PolyFilterStage::updateLin1xAll_() {
  bool at1x[kFilters];
  for (int f = 0; f < kFilters; ++f)
    at1x[f] = highRate || (isSwitchingModel(filterModel[f]) && qualityLevel < 2);
  if (filterRouting != 0 && !highRate) {
    const bool all = at1x[0] && at1x[1] && at1x[2];
    for (bool& a : at1x) a = all;
  }
  for (int f = 0; f < kFilters; ++f) applyLin1x_(f, at1x[f]);
}

void PolyFilterStage::applyLin1x_(int f, bool at1x) {
  if (oversamplingOff[f] == at1x) return;
  oversamplingOff[f] = at1x;
  armSwitchXfade_(f);
  const double rate = at1x ? sampleRate : 2.0 * sampleRate;
  for (int g = 0; g < kGroups; ++g) {
    for (FilterModelBank& b : units_[f][g]->side) {
      if (b.svf.sampleRate != rate) {
        b.svf.sampleRate = rate;
        b.svf.dirty = 1;
        b.svf.dirtyLanes = SvfZdfPoly::kAllLanes;
      }
      if (b.smooth.sampleRate != rate) {
        b.smooth.sampleRate = rate;
        b.smooth.dirty = 1;
      }
      if (b.morph.sampleRate != rate) {
        b.morph.sampleRate = rate;
        b.morph.dirty = 1;
      }
      b.phaser.sampleRate = rate <= kPhaserMinRate ? kPhaserFallbackRate : rate;
      b.phaser.dirty = 1;
    }
    units_[f][g]->clearHalfbands();
  }
}

// ---- the stage ----

void PolyFilterStage::flushSacredSrc_(int f, int g) {
  FilterGroupUnit& u = *units_[f][g];
  const bool stereo = stereoCutoff_();
  std::uint32_t lanes = u.bankRetuneMask;
  if (stereo != u.bankStereoSeen) {
    u.bankStereoSeen = stereo;
    lanes = 0xFFu;
  }
  u.bankRetuneMask = 0;
  const int model = filterModel[f];
  if (!(isBankModel(model))) return;
  for (int l = 0; l < 8; ++l) {
    if (!((lanes >> l) & 1u)) continue;
    const float cl = std::max(bankCutL[f][l], kMinCutoff);
    const float cr = stereo ? std::max(bankCutR[f][l], kMinCutoff) : cl;
    const float q = std::max(bankRes[f][l], kMinBankRes);
    u.side[0].retuneLane(model, l, cl, q, bankMix[f]);
    u.side[1].retuneLane(model, l, cr, q, bankMix[f]);
  }
}

// Inline in the stage's own steps: it runs two to four times a sample.
[[gnu::always_inline]] inline void PolyFilterStage::runFilterStage_(int f, int g, F8& left, F8& right) {
  FilterGroupUnit& u = *units_[f][g];
  if (driveAmount[f] > kDriveActive) {
    left = driveChannel(left, driveIn[f], u.drive[0]);
    right = driveChannel(right, driveIn[f], u.drive[1]);
  }
  const int model = filterModel[f];
  // The state-variable models tick inline; the bank's dispatch runs them alike.
  if (model == kFltSvf || model == kFltSvf2x) {
    left = u.side[0].svf.tick(left);
    right = u.side[1].svf.tick(right);
    return;
  }
  if (model == kFltFormant) {
    // The sides and source groups of a slot take the same controls unless
    // the cutoffs part: a lane designed once serves every instance. A group
    // that does not sound leaves its lanes undesigned, so the earlier groups
    // are asked in turn.
    FormantFilterPoly& fl = u.side[0].formant;
    FormantFilterPoly& fr = u.side[1].formant;
    for (int k = g - 1; k >= 0 && fl.pendingLanes != 0; --k) fl.adoptMarkedLanesFrom(units_[f][k]->side[0].formant);
    left = fl.tick(left);
    if (fr.pendingLanes != 0) fr.adoptMarkedLanesFrom(fl);
    right = fr.tick(right);
    return;
  }
  if (model == kFltComb) {
    CombFilterPoly& cl = u.side[0].comb;
    CombFilterPoly& cr = u.side[1].comb;
    const F8 fromLeft = cl.dampState, fromRight = cr.dampState;
    cl.crossIn = fromRight;
    cr.crossIn = fromLeft;
  }
  left = u.side[0].tick(model, left);
  right = u.side[1].tick(model, right);
}

void PolyFilterStage::alignDryOs2_(int f, int g, F8& left, F8& right) {
  FilterGroupUnit& u = *units_[f][g];
  F8 a, b;
  u.hbDryUpL.upsample(left, a, b);
  left = u.hbDryDownL.downsample(a, b);
  u.hbDryUpR.upsample(right, a, b);
  right = u.hbDryDownR.downsample(a, b);
}

// ---- a mono signal through the right side's filter ----
//
// A group whose left and right inputs are the same, through sides whose
// states are the same, gives the same output on both sides: the right side
// then runs nothing and takes the left's output. Its states stay where they
// were and are brought level with the left's before anything else reads
// them: when the input parts, when the filter leaves the plain state-variable
// path, and before a write to one side only. The lag lasts across blocks.

namespace {
bool sameBits(F8 a, F8 b) {
  const __m256i eq = _mm256_cmpeq_epi32(_mm256_castps_si256(a.v), _mm256_castps_si256(b.v));
  return _mm256_movemask_epi8(eq) == -1;
}
template <class T> bool sameBytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
} // namespace

// The clamp of an oversampled model output takes the maximum with the lower
// bound first: a NaN comes out of it as the lower bound.
static F8 clampOs(F8 v) {
  const F8 lo(-kModelClamp), hi(kModelClamp);
  // The instruction gives its second operand where the first is NaN: the lower bound.
  return vxsimd::min(F8(_mm256_max_ps(v.v, lo.v)), hi);
}

namespace {
// The lanes that hold a NaN or an infinity, as bits: not (|v| <= the largest float).
[[gnu::always_inline]] inline unsigned nonFiniteBits(F8 v) {
  const __m256 big = _mm256_set1_ps(std::numeric_limits<float>::max());
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(vxsimd::abs(v).v, big, _CMP_NLE_UQ)));
}

// zeroNaN in two instructions: an ordered lane keeps its bits, a NaN becomes +0.
[[gnu::always_inline]] inline F8 zeroNaNPlain(F8 x) { return F8(_mm256_and_ps(_mm256_cmp_ps(x.v, x.v, _CMP_ORD_Q), x.v)); }
} // namespace

// An oversampled step's input, a non-finite lane taken as silence. Inside the
// half-bands a NaN or infinity would stay for good, and the clamp above turns
// what comes out of the model into its lower bound, so the output would sit at
// a constant -4 (or stay NaN through the dry mix) until the lane is reset.
[[gnu::always_inline]] inline F8 osInput(F8 v) {
  const unsigned bad = nonFiniteBits(v);
  return bad == 0 ? v : vxsimd::select(M8::fromBits(bad), F8::zero(), v);
}

namespace {
// Whether filter f may run a mono input through its left side alone.
bool mirrorPathOpen(const PolyFilterStage& st, int f) {
  const int model = st.filterModel[f];
  return (model == kFltSvf || model == kFltSvf2x) && !st.oversamplingOff[f] && st.driveAmount[f] <= kDriveActive &&
         !st.lfoStereo && !st.modStereo;
}

// The state-variable tick with its switches standing off: no coefficient
// update pending, no drive, no second section and no soft clip. The second
// section's states are not cleaned: only that section reads them, and the
// whole tick has cleaned them already.
[[gnu::always_inline]] inline F8 svfTickPlain(SvfZdfPoly& svf, F8 x) {
  svf.s1 = zeroNaNPlain(svf.s1);
  svf.s2 = zeroNaNPlain(svf.s2);
  const F8 u = x - svf.s2;
  const F8 bp = svf.a1 * svf.s1 + svf.a2 * u;
  const F8 lp = svf.s2 + svf.a2 * svf.s1 + svf.a3 * u;
  svf.s1 = F8(2.0f) * bp - svf.s1;
  svf.s2 = F8(2.0f) * lp - svf.s2;
  // The low-pass output (and any mode the switch does not name) without the switch.
  if (static_cast<std::uint32_t>(svf.mode - SvfZdfPoly::kHighPass) > SvfZdfPoly::kAllPass - SvfZdfPoly::kHighPass)
    return lp;
  return svfdetail::modeOut(svf.mode, x, bp, lp, svf.k);
}

bool svfPlain(const SvfZdfPoly& svf) { return !svf.dirty && !svf.driveOn && !svf.slope24 && !svf.softClip; }

// The left side's step of a mono input; the right side takes its output.
// kPlanned: inside a planned block, where no switch fade runs.
template <bool kPlanned = false>
[[gnu::always_inline]] inline void filterLeftSide(PolyFilterStage& st, int f, int g, F8& left, F8& right, bool applyMix) {
  FilterGroupUnit& u = st.unit(f, g);
  SvfZdfPoly& svf = u.side[0].svf;
  left = osInput(left);
  F8 dry = left;
  F8 a1, a2;
  u.hbWetUpL.upsample(left, a1, a2);
  if (kPlanned && svfPlain(svf)) {
    a1 = svfTickPlain(svf, a1);
    a2 = svfTickPlain(svf, a2);
  } else {
    a1 = svf.tick(a1);
    a2 = svf.tick(a2);
  }
  a1 = clampOs(a1);
  a2 = clampOs(a2);
  left = u.hbWetDownL.downsample(a1, a2);
  const unsigned bad = nonFiniteBits(left);
  if (bad != 0) {
    left = vxsimd::select(M8::fromBits(bad), F8::zero(), left);
    for (int l = 0; l < 8; ++l) {
      if (!((bad >> l) & 1u)) continue;
      u.hbWetUpL.clearLane(l);
      u.hbWetDownL.clearLane(l);
    }
  }
  const float m = st.filterLevel[f] * st.filterMix[f];
  if (applyMix && m < kMixFull) {
    F8 a, b;
    u.hbDryUpL.upsample(dry, a, b);
    dry = u.hbDryDownL.downsample(a, b);
    left = F8(m) * left + F8(1.0f - m) * dry;
  }
  if (!kPlanned && st.switchXfadeLeft[f] > 0) {
    const F8 p(static_cast<float>(st.switchXfadeLeft[f]) * st.switchXfadeStep[f]);
    left = (F8(1.0f) - p) * left + p * u.heldOut[0];
  }
  // From a local: stores through the held outputs would otherwise read the result back.
  const F8 out = left;
  u.heldOut[0] = out;
  u.heldOut[1] = out;
  right = out;
}

// One filter's step as the group loop takes it: a mono input through sides
// already found to match (most samples of a held mono patch) goes straight
// to the left side without the whole step's call; its tests are the whole
// step's own, in the order it makes them. The serial routing, which every
// patch has unless it picks another, runs the left side inline as well.
template <bool kInlineLeft = false>
[[gnu::always_inline]] inline void stageOne(PolyFilterStage& st, int f, int g, F8& left, F8& right, bool applyMix) {
  const FilterGroupUnit& u = st.unit(f, g);
  if (u.bankRetuneMask == 0 && u.rightMirrored && !u.mirrorArmed && mirrorPathOpen(st, f) && sameBits(left, right)) {
    if constexpr (kInlineLeft)
      filterLeftSide(st, f, g, left, right, applyMix);
    else
      st.filterMirrored_(f, g, left, right, applyMix);
    return;
  }
  st.filterStageOne_(f, g, left, right, applyMix);
}
} // namespace

bool PolyFilterStage::mirrorPath_(int f) const { return mirrorPathOpen(*this, f); }

bool PolyFilterStage::sidesMatch_(const FilterGroupUnit& u) {
  return sameBytes(u.side[0].svf, u.side[1].svf) && sameBytes(u.hbWetUpL, u.hbWetUpR) &&
         sameBytes(u.hbWetDownL, u.hbWetDownR) && sameBytes(u.hbDryUpL, u.hbDryUpR) &&
         sameBytes(u.hbDryDownL, u.hbDryDownR) && sameBits(u.heldOut[0], u.heldOut[1]);
}

void PolyFilterStage::levelRightSide_(FilterGroupUnit& u) {
  u.side[1].svf = u.side[0].svf;
  u.hbWetUpR = u.hbWetUpL;
  u.hbWetDownR = u.hbWetDownL;
  u.hbDryUpR = u.hbDryUpL;
  u.hbDryDownR = u.hbDryDownL;
  u.rightMirrored = false;
}

void PolyFilterStage::filterMirrored_(int f, int g, F8& left, F8& right, bool applyMix) {
  filterLeftSide(*this, f, g, left, right, applyMix);
}

void PolyFilterStage::filterStageOne_(int f, int g, F8& left, F8& right, bool applyMix) {
  FilterGroupUnit& u = *units_[f][g];
  if (u.bankRetuneMask != 0) flushSacredSrc_(f, g);
  if (u.rightMirrored || u.mirrorArmed) {
    if (mirrorPath_(f) && sameBits(left, right)) {
      if (u.mirrorArmed) {
        u.mirrorArmed = false;
        u.rightMirrored = sidesMatch_(u);
      }
      if (u.rightMirrored) {
        filterMirrored_(f, g, left, right, applyMix);
        return;
      }
    } else if (u.rightMirrored) {
      levelRightSide_(u);
    }
  }
  F8 dryL = left, dryR = right;
  const F8 lo(-kModelClamp), hi(kModelClamp);
  if (oversamplingOff[f]) {
    runFilterStage_(f, g, left, right);
    // A NaN sample becomes silence rather than the clamp's lower bound.
    left = vxsimd::clamp(zeroNaN(left), lo, hi);
    right = vxsimd::clamp(zeroNaN(right), lo, hi);
  } else {
    left = osInput(left);
    right = osInput(right);
    dryL = left;
    dryR = right;
    F8 a1, a2, b1, b2;
    u.hbWetUpL.upsample(left, a1, a2);
    u.hbWetUpR.upsample(right, b1, b2);
    runFilterStage_(f, g, a1, b1);
    runFilterStage_(f, g, a2, b2);
    a1 = clampOs(a1);
    a2 = clampOs(a2);
    b1 = clampOs(b1);
    b2 = clampOs(b2);
    left = u.hbWetDownL.downsample(a1, a2);
    right = u.hbWetDownR.downsample(b1, b2);
    const unsigned bad = nonFiniteBits(left) | nonFiniteBits(right);
    if (bad != 0) {
      const M8 mask = M8::fromBits(bad);
      left = vxsimd::select(mask, F8::zero(), left);
      right = vxsimd::select(mask, F8::zero(), right);
      for (int l = 0; l < 8; ++l) {
        if (!((bad >> l) & 1u)) continue;
        u.hbWetUpL.clearLane(l);
        u.hbWetUpR.clearLane(l);
        u.hbWetDownL.clearLane(l);
        u.hbWetDownR.clearLane(l);
      }
    }
  }
  const float m = filterLevel[f] * filterMix[f];
  if (applyMix && m < kMixFull) {
    if (!oversamplingOff[f]) alignDryOs2_(f, g, dryL, dryR);
    const F8 mv(m), dv(1.0f - m);
    left = mv * left + dv * dryL;
    right = mv * right + dv * dryR;
  }
  if (switchXfadeLeft[f] > 0) {
    const F8 p(static_cast<float>(switchXfadeLeft[f]) * switchXfadeStep[f]);
    const F8 q = F8(1.0f) - p;
    left = q * left + p * u.heldOut[0];
    right = q * right + p * u.heldOut[1];
  }
  u.heldOut[0] = left;
  u.heldOut[1] = right;
}

// Inline in the stage's tick: it runs for every bound group every sample.
[[gnu::always_inline]] inline void PolyFilterStage::processGroup_(int g, F8& left, F8& right) {
  const bool* bound = bindFlags[g];
  if (!bound[0] && !bound[1] && !bound[2]) return;
  const bool inputLoud = (maxAbs(left, right) > F8(kWakeLevel)).any();
  if (inputLoud) {
    groupSilentRun[g] = 0;
    groupIdle[g] = false;
  } else if (groupIdle[g]) {
    return;
  }
  auto takesPart = [&](int f) { return bound[f] && filterLevel[f] >= kLevelFloor; };
  // The parallel sum over filters [from, 3) on input x, used by "Parallel" and the tail of "Split".
  auto parallel = [&](int from, F8& xl, F8& xr) {
    F8 sumL, sumR;
    float W = 0.0f, D = 0.0f;
    int first = -1;
    for (int f = from; f < kFilters; ++f) {
      if (!takesPart(f)) continue;
      F8 yl = xl, yr = xr;
      stageOne(*this, f, g, yl, yr, false);
      const float w = filterLevel[f] * filterMix[f];
      if (w <= 0.0f) continue;
      float t = 1.0f;
      if (w < kParallelRamp) {
        const float uu = w / kParallelRamp;
        t = uu * uu * (3.0f - 2.0f * uu);
      }
      if (t > 0.0f) {
        sumL = sumL + F8(w) * yl;
        sumR = sumR + F8(w) * yr;
        D += (1.0f - w) * t;
        W += t;
        if (first < 0) first = f;
      }
    }
    if (W <= 0.0f) return;
    F8 dl = xl, dr = xr;
    if (D > kDryAlignMin && !oversamplingOff[first]) alignDryOs2_(first, g, dl, dr);
    const F8 wetScale(1.0f / std::sqrt(std::max(W, 1.0f)));
    const F8 dryScale(D / std::max(W, kMinWeight));
    xl = sumL * wetScale + dl * dryScale;
    xr = sumR * wetScale + dr * dryScale;
  };
  switch (filterRouting) {
  case 1:
    parallel(0, left, right);
    break;
  case 2:
    if (takesPart(0)) stageOne(*this, 0, g, left, right, true);
    parallel(1, left, right);
    break;
  default:
    for (int f = 0; f < kFilters; ++f)
      if (takesPart(f)) stageOne<true>(*this, f, g, left, right, true);
    break;
  }
  if (!inputLoud) {
    if ((maxAbs(left, right) >= F8(kSleepLevel)).any()) {
      groupSilentRun[g] = 0;
    } else if (groupSilentRun[g]++ >= kSleepAfter) {
      groupIdle[g] = true;
    }
  }
}

float PolyFilterStage::rampGain_(std::int32_t& count, bool pending, int group) {
  if (count <= 0) return 1.0f;
  const std::int32_t I = changeFadeIn, O = changeFadeOut;
  if (count == I && pending) {
    if (group < 0) applyPendingRoute_();
    else applyPendingBind_(group);
  }
  if (count <= 0) return 1.0f;
  const float gain = count > I ? static_cast<float>(count - I - 1) / static_cast<float>(O)
                               : static_cast<float>(I - count + 1) / static_cast<float>(I);
  --count;
  changeFadeRunning = true;
  return gain;
}

namespace {
// Whether no change fade runs and every bound group sleeps with an input too quiet to wake it.
[[gnu::always_inline]] inline bool stageSleeps(const PolyFilterStage& st, const F8* left, const F8* right,
                                               bool noiseBypass) {
  if (st.changeFadeRunning) return false;
  // No group bound to any filter: every group passes its input.
  static_assert(sizeof st.bindFlags == 12 && sizeof(bool) == 1);
  std::uint64_t first8;
  std::uint32_t last4;
  std::memcpy(&first8, &st.bindFlags[0][0], sizeof first8);
  std::memcpy(&last4, &st.bindFlags[0][0] + sizeof first8, sizeof last4);
  if ((first8 | last4) == 0) return true;
  for (int g = 0; g < PolyFilterStage::kGroups; ++g) {
    if (g == PolyFilterStage::kNoiseGroup && noiseBypass) continue;
    const bool* bound = st.bindFlags[g];
    if (!bound[0] && !bound[1] && !bound[2]) continue;
    if (!st.groupIdle[g] || (maxAbs(left[g], right[g]) > F8(kWakeLevel)).any()) return false;
  }
  return true;
}
} // namespace

bool PolyFilterStage::stageAsleep_(const F8* left, const F8* right, bool noiseBypass) const {
  return stageSleeps(*this, left, right, noiseBypass);
}

// ---- the serial routing planned once a block ----
//
// Once the smoothing has found every slot idle, and while no change fade
// runs, nothing the group loop tests per sample can move until the block
// ends except each group's sleep and each filter's mirror state: the binds,
// the routing, the levels, mixes, models and drives stand. So the groups
// that run, the filters that take part in each, and whether each may take
// the mirrored path are decided once, and the sample loop runs only the
// arithmetic with its sleep and mirror tests. A core renders on one thread
// from beginBlock to endBlock, so one plan per thread serves; a plan is
// made again whenever the stage ticking is not the one it was made for.

namespace {
// One filter of a planned group, with whether it may take the mirrored path.
struct PlanStep {
  const FilterGroupUnit* unit;
  std::uint8_t filter;
  bool mirrorOpen;
};
struct PlanGroup {
  std::uint8_t group;
  std::uint8_t steps;
  PlanStep step[PolyFilterStage::kFilters];
};
struct SerialPlan {
  const PolyFilterStage* owner = nullptr;
  int groups = 0;
  PlanGroup group[PolyFilterStage::kGroups] = {};
};
thread_local SerialPlan tSerialPlan;

// Made once a block: out of line, so that the planned tick keeps a small frame.
[[gnu::noinline, gnu::cold]] void makeSerialPlan(const PolyFilterStage& st, SerialPlan& p) {
  p.owner = &st;
  p.groups = 0;
  for (int g = 0; g < PolyFilterStage::kGroups; ++g) {
    const bool* bound = st.bindFlags[g];
    if (!bound[0] && !bound[1] && !bound[2]) continue;
    PlanGroup& pg = p.group[p.groups++];
    pg.group = static_cast<std::uint8_t>(g);
    pg.steps = 0;
    for (int f = 0; f < PolyFilterStage::kFilters; ++f)
      if (bound[f] && st.filterLevel[f] >= kLevelFloor)
        pg.step[pg.steps++] = {&st.unit(f, g), static_cast<std::uint8_t>(f), mirrorPathOpen(st, f)};
  }
}

// A planned group's wake test on its input; false when it sleeps on.
[[gnu::always_inline]] inline bool planGroupWakes(PolyFilterStage& st, int g, F8 l, F8 r, bool& inputLoud) {
  inputLoud = (maxAbs(l, r) > F8(kWakeLevel)).any();
  if (inputLoud) {
    st.groupSilentRun[g] = 0;
    st.groupIdle[g] = false;
  } else if (st.groupIdle[g]) {
    return false;
  }
  return true;
}

// A planned group's sleep count on its output.
[[gnu::always_inline]] inline void planGroupRests(PolyFilterStage& st, int g, F8 l, F8 r, bool inputLoud) {
  if (inputLoud) return;
  if ((maxAbs(l, r) >= F8(kSleepLevel)).any()) {
    st.groupSilentRun[g] = 0;
  } else if (st.groupSilentRun[g]++ >= kSleepAfter) {
    st.groupIdle[g] = true;
  }
}

// The steps of a planned group from `ps` on. kFast: a step that must take
// the whole path (its sides parted, or its state must be looked after) is
// returned, left for the caller; else it runs here and the result is null.
template <bool kFast>
[[gnu::always_inline]] inline const PlanStep* runPlanSteps(PolyFilterStage& st, const PlanGroup& pg, const PlanStep* ps,
                                                           F8& l, F8& r) {
  const int g = pg.group;
  for (const PlanStep* last = pg.step + pg.steps; ps != last; ++ps) {
    const FilterGroupUnit& u = *ps->unit;
    if (ps->mirrorOpen && u.bankRetuneMask == 0 && u.rightMirrored && !u.mirrorArmed && sameBits(l, r))
      filterLeftSide<true>(st, ps->filter, g, l, r, true);
    else if constexpr (kFast)
      return ps;
    else
      st.filterStageOne_(ps->filter, g, l, r, true);
  }
  return nullptr;
}

// The rest of a planned sample from step `ps` of group `pg` on, with the
// whole path allowed: out of line, so that the loop of the samples that need
// none keeps its values in registers across its steps.
[[gnu::noinline]] void runSerialPlanFrom(PolyFilterStage& st, const SerialPlan& p, const PlanGroup* pg,
                                         const PlanStep* ps, bool inputLoud, F8* left, F8* right) {
  for (const PlanGroup* end = p.group + p.groups;;) {
    const int g = pg->group;
    runPlanSteps<false>(st, *pg, ps, left[g], right[g]);
    planGroupRests(st, g, left[g], right[g], inputLoud);
    for (++pg; pg != end && !planGroupWakes(st, pg->group, left[pg->group], right[pg->group], inputLoud); ++pg) {
    }
    if (pg == end) return;
    ps = pg->step;
  }
}

// ---- one sounding lane ----
//
// A core with one sounding lane runs the planned steps for that lane alone.
// Every other lane's input and states are +0 there, and the eight-lane steps
// keep them so: the all-pass coefficients are positive, and the run starts
// only where the other lanes' state-variable coefficients are finite and not
// negative, so every product with +0 is +0 and the sums stay +0. Only the
// sounding lane's elements move. They are taken out of the eight-lane
// vectors when the run starts; the four half-band chains of a step (wet and
// dry, even and odd) run side by side in four floats, and each element takes
// the eight-lane form's operations in its order. They go back before
// anything else reads the states: a tick off this path, the smoothing
// running, and the block's end.

// The four chains of a step's up- or down-sampling: wet even, wet odd, dry
// even, dry odd.
struct LaneChains {
  __m128 y[6];
  __m128 coef[6];
  __m128 in;
};

struct LaneStep {
  FilterGroupUnit* unit;
  LaneChains up, down;
  float s1, s2, a1, a2, a3, k;
  float mix, lastOut;
  std::int32_t mode;
  bool withDry, ran;
};

// A group asleep when the run starts takes no steps: it ends the run when it
// wakes.
struct LaneGroup {
  std::uint8_t group, first, steps;
  bool asleep;
};

struct LaneRun {
  PolyFilterStage* owner = nullptr;
  int lane = 0;
  int groups = 0;
  // All ones on every lane but the run's, and on the run's alone.
  F8 others, only;
  bool allowed = true;
  // The plan's owner is set aside while the run goes.
  bool planSetAside = false;
  // Two awake groups of one step each without a dry mix: the first group's
  // wet chains and the second's share four floats.
  bool paired = false;
  LaneChains pairUp, pairDown;
  std::uint64_t ticks = 0;
  LaneGroup group[PolyFilterStage::kGroups] = {};
  LaneStep step[PolyFilterStage::kGroups * PolyFilterStage::kFilters] = {};
};
thread_local LaneRun tLaneRun;

float laneAt(const F8& v, int l) {
  float x;
  std::memcpy(&x, reinterpret_cast<const char*>(&v) + sizeof(float) * static_cast<unsigned>(l), sizeof x);
  return x;
}
void setLaneAt(F8& v, int l, float x) {
  std::memcpy(reinterpret_cast<char*>(&v) + sizeof(float) * static_cast<unsigned>(l), &x, sizeof x);
}
float elementAt(__m128 v, int i) {
  alignas(16) float e[4];
  _mm_store_ps(e, v);
  return e[i];
}

// Whether every element of both is +0.
[[gnu::always_inline]] inline bool allPlusZero(F8 a, F8 b) {
  const __m256i bits = _mm256_castps_si256(_mm256_or_ps(a.v, b.v));
  return _mm256_testz_si256(bits, bits) != 0;
}
// Whether every element but the sounding lane's is +0.
bool othersZero(F8 v, F8 others) {
  return _mm256_testz_si256(_mm256_castps_si256(v.v), _mm256_castps_si256(others.v)) != 0;
}
bool chainsRest(const PolyHalfband2x<12>& h, F8 others) {
  F8 any(_mm256_or_ps(h.in[0].v, h.in[1].v));
  for (const F8& y : h.y)
    any = F8(_mm256_or_ps(any.v, y.v));
  return othersZero(any, others);
}
// Finite and without a sign bit on every lane but the sounding one.
bool othersPlain(F8 v, unsigned othersBits) {
  const unsigned finite = vxsimd::isFinite(v).bits();
  const auto sign = static_cast<unsigned>(_mm256_movemask_ps(v.v));
  return (finite & othersBits) == othersBits && (sign & othersBits) == 0;
}

void takeChains(LaneChains& c, const PolyHalfband2x<12>& wet, const PolyHalfband2x<12>& dry, int l) {
  for (int i = 0; i < 6; ++i) {
    c.y[i] = _mm_setr_ps(laneAt(wet.y[2 * i], l), laneAt(wet.y[2 * i + 1], l), laneAt(dry.y[2 * i], l),
                         laneAt(dry.y[2 * i + 1], l));
    c.coef[i] = _mm_setr_ps(laneAt(wet.coef[2 * i], l), laneAt(wet.coef[2 * i + 1], l), laneAt(dry.coef[2 * i], l),
                            laneAt(dry.coef[2 * i + 1], l));
  }
  c.in = _mm_setr_ps(laneAt(wet.in[0], l), laneAt(wet.in[1], l), laneAt(dry.in[0], l), laneAt(dry.in[1], l));
}
// Elements `from` and `from + 1` back into h's lane l.
void giveChains(const LaneChains& c, PolyHalfband2x<12>& h, int from, int l) {
  for (int i = 0; i < 6; ++i) {
    setLaneAt(h.y[2 * i], l, elementAt(c.y[i], from));
    setLaneAt(h.y[2 * i + 1], l, elementAt(c.y[i], from + 1));
  }
  setLaneAt(h.in[0], l, elementAt(c.in, from));
  setLaneAt(h.in[1], l, elementAt(c.in, from + 1));
}

// PolyHalfband2x::run on the four chains.
[[gnu::always_inline]] inline __m128 runChains(LaneChains& c, __m128 v) {
  __m128 prev = c.in;
  c.in = v;
  for (int i = 0; i < 6; ++i) {
    const __m128 last = c.y[i];
    v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, last), c.coef[i]), prev);
    c.y[i] = v;
    prev = last;
  }
  return v;
}

// svfTickPlain on the lane.
[[gnu::always_inline]] inline float svfLaneTick(LaneStep& s, float x) {
  const float s1 = s.s1 != s.s1 ? 0.0f : s.s1;
  const float s2 = s.s2 != s.s2 ? 0.0f : s.s2;
  const float u = x - s2;
  const float bp = s.a1 * s1 + s.a2 * u;
  const float lp = s2 + s.a2 * s1 + s.a3 * u;
  s.s1 = 2.0f * bp - s1;
  s.s2 = 2.0f * lp - s2;
  if (static_cast<std::uint32_t>(s.mode - SvfZdfPoly::kHighPass) > SvfZdfPoly::kAllPass - SvfZdfPoly::kHighPass)
    return lp;
  switch (s.mode) {
  case SvfZdfPoly::kHighPass:
    return x - s.k * bp - lp;
  case SvfZdfPoly::kBandPass:
    return bp;
  case SvfZdfPoly::kNotch:
    return x - s.k * bp;
  case SvfZdfPoly::kPeak:
    return (x - s.k * bp - lp) - lp;
  case SvfZdfPoly::kAllPass:
    return x - 2.0f * s.k * bp;
  default:
    return lp;
  }
}

// clampOs on the lane, by the same instructions.
[[gnu::always_inline]] inline float clampLane(float v) {
  const __m128 x = _mm_set_ss(v), lo = _mm_set_ss(-kModelClamp), hi = _mm_set_ss(kModelClamp);
  const __m128 up = _mm_max_ss(lo, x);
  const __m128 nan = _mm_cmpunord_ss(x, x);
  return _mm_cvtss_f32(_mm_min_ss(hi, _mm_blendv_ps(up, lo, nan)));
}

// A non-finite wet output clears its two chains, as clearLane does the lane.
[[gnu::always_inline]] inline float finiteOrCleared(float out, LaneChains& up, LaneChains& down, __m128 keep) {
  if (std::fabs(out) <= std::numeric_limits<float>::max())
    return out;
  for (LaneChains* c : {&up, &down}) {
    for (__m128& y : c->y)
      y = _mm_and_ps(y, keep);
    c->in = _mm_and_ps(c->in, keep);
  }
  return 0.0f;
}
inline __m128 keepLast2() { return _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1)); }
inline __m128 keepFirst2() { return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)); }

// filterLeftSide<true> with the plain state-variable tick, on the lane.
// osInput on the lane.
[[gnu::always_inline]] inline float osLaneInput(float x) {
  return std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

[[gnu::always_inline]] inline float laneStepTick(LaneStep& s, float x) {
  x = osLaneInput(x);
  const __m128 up = runChains(s.up, _mm_set1_ps(x));
  const float a1 = clampLane(svfLaneTick(s, elementAt(up, 0)));
  const float a2 = clampLane(svfLaneTick(s, elementAt(up, 1)));
  const __m128 down = runChains(s.down, _mm_setr_ps(a2, a1, elementAt(up, 3), elementAt(up, 2)));
  float out = finiteOrCleared((elementAt(down, 0) + elementAt(down, 1)) * 0.5f, s.up, s.down, keepLast2());
  if (s.withDry)
    out = s.mix * out + (1.0f - s.mix) * ((elementAt(down, 2) + elementAt(down, 3)) * 0.5f);
  s.lastOut = out;
  s.ran = true;
  return out;
}

// Both steps of a pair, each as laneStepTick without a dry mix.
[[gnu::always_inline]] inline void pairTick(LaneRun& run, LaneStep& a, LaneStep& b, float& xa, float& xb) {
  xa = osLaneInput(xa);
  xb = osLaneInput(xb);
  const __m128 up = runChains(run.pairUp, _mm_setr_ps(xa, xa, xb, xb));
  const float a1 = clampLane(svfLaneTick(a, elementAt(up, 0)));
  const float a2 = clampLane(svfLaneTick(a, elementAt(up, 1)));
  const float b1 = clampLane(svfLaneTick(b, elementAt(up, 2)));
  const float b2 = clampLane(svfLaneTick(b, elementAt(up, 3)));
  const __m128 down = runChains(run.pairDown, _mm_setr_ps(a2, a1, b2, b1));
  xa = finiteOrCleared((elementAt(down, 0) + elementAt(down, 1)) * 0.5f, run.pairUp, run.pairDown, keepLast2());
  xb = finiteOrCleared((elementAt(down, 2) + elementAt(down, 3)) * 0.5f, run.pairUp, run.pairDown, keepFirst2());
  a.lastOut = xa;
  b.lastOut = xb;
  a.ran = b.ran = true;
}

// Starts a run on the plan when one lane sounds and every step may take it.
bool startSoleLane(PolyFilterStage& st, const SerialPlan& p, LaneRun& run) {
  if (!st.idleProbeOn || st.links.laneSounding == nullptr)
    return false;
  unsigned sounding = 0;
  for (int l = 0; l < 8; ++l)
    if (st.links.laneSounding[l] != 0)
      sounding |= 1u << l;
  if (std::popcount(sounding) != 1)
    return false;
  const int l = std::countr_zero(sounding);
  const unsigned othersBits = 0xFFu & ~sounding;
  const F8 others(vxsimd::M8::fromBits(othersBits).v);
  int n = 0;
  for (int gi = 0; gi < p.groups; ++gi) {
    const PlanGroup& pg = p.group[gi];
    const bool asleep = st.groupIdle[pg.group];
    run.group[gi] = {pg.group, static_cast<std::uint8_t>(n), asleep ? std::uint8_t{0} : pg.steps, asleep};
    for (int si = 0; si < pg.steps && !asleep; ++si) {
      const PlanStep& ps = pg.step[si];
      FilterGroupUnit& u = st.unit(ps.filter, pg.group);
      const SvfZdfPoly& svf = u.side[0].svf;
      if (!ps.mirrorOpen || u.bankRetuneMask != 0 || !u.rightMirrored || u.mirrorArmed || !svfPlain(svf))
        return false;
      const float m = st.filterLevel[ps.filter] * st.filterMix[ps.filter];
      if (!std::isfinite(m))
        return false;
      const bool withDry = m < kMixFull;
      if (!chainsRest(u.hbWetUpL, others) || !chainsRest(u.hbWetDownL, others) ||
          (withDry && (!chainsRest(u.hbDryUpL, others) || !chainsRest(u.hbDryDownL, others))) ||
          !othersZero(F8(_mm256_or_ps(svf.s1.v, svf.s2.v)), others))
        return false;
      if (!othersPlain(svf.a1, othersBits) || !othersPlain(svf.a2, othersBits) || !othersPlain(svf.a3, othersBits) ||
          !othersPlain(svf.k, othersBits))
        return false;
      LaneStep& s = run.step[n++];
      s.unit = &u;
      takeChains(s.up, u.hbWetUpL, u.hbDryUpL, l);
      takeChains(s.down, u.hbWetDownL, u.hbDryDownL, l);
      s.s1 = laneAt(svf.s1, l);
      s.s2 = laneAt(svf.s2, l);
      s.a1 = laneAt(svf.a1, l);
      s.a2 = laneAt(svf.a2, l);
      s.a3 = laneAt(svf.a3, l);
      s.k = laneAt(svf.k, l);
      s.mode = svf.mode;
      s.mix = m;
      s.withDry = withDry;
      s.ran = false;
      s.lastOut = 0.0f;
    }
  }
  run.groups = p.groups;
  run.paired = p.groups == 2 && n == 2 && !run.group[0].asleep && !run.group[1].asleep && run.group[0].steps == 1 &&
               !run.step[0].withDry && !run.step[1].withDry;
  if (run.paired) {
    FilterGroupUnit &a = *run.step[0].unit, &b = *run.step[1].unit;
    takeChains(run.pairUp, a.hbWetUpL, b.hbWetUpL, l);
    takeChains(run.pairDown, a.hbWetDownL, b.hbWetDownL, l);
  }
  run.lane = l;
  run.others = others;
  run.only = F8(vxsimd::M8::fromBits(sounding).v);
  run.owner = &st;
  return true;
}

// Ends a run: the lane's elements back into the eight-lane states, with the
// held outputs the last tick gave. No run starts again in the block: runs
// start only after a plan's first tick.
void flushSoleLane(const PolyFilterStage& st) {
  LaneRun& run = tLaneRun;
  if (run.owner != &st) return;
  run.owner = nullptr;
  if (run.planSetAside) tSerialPlan.owner = &st;
  run.planSetAside = false;
  const int l = run.lane;
  const vxsimd::M8 lane = vxsimd::M8::fromBits(1u << l);
  for (int gi = 0; gi < run.groups; ++gi) {
    const LaneGroup& lg = run.group[gi];
    for (int si = lg.first; si < lg.first + lg.steps; ++si) {
      LaneStep& s = run.step[si];
      FilterGroupUnit& u = *s.unit;
      if (run.paired) {
        giveChains(run.pairUp, u.hbWetUpL, 2 * gi, l);
        giveChains(run.pairDown, u.hbWetDownL, 2 * gi, l);
      } else {
        giveChains(s.up, u.hbWetUpL, 0, l);
        giveChains(s.down, u.hbWetDownL, 0, l);
      }
      if (s.withDry) {
        giveChains(s.up, u.hbDryUpL, 2, l);
        giveChains(s.down, u.hbDryDownL, 2, l);
      }
      SvfZdfPoly& svf = u.side[0].svf;
      setLaneAt(svf.s1, l, s.s1);
      setLaneAt(svf.s2, l, s.s2);
      if (s.ran) {
        const F8 out = vxsimd::select(lane, F8(s.lastOut), F8::zero());
        u.heldOut[0] = out;
        u.heldOut[1] = out;
      }
    }
  }
}

// Tries a run once a plan's first tick, which sets the mirror flags, is done.
[[gnu::noinline, gnu::cold]] void tryStartSoleLane(PolyFilterStage& st, const SerialPlan& p) {
  LaneRun& run = tLaneRun;
  if (!run.allowed || run.owner != nullptr || !startSoleLane(st, p, run)) return;
  tSerialPlan.owner = nullptr;
  run.planSetAside = true;
}

// The planned tick on the sole lane of the run going; false, with the run
// ended, when some group's input parts or reaches another lane. Out of line
// with a frame of its own, smaller than the eight-lane tick's.
[[gnu::noinline]] bool runSoleLane(PolyFilterStage& st, F8* left, F8* right) {
  LaneRun& run = tLaneRun;
  const int l = run.lane;
  const F8 others = run.others;
  // The run ends where a group's input parts or reaches another lane, where
  // a group that took no steps wakes, and where one of a pair would sleep on.
  for (int gi = 0; gi < run.groups; ++gi) {
    const int g = run.group[gi].group;
    // An asleep group's input of +0 on every lane and side leaves it so:
    // one test instead of the three below.
    if (run.group[gi].asleep && allPlusZero(left[g], right[g])) continue;
    bool ends = !sameBits(left[g], right[g]) || !othersZero(left[g], others);
    if (!ends && (run.group[gi].asleep || run.paired)) {
      const bool loud = std::fabs(laneAt(left[g], l)) > kWakeLevel;
      ends = run.group[gi].asleep ? loud : !loud && st.groupIdle[g];
    }
    if (ends) {
      flushSoleLane(st);
      return false;
    }
  }
  ++run.ticks;
  const vxsimd::M8 lane(run.only.v);
  if (run.paired) {
    const int ga = run.group[0].group, gb = run.group[1].group;
    float x[2] = {laneAt(left[ga], l), laneAt(left[gb], l)};
    bool loud[2];
    for (int i = 0; i < 2; ++i) {
      const int g = run.group[i].group;
      loud[i] = std::fabs(x[i]) > kWakeLevel;
      if (loud[i]) {
        st.groupSilentRun[g] = 0;
        st.groupIdle[g] = false;
      }
    }
    pairTick(run, run.step[0], run.step[1], x[0], x[1]);
    for (int i = 0; i < 2; ++i) {
      const int g = run.group[i].group;
      if (!loud[i]) {
        if (std::fabs(x[i]) >= kSleepLevel) {
          st.groupSilentRun[g] = 0;
        } else if (st.groupSilentRun[g]++ >= kSleepAfter) {
          st.groupIdle[g] = true;
        }
      }
      const F8 out = vxsimd::select(lane, F8(x[i]), F8::zero());
      left[g] = out;
      right[g] = out;
    }
    return true;
  }
  for (int gi = 0; gi < run.groups; ++gi) {
    const LaneGroup& lg = run.group[gi];
    if (lg.asleep) continue;
    const int g = lg.group;
    float x = laneAt(left[g], l);
    // planGroupWakes and planGroupRests on the lane: the others add nothing.
    const bool inputLoud = std::fabs(x) > kWakeLevel;
    if (inputLoud) {
      st.groupSilentRun[g] = 0;
      st.groupIdle[g] = false;
    } else if (st.groupIdle[g]) {
      continue;
    }
    for (int si = lg.first; si < lg.first + lg.steps; ++si)
      x = laneStepTick(run.step[si], x);
    if (!inputLoud) {
      if (std::fabs(x) >= kSleepLevel) {
        st.groupSilentRun[g] = 0;
      } else if (st.groupSilentRun[g]++ >= kSleepAfter) {
        st.groupIdle[g] = true;
      }
    }
    const F8 out = vxsimd::select(lane, F8(x), F8::zero());
    left[g] = out;
    right[g] = out;
  }
  return true;
}

// The group loop of the serial routing by the plan: the same steps in the same order.
[[gnu::always_inline]] inline void tickPlanGroups(PolyFilterStage& st, const SerialPlan& p, F8* left, F8* right) {
  for (const PlanGroup *pg = p.group, *end = p.group + p.groups; pg != end; ++pg) {
    const int g = pg->group;
    bool inputLoud;
    if (!planGroupWakes(st, g, left[g], right[g], inputLoud)) continue;
    if (const PlanStep* whole = runPlanSteps<true>(st, *pg, pg->step, left[g], right[g]))
      return runSerialPlanFrom(st, p, pg, whole, inputLoud, left, right);
    planGroupRests(st, g, left[g], right[g], inputLoud);
  }
}

// The eight-lane planned tick, out of line so that the one-lane run's
// ticks do not pay for its frame.
[[gnu::noinline]] void tickPlanGroupsOut(PolyFilterStage& st, const SerialPlan& p, F8* left, F8* right) {
  tickPlanGroups(st, p, left, right);
}

// A block's first planned tick: the plan made, the tick, then a one-lane run tried.
[[gnu::noinline, gnu::cold]] void firstPlannedTick(PolyFilterStage& st, F8* left, F8* right) {
  SerialPlan& p = tSerialPlan;
  // A run of another stage ends before this stage's plan replaces its own.
  if (tLaneRun.owner != nullptr && tLaneRun.owner != &st) flushSoleLane(*tLaneRun.owner);
  makeSerialPlan(st, p);
  tickPlanGroups(st, p, left, right);
  tryStartSoleLane(st, p);
}

} // namespace

// The plan's owner is set aside while a one-lane run goes: the eight-lane
// tick keeps its one test, and only a tick that fails it looks for a run.
[[gnu::noinline]] void PolyFilterStage::tickPlanned_(F8* left, F8* right) {
  PolyFilterStage& st = *this;
  const SerialPlan& p = tSerialPlan;
  if (p.owner != &st) [[unlikely]] {
    if (tLaneRun.owner == &st && runSoleLane(st, left, right)) return;
    // A run that just ended has given the plan back.
    if (p.owner != &st) return firstPlannedTick(st, left, right);
  }
  tickPlanGroupsOut(st, p, left, right);
}

void allowSoleLaneRuns(bool allow) { tLaneRun.allowed = allow; }
std::uint64_t soleLaneTicks() { return tLaneRun.ticks; }

namespace {
void dropSerialPlan(const PolyFilterStage& st) {
  flushSoleLane(st);
  if (tSerialPlan.owner == &st) tSerialPlan.owner = nullptr;
}
} // namespace

[[gnu::noinline]] void PolyFilterStage::tickStageFull_(F8* left, F8* right, bool noiseBypass) {
  flushSoleLane(*this);
  // Every group asleep on a quiet input passes it as it is.
  if (stageSleeps(*this, left, right, noiseBypass)) return;
  // Without a change fade every group's gain is 1.
  const bool fading = changeFadeRunning;
  float gain[kGroups] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (fading) {
    changeFadeRunning = false;
    const float route = rampGain_(routeFadeLeft, routePending, -1);
    for (int g = 0; g < kGroups; ++g) gain[g] = rampGain_(bindFadeLeft[g], bindPending[g], g) * route;
  }
  for (int g = 0; g < kGroups; ++g) {
    if (g == kNoiseGroup && noiseBypass) continue;
    // A group bound to no filter passes its input (tested here, before the call).
    const bool* bound = bindFlags[g];
    if (!bound[0] && !bound[1] && !bound[2]) continue;
    processGroup_(g, left[g], right[g]);
  }
  if (!fading) return;
  for (int g = 0; g < kGroups; ++g) {
    if (gain[g] < 1.0f) {
      left[g] = left[g] * F8(gain[g]);
      right[g] = right[g] * F8(gain[g]);
    }
  }
}

// ---- smoothing and pushes ----

// A slot's smoothing reads, besides its own state and targets, the cutoff
// modulation and the filter envelope outputs of the lanes whose amounts are
// set, all of which may move from one sample to the next. The idle record
// holds them as the probe's tick read them; the stereo cutoffs' side
// accumulators it does not hold.
bool PolyFilterStage::fltInputsInvariant_(int f) const {
  (void)f;
  return !stereoCutoff_();
}

static_assert(PolyFilterStage::kFltCutDstOfF_[0] == voicedst::kFilterCutoff[0] &&
                  PolyFilterStage::kFltCutDstOfF_[1] == voicedst::kFilterCutoff[1] &&
                  PolyFilterStage::kFltCutDstOfF_[2] == voicedst::kFilterCutoff[2],
              "each slot's cutoff reads its filter's cutoff destination");

namespace {
// The scalars of slot f that the idle probe compares, in snapshot order.
struct SlotScalars {
  float v[9];
  SlotScalars(const PolyFilterStage& st, int f)
      : v{st.filterLevel[f], st.driveAmount[f], st.baseCut[f],     st.baseCutLog[f], st.baseCutSeen[f],
          st.baseCutLogTarget[f], st.baseCutMark[f], st.baseRes[f], st.baseResMark[f]} {}
};

// Whether slot f stands as its snapshot was, compared in place.
template <class Snap> bool slotMatchesSnap(const PolyFilterStage& st, int f, const Snap& was) {
  const SlotScalars now(st, f);
  static_assert(sizeof now.v == sizeof was.scalars);
  return std::memcmp(&st.lane[f], &was.lanes, sizeof was.lanes) == 0 &&
         std::memcmp(now.v, was.scalars, sizeof now.v) == 0 && st.driveComputedModel[f] == was.driveComputedModel &&
         was.switchXfadeLeft == 0 && st.switchXfadeLeft[f] == 0 && st.driveFullyBlended[f] == was.driveFullyBlended;
}
} // namespace

PolyFilterStage::FltSnap_ PolyFilterStage::takeSnap_(int f) const {
  FltSnap_ s{};
  s.lanes = lane[f];
  const SlotScalars scalars(*this, f);
  std::memcpy(s.scalars, scalars.v, sizeof scalars.v);
  s.driveComputedModel = driveComputedModel[f];
  s.switchXfadeLeft = switchXfadeLeft[f];
  s.driveFullyBlended = driveFullyBlended[f];
  return s;
}

namespace {
bool cutModUsed(const PolyFilterStage& st, int f) {
  return st.links.modCentre != nullptr && st.links.modDestUsed != nullptr &&
         st.links.modDestUsed[PolyFilterStage::kFltCutDstOfF_[f]] != 0;
}

// The envelope outputs the slot's cutoff reads: a lane whose amount is 0
// reads none, and holds +0 in the record.
template <class Inputs> void takeEnvOutputs(const PolyFilterStage& st, int f, Inputs& in) {
  const FilterLaneSmooth& s = st.lane[f];
  const auto* env = st.links.filterEnvOut;
  for (int l = 0; l < 8; ++l) {
    in.envOut[l] = env != nullptr && s.envAmt[l] != 0.0f ? env[l][f] : 0.0f;
    in.crossFmOut[l] = env != nullptr && s.crossFm[l] != 0.0f ? env[l][PolyFilterStage::kFltXfmSrcOfF_[f]] : 0.0f;
  }
}

// Whether an idle slot's cutoff may read anything that moves within a block.
bool readsMovingInputs(const PolyFilterStage& st, int f) {
  if (cutModUsed(st, f)) return true;
  if (st.links.filterEnvOut == nullptr) return false;
  const FilterLaneSmooth& s = st.lane[f];
  const vxsimd::I8 amounts = vxsimd::bitsOf(F8::loadu(s.envAmt)) | vxsimd::bitsOf(F8::loadu(s.crossFm));
  return (amounts == vxsimd::I8::zero()).bits() != 0xFFu;
}

// Whether what an idle slot's cutoff reads per sample stands as its record holds it.
template <class Inputs> bool movingInputsStand(const PolyFilterStage& st, int f, const Inputs& was) {
  if (cutModUsed(st, f) && std::memcmp(st.links.modCentre[PolyFilterStage::kFltCutDstOfF_[f]], was.cutMod, sizeof was.cutMod) != 0)
    return false;
  Inputs now;
  takeEnvOutputs(st, f, now);
  return std::memcmp(now.envOut, was.envOut, sizeof now.envOut) == 0 &&
         std::memcmp(now.crossFmOut, was.crossFmOut, sizeof now.crossFmOut) == 0;
}

// Whether a used cutoff modulation stands where the slot's last probe found
// it; a sweep moves it every block and fails every probe, so the probe waits
// for a block it stood through. Keeps the value in the slot's record, which
// is free while the slot is not idle.
template <class Inputs> bool cutModStood(const PolyFilterStage& st, int f, Inputs& last) {
  if (!cutModUsed(st, f)) return true;
  const float* now = st.links.modCentre[PolyFilterStage::kFltCutDstOfF_[f]];
  if (std::memcmp(now, last.cutMod, sizeof last.cutMod) == 0) return true;
  std::memcpy(last.cutMod, now, sizeof last.cutMod);
  return false;
}

template <class Inputs> void takeIdleInputs(const PolyFilterStage& st, int f, Inputs& in) {
  std::memcpy(in.cutL, st.cutTargetL[f], sizeof in.cutL);
  std::memcpy(in.cutR, st.cutTargetR[f], sizeof in.cutR);
  std::memcpy(in.res, st.resTarget[f], sizeof in.res);
  std::memcpy(in.drive, st.driveTarget[f], sizeof in.drive);
  std::memcpy(in.envAmt, st.envAmtTarget[f], sizeof in.envAmt);
  std::memcpy(in.crossFm, st.crossFmTarget[f], sizeof in.crossFm);
  if (st.links.modCentre != nullptr)
    std::memcpy(in.cutMod, st.links.modCentre[PolyFilterStage::kFltCutDstOfF_[f]], sizeof in.cutMod);
  else
    std::memset(in.cutMod, 0, sizeof in.cutMod);
  takeEnvOutputs(st, f, in);
  in.baseCut = st.baseCutTarget[f];
  in.baseRes = st.baseResTarget[f];
  in.coefs[0] = st.cutSmoothCoef;
  in.coefs[1] = st.driveSmoothCoef;
  in.coefs[2] = st.resSmoothCoef;
  in.coefs[3] = st.filterLevelCoef;
}
} // namespace

bool PolyFilterStage::idleStands_(int f) const {
  if (!idleCarried_[f] || switchXfadeLeft[f] != 0 || filterActive[f] != idleActive[f] || filterModel[f] != idleModel[f] ||
      lfoStereo || modStereo)
    return false;
  IdleInputs_ now;
  takeIdleInputs(*this, f, now);
  return std::memcmp(&now, &idleInputs_[f], sizeof now) == 0 && slotMatchesSnap(*this, f, idleSnap_[f]);
}

void PolyFilterStage::smoothLaneCutoff_(float target, float& cut, float& cutLog, float& seen, float& logTarget) const {
  const float g = std::max(target, kMinCutoff);
  if (std::fabs(g - std::max(cut, kMinCutoff)) > kCutSnap) {
    if (g != seen) {
      seen = g;
      logTarget = std::log(g);
    }
    if (cutLog < kLnMinCutoff) cutLog = kLnMinCutoff;
    const float next = cutLog + (logTarget - cutLog) * cutSmoothCoef;
    if (next != cutLog) {
      cutLog = next;
      cut = std::exp(cutLog);
      return;
    }
    // The step fell below the float resolution of the logarithm (about 0.4 Hz
    // short at a few kHz): the glide is over, land on the target.
  }
  {
    cut = g;
    if (g != seen) {
      seen = g;
      logTarget = std::log(g);
    }
    cutLog = logTarget;
  }
}

float PolyFilterStage::modulatedCutoff_(int f, int l, float cut, const float (*acc)[8]) const {
  const FilterLaneSmooth& s = lane[f];
  float x = acc != nullptr ? kModOctaves * acc[kFltCutDstOfF_[f]][l] : 0.0f;
  if (links.filterEnvOut != nullptr) {
    if (s.envAmt[l] != 0.0f) x += s.envAmt[l] * links.filterEnvOut[l][f];
    if (s.crossFm[l] != 0.0f) x += s.crossFm[l] * links.filterEnvOut[l][kFltXfmSrcOfF_[f]];
  }
  if (x == 0.0f) return cut;
  return std::clamp(cut * fastPow2(std::clamp(x, -kModLimit, kModLimit)), kMinCutoff, kMaxCutoff);
}

void PolyFilterStage::computeDriveValues_(int f) {
  FilterLaneSmooth& s = lane[f];
  const int model = filterModel[f];
  bool same = model == driveComputedModel[f];
  for (int l = 0; l < 8 && same; ++l) same = s.driveLane[l] == s.driveComputedAt[l];
  if (same) return;
  const bool modelChanged = model != driveComputedModel[f];
  for (int l = 0; l < 8; ++l) {
    if (!modelChanged && s.driveLane[l] == s.driveComputedAt[l]) continue;
    const float d = std::clamp(s.driveLane[l], 0.0f, 1.0f);
    const float pre = std::pow(10.0f, d);
    s.drivePreGain[l] = pre;
    s.driveMakeup[l] = model == kFltLadder ? 1.0f / std::sqrt(1.0f + (pre - 1.0f) * 0.5f) : 1.0f / std::sqrt(pre);
    const float u = std::clamp(s.driveLane[l] / kParallelRamp, 0.0f, 1.0f);
    s.driveBlend[l] = u * u * (3.0f - 2.0f * u);
    s.driveComputedAt[l] = s.driveLane[l];
  }
  driveComputedModel[f] = model;
  bool full = true;
  float blend[8];
  for (int l = 0; l < 8; ++l) {
    full = full && s.driveBlend[l] == 1.0f;
    blend[l] = std::clamp(s.driveBlend[l], 0.0f, 1.0f);
  }
  driveFullyBlended[f] = full;
  driveIn[f].preGain = F8::loadu(s.drivePreGain);
  driveIn[f].makeup = F8::loadu(s.driveMakeup);
  driveIn[f].blend = F8::loadu(s.driveBlend);
  driveIn[f].fullyBlended = full;
  forEachSide_(f, [&](FilterModelBank& b) {
    b.svf.blend = F8::loadu(blend);
    b.svf.blendFull = full ? 1 : 0;
  });
}

void PolyFilterStage::handOverDrive_(int f) {
  FilterLaneSmooth& s = lane[f];
  bool moved = false;
  for (int l = 0; l < 8 && !moved; ++l) moved = std::fabs(s.driveLane[l] - s.drivePushed[l]) > kDrivePush;
  if (!moved) return;
  float targets[8];
  for (int l = 0; l < 8; ++l) {
    s.drivePushed[l] = s.driveLane[l];
    targets[l] = std::clamp(s.driveLane[l], 0.0f, 1.0f);
  }
  forEachSide_(f, [&](FilterModelBank& b) {
    b.svf.setDriveTargets(targets);
    b.smooth.setDriveTargets(targets);
    b.morph.setDriveTargets(targets);
  });
}

void PolyFilterStage::snapLanes_() {
  laneSnapAny = false;
  unsigned snapped = 0;
  for (int l = 0; l < 8; ++l) {
    if (!laneSnap[l]) continue;
    laneSnap[l] = false;
    snapped |= 1u << l;
    for (int f = 0; f < kFilters; ++f) {
      FilterLaneSmooth& s = lane[f];
      s.cutL[l] = cutTargetL[f][l];
      cutR[f][l] = cutTargetR[f][l];
      s.cutLogL[l] = std::log(std::max(cutTargetL[f][l], kMinCutoff));
      cutLogR[f][l] = std::log(std::max(cutTargetR[f][l], kMinCutoff));
      s.envAmt[l] = envAmtTarget[f][l];
      s.crossFm[l] = crossFmTarget[f][l];
      s.resLane[l] = resTarget[f][l];
      s.driveLane[l] = driveTarget[f][l];
      s.cutPushedL[l] = cutPushedR[f][l] = s.resPushed[l] = s.drivePushed[l] = -1.0f;
      const float d = std::clamp(s.driveLane[l], 0.0f, 1.0f);
      forEachSide_(f, [&](FilterModelBank& b) {
        for (SvfLaneBase* svf : {static_cast<SvfLaneBase*>(&b.svf), static_cast<SvfLaneBase*>(&b.smooth),
                                 static_cast<SvfLaneBase*>(&b.morph)}) {
          svf->drive.setLane(l, d);
          svf->driveTarget.setLane(l, d);
          svf->driveOn = (svf->driveTarget > F8(SvfDrive::kOnThreshold)).any() ? 1 : 0;
        }
      });
      if (filterModel[f] == kFltComb) {
        for (int g = 0; g < kGroups; ++g) {
          units_[f][g]->side[0].comb.snapLane(l, s.cutL[l]);
          units_[f][g]->side[1].comb.snapLane(l, stereoCutoff_() ? cutR[f][l] : s.cutL[l]);
        }
      }
    }
  }
  unsigned sounding = 0;
  for (int l = 0; l < 8 && links.laneSounding != nullptr; ++l)
    if (links.laneSounding[l] != 0) sounding |= 1u << l;
  if ((sounding & ~snapped) != 0) return;
  // Every sounding lane started afresh: the base cutoffs jump with them.
  for (int f = 0; f < kFilters; ++f) {
    baseCut[f] = baseCutTarget[f];
    baseCutLog[f] = std::log(std::max(baseCutTarget[f], kMinCutoff));
    baseCutMark[f] = -1.0f;
  }
}

namespace {
vxsimd::M8 sameBits8(F8 a, F8 b) { return vxsimd::bitsOf(a) == vxsimd::bitsOf(b); }
// std::clamp's steps on eight lanes: a NaN stays NaN.
F8 clampLanes(F8 v, F8 lo, F8 hi) { return vxsimd::select(v < lo, lo, vxsimd::select(hi < v, hi, v)); }

// The per-lane step of a slot's smoothing where every lane's cutoff,
// envelope amounts and resonance rest on their targets, as a sweeping
// modulation leaves them: each lane's smoothing then writes what it holds,
// and only the modulated cutoffs move. They are worked out eight lanes at
// once with modulatedCutoff_'s steps in its order; push has a bit for each
// lane whose cutoff is to be pushed. False, with nothing written, while some
// lane still glides or holds a value that is not finite.
bool restingLanesCutoffs(const PolyFilterStage& st, int f, const float (*acc)[8], F8& cut, unsigned& push) {
  using vxsimd::M8;
  const FilterLaneSmooth& s = st.lane[f];
  const F8 target = F8::loadu(st.cutTargetL[f]);
  const F8 g = vxsimd::select(target < F8(kMinCutoff), F8(kMinCutoff), target);
  const F8 c = F8::loadu(s.cutL);
  const F8 res = F8::loadu(s.resLane);
  const F8 amount = F8::loadu(s.envAmt), crossFm = F8::loadu(s.crossFm);
  const M8 rest = vxsimd::isFinite(g) & sameBits8(c, g) & sameBits8(F8::loadu(s.cutSeenL), g) &
                  sameBits8(F8::loadu(s.cutLogL), F8::loadu(s.cutLogTargetL)) & (amount == F8::loadu(st.envAmtTarget[f])) &
                  (crossFm == F8::loadu(st.crossFmTarget[f])) & vxsimd::isFinite(res) &
                  sameBits8(res, F8::loadu(st.resTarget[f])) & sameBits8(res, F8::loadu(s.resPushed));
  if (rest.bits() != 0xFFu) return false;
  F8 x = acc != nullptr ? F8(kModOctaves) * F8::loadu(acc[PolyFilterStage::kFltCutDstOfF_[f]]) : F8::zero();
  if (const auto* env = st.links.filterEnvOut) {
    const auto* t = &env[0][0];
    x = x + vxsimd::select(~(amount == F8::zero()), amount * vxsimd::column3(t, f), F8::zero());
    x = x + vxsimd::select(~(crossFm == F8::zero()), crossFm * vxsimd::column3(t, PolyFilterStage::kFltXfmSrcOfF_[f]),
                           F8::zero());
  }
  const F8 moved = clampLanes(c * vxmath::fastPow2(clampLanes(x, F8(-kModLimit), F8(kModLimit))), F8(kMinCutoff),
                              F8(kMaxCutoff));
  cut = vxsimd::select(x == F8::zero(), c, moved);
  const F8 pushed = F8::loadu(s.cutPushedL);
  const F8 share = F8(kCutPushShare) * pushed;
  const F8 least = vxsimd::select(share < F8(kCutPushMin), F8(kCutPushMin), share);
  push = (vxsimd::abs(cut - pushed) > least).bits();
  return true;
}
} // namespace

void PolyFilterStage::smoothSlot_(int f) {
  FilterLaneSmooth& s = lane[f];
  // on/off gain and the switch countdown
  const float target = filterActive[f] ? 1.0f : 0.0f;
  filterLevel[f] += (target - filterLevel[f]) * filterLevelCoef;
  if (std::fabs(target - filterLevel[f]) < kLevelSnap) filterLevel[f] = target;
  if (switchXfadeLeft[f] > 0) --switchXfadeLeft[f];
  // a dormant slot stops here
  if (!filterActive[f] && filterLevel[f] == 0.0f && switchXfadeLeft[f] == 0) {
    bool moving = false;
    for (int l = 0; l < 8 && !moving; ++l)
      moving = std::fabs(cutTargetL[f][l] - s.cutL[l]) > kDormantCut || std::fabs(resTarget[f][l] - s.resLane[l]) > kResSnap ||
               std::fabs(driveTarget[f][l] - s.driveLane[l]) > kDriveSnap;
    if (!moving) return;
  }
  // drive
  float largest = 0.0f;
  for (int l = 0; l < 8; ++l) {
    const float diff = driveTarget[f][l] - s.driveLane[l];
    if (std::fabs(diff) > kDriveSnap) s.driveLane[l] += diff * driveSmoothCoef;
    else s.driveLane[l] = driveTarget[f][l];
    largest = std::max(largest, s.driveLane[l]);
  }
  computeDriveValues_(f);
  driveAmount[f] = std::max(largest, 0.0f);
  handOverDrive_(f);
  // cutoff and resonance per lane
  const bool stereo = stereoCutoff_();
  const float (*accL)[8] = lfoStereo ? links.modLeft : links.modCentre;
  F8 rested;
  unsigned push = 0;
  if (!stereo && restingLanesCutoffs(*this, f, accL, rested, push)) {
    for (; push != 0; push &= push - 1) {
      const int l = std::countr_zero(push);
      pushCutoffLaneL_(f, l, rested[l]);
    }
  } else {
    for (int l = 0; l < 8; ++l) {
      smoothLaneCutoff_(cutTargetL[f][l], s.cutL[l], s.cutLogL[l], s.cutSeenL[l], s.cutLogTargetL[l]);
      glideAmount(s.envAmt[l], envAmtTarget[f][l], cutSmoothCoef);
      glideAmount(s.crossFm[l], crossFmTarget[f][l], cutSmoothCoef);
      const float cl = modulatedCutoff_(f, l, s.cutL[l], accL);
      if (std::fabs(cl - s.cutPushedL[l]) > std::max(kCutPushShare * s.cutPushedL[l], kCutPushMin)) pushCutoffLaneL_(f, l, cl);
      if (stereo) {
        smoothLaneCutoff_(cutTargetR[f][l], cutR[f][l], cutLogR[f][l], cutSeenR[f][l], cutLogTargetR[f][l]);
        const float cr = modulatedCutoff_(f, l, cutR[f][l], links.modRight);
        if (std::fabs(cr - cutPushedR[f][l]) > std::max(kCutPushShare * cutPushedR[f][l], kCutPushMin)) pushCutoffLaneR_(f, l, cr);
      }
      s.resLane[l] += (resTarget[f][l] - s.resLane[l]) * resSmoothCoef;
      if (std::fabs(resTarget[f][l] - s.resLane[l]) <= kResSnap) s.resLane[l] = resTarget[f][l];
      if (std::fabs(s.resLane[l] - s.resPushed[l]) > kResPush || (s.resLane[l] == resTarget[f][l] && s.resLane[l] != s.resPushed[l]))
        pushQLane_(f, l);
    }
  }
  // base cutoff and resonance (crossfade length and idle probe)
  smoothLaneCutoff_(baseCutTarget[f], baseCut[f], baseCutLog[f], baseCutSeen[f], baseCutLogTarget[f]);
  if (std::fabs(baseCut[f] - baseCutMark[f]) > kBaseCutMark) baseCutMark[f] = baseCut[f];
  baseRes[f] += (baseResTarget[f] - baseRes[f]) * resSmoothCoef;
  if (std::fabs(baseResTarget[f] - baseRes[f]) <= kResSnap) baseRes[f] = baseResTarget[f];
  if (std::fabs(baseRes[f] - baseResMark[f]) > kResPush || (baseRes[f] == baseResTarget[f] && baseRes[f] != baseResMark[f]))
    baseResMark[f] = baseRes[f];
}

[[gnu::noinline]] void PolyFilterStage::smoothSlots_() {
  // The smoothing may move what a one-lane run holds.
  flushSoleLane(*this);
  if (stereoChanged) {
    for (int f = 0; f < kFilters; ++f)
      for (int l = 0; l < 8; ++l) {
        cutR[f][l] = lane[f].cutL[l];
        cutLogR[f][l] = lane[f].cutLogL[l];
        lane[f].cutPushedL[l] = -1.0f;
        cutPushedR[f][l] = -1.0f;
      }
    stereoChanged = false;
  }
  if (laneSnapAny) snapLanes_();
  // Every slot idle, and nothing its idle test reads has been set since.
  if (allIdle_ && idleEdits_ == allIdleEdits_ && !lfoStereo && !modStereo) return;
  allIdle_ = false;
  for (int f = 0; f < kFilters; ++f) {
    if (filterIdle[f]) {
      const bool valid = switchXfadeLeft[f] == 0 && filterActive[f] == idleActive[f] && filterModel[f] == idleModel[f] &&
                         !lfoStereo && !modStereo &&
                         (!readsMovingInputs(*this, f) || movingInputsStand(*this, f, idleInputs_[f]));
      if (valid) continue;
      filterIdle[f] = false;
    }
    bool probing = false;
    if (idleProbeOn && !idleProbed[f]) {
      idleProbed[f] = true;
      // Idle at the last block's end, and nothing it reads has moved since:
      // a tick would leave every value where it is.
      if (idleStands_(f)) {
        filterIdle[f] = true;
        continue;
      }
      idleCarried_[f] = false;
      if (fltInputsInvariant_(f) && cutModStood(*this, f, idleInputs_[f])) {
        idleSnap_[f] = takeSnap_(f);
        probing = true;
      }
    }
    smoothSlot_(f);
    if (probing) {
      if (slotMatchesSnap(*this, f, idleSnap_[f])) {
        filterIdle[f] = true;
        idleActive[f] = filterActive[f];
        idleModel[f] = filterModel[f];
        takeIdleInputs(*this, f, idleInputs_[f]);
      }
    }
  }
  // The slot tests above read, besides the slot's own idle record, its
  // switch countdown, model and on switch (each set through the stage, which
  // counts the edit) and the modulation use flags, which move only between
  // block renders; a slot whose cutoff reads modulation or envelope outputs
  // reads values that move within a block, so its test runs every sample:
  // the edit count it is taken at then never matches (beginBlock clears the
  // record long before the count could come round).
  allIdle_ = filterIdle[0] && filterIdle[1] && filterIdle[2];
  bool moving = false;
  for (int f = 0; f < kFilters && allIdle_; ++f) moving = moving || readsMovingInputs(*this, f);
  allIdleEdits_ = moving ? ~idleEdits_ : idleEdits_;
}

namespace {

// One lane's cutoff into the current model's own control of one side's
// instances; false for a model that has none (it reads the SVF's). The
// formant shift of the cutoff is worked out once for every instance.
bool pushModelCutoff(FilterModelBank& b, int model, int l, float c, float formantShift) {
  switch (model) {
  case kFltLadder: b.ladder.setLaneCutoff(l, c); return true;
  case kFltComb: b.comb.setLaneFreq(l, c); return true;
  case kFltFormant:
    b.formant.laneShift[l] = formantShift;
    b.formant.markVowelLane(l);
    return true;
  case kFltDiode: b.diode.setLaneCutoff(l, c); return true;
  case kFltSmooth: b.smooth.setLaneCutoff(l, c); return true;
  case kFltAcid: b.acid.setLaneCutoff(l, c); return true;
  case kFltScream: b.scream.setLaneCutoff(l, c); return true;
  case kFltMorph: b.morph.setLaneCutoff(l, c); return true;
  case kFltPhaser: b.phaser.setLaneFreq(l, c); return true;
  default: return false;
  }
}

} // namespace

void PolyFilterStage::pushCutoffSides_(int f, int l, float c, int firstSide, int lastSide) {
  const int model = filterModel[f];
  const bool oneSide = firstSide != 0 || lastSide != 1;
  const bool bank = isBankModel(model);
  const float formantShift = model == kFltFormant ? FormantFilterPoly::shiftForCutoff(c) : 0.0f;
  // Into every side's SVF, then the model's own control: a glide pushes
  // every sample, and a model without one is found at the first side.
  bool own = true;
  for (int g = 0; g < kGroups; ++g) {
    FilterGroupUnit& u = *units_[f][g];
    // The sides part here: a lagging right side takes the left's state first.
    if (oneSide && u.rightMirrored) levelRightSide_(u);
    for (int side = firstSide; side <= lastSide; ++side) {
      u.side[side].svf.setLaneCutoff(l, c);
      if (own) own = pushModelCutoff(u.side[side], model, l, c, formantShift);
    }
    if (bank) u.bankRetuneMask |= 1u << l;
  }
}

void PolyFilterStage::pushCutoffLaneL_(int f, int l, float c) {
  if (l < 0 || l > 7) return;
  pushCutoffSides_(f, l, c, 0, stereoCutoff_() ? 0 : 1);
  if (isBankModel(filterModel[f])) bankCutL[f][l] = std::max(c, kMinCutoff);
  lane[f].cutPushedL[l] = c;
}

void PolyFilterStage::pushCutoffLaneR_(int f, int l, float c) {
  if (l < 0 || l > 7) return;
  pushCutoffSides_(f, l, c, 1, 1);
  if (isBankModel(filterModel[f])) bankCutR[f][l] = std::max(c, kMinCutoff);
  cutPushedR[f][l] = c;
}

void PolyFilterStage::pushQLane_(int f, int l) {
  if (l < 0 || l > 7) return;
  const float r = lane[f].resLane[l];
  const float n = (r - kResBase) / kResSpan;
  const float g = std::clamp(n, 0.0f, 1.0f);
  const float cg = std::cbrt(g);
  const float c1 = std::min(1.0f, cg);
  const float D = filterDrive[f];
  const int model = filterModel[f];
  float svfQ = r;
  if (model == kFltSvf2x) {
    svfQ = 0.5f + 13.5f * g;
  } else if (model == kFltSvf) {
    const float t = std::sqrt(cg / 0.86f) * (1.0f + D * kDriveResBoost);
    svfQ = t >= 0.98f ? 25.0f : 0.5f / (1.0f - t);
  }
  svfQ = std::clamp(svfQ, SvfZdfPoly::kMinQ, SvfZdfPoly::kMaxQ);
  forEachSide_(f, [&](FilterModelBank& b) {
    b.svf.setLaneQ(l, svfQ);
    switch (model) {
    case kFltLadder: {
      const float shaped = slope24[f] ? 1.0f - std::pow(1.0f - c1, 1.8888f) : c1;
      const float k = std::clamp((1.0f + D * kDriveResBoost) * 4.1f * shaped * 0.25f, 0.0f, 2.3f);
      b.ladder.setLaneRes(l, k, c1);
      break;
    }
    case kFltComb: b.comb.feedbackBoost[l] = c1; break;
    case kFltFormant:
      b.formant.laneQ[l] = std::clamp(2.0f + 22.0f * cg, 2.0f, 24.0f);
      b.formant.markVowelLane(l);
      break;
    case kFltDiode:
      b.diode.setLaneRes(l, std::clamp((1.0f - std::pow(1.0f - c1, 1.9517f)) * 3.5362f + 0.35f, 0.0f, 32.0f));
      break;
    case kFltSmooth:
      b.smooth.setLaneQ(l, std::max(0.8f, 0.5f + 5.5f * std::sin(std::numbers::pi_v<float> / 2.0f * c1)));
      break;
    case kFltAcid: b.acid.setLaneRes(l, 4.0f * c1); break;
    case kFltScream: b.scream.setLaneRes(l, 2.05f * c1); break;
    case kFltMorph: b.morph.setLaneQ(l, std::max(r, 0.5f)); break;
    case kFltPhaser: b.phaser.setLaneFeedback(l, std::clamp((std::max(r, 0.5f) - 0.5f) / 9.5f, 0.0f, 1.0f)); break;
    default: break;
    }
  });
  if (isBankModel(model)) {
    bankRes[f][l] = n >= 0.0f ? 4.0f + 12.0f * std::min(1.0f, n) : 4.0f;
    for (int gg = 0; gg < kGroups; ++gg) units_[f][gg]->bankRetuneMask |= 1u << l;
  }
  lane[f].resPushed[l] = r;
}

} // namespace vxnode
