#pragma once
// Live-value rows: for a list of candidate parameters, cells with the values
// they have right now including live modulation, listing only those that are
// modulated or moved from their default. Also the engine's live modulation
// as the modulation views read it.
#include <cstdint>

#include "engine/core/ModShapeTable.h"
#include "framework/graphics/IControl.h"
#include "ui/mod/LiveShadow.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/widgets/VXChangeGate.h"

class Corvalith;

namespace vxlive {

// The engine's current modulation of a destination (signed sum and sum of
// magnitudes); 0 without an instrument or outside 1..788.
float destOffset(const Corvalith* plug, int dest);
float destAbs(const Corvalith* plug, int dest);
// What the render last published of the values only it works out (route
// slots, oscillator gains, random polarities); the defaults without an
// instrument or while every try met a publication.
vxnode::EngineUiValues engineValues(const Corvalith* plug);

inline constexpr int kSmoothSlots = 32;
// The least sum of modulation magnitudes at which a value counts as modulated.
inline constexpr float kModulatedAbs = 1e-4f;
inline constexpr int kMaxCells = 7;

// The plain value of p (parameter param) moved by a modulation offset m, on
// the curve the voices apply it by (levels under a square root).
double withModulation(const iplug::IParam& p, int param, float m);
// The parameter's plain value with its live modulation applied; modulated
// tells whether any is. smooth (kSmoothSlots floats, or null) holds the last
// shown modulation per slot so that tiny changes do not flicker.
double liveValue(iplug::igraphics::IControl* control, int param, float* smooth, int slot, bool& modulated);
void drawRow(iplug::igraphics::IGraphics& g, iplug::igraphics::IControl* control, const iplug::igraphics::IRECT& r,
             const Cand* cands, int count, float* smooth);

// The moved and modulated values of one oscillator.
class VXLiveValueStrip : public iplug::igraphics::IControl {
public:
  VXLiveValueStrip(const iplug::igraphics::IRECT& r, int osc) : IControl(r), osc(osc) {
    mIgnoreMouse = true;
    // Its values follow parameters and renders; a quiet frame asks it only after a change.
    SetPollsOnChange(true);
  }
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  int osc;

private:
  float mSmooth[kSmoothSlots] = {};
  std::uint32_t mHash = 0;
  // The values' part of the hash, made again only after a value changed.
  std::uint32_t mParamHash = 0;
  iplug::igraphics::IParamWatch mParamWatch;
  vxmodedit::PlugCache mPlug;
  VXChangeGate mChangeGate;
};

} // namespace vxlive
