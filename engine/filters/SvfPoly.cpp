/*
 * Holds the settings side of three eight-lane filters; the per-sample ticks are inline in the
 * header. Setters store values and raise dirty, and the next tick then calls updateCoeffs before
 * it uses any coefficient. Each prepare sets the rate, asks for new coefficients and clears the
 * integrator states through prepareBase_. Blend weights are separate from the coefficients and
 * take effect as soon as they are set.
 */
#include "engine/filters/SvfPoly.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {

constexpr double kSqrt2d = 1.4142135;
constexpr float kConstructQ = 0.707f;
constexpr float kConstructCutoff = 1000.0f;

void fillLanes(float* lanes, float v) {
  for (int l = 0; l < 8; ++l) lanes[l] = v;
}

// One lane above the threshold is enough: driveOn is a single flag, so the saturator then runs on
// all eight lanes, with G = 1 where a lane's drive is 0.
bool driveWanted(const float* targets) {
  for (int l = 0; l < 8; ++l)
    if (targets[l] > SvfDrive::kOnThreshold) return true;
  return false;
}

} // namespace

// One-pole step for a 2 ms time constant, applied once per tick: at 48000 Hz it is 1 - exp(-1/96),
// about 0.0104. The rate floor keeps a zero rate from dividing by zero.
float SvfDrive::coefFor(double rate) {
  return static_cast<float>(1.0 - std::exp(-1.0 / (kSmoothSeconds * std::max(rate, kMinRate))));
}

// Within 0 to 1 the squared weights sum to 1. Position 0.25 gives p = -0.5, so wLp = 0.5, wBp =
// sqrt(0.75) = 0.866 and wHp = 0. The inner max keeps the root real for positions outside the
// range.
void morphLawWeights(float position, float& wLp, float& wBp, float& wHp) {
  const float p = 2.0f * position - 1.0f;
  wLp = std::max(0.0f, -p);
  wBp = std::sqrt(std::max(0.0f, 1.0f - p * p));
  wHp = std::max(0.0f, p);
}

// Position 0.25 gives wLp = 1 and wHp = 0.5. Only the upper end is limited, so a position outside
// 0 to 1 makes one weight negative.
void smoothLawWeights(float position, float& wLp, float& wHp) {
  wLp = std::min(1.0f, 2.0f - 2.0f * position);
  wHp = std::min(1.0f, 2.0f * position);
}

// ---- shared ----

SvfLaneBase::SvfLaneBase() {
  fillLanes(laneCutoff, kConstructCutoff);
  fillLanes(laneQ, kConstructQ);
}

// Leaves drive itself alone: saturate glides it to the new target tick by tick, which avoids a
// jump in gain.
void SvfLaneBase::setDriveTargets(const float* targets) {
  driveTarget = F8::loadu(targets);
  driveOn = driveWanted(targets) ? 1 : 0;
}

void SvfLaneBase::reset() {
  s1 = s2 = s1b = s2b = F8::zero();
  drive = driveTarget;
}

// Silences one lane while the others keep ringing. The lane's drive, cutoff and Q stay as they
// were.
void SvfLaneBase::clearLane(int lane) {
  if (lane < 0 || lane > 7) return;
  s1.setLane(lane, 0.0f);
  s2.setLane(lane, 0.0f);
  s1b.setLane(lane, 0.0f);
  s2b.setLane(lane, 0.0f);
}

void SvfLaneBase::prepareBase_(double rate, bool spreadShared) {
  sampleRate = rate;
  // Spreading overwrites whatever was set per lane, so those filters need their lane values
  // written again after prepare.
  if (spreadShared) {
    fillLanes(laneCutoff, cutoff);
    fillLanes(laneQ, q);
  }
  dirty = 1;
  driveCoef = SvfDrive::coefFor(rate);
  reset();
}

// ---- SvfZdfPoly ----

void SvfZdfPoly::setCutoff(float hz) {
  // Goes through the comparing per-lane setter, so repeating the same cutoff costs no coefficient
  // work.
  for (int l = 0; l < 8; ++l) setLaneCutoff(l, hz);
  cutoff = hz;
}

void SvfZdfPoly::setQ(float newQ) {
  const float c = std::clamp(newQ, kMinQ, kMaxQ);
  for (int l = 0; l < 8; ++l) setLaneQ(l, c);
  q = c;
}

void SvfZdfPoly::setSlope24(bool on) {
  const std::uint8_t v = on ? 1 : 0;
  if (v == slope24) return;
  slope24 = v;
  dirtyLanes = kAllLanes;
  dirty = 1;
}

