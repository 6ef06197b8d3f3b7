// The formula language on arbitrary text: every sample finite and within -10..10.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "wavetable/Formula.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (float x : {0.0f, 1.3f, 6.2f}) {
    const float v = FormulaParser::evaluate(text, x, 0.5f);
    if (!(v >= -10.0f && v <= 10.0f)) __builtin_trap();
  }
  return 0;
}
