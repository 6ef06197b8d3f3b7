/*
 * Float rows pass through readRow, which chooses how the modulation offset joins the parameter,
 * then through a scale and a clamp. Integer rows read the plain value, so no offset reaches them,
 * and intOf converts it by the row's rule.
 */
#pragma once
// Applying the row tables of MirrorRows.h to a parameter block: one read, one
// conversion and one store per row.
#include <span>

#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/ModRead.h"

namespace vxnode::mirror {

inline constexpr double kSwitchOn = 0.5;

inline double readRow(const ModReader& r, int param, int dst, Read read, int dst2 = kNoDst) {
  switch (read) {
  case Read::kMod:
    // Two destinations are summed first, so modBy sees them as a single offset.
    return dst2 == kNoDst ? r.mod(param, dst) : r.modBy(param, r.offset(dst) + r.offset(dst2));
  case Read::kAdd:
    return r.add(param, dst);
  case Read::kAddWide:
    return r.addWide(param, dst);
  case Read::kPct:
    return r.pct(param, dst);
  case Read::kPlain:
  default:
    return r.plain(param);
  }
}

inline float floatOf(double v, double scale) { return static_cast<float>(scale == 1.0 ? v : v * scale); }

inline int intOf(double v, Conv conv, int lo, int hi) {
  int x = 0;
  switch (conv) {
  case Conv::kSwitch:
    x = v >= kSwitchOn ? 1 : 0;
    break;
  // Differs from kSwitch only at exactly 0.5, which gives 0 here and 1 there.
  case Conv::kAbove:
    x = v > kSwitchOn ? 1 : 0;
    break;
  case Conv::kNonZero:
    x = v != 0.0 ? 1 : 0;
    break;
  case Conv::kPositive:
    x = static_cast<int>(v) > 0 ? 1 : 0;
    break;
  // Truncation drops the fraction first: 0.9 gives 0, while -1.5 gives 1 here but 0 under
  // kPositive.
  case Conv::kTruncNonZero:
    x = static_cast<int>(v) != 0 ? 1 : 0;
    break;
  case Conv::kTrunc:
  case Conv::kFloat:
  default:
    x = static_cast<int>(v);
    break;
  }
  // kNoClamp in lo turns off both bounds, whatever hi holds.
  if (lo != kNoClamp) x = x < lo ? lo : (x > hi ? hi : x);
  return x;
}

template <class Block>
void applyRows(const ModReader& r, Block& b, std::span<const FloatRowOf<Block>> rows) {
  for (const auto& row : rows) {
    // The bounds are in scaled units: with scale 0.01 and hi 1, a read of 150 becomes 1.5 and
    // stores 1.
    float v = floatOf(readRow(r, row.param, row.dst, row.read, row.dst2), row.scale);
    // below lo gives lo, else the smaller of the value and hi
    if (v < row.lo) v = row.lo;
    else if (row.hi < v) v = row.hi;
    row.field(b) = v;
  }
}

template <class Block, class T>
void applyRows(const ModReader& r, Block& b, std::span<const IntRowOf<Block, T>> rows) {
  for (const auto& row : rows) row.field(b) = static_cast<T>(intOf(r.plain(row.param), row.conv, row.lo, row.hi));
}

} // namespace vxnode::mirror
