#pragma once
// The drawn multi-point envelope: up to 48 points with per-segment power
// curves, a sustain point, an optional loop before it and a release made of
// the points after it. MultiPointEnvPoly holds one per voice lane.
#include <array>
#include <cstdint>
#include <vector>

namespace vxnode {

class MultiPointEnv {
public:
  struct Point {
    float time = 0.0f;  // seconds from the first point
    float level = 0.0f; // 0..1
    float curve = 0.0f; // -1..1, shapes the segment ending here
    std::uint8_t type = 0;
  };
  enum State : std::uint8_t { kIdle = 0, kRunning, kSustaining, kReleasing, kFinished };
  static constexpr int kMaxPoints = 48;
  static constexpr int kReservedPoints = 64;
  static constexpr std::uint8_t kStepType = 3;
  static constexpr float kReleaseFadeRate = 100.0f; // 10 ms

  MultiPointEnv() { points.reserve(kReservedPoints); }

  void setPoints(const Point* pts, int count, int sustain);
  void setPoints(const std::vector<Point>& pts, int sustain) {
    setPoints(pts.data(), static_cast<int>(pts.size()), sustain);
  }
  void sanitize();
  // Starts the envelope; with fromLevel it rises from the level it sounds
  // at (a retrigger, a mono note change), else from its first point.
  void noteOn(bool fromLevel = true);
  // Enters the release at the sustain point from the current level; a
  // sustain point that is the last point fades out over 10 ms instead.
  void noteOff();
  float tick();
  float tickByN(int n);
  void reset();
  // How far the envelope is through its whole shape (0..1), for a playhead
  // drawn on the points: the shape's clock over the time of its last point.
  float progress() const;
  // Clamps a loop region to the point list and sustain point.
  static void applyLoopRule(int count, int sustain, int& loopStartIdx, int& loopEndIdx);
  void setLoopRegion(int loopStartIdx, int loopEndIdx, bool on);

  float stepFactor = 1.0f;
  double sampleRate = 44100.0;
  std::vector<Point> points;
  std::int32_t sustainIndex = 0;
  std::uint8_t state = kIdle;
  double time = 0.0;
  std::int32_t segment = 0;
  float fadeStart = 0.0f;
  std::uint8_t fading = 0;
  float fadeRate = kReleaseFadeRate;
  std::uint8_t smoothFade = 0;
  float loopEntryLevel = -1.0f;
  std::int32_t loopEntryIndex = -1;
  float noteOnStart = -1.0f;
  float level = 0.0f;
  std::int32_t loopStart = 0;
  std::int32_t loopEnd = 0;
  std::uint8_t loop = 0;

private:
  double dt_() const { return sampleRate > 0.0 ? stepFactor / sampleRate : 0.0; }
  bool laterAudible_(int i) const;
  double segStartTime_(int i) const;
  void startFadeOrFinish_();
};

class MultiPointEnvPoly {
public:
  static constexpr int kLanes = 8;
  void prepare(double sampleRate);
  void setPoints(const std::vector<MultiPointEnv::Point>& pts, int sustain);
  void setLoopRegion(int loopStartIdx, int loopEndIdx, bool on);
  void resetLane(int lane) { lanes[static_cast<std::size_t>(lane & 7)].reset(); }
  // How fast a lane's clock runs (key tracking, voice tolerance), as an
  // ADSR lane's rate multiplier: 2 plays the shape in half the time.
  void setLaneTimeScale(int lane, float scale) {
    if (lane >= 0 && lane < kLanes) lanes[static_cast<std::size_t>(lane)].stepFactor = scale;
  }
  // Idle or finished.
  bool laneDone(int lane) const {
    const std::uint8_t s = lanes[static_cast<std::size_t>(lane & 7)].state;
    return s == MultiPointEnv::kIdle || s == MultiPointEnv::kFinished;
  }

  float stepFactor = 1.0f;
  double sampleRate = 44100.0;
  std::array<MultiPointEnv, kLanes> lanes{};
};

} // namespace vxnode
