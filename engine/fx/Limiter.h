#pragma once
// The brick-wall limiter: a look-ahead peak limiter whose detector sees
// inter-sample peaks through 4x oversampling, with a sliding-window minimum
// of the required gain, an attack that completes inside the look-ahead, a
// one-pole release, a final hard clip at the ceiling, a parallel mix and
// click-free changes of look-ahead (5 ms crossfade) and ceiling (120 ms glide).
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/FxParams.h"
#include "engine/fx/FxSlotContext.h"

namespace vxnode {

class Limiter {
public:
  static constexpr int kMaxChunk = 64;

  Limiter();

  // ---- slot state (the chain's limiter slot) ----
  // The slot was inactive: the next active block snaps the mix and fades in.
  bool limRestart = true;
  // The idle glide of the current idle period was started.
  bool limDryArmed = true;

  // ---- limiter state ----
  int dryRampLen = 0;
  int dryRampLeft = 0;
  double sampleRate = 44100.0;
  float ceilingDb = -0.3f;
  float ceilingDbTarget = -0.3f;
  int ceilGlideLen = 5760;
  int ceilGlideLeft = 0;
  float ceilGlideFrom = -0.3f;
  float ceilGlideTo = -0.3f;
  bool primed = false;
  bool resyncDelay = true;
  float releaseMs = 50.0f;
  int fadeInLen = 1;
  int fadeInLeft = 0;
  float releaseCoef = 0.0f;
  float attackCoef = 1.0f;
  int attackCoefLen = -2147483647;
  float gain = 1.0f;
  float mix = 0.0f;
  float mixTarget = 0.0f;
  int lookaheadTarget = 0;
  int delayCur = 0, delayReq = 0, delayPrev = 0;
  float xfade = 0.0f;
  float xfadeStep = 1.0f / 240.0f;
  int delayLen = 480;
  std::vector<float> delayL, delayR;
  int writePos = 0;
  std::array<float, 32> tpState{};
  float grDb = 0.0f;
  std::vector<float> minVal;
  std::vector<std::int64_t> minTime;
  int minHead = 0, minTail = 0, minCount = 0;
  std::int64_t sampleCount = 0;

  // Whether the last slot block processed audio (its look-ahead is latency)
  // and whether the mix asked for the effect.
  bool latencyOn = false;
  bool engaged = false;

  void prepare(double rate);
  // Clears the running state as a chain reset does (keeps settings).
  void reset();
  // The chain's limiter slot: maps the parameters, chooses active or idle.
  void processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  // Takes the settings of the parameter block with the given mix target.
  void applySettings(const FxParams& fx, float target);
  // Processes an active block (any length) in place.
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  // Peaks between samples the half-band prepass underrates on bright
  // material (noise, cymbals, content near 20 kHz): a 48-tap windowed-sinc
  // reading at every sixteenth of each interval, for the interval 24 samples
  // back. Four readings an interval still left the output up to 0.3 dB over
  // the ceiling between them. `past` is the 47 inputs before the chunk.
  static constexpr int kFirTaps = 48;
  static constexpr int kFirPhases = 15;
  static void firPeaks_(const float* past, const float* in, int n, float* out);
  // The idle path: keeps the rings and filters running, glides out of the delay.
  void pumpDry(float* left, float* right, int n);
  // Current look-ahead in samples (the latency while active).
  int latency() const { return delayCur; }

private:
  // Four oversampled magnitudes per input sample (left phase 1, left phase 2,
  // right phase 1, right phase 2); a null output only advances the filters.
  void tpPrepass_(const float* left, const float* right, int n, float* peaks);
  float stepDelay_();
  void readDelayed_(float& l, float& r, float weight);
  void snapDelays_();
  void queueClear_();
};

} // namespace vxnode
