// The ".vxarp" pattern reader and the arpeggiator trailer walk on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/ArpPatternFile.h"
#include "engine/arp/ArpTrailer.h"
#include "engine/core/TestParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxarpfile::PatternText parsed;
  std::string why;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (vxarpfile::parsePatternText(text, parsed, why)) {
    // A pattern may hold more lines than its length but not fewer, so the loop below checks steps
    // up to lines, not just up to length.
    if (parsed.length < 1 || parsed.length > 128 || parsed.lines < parsed.length) __builtin_trap();
    for (int s = 0; s < parsed.lines; ++s) {
      const vxarpfile::Step& st = parsed.steps[static_cast<std::size_t>(s)];
      // The level test is negated so that a NaN, which fails both comparisons, traps too.
      if (st.ratchet < 1 || st.ratchet > 8 || st.gate < 10 || st.gate > 200 || !(st.level >= 0.0f && st.level <= 1.0f))
        __builtin_trap();
    }
  }
  // Built once and kept between inputs, so what one input writes here is still present for the
  // next.
  static auto params = std::make_unique<vxnode::TestParams>();
  // The size is clamped to the largest int before it is narrowed, as a larger one could turn
  // negative.
  const int n = vxarpext::readTrailer(*params, data, static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size), true);
  if (n < 0 || static_cast<std::size_t>(n) > size) __builtin_trap();
  // Each payload decoder on the raw bytes too.
  for (const char* key : {"AB", "AM", "AK", "AD", "AX"})
    vxarpext::applyPresetBlob(*params, key, data, static_cast<unsigned>(size));
  vxarpext::applyArp(*params, data, static_cast<unsigned>(size));
  return 0;
}
