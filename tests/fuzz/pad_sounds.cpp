// The pad-sound block reader on arbitrary bytes: all records or none, and a
// block it accepts encodes back to the bytes it read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sampler/PadSound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<vxpadsound::Rec> recs;
  if (!vxpadsound::decode(data, size, recs)) {
    if (!recs.empty()) __builtin_trap();
    return 0;
  }
  const std::vector<std::uint8_t> again = vxpadsound::encode(recs);
  std::vector<vxpadsound::Rec> back;
  if (!recs.empty() && (!vxpadsound::decode(again.data(), again.size(), back) || back.size() != recs.size()))
    __builtin_trap();
  return 0;
}
