/*
 * Plays a drawn envelope one control step at a time: noteOn and noteOff choose the state, and tick
 * advances the clock, finds the segment it falls in and shapes the level between that segment's
 * two points. The clock, segment and state are shared by all of these, and the clock counts from
 * the first point while running but from the sustain point during the release. New points go
 * through sanitize, because the segment search relies on times that rise. The poly methods at the
 * end hand the same points and loop to each lane.
 */
#include "engine/mod/MultiPointEnv.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {
constexpr float kMinGap = 1e-4f;
constexpr float kAudible = 0.001f;
constexpr float kSilent = 1e-4f;
constexpr double kGlideRate = 100.0; // 10 ms
constexpr double kMinSegment = 1e-6;
constexpr float kFlatCurve = 1e-4f;
constexpr float kCurveOctaves = 3.0f;

float unitOrZero(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
} // namespace

void MultiPointEnv::sanitize() {
  if (points.empty()) {
    points.push_back(Point{0.0f, 0.0f, 0.0f, 0});
    points.push_back(Point{1.0f, 0.0f, 0.0f, 0});
    return;
  }
  if (points.size() > static_cast<std::size_t>(kMaxPoints)) points.resize(kMaxPoints);
  points[0].time = 0.0f;
  points[0].level = unitOrZero(points[0].level);
  for (std::size_t i = 1; i < points.size(); ++i) {
    Point& p = points[i];
    // The argument order matters: a NaN time makes the comparison false, so std::max returns the
    // first argument and the point lands just after its predecessor. Times 0.2 and 0.1 become 0.2
    // and 0.2001.
    p.time = std::max(points[i - 1].time + kMinGap, p.time);
    p.level = unitOrZero(p.level);
    p.curve = std::isfinite(p.curve) ? std::clamp(p.curve, -1.0f, 1.0f) : 0.0f;
  }
}

// Swaps the points under a sounding envelope without losing its place: the clock keeps the same
// fraction of its segment. At 0.05 s in a segment from 0 to 0.2 the fraction is 0.25, so if that
// segment now ends at 0.4 the clock moves to 0.1. The fraction has to be taken before the assign,
// while the old times still exist.
void MultiPointEnv::setPoints(const Point* pts, int count, int sustain) {
  const bool moving = (state == kRunning || state == kReleasing) && !fading;
  double frac = 0.0;
  if (moving && segment + 1 < static_cast<int>(points.size())) {
    const double t0 = segStartTime_(segment);
    const double d = std::max(static_cast<double>(points[segment + 1].time - points[segment].time), kMinSegment);
    frac = std::clamp((time - t0) / d, 0.0, 1.0);
  }
  points.assign(pts, pts + std::max(count, 0));
  sanitize();
  const int n = static_cast<int>(points.size());
  sustainIndex = std::clamp(sustain, 0, n - 1);
  if (!moving) return;
  segment = std::clamp(segment, 0, n - 2);
  const double d = std::max(static_cast<double>(points[segment + 1].time - points[segment].time), kMinSegment);
  // Needs the new sustainIndex, since in the release segStartTime_ subtracts the sustain point's
  // time.
  time = segStartTime_(segment) + frac * d;
}

double MultiPointEnv::segStartTime_(int i) const {
  // Release segments run on a clock that starts at the sustain point.
  const double base = state == kReleasing ? points[static_cast<std::size_t>(sustainIndex)].time : 0.0;
  return points[static_cast<std::size_t>(i)].time - base;
}

void MultiPointEnv::applyLoopRule(int count, int sustain, int& ls, int& le) {
  const int s = count < 3 ? 1 : count - 1;
  ls = std::clamp(ls, 0, s);
  le = std::clamp(le, 0, s);
  // With a sustain point the start ends up at least one point before it, so the widening to ls + 1
  // below cannot pass it. Four points, sustain 2 and a region of 3 to 3 give 1 to 2.
  if (sustain > 0) {
    ls = std::min(ls, std::max(sustain - 1, 0));
    le = std::min(le, sustain);
  }
  if (ls >= le) le = ls + 1;
}

void MultiPointEnv::setLoopRegion(int ls, int le, bool on) {
  applyLoopRule(static_cast<int>(points.size()), sustainIndex, ls, le);
  loopStart = ls;
  loopEnd = le;
  loop = on ? 1 : 0;
}

