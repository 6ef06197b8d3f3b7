// The EXS24 reader on arbitrary bytes: every zone and sample it keeps came
// from a chunk inside the file.
#include <cstddef>
#include <cstdint>

#include "io/exs/ExsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxexs::ExsInstrument inst;
  if (!vxexs::parseExs(data, size, inst)) return 0;
  const std::size_t chunks = size / vxexs::kChunkHeader;
  if (inst.zones.size() + inst.samples.size() > chunks) __builtin_trap();
  for (const auto& s : inst.samples)
    if (s.fileName.size() > 256 || s.storedPath.size() > 256) __builtin_trap();
  return 0;
}