// Recomputes only lanes flagged in dirtyLanes: 0x05 redoes lanes 0 and 2. Code that writes
// laneCutoff or laneQ directly must set the lane's bit too, since dirty alone leads here but
// changes nothing.
void SvfZdfPoly::updateCoeffs() {
  alignas(32) float c1[8], c2[8], c3[8], ck[8], c1b[8], c2b[8], c3b[8];
  // The current values are read out first because whole vectors are written back below; unflagged
  // lanes must return unchanged.
  a1.store(c1);
  a2.store(c2);
  a3.store(c3);
  k.store(ck);
  a1b.store(c1b);
  a2b.store(c2b);
  a3b.store(c3b);
  for (int l = 0; l < 8; ++l) {
    if (!((dirtyLanes >> l) & 1u)) continue;
    const float g = static_cast<float>(prewarpTan(laneCutoff[l], kFloorHz, sampleRate));
    const float kk = 1.0f / std::max(laneQ[l], kMinQ);
    c1[l] = 1.0f / (1.0f + g * (g + kk));
    c2[l] = g * c1[l];
    c3[l] = g * c2[l];
    ck[l] = kk;
    c1b[l] = 1.0f / (1.0f + g * (g + static_cast<float>(kSqrt2d)));
    c2b[l] = g * c1b[l];
    c3b[l] = g * c2b[l];
  }
  a1 = F8::load(c1);
  a2 = F8::load(c2);
  a3 = F8::load(c3);
  k = F8::load(ck);
  a1b = F8::load(c1b);
  a2b = F8::load(c2b);
  a3b = F8::load(c3b);
  dirtyLanes = 0;
  dirty = 0;
}

void SvfZdfPoly::prepare(double rate) {
  // A new rate changes g in every lane, even where cutoff and Q stay the same.
  dirtyLanes = kAllLanes;
  prepareBase_(rate, false);
}

// ---- SemFilterPoly ----

void SemFilterPoly::setSlope24(bool on) {
  const std::uint8_t v = on ? 1 : 0;
  if (v == slope24) return;
  slope24 = v;
  dirty = 1;
}

void SemFilterPoly::setPosition(float position) {
  morph = position;
  smoothLawWeights(position, wLpScalar, wHpScalar);
  wLp = F8(wLpScalar);
  wHp = F8(wHpScalar);
}

void SemFilterPoly::updateCoeffs() {
  alignas(32) float cg[8], ck[8], ckg[8], cden[8], cg2[8], cden2[8];
  const float sqrt2 = static_cast<float>(kSqrt2d);
  for (int l = 0; l < 8; ++l) {
    const float gg = static_cast<float>(prewarpTan(laneCutoff[l], kFloorHz, sampleRate));
    const float kk = 1.0f / std::max(laneQ[l], kMinQ);
    cg[l] = gg;
    ck[l] = kk;
    ckg[l] = kk + gg;
    cden[l] = 1.0f + gg * (gg + kk);
    cg2[l] = gg + sqrt2;
    cden2[l] = 1.0f + sqrt2 * gg + gg * gg;
  }
  g = F8::load(cg);
  k = F8::load(ck);
  kPlusG = F8::load(ckg);
  den = F8::load(cden);
  gPlusSqrt2 = F8::load(cg2);
  den2 = F8::load(cden2);
  dirty = 0;
}

void SemFilterPoly::prepare(double rate) { prepareBase_(rate, true); }

// ---- SvfMorphPoly ----

void SvfMorphPoly::makeWeights_(float position) {
  float lp, bp, hp;
  morphLawWeights(position, lp, bp, hp);
  wLp = F8(lp);
  wBp = F8(bp);
  wHp = F8(hp);
  weightsMadeAt = position;
}

void SvfMorphPoly::setMorph(float position) {
  morph = position;
  // Skips the square root when a caller repeats the same position every block.
  if (!sameBits(weightsMadeAt, position)) makeWeights_(position);
}

void SvfMorphPoly::setSlope24(bool on) {
  const std::uint8_t v = on ? 1 : 0;
  if (v == slope24) return;
  slope24 = v;
  dirty = 1;
  makeWeights_(morph);
}

// Unlike the form above, a1 and a1b hold reciprocals, so tick multiplies where the other filter
// divides.
void SvfMorphPoly::updateCoeffs() {
  alignas(32) float cg[8], ck[8], c1[8], c1b[8];
  const float sqrt2 = static_cast<float>(kSqrt2d);
  for (int l = 0; l < 8; ++l) {
    const float gg = static_cast<float>(prewarpTan(laneCutoff[l], kFloorHz, sampleRate));
    const float kk = 1.0f / std::max(laneQ[l], kMinQ);
    cg[l] = gg;
    ck[l] = kk;
    c1[l] = 1.0f / (1.0f + gg * (gg + kk));
    c1b[l] = 1.0f / (1.0f + gg * (gg + sqrt2));
  }
  g = F8::load(cg);
  k = F8::load(ck);
  a1 = F8::load(c1);
  a1b = F8::load(c1b);
  dirty = 0;
}

void SvfMorphPoly::prepare(double rate) { prepareBase_(rate, true); }

} // namespace vxnode
