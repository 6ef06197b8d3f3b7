#pragma once
// What the oscillator wave display reads and where it draws: the
// oscillators' parameter numbers, the hit areas, and the live values the
// engine's modulation gives the shown oscillator.
#include <cstdint>

#include "framework/graphics/IGraphicsStructs.h"
#include "engine/core/EngineParamIds.h"

namespace iplug::igraphics {
class IControl;
}

namespace vxwavedisp {

inline constexpr const auto& kWaveParam = vxnode::pid::kOscWave;
inline constexpr int kPosParam[3] = {211, 212, 213};
inline constexpr int kSourceParam[3] = {1015, 1016, 1017};
inline constexpr int kGranMix[3] = {27, 18, 19};
inline constexpr int kLevelParam[3] = {66, 61, 68};
inline constexpr const auto& kOnParam = vxnode::pid::kOscOn;
inline constexpr int kShapeType[3] = {116, 118, 120};
inline constexpr int kShapeAmt[3] = {117, 119, 121};
inline constexpr int kMorphType[3] = {214, 20, 21};
inline constexpr int kMorphAmt[3] = {760, 761, 762};
inline constexpr int kWarpAmt[3][3] = {{763, 764, 765}, {766, 767, 768}, {769, 770, 771}};
inline constexpr int kWarpType[3][3] = {{772, 773, 774}, {775, 776, 777}, {778, 779, 780}};
inline constexpr int kPhaseParam[3] = {59, 65, 72};
// First FM input, first ring-mod input, second FM input, second ring-mod input.
inline constexpr int kCrossInputs[3][4] = {{171, 115, 173, 175}, {114, 115, 174, 176}, {170, 175, 172, 176}};
inline constexpr int kRegionStart = 1021; // + oscillator
inline constexpr int kRegionEnd = 1024;   // + oscillator
inline constexpr int kRangeStart = 1299;  // + 2 x oscillator; the end follows it

inline constexpr float kInset = 8.0f;
inline constexpr float kTopStrip = 20.0f;
inline constexpr float kMarkerGrab = 10.0f;
inline constexpr float kMarkerGap = 0.005f;
inline constexpr float kMaxZoom = 16.0f;
inline constexpr float kRotatePerPx = 0.008f;
inline constexpr double kGranMixOn = 0.001;
inline constexpr int kLivePeriodMs = 33;
inline constexpr std::uint32_t kHashMul = 16777619u;

// The hit areas of a display with bounds r.
struct Areas {
  iplug::igraphics::IRECT view, editor, onOff, left, right, strip;
  float innerW;
  Areas(const iplug::igraphics::IRECT& r, bool hasOn)
      : view(r.L + 4, r.B - 18, r.L + 34, r.B - 4), editor(r.R - 22, r.T + 2, r.R - 4, r.T + 18),
        onOff(r.L + 3, r.T + 2, r.L + 19, r.T + 18),
        left(r.L + 3 + (hasOn ? 18.0f : 0.0f), r.T + 2, r.L + 21 + (hasOn ? 18.0f : 0.0f), r.T + 18),
        right(r.R - 42, r.T + 2, r.R - 24, r.T + 18), strip(0.5f * (r.L + r.R) - 64, r.B - 14, 0.5f * (r.L + r.R) + 64, r.B - 2),
        innerW(r.W() - 16.0f > 1.0f ? r.W() - 16.0f : 1.0f) {}
};

// What the engine's modulation makes of one oscillator's phase, shaper and warp.
struct LiveOsc {
  float phase = 0.0f;
  float shapeAmt = 0.0f;
  int shapeType = 0;
  int warpType[3] = {0, 0, 0};
  float warpAmt[3] = {0, 0, 0};
  int morphType = 0;
  float morphAmt = 0.0f;
};

// The modulated table position of oscillator n (0..2), inside its table range.
float livePosition(const iplug::igraphics::IControl& control, int n);
LiveOsc liveOsc(const iplug::igraphics::IControl& control, int n);

} // namespace vxwavedisp
