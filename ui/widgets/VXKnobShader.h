#pragma once
// The knob's still parts drawn by a fragment shader on the shared
// off-screen GL context: the ring with its travel track and the shaded body,
// read back once per look and size and kept, so a knob's frame only
// composites the image and strokes its value. Without GL the knob draws
// these parts with Cairo.
#include <cstdint>

#include "framework/graphics/IBitmap.h"
#include "framework/graphics/IGraphicsStructs.h"

namespace vxknobgl {

struct Look {
  iplug::igraphics::IColor bgHi, bgMid, bgLo, bodyHi, bodyMid, bodyLo;
  // Radii in design units; the image spans the outer radius.
  float bodyR = 14.0f, ringR = 17.5f, trackR = 15.75f, trackHalfW = 1.25f, outerR = 18.5f;
  // Travel from arcStart to arcEnd degrees, 0 at the top, clockwise.
  float arcStart = -135.0f, arcEnd = 135.0f;
};

// The image of the look at px x px pixels, made on first use and kept for
// every knob of that look and size; null without GL.
const iplug::igraphics::IBitmap* bodyImage(const Look& look, int px);
// Compiles the program and draws it once; for the GL context's worker
// (gl::PrepareAhead), with the context current there.
void warmAhead();
// Whether the shader can run here (a GL context and a linked program).
bool available();
// How many images were rendered so far (the cache's misses).
int renders();
// Forgets the kept images (the next draw renders again).
void clearCache();
// With true, bodyImage gives null as it does without GL, so the knobs draw
// these parts with Cairo where the shader could run (the two compared).
void drawWithCairo(bool on);
bool drawsWithCairo();

} // namespace vxknobgl
