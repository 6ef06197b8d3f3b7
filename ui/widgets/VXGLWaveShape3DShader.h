#pragma once
// A wavetable as a shaded 3-D landscape: 256 frames of 128 samples each,
// seen from a camera turned by yaw and tilted by pitch, with the frame at the
// focus position picked out. The landscape is drawn into a kept picture and
// drawn again only when its values, camera, focus, tint or size change;
// every other frame copies the picture in.
#include <cstdint>

#include "framework/graphics/IBitmap.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
}

class VXGLWaveShape3DShader {
public:
  static constexpr int kFrames = 256;
  static constexpr int kSamples = 128;

  // values: kFrames rows of kSamples, or null for a flat table; yaw and pitch
  // in radians; zoom scales the landscape; focus 0..1 picks the frame marked;
  // clip, when given, limits the picture further.
  void draw(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& area, const float* values,
            const iplug::igraphics::IColor& tint, float yaw, float pitch, float zoom, float focus,
            const iplug::igraphics::IRECT* clip = nullptr);
  // The owner counts a change of the table here when the values' address stays.
  std::uint32_t revision = 0;
  // Every frameStep-th frame is drawn as a ribbon: a small picture, such as a
  // browser's thumbnail, needs fewer of them than the wave display.
  int frameStep = 4;
  // Landscapes drawn so far (the kept picture's misses).
  int renders() const { return mRenders; }

  // Screen position and depth of the landscape point (frame 0..kFrames-1,
  // sample 0..kSamples across the row, height as a sample value) in the area
  // under the camera, as the drawing places it. Pitch 0 looks along the
  // height axis, pi/2 along the frame axis from the first frame's side; a
  // greater depth lies farther from the eye.
  static void project(const iplug::igraphics::IRECT& area, float yaw, float pitch, float zoom, float frame, float sample,
                      float height, float& x, float& y, float& depth);

private:
  void paint_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& area, const float* values,
              const iplug::igraphics::IColor& tint, float yaw, float pitch, float zoom, float focus);
  iplug::igraphics::ICachedImage mPicture;
  iplug::igraphics::IBitmap mPixels; // the landscape's own raster
  int mRenders = 0;
};
