// The picture decoder (stb_image behind our size checks, then the scans, grey
// and colour) on arbitrary bytes, written to a file as a user's picture would be.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wavetable/ImageGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    char tmpl[] = "/tmp/corvalith-fuzz-picture-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<float> grid, r, g, b;
  for (bool polar : {false, true}) {
    if (vxwt::decodeImageToWtGrid(path, grid, polar) && grid.size() != vxwt::kGridSize) __builtin_trap();
    if (vxwt::decodeImageToWtGridRGB(path, r, g, b, polar) &&
        (r.size() != vxwt::kGridSize || g.size() != r.size() || b.size() != r.size()))
      __builtin_trap();
  }
  return 0;
}
