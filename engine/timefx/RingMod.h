#pragma once
// Ring modulator: the high-passed input times a band-limited carrier of up
// to three partials from a number set, with a sub-octave and a bell product,
// an envelope that pushes the carrier up, single-sideband shifting up or
// down through a Hilbert pair, a right-carrier offset and an equal-power mix.
#include <array>
#include <cstdint>

#include "engine/core/BinauralShift.h"

namespace vxnode::timefx {

struct RingSettings {
  float freq = 440.0f;
  float mix = 0.0f;
  int numberSet = 0;
  int shape = 0;
  int shifter = 0;
  float hpHz = 10.0f;
  float stereo90 = 0.0f;
  float env = 0.0f;
  float sub = 0.0f;
  float bell = 0.0f;
  float trackedFreq = 440.0f;
};

class RingMod {
public:
  static constexpr int kChunk = 64;
  void prepare(double rate);
  void setSettings(const RingSettings& s);
  // Any block length, cut into chunks of 64 across which the carrier
  // frequency and envelope amount step.
  void process(float* left, float* right, int n);
  void processChunk_(float* left, float* right, int n);
  void stateReset(bool zeroPhases);
  void reset() { stateReset(true); }
  void resumeAfterIdle(std::int64_t n);
  bool audible() const { return mix >= 0.001f || mixSmooth >= 0.001f; }
  double carrierPhase() const { return partialPhase[0]; }

  float mixSmooth = 0.0f, mix = 0.0f;

private:
  float wave_(double p, float r, float fc) const;
  void ratios_(float& r1, float& r2, float& r3, int& k) const;

  float duckTarget = 1.0f;
  int pendingShape = -1, pendingSacred = -1;
  double sampleRate = 44100.0;
  double shiftPhase = 0.0;
  std::array<double, 3> partialPhase{};
  double halfPhase = 0.0, thirdPhase = 0.0, bellPhase = 0.0;
  float freq = 440.0f, freqPrev = 440.0f;
  float envAmount = 0.0f, envAmountPrev = 0.0f;
  float trackedFreq = 440.0f;
  float duckGain = 1.0f;
  int sacredMode = 0, shape = 0, shifter = 0, prevShifter = 0;
  float shifterFade = 1.0f;
  float hpHz = 10.0f, hpCoef = 0.0f;
  float hpLpL = 0.0f, hpLpR = 0.0f;
  float stereo90 = 0.0f, stereo90Smooth = 0.0f;
  float envLevel = 0.0f;
  float sub = 0.0f, subSmooth = 0.0f, bell = 0.0f, bellSmooth = 0.0f;
  vxhilbert::State hilbertL, hilbertR;
  float delayBL = 0.0f, delayBR = 0.0f;
};

} // namespace vxnode::timefx
