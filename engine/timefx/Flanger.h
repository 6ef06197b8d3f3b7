#pragma once
// Stereo flanger: a modulated short delay with feedback, a sine or triangle
// LFO with a stereo offset, through-zero flanging, number-set centres, rate
// jitter and a barber-pole mode that frequency-shifts the recirculation.
#include <cstdint>
#include <vector>

#include "engine/core/BinauralShift.h"
#include "engine/core/ZeroPages.h"

namespace vxnode::timefx {

struct FlangerSettings {
  float rateHz = 0.5f;
  float depth = 0.5f;
  float feedback = 0.3f;
  float centreMs = 3.14159f;
  float mix = 0.0f;
  bool triangle = false;
  int numberSet = 0;
  bool throughZero = false;
  float barber = 0.0f;
  float stereo = 0.0f;
  float jitter = 0.0f;
};

class Flanger {
public:
  static constexpr int kChunk = 64;
  void prepare(double rate);
  void reset();
  // Makes the delay lines resident ahead of the audio thread's first writes;
  // off the audio thread, while it may run.
  void populate() noexcept;
  void setSettings(const FlangerSettings& s);
  // Any block length; non-finite input becomes silence.
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  // Moves the LFO and barber phases on by n frames (at most 64 at a time).
  void idleStep(int n);
  void idleRun(int n);
  void resumeAfterIdle(std::int64_t total);
  // The mix at its setting at once: a chain that slept wakes its flanger
  // where a running chain has it, instead of gliding in from the dry.
  void snapMix() { mix_ = set_.mix; }
  bool audible() const { return set_.mix >= 0.001f || mix_ >= 0.001f; }
  double lfoPhase() const { return lfoPhase_; }

  bool snapRequest = false;
  std::int64_t idleCount = 0;

private:
  float rateNow_(int n);
  // The stages of a chunk, in the order processChunk_ runs them.
  struct Chunk;
  struct Reads;
  void glide_(Chunk& ch);
  void silenceWatch_(const float* left, const float* right, int n);
  void aim_(Chunk& ch);
  void controls_(Chunk& ch);
  void lfos_(Chunk& ch) const;
  template <std::size_t S> void samples_(const Chunk& ch, float* left, float* right);
  template <std::size_t S>
  void one_(const Chunk& ch, const Reads& rd, vxhilbert::Lanes4<S>& hilbert, int i, float* left, float* right, int& write);
  bool eight_(const Chunk& ch, const Reads& rd, int i, float* left, float* right, int& write);

  FlangerSettings set_{};
  double rate_ = 48000.0;
  // The delay lines start silent and cost resident memory only once the
  // flanger runs (see vxmem::SilentFloats).
  vxmem::SilentFloats bufL_, bufR_;
  int mask_ = 0, write_ = 0;
  double lfoPhase_ = 0.0, barberPhase_ = 0.0;
  float depth_ = 0.5f, feedback_ = 0.3f, mix_ = 0.0f, centre_ = 3.14159f;
  float centreDelay_ = 0.0f;
  bool centrePrimed_ = false;
  float shapeBlend_ = 0.0f, stereo_ = 0.0f, tzBlend_ = 0.0f, barberBlend_ = 0.0f;
  vxhilbert::State hilL_, hilR_;
  float prevBL_ = 0.0f, prevBR_ = 0.0f;
  int jitterCounter_ = 0;
  float jitterValue_ = 0.0f;
  std::uint32_t seed_ = 0xBEEFCAFEu;
  int silence_ = 0;
  float c10_ = 0.0f, c_ = 0.0f;
};

} // namespace vxnode::timefx
