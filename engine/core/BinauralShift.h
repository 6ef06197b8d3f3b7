#pragma once
// Binaural shift of the right channel: the content above 70 Hz is shifted up
// by a few hertz with a single-sideband (Hilbert) shifter, while the bass and
// the whole left channel pass matching all-pass networks, so that at 0 Hz
// both channels are processed identically. Fades in and out over 20 ms and
// keeps its oscillator running while the chain sleeps.
#include <immintrin.h>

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

// Both branches of two pairs as four lanes (I and Q of the first, I and Q of
// the second), S sections, each lane as runI or runQ gives it to the bit. A
// loop holds it in registers: a section's input history is the output
// history of the section before it, so only the first keeps its own.
template <std::size_t S>
struct Lanes4 {
  __m128 square[S], in1, in2, y1[S], y2[S];

  Lanes4(const State& a, const State& b) {
    for (std::size_t k = 0; k < S; ++k) {
      const State::Section &ai = a.stateI[k], &aq = a.stateQ[k], &bi = b.stateI[k], &bq = b.stateQ[k];
      y1[k] = _mm_setr_ps(ai.y1, aq.y1, bi.y1, bq.y1);
      y2[k] = _mm_setr_ps(ai.y2, aq.y2, bi.y2, bq.y2);
      square[k] = _mm_setr_ps(a.coefI[k] * a.coefI[k], a.coefQ[k] * a.coefQ[k], b.coefI[k] * b.coefI[k],
                              b.coefQ[k] * b.coefQ[k]);
    }
    in1 = _mm_setr_ps(a.stateI[0].x1, a.stateQ[0].x1, b.stateI[0].x1, b.stateQ[0].x1);
    in2 = _mm_setr_ps(a.stateI[0].x2, a.stateQ[0].x2, b.stateI[0].x2, b.stateQ[0].x2);
  }

  __m128 run(__m128 x) {
    __m128 x2 = in2;
    in2 = in1;
    in1 = x;
    for (std::size_t k = 0; k < S; ++k) {
      const __m128 y = _mm_sub_ps(_mm_mul_ps(square[k], _mm_add_ps(x, y2[k])), x2);
      x2 = y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      x = y;
    }
    return x;
  }

  void store(State& a, State& b) const {
    alignas(16) float x1v[4], x2v[4], y1v[4], y2v[4];
    for (std::size_t k = 0; k < S; ++k) {
      _mm_store_ps(x1v, k == 0 ? in1 : y1[k - 1]);
      _mm_store_ps(x2v, k == 0 ? in2 : y2[k - 1]);
      _mm_store_ps(y1v, y1[k]);
      _mm_store_ps(y2v, y2[k]);
      a.stateI[k] = {x1v[0], x2v[0], y1v[0], y2v[0]};
      a.stateQ[k] = {x1v[1], x2v[1], y1v[1], y2v[1]};
      b.stateI[k] = {x1v[2], x2v[2], y1v[2], y2v[2]};
      b.stateQ[k] = {x1v[3], x2v[3], y1v[3], y2v[3]};
    }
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
