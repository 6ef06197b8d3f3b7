// The pad layout text on arbitrary bytes: every key stays a MIDI note or
// none, and the layout written back reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "prefs/PadsLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vxpads::Spec spec = vxpads::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!(vxpads::parse(vxpads::format(spec)) == spec)) __builtin_trap();
  return 0;
}
