/*
 * Computes normalised biquad coefficients for a peak or a shelf from rate, corner, Q and gain in
 * dB, leaving any running filter state alone; q must not be zero.
 */
#include "engine/timefx/Section.h"

#include <algorithm>
#include <cmath>

namespace vxnode::timefx {

void Section::peak(double rate, double f, double q, double db) {
  // Square root of the linear gain, since numerator and denominator each carry half of it. For 6
  // dB a is about 1.41 and the centre gain a * a about 2; at 0 dB the section passes its input
  // unchanged.
  const double a = std::pow(10.0, db / 40.0);
  const double w = 2.0 * M_PI * std::clamp(f, 1.0, 0.495 * rate) / rate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double a0 = 1.0 + alpha / a;
  b0 = static_cast<float>((1.0 + alpha * a) / a0);
  b1 = static_cast<float>(-2.0 * std::cos(w) / a0);
  b2 = static_cast<float>((1.0 - alpha * a) / a0);
  a1 = b1;
  a2 = static_cast<float>((1.0 - alpha / a) / a0);
}

void Section::shelf(double rate, double f, double q, double db, bool high) {
  const double a = std::pow(10.0, db / 40.0);
  const double w = 2.0 * M_PI * std::clamp(f, 1.0, 0.495 * rate) / rate;
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / (2.0 * q);
  const double sq = 2.0 * std::sqrt(a) * alpha;
  double nb0, nb1, nb2, na0, na1, na2;
  // The high shelf is the low one mirrored in frequency: the sign of cw flips throughout, and with
  // it that of the middle coefficients.
  if (!high) {
    nb0 = a * ((a + 1) - (a - 1) * cw + sq);
    nb1 = 2 * a * ((a - 1) - (a + 1) * cw);
    nb2 = a * ((a + 1) - (a - 1) * cw - sq);
    na0 = (a + 1) + (a - 1) * cw + sq;
    na1 = -2 * ((a - 1) + (a + 1) * cw);
    na2 = (a + 1) + (a - 1) * cw - sq;
  } else {
    nb0 = a * ((a + 1) + (a - 1) * cw + sq);
    nb1 = -2 * a * ((a - 1) + (a + 1) * cw);
    nb2 = a * ((a + 1) + (a - 1) * cw - sq);
    na0 = (a + 1) - (a - 1) * cw + sq;
    na1 = 2 * ((a - 1) - (a + 1) * cw);
    na2 = (a + 1) - (a - 1) * cw - sq;
  }
  b0 = static_cast<float>(nb0 / na0);
  b1 = static_cast<float>(nb1 / na0);
  b2 = static_cast<float>(nb2 / na0);
  a1 = static_cast<float>(na1 / na0);
  a2 = static_cast<float>(na2 / na0);
}

} // namespace vxnode::timefx
