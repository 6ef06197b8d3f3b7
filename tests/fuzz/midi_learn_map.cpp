// The shared MIDI-learn map's text on arbitrary bytes: what is read writes
// back to a text that reads to the same bindings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Corvalith.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::array<std::int32_t, Corvalith::kNumLearnCCs> targets{}, again{};
  std::array<std::uint8_t, Corvalith::kNumLearnCCs> modes{}, againModes{};
  Corvalith::parseLearnMap_(text, targets.data(), modes.data());
  const std::string written = vxapp::writeLearnMap(targets.data(), modes.data());
  Corvalith::parseLearnMap_(written, again.data(), againModes.data());
  if (again != targets || againModes != modes) __builtin_trap();
  return 0;
}