float MultiPointEnv::progress() const {
  if (points.empty()) return 0.0f;
  const double last = points.back().time;
  // Written as a negated comparison so that a NaN length also returns 0 here.
  if (!(last >= 1e-4)) return 0.0f;
  // The clock counts from the start while the shape runs, goes on while it
  // holds (the playhead stays at the sustain point) and restarts at the
  // release, which begins at the sustain point; the fade after the last
  // point stands at the end.
  const auto sustain = static_cast<std::size_t>(sustainIndex);
  const double sustainTime = sustainIndex >= 0 && sustain < points.size() ? points[sustain].time : 0.0;
  double elapsed = time;
  if (state == kSustaining)
    elapsed = sustainTime;
  else if (state == kReleasing)
    elapsed = fading ? last : sustainTime + time;
  const double p = elapsed / last;
  return std::isfinite(p) ? static_cast<float>(std::clamp(p, 0.0, 1.0)) : 0.0f;
}

void MultiPointEnv::reset() {
  state = kIdle;
  level = 0.0f;
  time = 0.0;
  segment = 0;
  fading = 0;
  noteOnStart = -1.0f;
  loopEntryLevel = -1.0f;
  loopEntryIndex = -1;
}

// A noteOnStart of zero or more makes the first segment start from that level instead of the first
// point's; -1 means no such start. A level at or below kAudible counts as silence and begins at
// the first point.
void MultiPointEnv::noteOn(bool fromLevel) {
  if (fromLevel && level > kAudible) {
    noteOnStart = level;
  } else {
    noteOnStart = -1.0f;
    level = points.empty() ? 0.0f : points[0].level;
  }
  // With the sustain at point 0 there is no segment to travel, so the envelope holds at once.
  state = sustainIndex > 0 ? kRunning : kSustaining;
  time = 0.0;
  segment = 0;
  loopEntryLevel = -1.0f;
  loopEntryIndex = -1;
  fading = 0;
}

void MultiPointEnv::noteOff() {
  if (state == kIdle || state == kFinished) return;
  time = 0.0;
  // Used in two ways: as the top of the linear fade, or as the start level of the first release
  // segment, so a note released in mid-attack does not jump to the sustain level.
  fadeStart = level;
  noteOnStart = -1.0f;
  loopEntryLevel = -1.0f;
  loopEntryIndex = -1;
  if (sustainIndex + 1 >= static_cast<int>(points.size())) {
    // No release segment: a short linear fade.
    state = kReleasing;
    fading = 1;
    smoothFade = 0;
    fadeRate = kReleaseFadeRate;
    return;
  }
  state = kReleasing;
  fading = 0;
  segment = sustainIndex;
}

bool MultiPointEnv::laterAudible_(int i) const {
  for (std::size_t k = static_cast<std::size_t>(i) + 1; k < points.size(); ++k)
    if (points[k].level >= kAudible) return true;
  return false;
}

// Called when the release has passed its last point. A level still above kSilent gets a 10 ms
// fade, which later ticks carry out through the fading branch; otherwise the envelope ends here.
void MultiPointEnv::startFadeOrFinish_() {
  if (!fading && std::fabs(level) > kSilent) {
    fading = 1;
    fadeStart = level;
    fadeRate = kReleaseFadeRate;
    time = 0.0;
  } else {
    state = kFinished;
    level = 0.0f;
  }
}

