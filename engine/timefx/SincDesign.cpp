// The sinc kernels' design, run at build time by tools/make_sinc_table (and
// by the test that checks the carried table against it), not at start.
#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/timefx/Sinc.h"

namespace vxsinc {

namespace {
constexpr double kBeta = 6.0;
// The window divides by this, I0 of kBeta, so that it is 1 at its centre; a change of kBeta needs
// it worked out again.
constexpr double kI0Beta = 67.23440697647796;
constexpr int kResponsePoints = 513;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-18 * sum) break;
  }
  return sum;
}
} // namespace

Table design() {
  constexpr int kRows = Table::kRows, kTaps = Table::kTaps;
  Table t;
  auto& w = t.w;
  for (int r = 0; r < kRows; ++r) {
    const double phi = r / 256.0;
    std::array<double, kTaps> row{};
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) {
      // Distance of the tap from the read point: for r = 64, phi is 0.25, so tap 3 lies at -0.25
      // and tap 4 at 0.75.
      const double t = (j - 3) - phi;
      const double u = t / 4.0;
      const double win = std::abs(u) < 1.0 ? besselI0(kBeta * std::sqrt(1.0 - u * u)) / kI0Beta : 0.0;
      const double s = std::abs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
      row[static_cast<std::size_t>(j)] = win * s;
      sum += win * s;
    }
    for (auto& v : row) v /= sum;
    double peak = 0.0;
    for (int k = 0; k < kResponsePoints; ++k) {
      const double omega = M_PI * k / 512.0;
      std::complex<double> h{};
      for (int j = 0; j < kTaps; ++j) h += row[static_cast<std::size_t>(j)] * std::polar(1.0, -omega * (j - 3));
      peak = std::max(peak, std::abs(h));
    }
    // The row sums to 1 by now, so its gain at omega 0 is about 1; a row that peaks higher is
    // scaled down, and none is scaled up.
    const double scale = 1.0 / std::max(1.0, peak);
    for (int j = 0; j < kTaps; ++j)
      w[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] = static_cast<float>(row[static_cast<std::size_t>(j)] * scale);
  }
  // The end rows are whole-sample positions, set to exact unit taps because the rounded sine
  // leaves tiny residues where zeros belong.
  w[0].fill(0.0f);
  w[0][3] = 1.0f;
  w[256].fill(0.0f);
  w[256][4] = 1.0f;
  return t;
}

} // namespace vxsinc
