#pragma once
// The global modulation settings of the mirror pass: the four macros, the XY
// pads and morph controls, the LFO widths, the random generators and the
// cores' wavetable interpolation; and the envelope-time rows from which the
// engine recomputes the global envelopes' times under modulation in the
// sub-block it evaluates the matrix.
#include <array>
#include <span>

#include "engine/mirror/MirrorRows.h"

namespace vxnode {

class ModReader;

void mirrorGlobalModSettings(const ModReader& r, TestParams& p);

// Fills the 66 envelope-time records: each parameter's value with its range,
// knob-curve exponent, unit scale and floor. The exponent of each parameter
// is worked out once and kept while its range stays the same.
class EnvTimeRows {
public:
  void fill(const ModReader& r, TestParams& p);
  // True when the last fill wrote every envelope cell (every row's parameter exists).
  bool filledAll() const { return filledAll_; }

private:
  bool filledAll_ = false;
  struct CurveCache {
    double min = 0.0;
    double max = 0.0;
    float exponent = 1.0f;
    bool valid = false;
  };
  std::array<CurveCache, GlobalModParams::kEnvTimeRows> cache_{};
};

namespace mirror {
std::span<const FloatRow> globalModFloatRows();
std::span<const IntRow> globalModIntRows();
std::span<const ByteRow> globalModByteRows();
// Each XY pad axis with the switch that gates it.
struct XyPadRow {
  int axis;
  int on;
  float& (*field)(TestParams&);
  const char* axisName;
  const char* onName;
};
std::span<const XyPadRow> xyPadRows();
// One envelope-time target: its parameter, the factor to engine units and the
// lowest value in parameter units (kNoFloor: none). The record index is the
// row number.
struct EnvTimeRow {
  int param;
  float scale;
  float floor;
  const char* name;
};
inline constexpr float kNoFloor = EnvTimeModRow::kUnset;
std::span<const EnvTimeRow> envTimeRows();
} // namespace mirror

} // namespace vxnode
