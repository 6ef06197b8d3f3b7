// The drawn-cycle reader on arbitrary SVG text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "wavetable/SvgPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  float out[vxwt::kSvgFrameLen];
  // The bound is a negated comparison so that NaN, which fails any comparison, traps too; the 1e-6
  // leaves room for float rounding.
  if (vxwt::svgTextToFrame(text, out))
    for (float v : out)
      if (!(std::fabs(v) <= 1.0f + 1e-6f)) __builtin_trap();
  return 0;
}
