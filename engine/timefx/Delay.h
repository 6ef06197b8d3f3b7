#pragma once
// The stereo feedback delay: tempo sync, a linked or free right time,
// ping-pong and cross feedback, a damping filter in the loop, a drive stage
// run at twice the rate, wow and flutter, a slow golden-ratio modulation,
// diffusion, four Fibonacci taps, a Haas offset, ducking, reverse, hold and
// number-set feedback modes. Processes chunks of at most 64 frames.
#include <array>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "engine/core/ZeroPages.h"

namespace vxnode::timefx {

struct DelaySettings {
  float timeMs = 375.0f;
  float timeRightMs = 375.0f;
  int rightMode = 0;
  int sync = 0;
  float tempo = 120.0f;
  float feedback = 0.35f;
  float mix = 0.0f;
  float filterHz = 8000.0f;
  int filterMode = 0;
  float drive = 0.0f;
  int numberSet = 0;
  bool pingPong = false;
  bool hold = false;
  float flutter = 0.0f;
  float phi = 0.0f;
  float lattice = 0.0f;
  float diffusion = 0.0f;
  float crossFb = 0.0f;
  float duck = 0.0f;
  float haasMs = 0.0f;
  bool reverse = false;
};

class Delay {
public:
  static constexpr int kChunk = 64;
  static constexpr float kTimeCompensation = 1.43932f;
  static constexpr std::array<double, 14> kSyncFrac = {0.0,    0.125,  0.25,      0.5,      1.0,    0.31830988618379067, 0.0625,
                                                       0.03125, 2.0,   4.0,       1.0 / 12, 1.0 / 6, 0.1875,   0.375};
  static constexpr std::array<float, 6> kTimeRRatio = {1.0f, 0.5f, 2.0f / 3.0f, 1.5f, 1.618034f, 0.31830987f};

  void prepare(double rate, float maxSeconds);
  // Makes the large memories resident ahead of the first block that runs
  // the effect (off the audio thread, safe while it runs).
  void populate();
  void reset();
  // Takes new settings; a sync change before the first chunk applies at
  // once, later ones and reverse switches go through the 6 ms crossfade.
  void setSettings(const DelaySettings& s);
  // Any block length: runs in chunks of at most 64 frames, cut so that a
  // switch crossfade's midpoint falls on a chunk boundary.
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  void idleClockTick(int n);
  void resumeAfterIdle(std::int64_t total);
  // A fresh chain starts at the set mix: no dry leaks through a wet echo while
  // the mix would glide up from nothing.
  void startAtMix();
  float read(const vxmem::SilentFloats& mem, float delay) const;
  // Both channels' reads at once, each lane exactly as read gives it.
  void read2(float delayL, float delayR, float& left, float& right) const;
  // One channel's reads of a chunk, eight samples at a time, each as read
  // gives it at the write position its sample will have.
  void readChunk_(const vxmem::SilentFloats& mem, const float* delay, float* out, int n) const;
  // Longest delay time in samples (for the silence horizon).
  float longestSamples() const { return longest_; }
  float latticeAmount() const { return std::max(lattice_, set_.lattice); }
  bool audible() const { return set_.mix >= 0.001f || mix_ >= 0.001f || set_.hold; }
  int length() const { return length_; }
  const DelaySettings& settings() const { return set_; }

