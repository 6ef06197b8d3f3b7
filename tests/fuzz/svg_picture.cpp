// SVG drawings rasterised as pictures (grey and colour) from a file on
// arbitrary bytes, and the picture grids made from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "wavetable/ImageGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzfiles::put("drawing.svg", data, size);
  for (int channels : {1, 3}) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    if (vxwt::rasterizeSvg(path, w, h, channels, px) &&
        (w < 1 || h < 1 || px.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * channels))
      __builtin_trap();
  }
  std::vector<float> r, g, b;
  if (vxwt::decodeImageToWtGridRGB(path, r, g, b, false) && (r.size() != vxwt::kGridSize || g.size() != r.size()))
    __builtin_trap();
  return 0;
}