float MultiPointEnv::tick() {
  if (points.empty()) {
    level = 0.0f;
    return level;
  }
  if (state == kIdle || state == kFinished) return level;
  const int n = static_cast<int>(points.size());
  sustainIndex = std::clamp(sustainIndex, 0, n - 1);
  time += dt_();

  if (state == kSustaining) {
    const float target = points[static_cast<std::size_t>(sustainIndex)].level;
    // A retrigger glides to the held level within 10 ms: from 0.8 towards 0.4 it stands at 0.6
    // after 5 ms.
    level = noteOnStart >= 0.0f ? noteOnStart + (target - noteOnStart) * static_cast<float>(std::min(kGlideRate * time, 1.0))
                                : target;
    // A held note on a silent sustain point ends early only if no later point is audible;
    // otherwise it must stay alive so that noteOff can still play those points.
    if (target <= kSilent && !laterAudible_(sustainIndex)) {
      state = kFinished;
      level = 0.0f;
    }
    return level;
  }
  if (fading) {
    float u = static_cast<float>(time) * fadeRate;
    if (smoothFade) {
      const float v = std::min(u, 1.0f);
      u = v * v * (3.0f - 2.0f * v);
    }
    level = (1.0f - u) * fadeStart;
    if (level <= kSilent) {
      state = kFinished;
      level = 0.0f;
    }
    return level;
  }

  const bool releasing = state == kReleasing;
  const int last = releasing ? n - 1 : sustainIndex;
  // One tick may pass several short segments, hence a loop and not a single test.
  while (segment < last && time > segStartTime_(segment + 1)) {
    ++segment;
    noteOnStart = -1.0f;
    loopEntryLevel = -1.0f;
    // Tested before the sustain check below, so a loop that ends at the sustain point keeps
    // repeating until noteOff. The new pass starts from the level reached at the wrap, which
    // avoids a jump, and the clock set to the loop start ends the while.
    if (!releasing && loop && segment >= loopEnd && loopStart < loopEnd) {
      loopEntryLevel = level;
      loopEntryIndex = loopStart;
      segment = loopStart;
      time = points[static_cast<std::size_t>(loopStart)].time;
    }
  }
  if (segment >= last) {
    if (releasing) {
      startFadeOrFinish_();
    } else {
      state = kSustaining;
      level = points[static_cast<std::size_t>(sustainIndex)].level;
    }
    return level;
  }
  const Point& a = points[static_cast<std::size_t>(segment)];
  const Point& b = points[static_cast<std::size_t>(segment) + 1];
  const double d = std::max(static_cast<double>(b.time - a.time), kMinSegment);
  float x = static_cast<float>(std::clamp((time - segStartTime_(segment)) / d, 0.0, 1.0));
  // The exponent is 2^(3 * curve), from 1/8 at -1 to 8 at 1. A curve of 1/3 squares x, so halfway
  // through the segment it is 0.25. Nearly flat curves skip the pow.
  if (std::fabs(b.curve) >= kFlatCurve) x = std::pow(x, std::exp2(kCurveOctaves * b.curve));
  float start = a.level;
  if (!releasing && segment == 0 && noteOnStart >= 0.0f) start = noteOnStart;
  if (segment == loopEntryIndex && loopEntryLevel >= 0.0f) start = loopEntryLevel;
  if (releasing && segment == sustainIndex) start = fadeStart;
  // A step segment holds its start level until the clock passes the next point.
  level = b.type == kStepType ? start : start + x * (b.level - start);
  // laterAudible_ also looks at the point this segment ends on, so a release that rises again from
  // silence is not cut off.
  if (releasing && level < kAudible && !laterAudible_(segment)) {
    state = kFinished;
    level = 0.0f;
  }
  return level;
}

// Gives the level after n ticks. While holding or inside one segment the level follows from the
// clock alone, so n - 1 steps are added at once and the last one is a real tick.
float MultiPointEnv::tickByN(int n) {
  if (n < 1) return level;
  // Without points, before its start and after its end a tick changes nothing the next would not.
  if (points.empty() || state == kIdle || state == kFinished) return tick();
  if (state == kSustaining) {
    time += (n - 1) * dt_();
    return tick();
  }
  const bool moving = (state == kRunning || state == kReleasing) && !fading && !points.empty();
  if (moving && segment + 1 < static_cast<int>(points.size()) &&
      time + n * dt_() <= segStartTime_(segment + 1)) {
    time += (n - 1) * dt_();
    return tick();
  }
  // Crossing a point can wrap the loop, start the fade or end the note, and those depend on the
  // level of the tick before, so each step is run.
  for (int i = 0; i < n; ++i) tick();
  return level;
}

void MultiPointEnvPoly::prepare(double sr) {
  sampleRate = sr;
  static const std::vector<MultiPointEnv::Point> kDefault = {
      {0.0f, 0.0f, 0.0f, 0}, {0.02f, 1.0f, 0.0f, 0}, {0.2f, 0.7f, 0.0f, 0}, {0.5f, 0.0f, 0.0f, 0}};
  constexpr int kDefaultSustain = 2;
  for (MultiPointEnv& e : lanes) {
    e.sampleRate = sr;
    // Overwrites the lane's own rate, so a scale given by setLaneTimeScale has to be set again
    // after prepare.
    e.stepFactor = stepFactor;
    if (e.points.empty()) e.setPoints(kDefault, kDefaultSustain);
  }
}

void MultiPointEnvPoly::setPoints(const std::vector<MultiPointEnv::Point>& pts, int sustain) {
  for (MultiPointEnv& e : lanes) e.setPoints(pts, sustain);
}

void MultiPointEnvPoly::setLoopRegion(int ls, int le, bool on) {
  for (MultiPointEnv& e : lanes) e.setLoopRegion(ls, le, on);
}

} // namespace vxnode
