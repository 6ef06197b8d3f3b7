#pragma once
// Reading chosen pixels of an editor's frame: drawn first, then the
// premultiplied ARGB word at (x, y), and the word an opaque colour gives.
#include <cstdint>
#include <vector>

#include "framework/graphics/IGraphics.h"

namespace testsupport {

inline std::uint32_t FramePixel(iplug::igraphics::IGraphics& g, int x, int y) {
  g.Draw();
  const iplug::igraphics::IFrame f = g.GetFrame();
  return *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x);
}

// The frame's pixels inside r, row by row (the frame as it stands, not drawn first).
inline std::vector<std::uint32_t> FrameArea(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r) {
  const iplug::igraphics::IFrame f = g.GetFrame();
  std::vector<std::uint32_t> out;
  for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
    for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x)
      out.push_back(*reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x));
  return out;
}

inline std::uint32_t ColorWord(const iplug::igraphics::IColor& c) {
  return (static_cast<std::uint32_t>(c.A) << 24) | (static_cast<std::uint32_t>(c.R) << 16) |
         (static_cast<std::uint32_t>(c.G) << 8) | static_cast<std::uint32_t>(c.B);
}

} // namespace testsupport
