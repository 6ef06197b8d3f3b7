#pragma once
// How the mirror pass reads a parameter: plainly, guarded, with its global
// modulation offset through the parameter's own shape, or by plain addition.
#include <cstddef>
#include <cstdint>

namespace iplug {
class IParam;
}

namespace vxnode {

class FrontHost;

// The parameter's value after moving its normalised position by `offset`,
// snapped to its step grid and kept inside its range. A non-finite offset
// leaves the stored value untouched.
double vxModValSlow_(const iplug::IParam* param, double offset);
// The same move applied to `value` in place of the stored value.
double modulatedValue(const iplug::IParam& param, double value, double offset);

// Rounds to the nearest integer with halves away from zero, as the stepped
// parameters do.
double roundHalfAway(double x);

// The normalised position of a value, snapped and clamped as a modulated read
// does before it adds its offset.
double snappedNormalized(const iplug::IParam& param, double value);

// Reads parameters for one mirror pass: the host's parameter table and the
// matrix's per-destination offsets of the previous sub-block.
class ModReader {
public:
  static constexpr int kNumDestinations = 789;
  // Words of a mask with one bit per destination.
  static constexpr int kReadWords = (kNumDestinations + 63) / 64;

  // With `reads`, every offset read sets its destination's bit there, so a
  // pass knows which offsets its result depends on.
  ModReader(const FrontHost& host, const float* modOffset, std::uint64_t* reads = nullptr)
      : host_(host), modOffset_(modOffset), reads_(reads) {}

  // The stored value (0 for a missing parameter).
  double plain(int index) const;
  // The offset of destination d (0 when there is no matrix yet).
  float offset(int d) const {
    if (!modOffset_ || d < 0 || d >= kNumDestinations) return 0.0f;
    if (reads_) reads_[d / 64] |= std::uint64_t{1} << (d % 64);
    return modOffset_[static_cast<std::size_t>(d)];
  }
  // Modulated read with one destination, or with a sum of offsets formed in float.
  double mod(int index, int d) const { return modBy(index, offset(d)); }
  double modBy(int index, float m) const;
  // Value plus offset for 0..1 linear parameters, clamped to 0..1 in float.
  float add(int index, int d) const;
  // Value plus offset for 0..1 linear parameters, summed and clamped to 0..1
  // in double.
  double addWide(int index, int d) const;
  // Stored percent x 0.01 plus offset, clamped to 0..1 in float.
  float pct(int index, int d) const;
  const iplug::IParam* param(int index) const;

private:
  const FrontHost& host_;
  const float* modOffset_;
  std::uint64_t* reads_;
};

} // namespace vxnode
