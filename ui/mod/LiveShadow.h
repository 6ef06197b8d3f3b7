#pragma once
// The live-modulation shadow of a control: among its candidate parameters the
// one the modulation system moves most, a short history of that
// destination's live offset, and its trace in the modulating source's colour.
// Called once per drawn frame: shadowPick, push the offset, shadowDraw.
#include <array>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IControl;
class IGraphics;
} // namespace iplug::igraphics

namespace vxlive {

struct Cand {
  int param;
  const char* label;
};

struct Shadow {
  static constexpr int kHistory = 128;
  std::array<float, kHistory> history{};
  float scale = 0.0001f;
  int writeIndex = 0;
  int count = 0;
  int dest = -1;
  int source = -1;
  int tick = 0;
  // Appends one live offset to the ring.
  void push(float v);
};

// The candidate list of oscillator 0..2 (indices outside clamp), and its length.
const Cand* oscCands(int osc, int& count);

// Picks the most modulated destination among the candidates and, every 30th
// call, the route source that moves it most.
void shadowPick(const iplug::igraphics::IControl* control, const Cand* cands, int count, Shadow& shadow);
// The picked destination's current live offset (0 without an engine or destination).
float liveOffset(const iplug::igraphics::IControl* control, const Shadow& shadow);
// Pick, push and draw in one: the calling protocol of one frame.
void shadowFrame(iplug::igraphics::IGraphics& g, const iplug::igraphics::IControl* control, const Cand* cands,
                 int count, Shadow& shadow, const iplug::igraphics::IRECT& r, bool withLabel);
void shadowDraw(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const Shadow& shadow, bool withLabel);

} // namespace vxlive
