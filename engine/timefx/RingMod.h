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
  double carrierPhase() const { return partialPhase_[0]; }

  float mixSmooth = 0.0f, mix = 0.0f;

private:
  float wave_(double p, float r, float fc) const;
  void ratios_(float& r1, float& r2, float& r3, int& k) const;

  float duckTarget_ = 1.0f;
  int pendingShape_ = -1, pendingSacred_ = -1;
  double sampleRate_ = 44100.0;
  double shiftPhase_ = 0.0;
  std::array<double, 3> partialPhase_{};
  double halfPhase_ = 0.0, thirdPhase_ = 0.0, bellPhase_ = 0.0;
  float freq_ = 440.0f, freqPrev_ = 440.0f;
  float envAmount_ = 0.0f, envAmountPrev_ = 0.0f;
  float trackedFreq_ = 440.0f;
  float duckGain_ = 1.0f;
  int sacredMode_ = 0, shape_ = 0, shifter_ = 0, prevShifter_ = 0;
  float shifterFade_ = 1.0f;
  float hpHz_ = 10.0f, hpCoef_ = 0.0f;
  float hpLpL_ = 0.0f, hpLpR_ = 0.0f;
  float stereo90_ = 0.0f, stereo90Smooth_ = 0.0f;
  float envLevel_ = 0.0f;
  float sub_ = 0.0f, subSmooth_ = 0.0f, bell_ = 0.0f, bellSmooth_ = 0.0f;
  vxhilbert::State hilbertL_, hilbertR_;
  float delayBL_ = 0.0f, delayBR_ = 0.0f;
};

} // namespace vxnode::timefx
