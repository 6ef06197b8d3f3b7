#pragma once
// Stereo phaser: up to 24 first-order all-pass stages per channel swept
// around a centre frequency by an LFO that can blend with an envelope
// follower, a band-limited, level-gated and saturated feedback solved without
// delay, a drive stage, an input high-pass, mid/side, wet pan and mix.
#include <immintrin.h>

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
  // The chain's clocks restart (the transport restarting in silence): the
  // LFO and its random draws begin again from their origin.
  void restartClock();
  // Wakes after a sleep that began with restartClock: the effect starts
  // clean, its clock where the idle ticks ran it.
  void wakeClean(std::int64_t n);
  bool audible() const { return mix >= 0.001f || mixSmooth >= 0.001f; }
  double phase() const { return lfoPhase_; }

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
  // The stages of a chunk, in the order processChunk_ runs them.
  struct Chunk;
  struct FrontState;
  struct StageCoefs;
  FrontState frontState_() const;
  void restoreFront_(const FrontState& f);
  void glide_(Chunk& ch);
  void silenceWatch_(const float* left, const float* right, int n);
  void sweep_(Chunk& ch);
  float follow_(float inL, float inR);
  float saturate_(const Chunk& ch, int i, float* x);
  void frontSample_(Chunk& ch, int i);
  void corners_(Chunk& ch, int from, int to);
  void front_(Chunk& ch, int from, int to);
  void bands_(Chunk& ch, int from, int to);
  template <bool Uniform, bool Steady>
  __m128 solveFeedback_(const Chunk& ch, int i, const StageCoefs& coefs, __m128 gx, __m128* gains, __m128* offsets) const;
  template <bool Uniform, bool Steady> __m128 allpasses_(const Chunk& ch, int i);
  void feedbackBand_(const Chunk& ch, int i, __m128 wetV);
  void outputSample_(const Chunk& ch, int i, const float* wet, float* left, float* right) const;
  void restartAfter_(Chunk& ch, int i, FrontState& atStart, int& frontFrom);
  template <bool Uniform, int Live>
  void steadyChunk_(Chunk& ch, float* left, float* right, FrontState& atStart, int& frontFrom);
  template <bool Uniform> bool steadyChunkOf_(Chunk& ch, float* left, float* right, FrontState& atStart, int& frontFrom);

  double sampleRate_ = 44100.0;
  double lfoPhase_ = 0.0;
  int stages_ = 6, prevStages_ = 6, liveStages_ = 6;
  float stageFade_ = 1.0f;
  float rateHz_ = 0.5f;
  float depthSmooth_ = 0.8f, feedbackSmooth_ = 0.5f;
  float centerHz_ = 894.0f, depth_ = 0.8f, feedback_ = 0.5f;
  float jitterAmount_ = 0.0f;
  int jitterCounter_ = 0;
  float jitterValue_ = 0.0f;
  float depth3d_ = 0.0f;
  static constexpr std::uint32_t kJitterSeed = 0xdec0de71u, kShSeed = 0xc0cac01au;
  // The LFO, its rate jitter and its random draws at their origin.
  void clockToOrigin_();
  std::uint32_t jitterSeed_ = kJitterSeed;
  std::int64_t idleTicked_ = 0;
  int sacredMode_ = 0;
  // Stage states, left and right of each stage side by side.
  alignas(16) std::array<float, 2 * kMaxStages> apState_{};
  int silentSamples_ = 0;
  float drivePrevL_ = 0.0f, drivePrevR_ = 0.0f;
  float driveGainCached_ = 1.0f, driveMakeup_ = 1.0f;
  float stereoOffset_ = 0.0f, stereoSmooth_ = 0.0f;
  float coef10Hz_ = 0.0f, coef15ms_ = 0.0f, coef5ms_ = 0.0f, coef3ms_ = 0.0f, coef80ms_ = 0.0f;
  float fbEnv_ = 0.0f;
  float fbLpL_ = 0.0f, fbLpR_ = 0.0f, fbLp2L_ = 0.0f, fbLp2R_ = 0.0f;
  int lfoShape_ = 0;
  float drive_ = 0.0f, driveSmooth_ = 0.0f;
  float centerSmooth_ = 894.0f;
  float manual_ = 0.0f, manualSmooth_ = 0.0f;
  float depth3dSmooth_ = 0.0f;
  float wetPan_ = 0.0f, wetPanSmooth_ = 0.0f;
  float prevPhase_ = 0.0f;
  float lfoOutL_ = 1.0f, lfoOutR_ = 1.0f;
  float shTargetL_ = 0.0f, shTargetR_ = 0.0f;
  std::uint32_t shSeed_ = kShSeed;
  float envLevel_ = 0.0f, envMapped_ = 0.5f;
  float hpHz_ = 10.0f, hpCoef_ = 0.0f;
  float hpLpL_ = 0.0f, hpLpR_ = 0.0f;
  float midSide_ = 0.0f, midSideSmooth_ = 0.0f;
};

} // namespace vxnode::timefx
