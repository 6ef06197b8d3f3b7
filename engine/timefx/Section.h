#pragma once
#include <cmath>

namespace vxnode::timefx {

// One biquad section in transposed direct form II, designed with the
// audio-EQ-cookbook formulas.
struct Section {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float s1 = 0.0f, s2 = 0.0f;
  void peak(double rate, double f, double q, double db);
  void shelf(double rate, double f, double q, double db, bool high);
  void clear() { s1 = s2 = 0.0f; }
  float run(float x) {
    const float y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    if (!std::isfinite(y)) {
      clear();
      return 0.0f;
    }
    return y;
  }
};

} // namespace vxnode::timefx
