// The .dspreset tag scanner on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/dspreset/DsPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dsp_reset::Patch p;
  const bool any = dsp_reset::parse(std::string(reinterpret_cast<const char*>(data), size), "/base/", p);
  // The return value has to agree with whether any sample was kept.
  if (any != !p.samples.empty()) __builtin_trap();
  // "/base/" takes 6 of the 8 spare bytes: a 10-byte input allows paths up to 18.
  for (const auto& s : p.samples)
    if (s.path.empty() || s.path.size() > size + 8) __builtin_trap();
  return 0;
}
