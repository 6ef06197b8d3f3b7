// The Scala and AnaMark readers on arbitrary bytes: a file either reads into
// a usable scale or is refused with a reason, and what reads expands into
// finite note tables.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tuning/TuningFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  vxtuning::ScalaScale scale;
  if (vxtuning::parseScala(text, scale, why)) {
    const int n = static_cast<int>(scale.degrees.size());
    if (n < 1 || n > vxtuning::kMaxDegrees || !(scale.degrees.back() > 0.0)) __builtin_trap();
    if (scale.description.size() > vxtuning::kDescriptionBytes) __builtin_trap();
    double degrees[vxtuning::kMaxDegrees + 1] = {0.0};
    for (int i = 0; i < n; ++i) degrees[i + 1] = scale.degrees[static_cast<std::size_t>(i)];
    for (double c : vxtuning::expandScale(degrees, n))
      if (!std::isfinite(c)) __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();
  }
  why.clear();
  vxtuning::AnaMarkTuning tun;
  if (vxtuning::parseAnaMark(text, tun, why)) {
    if (tun.noteLines < 1 || !(tun.baseHz > 0.0) || !std::isfinite(tun.baseHz)) __builtin_trap();
    for (float c : vxtuning::deviationFromEqual(tun.cents, tun.baseHz))
      if (!std::isfinite(c)) __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();
  }
  return 0;
}
