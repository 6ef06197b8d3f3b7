#pragma once
// The global modulation settings of the mirror pass: the four macros, the XY
// pads and morph controls, the LFO widths, the random generators and the
// cores' wavetable interpolation.
#include <span>

#include "engine/mirror/MirrorRows.h"

namespace vxnode {

class ModReader;

void mirrorGlobalModSettings(const ModReader& r, TestParams& p);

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
} // namespace mirror

} // namespace vxnode
