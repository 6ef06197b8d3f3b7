/*
 * Works out the coefficient vectors that the inline ladder steps read, lane by lane from the
 * cutoffs and resonances. The lane setters raise dirty, and the next step runs updateCoeffs()
 * before filtering, which lowers it again. Preparing spreads the shared cutoff and resonance over
 * the lanes, so per-lane values must be set afterwards.
 */
#include "engine/filters/LadderPoly.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace ladder {

void onePoleCoefs(const float* laneCutoff, double rate, float* gOut) {
  for (int l = 0; l < 8; ++l) {
    // With G = 1 the gain is 0.5; for positive G it stays below 1, and 1 - g is the weight stage()
    // gives its state.
    const float G = static_cast<float>(prewarpTan(laneCutoff[l], kFloorHz, rate));
    gOut[l] = G / (1.0f + G);
  }
}

void clearLane(int lane, F8& a, F8& b, F8& c, F8& d) {
  if (lane < 0 || lane > 7) return;
  a.setLane(lane, 0.0f);
  b.setLane(lane, 0.0f);
  c.setLane(lane, 0.0f);
  d.setLane(lane, 0.0f);
}

} // namespace ladder

namespace {

constexpr float kConstructCutoff = 1000.0f;
constexpr float kCompSpan = 1.025f; // 4.1 * 0.25
constexpr double kCompShape24 = 1.8888;

void fill(float* lanes, float v) {
  for (int l = 0; l < 8; ++l) lanes[l] = v;
}

} // namespace

LadderBase::LadderBase() {
  fill(laneCutoff, kConstructCutoff);
  fill(laneRes, 0.0f);
}

void LadderBase::prepare(double rate) {
  sampleRate = rate;
  fill(laneCutoff, cutoff);
  fill(laneRes, res);
  dirty = 1;
  // Not virtual: this clears the four stage states, and MS20Poly::prepare clears its hpState
  // itself.
  reset();
}

// ---- TransistorLadderPoly ----

void TransistorLadderPoly::updateCoeffs() {
  alignas(32) float cg[8], ck[8], cc[8];
  ladder::onePoleCoefs(laneCutoff, sampleRate, cg);
  for (int l = 0; l < 8; ++l) {
    ck[l] = 4.0f * laneRes[l];
    const float r = laneResAmount[l];
    if (slope24) {
      // The clamp keeps the base of the power from going negative. An amount of 0 gives a gain of
      // 1, 0.5 about 1.75, and 1 gives 2.025.
      const double rc = std::clamp(static_cast<double>(r), 0.0, 1.0);
      cc[l] = static_cast<float>(1.0 + kCompSpan * (1.0 - std::pow(1.0 - rc, kCompShape24)));
    } else {
      cc[l] = r >= 0.0f ? 1.0f + kCompSpan * std::min(r, 1.0f) : 1.0f;
    }
  }
  g = F8::load(cg);
  k = F8::load(ck);
  comp = F8::load(cc);
  dirty = 0;
}

// ---- DiodeLadderPoly ----

void DiodeLadderPoly::updateCoeffs() {
  alignas(32) float cg[8], ck[8], co[8];
  ladder::onePoleCoefs(laneCutoff, sampleRate, cg);
  for (int l = 0; l < 8; ++l) {
    ck[l] = laneRes[l];
    co[l] = 1.0f + 0.5f * laneRes[l];
  }
  g = F8::load(cg);
  k = F8::load(ck);
  outGain = F8::load(co);
  dirty = 0;
}

// ---- TB303Poly ----

void TB303Poly::updateCoeffs() {
  constexpr float kMakeupPerRes = 0.4f;
  alignas(32) float cg[8], ck[8], cm[8];
  ladder::onePoleCoefs(laneCutoff, sampleRate, cg);
  for (int l = 0; l < 8; ++l) {
    ck[l] = laneRes[l];
    cm[l] = 1.0f + kMakeupPerRes * laneRes[l];
  }
  g = F8::load(cg);
  k = F8::load(ck);
  makeup = F8::load(cm);
  makeupShared = 1.0f + kMakeupPerRes * res;
  dirty = 0;
}

// ---- MS20Poly ----

void MS20Poly::updateCoeffs() {
  alignas(32) float cg[8], ck[8];
  ladder::onePoleCoefs(laneCutoff, sampleRate, cg);
  for (int l = 0; l < 8; ++l) ck[l] = laneRes[l];
  g = F8::load(cg);
  k = F8::load(ck);
  // One-pole coefficient of the tracker that step() subtracts from the input: about 0.0043 at
  // 44100 Hz.
  const double tracker = 1.0 - std::exp(-2.0 * std::numbers::pi * kTrackerHz / sampleRate);
  a = F8(static_cast<float>(std::clamp(tracker, 0.0, 1.0)));
  dirty = 0;
}

void MS20Poly::clearLane(int lane) {
  LadderBase::clearLane(lane);
  // The base call's range check returns from that call alone, so the lane is tested again here.
  if (lane >= 0 && lane < 8) hpState.setLane(lane, 0.0f);
}

} // namespace vxnode
