#pragma once
// Tremolo, auto-pan and vibrato: one LFO drives an amplitude tremolo whose
// right channel can run up to half a cycle behind the left, and a pitch
// vibrato made with a modulated short delay.
#include <cstdint>
#include <vector>

namespace vxnode::timefx {

class Tremolo {
public:
  static constexpr float kMinRate = 0.01f;
  static constexpr float kMaxRate = 40.0f;
  static constexpr float kMaxVibratoSeconds = 0.01f;

  // Sizes the vibrato lines for a rate and resets (may allocate).
  void prepare(double rate);
  void reset();
  void processBlock(float* left, float* right, int n);
  // Moves the LFO on by n frames as if it had run (the chain's idle run).
  void idleAdvance(int n);
  float xOf_(float phase, float offset) const;
  // True while the slot must run: audible mix or an engaged vibrato.
  bool active() const { return mix >= 0.001f || mixSmooth >= 0.001f || vibCents > 0.0f || vibOn; }

  double sampleRate = 48000.0;
  float mixSmooth = 0.0f, mix = 0.0f;
  float rateSmooth = 4.0f, rate = 4.0f;
  float depthSmooth = 0.5f, depth = 0.5f;
  float stereoSmooth = 0.0f, stereo = 0.0f;
  int shape = 0;
  float phase = 0.0f;
  float gainL = 1.0f, gainR = 1.0f;
  std::uint32_t rngState = 0;
  float rndA = 0.0f, rndB = 0.0f, rndC = 0.0f;
  int retrigAt = -1;
  std::vector<float> vibLineL, vibLineR;
  int mask = 0;
  int writePos = 0;
  float vibCents = 0.0f;
  float vibDepth = 0.0f;
  float vibWet = 0.0f;
  float oldPhase = 0.0f;
  float restartFade = 0.0f;
  int engageCount = 0;
  bool vibOn = false;

private:
  float gainTarget_(float x, float d) const;
  void stepPhase_(float inc);
};

} // namespace vxnode::timefx
