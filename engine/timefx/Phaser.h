#pragma once
// Stereo phaser: up to 24 first-order all-pass stages per channel swept
// around a centre frequency by an LFO that can blend with an envelope
// follower, a band-limited, level-gated and saturated feedback solved without
// delay, a drive stage, an input high-pass, mid/side, wet pan and mix.
#include <array>
#include <cstdint>

namespace vxnode::timefx {

struct PhaserSettings {
  float rateHz = 0.5f;
  float depth = 0.8f;
  float feedback = 0.5f;
  float centreHz = 894.0f;
  float mix = 0.0f;
  int stagesIndex = 2;
  int numberSet = 0;
  float stereo = 0.0f;
  float jitter = 0.0f;
  float depth3d = 0.0f;
  int lfoShape = 0;
  float drive = 0.0f;
  float manual = 0.0f;
  float wetPan = 0.0f;
  float hpHz = 10.0f;
  float midSide = 0.0f;
};

class Phaser {
public:
  static constexpr int kMaxStages = 24;
  static constexpr int kChunk = 64;
  static constexpr std::array<int, 6> kMap = {2, 4, 6, 8, 12, 24};

  void prepare(double rate);
  void reset();
  void setSettings(const PhaserSettings& s);
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  void idleClockTick(int n);
  void resumeAfterIdle(std::int64_t n);
  bool audible() const { return mix >= 0.001f || mixSmooth >= 0.001f; }
  double phase() const { return lfoPhase; }

  float mixSmooth = 0.0f, mix = 0.0f;
  bool snapOnIdle = false;

private:
  struct Clock {
    double lfoPhase;
    std::uint32_t jitterSeed, shSeed;
    int jitterCounter;
    float jitterValue, shTargetR, prevPhase, lfoOutL, lfoOutR, shTargetL, stereoSmooth, manualSmooth, depth3dSmooth;
  };
  Clock saveClock_() const;
  void restoreClock_(const Clock& c);
  float rate_(int n);
  void lfo_(float& lL, float& lR, float sigma);
  void clearStates_();

  double sampleRate = 44100.0;
  double lfoPhase = 0.0;
  int stages = 6, prevStages = 6, liveStages = 6;
  float stageFade = 1.0f;
  float rateHz = 0.5f;
  float depthSmooth = 0.8f, feedbackSmooth = 0.5f;
  float centerHz = 894.0f, depth = 0.8f, feedback = 0.5f;
  float jitterAmount = 0.0f;
  int jitterCounter = 0;
  float jitterValue = 0.0f;
  float depth3d = 0.0f;
  std::uint32_t jitterSeed = 0xdec0de71u;
  std::int64_t idleTicked = 0;
  int sacredMode = 0;
  std::array<float, kMaxStages> apStateL{}, apStateR{};
  int silentSamples = 0;
  float drivePrevL = 0.0f, drivePrevR = 0.0f;
  float driveGainCached = 1.0f, driveMakeup = 1.0f;
  float stereoOffset = 0.0f, stereoSmooth = 0.0f;
  float coef10Hz = 0.0f, coef15ms = 0.0f, coef5ms = 0.0f, coef3ms = 0.0f, coef80ms = 0.0f;
  float fbEnv = 0.0f;
  float fbLpL = 0.0f, fbLpR = 0.0f, fbLp2L = 0.0f, fbLp2R = 0.0f;
  int lfoShape = 0;
  float drive = 0.0f, driveSmooth = 0.0f;
  float centerSmooth = 894.0f;
  float manual = 0.0f, manualSmooth = 0.0f;
  float depth3dSmooth = 0.0f;
  float wetPan = 0.0f, wetPanSmooth = 0.0f;
  float prevPhase = 0.0f;
  float lfoOutL = 1.0f, lfoOutR = 1.0f;
  float shTargetL = 0.0f, shTargetR = 0.0f;
  std::uint32_t shSeed = 0xc0cac01au;
  float envLevel = 0.0f, envMapped = 0.5f;
  float hpHz = 10.0f, hpCoef = 0.0f;
  float hpLpL = 0.0f, hpLpR = 0.0f;
  float midSide = 0.0f, midSideSmooth = 0.0f;
};

} // namespace vxnode::timefx
