#pragma once
// Modulation ids as the editors show them: which destination moves a
// parameter and back, the labels and colours of sources and destinations,
// and which envelope or LFO modulates a set of parameters.
#include <cstdint>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"

namespace vxnode {
struct ModSlot;
}

namespace vxmoddrag {

struct ParamDest {
  std::int16_t param;
  std::uint16_t dest;
};
inline constexpr int kModulatableParams = 735;
// In parameter order.
extern const ParamDest kParamDests[kModulatableParams];

// The destination of a parameter; 0 when it cannot be modulated.
std::uint16_t paramToModDest(int paramIdx);
// The parameter a destination moves, answered only for the destinations the
// editor's analysis understands (others, mapped or not, give -1).
int modDestToParam(int dest);
// The label on the chip that follows the pointer while a source is dragged.
const char* srcLabelById(std::uint8_t source);
// The shape index (LFO 1-8: 0-7, envelope 1-6: 8-13) of the first route of
// the list from an LFO or envelope, with a non-zero depth, into one of the
// parameters; -1 when none. On success source receives that route's source.
int incomingModShapeIdx(const std::vector<vxnode::ModSlot>& routes, const int* params, int count,
                        std::uint8_t& source);

} // namespace vxmoddrag

// Labels of source and destination ids; ids outside the tables read the
// nearest end of the table.
const char* vxModSrcLongLabel(int source);
const char* vxModSrcLabel(int source);
const char* vxModDstLabel(int dest);
// A source's display colour: transparent for none, light grey outside 1..69.
iplug::igraphics::IColor vxModSrcColor(int source);
