/*
 * Turns a sub-voice's left and right phases into a stereo value read from a sample's pre-filtered
 * levels. read() shifts the phases for jitter, maps them through direction() to a place in the
 * region, picks a level pair with chooseLevel() and reads it in levelRead(), then blends in a
 * second place near a loop seam. Nothing is stored between calls, so the caller keeps the phases
 * and has to wrap them with the same loopXfade it passes here.
 */
#include "engine/osc/SampleSource.h"

#include <algorithm>
#include <cmath>

namespace vxnode::samplesrc {

namespace {

constexpr float kBlendOn = 1e-4f;
constexpr float kJitterOn = 1e-4f;
constexpr float kLog2e = 1.442695f;
// Polynomial of the fast log2 on the mantissa m in [1, 2).
constexpr float kP4 = -0.05657085f, kP3 = 0.44717956f, kP2 = -1.4699568f, kP1 = 2.8212025f, kP0 = -1.7417939f;

float fastLog2(float x) {
  int e = 0;
  // frexp returns a mantissa in [0.5, 1), so doubling it lowers the exponent by one. For x = 8 it
  // gives 0.5 and e = 4, hence m = 1 and a result very near 3.
  const float m = 2.0f * std::frexp(x, &e); // x = m 2^(e - 1), m in [1, 2)
  const float p = (((kP4 * m + kP3) * m + kP2) * m + kP1) * m + kP0;
  return static_cast<float>(e - 1) + kLog2e * p;
}

float catmullRom(const float* x, int n, double q) {
  q = std::clamp(q, 0.0, static_cast<double>(n - 1));
  // Stopping at n - 2 keeps x[i + 1] inside the level; q = n - 1 then gives t = 1, which yields
  // the last point. Beyond either end the missing neighbour is mirrored.
  const int i = std::min(static_cast<int>(std::floor(q)), n - 2);
  const float t = static_cast<float>(q - static_cast<double>(i));
  const float xm = i == 0 ? x[1] : x[i - 1];
  const float x0 = x[i], x1 = x[i + 1];
  const float x2 = i + 2 >= n ? x[i] : x[i + 2];
  return x0 + t * (0.5f * (x1 - xm) + t * ((xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + t * (1.5f * (x0 - x1) + 0.5f * (x2 - xm))));
}

void readLevel(const SampleView& v, int level, double position, float& l, float& r) {
  const float* data = v.levelData[level];
  const int n = v.levelLength[level];
  if (!data || n < 4) {
    l = r = 0.0f;
    return;
  }
  // Position counts full-resolution samples, so a level two octaves down reads position 1000 at
  // 250.
  const double q = std::ldexp(position, -v.levelOctave[level]);
  l = catmullRom(data, n, q);
  const float* right = v.levelDataRight[level];
  r = right ? catmullRom(right, n, q) : l;
}

double positionOf(const SampleView& v, float start, float len, double x) {
  return (static_cast<double>(start) + x * static_cast<double>(len)) * static_cast<double>(v.sourceLength - 1);
}

} // namespace

double direction(int mode, double p) {
  switch (mode) {
  case kReverse:
  case kLoopReverse: return 1.0 - p;
  case kLoopForwardBack: return p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;
  default: return p;
  }
}

// A forward-back loop has two phases for a place, and the rising leg is chosen: phase 0.75 means
// place 0.5, which comes back as phase 0.25.
float remapPhase(int oldMode, int newMode, float p) {
  const float x = static_cast<float>(direction(oldMode, p));
  float q = x;
  if (newMode == kReverse || newMode == kLoopReverse) q = 1.0f - x;
  else if (newMode == kLoopForwardBack) q = x / 2.0f;
  return std::clamp(q, 0.0f, 1.0f);
}

LevelChoice chooseLevel(const SampleView& view, float speed) {
  LevelChoice c;
  const int count = std::clamp(view.levelCount, 1, SampleView::kMaxLevels);
  // Speed 3 gives about 1.585, so levels 1 and 2 with a blend of about 0.585. Speeds up to 1 read
  // level 0 alone.
  float level = speed > 1.0f ? fastLog2(speed) : 0.0f;
  level = std::clamp(level, 0.0f, static_cast<float>(count - 1));
  c.lo = static_cast<int>(level);
  c.hi = std::min(c.lo + 1, count - 1);
  c.blend = c.lo == count - 1 ? 0.0f : level - static_cast<float>(c.lo);
  return c;
}

void levelRead(const SampleView& view, const LevelChoice& c, double position, float& left, float& right) {
  readLevel(view, c.lo, position, left, right);
  if (c.blend > kBlendOn) {
    float l1 = 0.0f, r1 = 0.0f;
    readLevel(view, c.hi, position, l1, r1);
    left = left + c.blend * (l1 - left);
    right = right + c.blend * (r1 - right);
  }
}

void read(const ReadArgs& a, double pL, double pR, float start, float len, float& outL, float& outR) {
  outL = outR = 0.0f;
  if (!a.view) return;
  const SampleView& v = *a.view;
  const int mode = a.playMode;
  if (a.jitter > kJitterOn && a.rendered >= 2) {
    const float u = static_cast<float>(a.uniVoices < 2 ? 1 : a.uniVoices);
    const double off = a.jitter * static_cast<float>(a.sub) / u;
    pL += off;
    pR += off;
    if (loops(mode)) {
      pL = wrapPhase(mode, a.loopXfade, pL);
      pR = wrapPhase(mode, a.loopXfade, pR);
    } else {
      pL = std::min(pL, 1.0);
      pR = std::min(pR, 1.0);
    }
  }
  // Of the two modes that don't loop, only kReverse passes this test.
  const bool ended = !loops(mode) && mode >= kReverse && pL >= 1.0;
  const double xL = direction(mode, pL), xR = direction(mode, pR);
  const LevelChoice c = chooseLevel(v, a.speed);
  levelRead(v, c, positionOf(v, start, len, xL), outL, outR);
  if (a.splitRight) {
    float unused = 0.0f;
    levelRead(v, c, positionOf(v, start, len, xR), unused, outR);
  }
  if (ended) outL = outR = 0.0f;
  const float xf = a.loopXfade;
  if (!crossfadedLoop(mode, xf)) return;
  float w = 0.0f;
  double partner = 0.0;
  // The loop repeats every keep, not every 1. In kLoop with xf = 0.25, xL = 0.9 gives w = 0.6 and
  // partner 0.15. At the seam w reaches 1 with the partner at 0.25, just where wrapPhase() puts
  // the phase next, so the sound continues without a step.
  const double keep = 1.0 - static_cast<double>(xf);
  if (mode == kLoop && xL > keep) {
    w = static_cast<float>((xL - keep) / xf);
    partner = xL - keep;
  } else if (mode == kLoopReverse && xL < xf) {
    w = static_cast<float>((xf - xL) / xf);
    partner = xL + keep;
  } else {
    return;
  }
  float pl = 0.0f, pr = 0.0f;
  levelRead(v, c, positionOf(v, start, len, partner), pl, pr);
  outL = (1.0f - w) * outL + w * pl;
  outR = (1.0f - w) * outR + w * pr;
}

} // namespace vxnode::samplesrc