  bool snapRequest = false;
  std::int64_t idleCount = 0;

private:
  // One chunk runs as stages: the settings' glides, the read positions, then
  // per stretch the loop's per-sample work, the up-sampling, the drive and
  // limit at twice the rate, and the down-sampled write and dry/wet mix.
  struct ChunkPlan;
  struct ChunkBuffers;
  ChunkPlan planChunk_(int n);
  // Fills both channels' read positions; answers the nearest of them.
  float readPositions_(const ChunkPlan& p, float* posL, float* posR);
  // The echoes of a stretch as the loop and the output take them.
  template <bool Plain>
  void echoStretch_(const ChunkPlan& p, ChunkBuffers& buf, const float* left, const float* right, int start, int end,
                    bool forward);
  void loopStretch_(const ChunkPlan& p, ChunkBuffers& buf, int start, int end);
  void upsampleStretch_(ChunkBuffers& buf, int start, int end);
  void driveStretch_(const ChunkPlan& p, ChunkBuffers& buf, int start, int end);
  void writeAndMixStretch_(const ChunkPlan& p, ChunkBuffers& buf, float* left, float* right, int start, int end);
  // One reversed read: two crossfaded heads through the window behind d.
  float reverseHead_(const vxmem::SilentFloats& mem, float d, float maxT, float& ph, float& norm) const;
  // One channel's eight diffusion all-passes, from line first on.
  float diffuse_(float u, int first, float r);
  void latticeTaps_(float dL, float dR, float maxT, float sr, float& fib, float& fibR) const;
  void filterCoefs_(float f);
  float numberSetMultiplier_(float fb, int n);
  float times_(float& right) const;
  // The six samples around a read point (in the memory, or copied into
  // scratch where they wrap) and the offset u of the interpolation.
  const float* taps_(const vxmem::SilentFloats& mem, float delay, float* scratch, float& u) const;

  double rate_ = 48000.0;
  DelaySettings set_{};
  vxmem::SilentFloats memL_, memR_;
  bool dirty_ = false;
  int length_ = 0;
  int write_ = 0;
  float readL_ = -1.0f, readR_ = -1.0f, usedL_ = -1.0f, usedR_ = -1.0f;
  float targetL_ = 1.0f, targetR_ = 1.0f;
  float haas_ = 0.0f;
  bool haasFirst_ = true;
  float longest_ = 0.0f;
  float feedback_ = 0.0f, mix_ = 0.0f, drive_ = 0.0f, cross_ = 0.0f, diffusion_ = 0.0f, lattice_ = 0.0f;
  float flutter_ = 0.0f, phi_ = 0.0f, duck_ = 0.0f;
  float pingPong_ = 0.0f, hold_ = 0.0f;
  float multiplier_ = 1.0f;
  bool multiplierPrimed_ = false;
  float teslaPhase_ = 0.0f;
  float filterHz_ = 8000.0f, filterA_ = 1.0f, bpComp_ = 1.0f;
  std::array<float, 4> loopState_{}, inState_{};
  // Oversampled drive: the up- and down-sampler paths of the loop and of
  // the input (which takes the same pair, so the first echo carries the
  // loop's latency too) as eight lanes, loop left A, B, loop right A, B,
  // input left A, B, input right A, B; four states a lane (x1, y1 of each
  // all-pass). Drive state and DC blocker per channel, left then right.
  alignas(32) std::array<float, 32> upPaths_{}, downPaths_{};
  alignas(16) std::array<float, 4> driveState_{}, dcIn_{}, dcOut_{};
  float dcPole_ = 0.999f;
  float flutter07_ = 0.0f, flutter75_ = 0.0f, phiPhase_ = 0.0f;
  std::array<float, 2> toneState_{};
  float toneCoef_ = 0.0f;
  std::array<std::vector<float>, 16> diff_;
  std::array<int, 16> diffPos_{};
  std::array<float, 2> crossAp_{};
  float revPhaseL_ = 0.0f, revPhaseR_ = 0.0f;
  bool reverseNow_ = false, reversePending_ = false;
  int xfade_ = 0, xfadeLen_ = 1;
  int pendingSync_ = -1;
  int syncNow_ = 0;
  bool syncChanged_ = false;
  bool hasRun_ = false;
  float duckEnv_ = 0.0f, duckAtk_ = 0.0f, duckRel_ = 0.0f;
  int fadeIn_ = 0;
  float fadeStep_ = 0.0f;
};

} // namespace vxnode::timefx
