#pragma once
// The mono second-order section of the effects. It keeps its own design
// parameters next to its coefficients, so any owner can re-run the last
// design after a rate change without knowing how it was made. Two families:
// the bilinear cookbook designs chosen by a response type (recalc), and
// matched designs whose magnitude follows the analog prototype up to the
// Nyquist frequency instead of cramping near it. Its response-type numbering
// is shared with the eight-lane biquad of the voice filters.
#include <cmath>
#include <cstdint>

namespace vxnode {

class Biquad {
public:
  enum Type : std::int32_t {
    kLowPass = 0,
    kHighPass = 1,
    kBandPass = 2, // 0 dB at the centre
    kNotch = 3,
    kPeak = 4,
    kLowShelf = 5,
    kHighShelf = 6,
    kAllPass = 7,
  };
  // Which design produced the coefficients (read by reapplyDesign_).
  enum Design : std::uint8_t {
    kCookbook = 0,
    kMatchedLowPass = 1,
    kMatchedHighPass = 2,
    kMatchedBandPass = 3,
    kMatchedLowShelf = 4,
    kMatchedHighShelf = 5,
    kMatchedPeak = 6,
  };

  std::uint8_t design = kCookbook;
  double sampleRate = 44100.0;
  std::int32_t type = kLowPass;
  float freq = 1000.0f;
  float q = 0.707f;
  float gainDb = 0.0f;
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float s1 = 0.0f, s2 = 0.0f;

  // Cookbook design from type, freq, q, gainDb and sampleRate; leaves design alone.
  void recalc();
  void setMatchedShelf(bool high, float f, float qv, float gain);
  void setMatchedPeak(float f, float qv, float gain);
  void setMatchedBP(float f, float qv);
  // Leaves `design` to the caller (1 low-pass, 2 high-pass).
  void setMatchedLowHigh_(bool high, float f, float qv);
  // Re-runs the design named by `design` with the stored values.
  void reapplyDesign_();

  void clear() { s1 = s2 = 0.0f; }
  // One sample in transposed direct form II; a NaN output resets the state.
  float tick(float x) {
    Run r(*this);
    const float y = r.tick(x);
    r.store(*this);
    return y;
  }
  // A block in place, then a non-finite state is cleared. The state and
  // coefficients live in locals, as the samples could alias them.
  void process(float* x, int n) {
    Run r(*this);
    for (int i = 0; i < n; ++i) x[i] = r.tick(x[i]);
    r.store(*this);
    sanitize();
  }
  // Two sections over two channels in one pass (the same samples as two
  // process calls), so the two recursions overlap.
  static void processPair(Biquad& a, float* x, Biquad& b, float* y, int n) {
    Run ra(a), rb(b);
    for (int i = 0; i < n; ++i) {
      x[i] = ra.tick(x[i]);
      y[i] = rb.tick(y[i]);
    }
    ra.store(a);
    rb.store(b);
    a.sanitize();
    b.sanitize();
  }
  void sanitize() {
    if (!std::isfinite(s1) || !std::isfinite(s2)) s1 = s2 = 0.0f;
  }
private:
  // tick() on copies of the coefficients and state.
  struct Run {
    float b0, b1, b2, a1, a2, s1, s2;
    explicit Run(const Biquad& q) : b0(q.b0), b1(q.b1), b2(q.b2), a1(q.a1), a2(q.a2), s1(q.s1), s2(q.s2) {}
    float tick(float x) {
      float y = b0 * x + s1;
      s1 = b1 * x - a1 * y + s2;
      s2 = b2 * x - a2 * y;
      if (std::isnan(y)) {
        s1 = s2 = 0.0f;
        y = 0.0f;
      }
      return y;
    }
    void store(Biquad& q) const {
      q.s1 = s1;
      q.s2 = s2;
    }
  };

public:
  // Squared magnitude at angular frequency w (radians per sample); -1 when
  // the denominator vanishes.
  double magSquaredAt(double w) const;
  // Magnitude in dB at a frequency in Hz (0 dB for a vanishing denominator).
  double magnitudeDb(double hz) const;
};

} // namespace vxnode
