#pragma once
// The header's status line and the dimming rules that follow the engine and
// the sampler, run by the editor's idle work on every eighth tick.
class Corvalith;

namespace iplug::igraphics {
class IGraphics;
}

namespace vxreadout {

inline constexpr int kTagStatusLine = 8;
// Ticks between two read-outs: about 160 ms at the 20 ms idle tick.
inline constexpr int kEveryTicks = 8;

void attachStatusLine(iplug::igraphics::IGraphics& g);
// The wheels show where the engine's pitch bend and modulation wheel are
// (moved by MIDI too), unless the mouse holds them. Every tick.
void followWheels(Corvalith& plug, iplug::igraphics::IGraphics& g);
// Rebuilds the status line text from the instrument's state.
void updateStatusLine(Corvalith& plug, iplug::igraphics::IGraphics& g);
// Applies the dimming rules; controls whose state already matches are left alone.
void applyDimming(Corvalith& plug, iplug::igraphics::IGraphics& g);

} // namespace vxreadout
