#pragma once
// Which modulation destination moves a parameter, and back.
#include <cstdint>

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
// The parameter a destination moves; -1 when none does.
int modDestToParam(int dest);

} // namespace vxmoddrag
