#pragma once
// Three-band equaliser (low shelf, peak between the crossovers, high shelf) on
// one oscillator's stereo output, for the eight lanes of a voice core at once:
// each band is a biquad on eight-float vectors with its own coefficients per
// lane. Set per lane once per block; filtered per sample on the core's thread.
#include "engine/simd/Vec8.h"

#include <cstdint>

namespace vxnode {

class OscEq3Poly {
public:
  static constexpr int kLanes = 8;
  static constexpr int kBands = 3;    // low shelf, peak, high shelf
  static constexpr int kCoefs = 5;    // b0, b1, b2, a1, a2 (divided by a0)
  static constexpr int kChannels = 2; // left, right
  static constexpr int kParams = 5;   // low dB, mid dB, high dB, low Hz, high Hz
  static constexpr double kDefaultRate = 48000.0;
  enum Shape { kLowShelf = 0, kPeak = 1, kHighShelf = 2 };

  OscEq3Poly();

  // Resets for a sample rate (rates of 1000 Hz or less count as 48 kHz): no
  // lane set, every band pass-through, memories cleared.
  void prepare(double rate);

  void setLane(int lane, float lowDb, float midDb, float highDb, float lowHz, float highHz);
  // Filters the two lane vectors in place.
  void process(vxsimd::F8& left, vxsimd::F8& right);

  // Read access for the core and the displays.
  std::uint32_t activeLanes() const { return activeMask; }
  std::uint32_t bandMask(int band) const { return band == 0 ? lowMask : band == 1 ? midMask : highMask; }
  // Stored coefficient c (0..4) of a band and lane.
  float coefficient(int c, int band, int lane) const { return coefStored[c][band][lane]; }
  bool isDirty() const { return dirty; }
  double rate() const { return sampleRate; }

private:
  friend struct OscEq3PolyTestAccess;
  // Sets all three bands of a lane to pass-through.
  void identity_(int lane);
  // One band's coefficients for one lane (low shelf, peak or high shelf) into the stored set.
  void coef_(int band, int lane, int shape, double freqHz, float gainDb, double width);
  void clearBandState_(int band);
  void passThrough_(int band, int lane);

  double sampleRate = kDefaultRate;
  std::uint32_t activeMask = 0;
  std::uint32_t lowMask = 0, midMask = 0, highMask = 0;
  bool dirty = false;
  bool laneSet[kLanes] = {};
  float laneParams[kLanes][kParams] = {};
  alignas(32) float coefStored[kCoefs][kBands][kLanes];
  alignas(32) float coefLive[kCoefs][kBands][kLanes];
  alignas(32) float state[2][kBands][kChannels][kLanes];
};

} // namespace vxnode
