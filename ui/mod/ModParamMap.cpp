#include "ui/mod/ModParamMap.h"

#include <algorithm>
#include <array>

namespace vxmoddrag {

namespace {
constexpr int kDestIds = 789;
} // namespace

std::uint16_t paramToModDest(int paramIdx) {
  const auto* end = kParamDests + kModulatableParams;
  const auto* it = std::lower_bound(kParamDests, end, paramIdx,
                                    [](const ParamDest& e, int p) { return e.param < p; });
  return it != end && it->param == paramIdx ? it->dest : 0;
}

int modDestToParam(int dest) {
  static const std::array<std::int16_t, kDestIds> inverse = [] {
    std::array<std::int16_t, kDestIds> a{};
    a.fill(-1);
    for (const ParamDest& e : kParamDests) a[e.dest] = e.param;
    return a;
  }();
  return dest > 0 && dest < kDestIds ? inverse[static_cast<std::size_t>(dest)] : -1;
}

} // namespace vxmoddrag
