// The SoundFont 2 reader on arbitrary bytes: every index it hands out names
// a sample or instrument it kept, and every sample reads whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/sf2/Sf2Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!f) return 0;
  sf2::Patch p;
  if (sf2::loadFile(f, size, p)) {
    for (const auto& ins : p.instruments)
      for (const auto& z : ins.zones)
        if (z.sample < 0 || static_cast<std::size_t>(z.sample) >= p.samples.size()) __builtin_trap();
    for (const auto& pr : p.presets)
      for (int i : pr.instruments)
        if (i < 0 || static_cast<std::size_t>(i) >= p.instruments.size()) __builtin_trap();
    if (sf2::readSamples(f, p, {}))
      for (const auto& s : p.samples)
        if (s.left.size() != s.frames() || (s.stereo && s.right.size() != s.frames())) __builtin_trap();
  }
  std::fclose(f);
  return 0;
}
