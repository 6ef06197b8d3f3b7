#pragma once
// Binaural shift of the right channel: the content above 70 Hz is shifted up
// by a few hertz with a single-sideband (Hilbert) shifter, while the bass and
// the whole left channel pass matching all-pass networks, so that at 0 Hz
// both channels are processed identically. Fades in and out over 20 ms and
// keeps its oscillator running while the chain sleeps.
#include <array>
#include <cstdint>

namespace vxhilbert {

// A 90-degree all-pass pair: branch I leads branch Q by 90 degrees. Each
// section computes y = c^2 * (x + y[n-2]) - x[n-2].
struct State {
  static constexpr int kMaxSections = 6;
  struct Section {
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
  };
  int sections = 4;
  std::array<float, kMaxSections> coefI{0.4021921f, 0.8561711f, 0.9722909f, 0.9952885f, 0.0f, 0.0f};
  std::array<float, kMaxSections> coefQ{0.6923878f, 0.9360654f, 0.9882295f, 0.9987488f, 0.0f, 0.0f};
  std::array<Section, kMaxSections> stateI{};
  std::array<Section, kMaxSections> stateQ{};

  void prepare(double sampleRate);
  void clear();
  float runI(float x) { return run_(coefI, stateI, x); }
  float runQ(float x) { return run_(coefQ, stateQ, x); }
  // Runs the branch-I coefficients over a separate state (the bass and the
  // left channel take the same phase response as the shifted band).
  float runIWith(std::array<Section, kMaxSections>& state, float x) const { return run_(coefI, state, x); }

private:
  float run_(const std::array<float, kMaxSections>& coefs, std::array<Section, kMaxSections>& state, float x) const {
    for (int k = 0; k < sections; ++k) {
      Section& s = state[static_cast<std::size_t>(k)];
      const float c = coefs[static_cast<std::size_t>(k)];
      const float y = c * c * (x + s.y2) - s.x2;
      s.x2 = s.x1;
      s.x1 = x;
      s.y2 = s.y1;
      s.y1 = y;
      x = y;
    }
    return x;
  }
};

} // namespace vxhilbert

namespace vxnode {

class BinauralShiftR {
public:
  double sampleRate = 48000.0;
  vxhilbert::State hilbert;
  float qDelayed = 0.0f;
  float phase = 0.0f;
  // Four low-pass stages of the right channel (s1, s2 each) and three
  // high-pass stages after the first split.
  std::array<float, 8> xoverR{};
  std::array<float, 6> hpR{};
  // The left channel's two all-pass stages.
  std::array<float, 4> apL{};
  float k1 = 1.8477591f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
  float k2 = 0.76536685f, b1 = 1.0f, b2 = 0.0f, b3 = 0.0f;
  std::array<vxhilbert::State::Section, vxhilbert::State::kMaxSections> lowAp{};
  std::array<vxhilbert::State::Section, vxhilbert::State::kMaxSections> leftAp{};
  float fade = 0.0f;
  std::uint8_t needsReset = 1;

  // Sets the rate (48000 when not above 1), prepares the Hilbert pair and
  // designs the 70 Hz crossover.
  void prepare(double rate);
  // Processes in place; L may be null (right channel only).
  void processLR(float* left, float* right, int n, float shiftHz, bool enabled);
  // Advances fade and phase over n silent samples.
  void idleAdvance(long long n, float shiftHz, bool enabled);
  // All states to silence.
  void clearStates();

private:
  void steadyState_(float l, float r);
  float fadeStep_() const;
  float phaseStep_(float shiftHz, bool enabled) const;
  void moveFade_(bool enabled, float step);
  void advancePhase_(float step);
};

} // namespace vxnode
