#pragma once
// The FX page: its build (every control once, with an empty rectangle, as a
// child of the rack), its relayout (cards in the engine's effect order, only
// while something is routed into them) and the card dimming rules.
#include <array>
#include <cstdint>
#include <vector>

#include "framework/graphics/IControls.h"
#include "ui/voice/PageRules.h"

class Corvalith;
class VXFXRack;

namespace vxfx {

// Tags the page's controls carry.
inline constexpr int kTagChainStrip = 72;
inline constexpr int kTagAddFx = 121;
inline constexpr int kTagArpButton = 226;
inline constexpr int kTagSaveFx = 133;
inline constexpr int kTagLoadFx = 134;
inline constexpr int kTagAllFx = 149;
inline constexpr int kTagEmptyState = 64;
inline constexpr int kTagEqAB = 35;
inline constexpr int kTagGateMeter = 141;
inline constexpr int kTagEqCaption = 142;
inline constexpr int kTagEqType = 143;
inline constexpr int kTagEqSlope = 144;
inline constexpr int kTagEqChannel = 145;
inline constexpr int kTagMasterMeter = 165;
inline constexpr int kTagRotaryLabel = 180;
inline constexpr int kTagRotaryMini = 181;

// Card geometry shared by the build and the relayout.
inline constexpr float kHeaderHeight = 78.0f;
inline constexpr float kHeaderInset = 82.0f;
inline constexpr float kCardGap = 6.0f;
inline constexpr float kArpSectionHeight = 380.0f;
inline constexpr float kMasterHeight = 104.0f;
inline constexpr float kKnobBody = 42.0f;

VXFXRack* makeFxPage(Corvalith& plug);
void buildFxPage(Corvalith& plug, VXFXRack& rack);
void relayoutFxPage(iplug::igraphics::IContainerBase* page, const iplug::igraphics::IRECT& r);

// Whether a slot's card is shown: its master route or a source is on.
bool cardShown(const iplug::IEditorDelegate& dlg, int slot);
// The slot is active now: "FX All On" and its own switch (slots without one always).
bool slotOnNow(const iplug::IEditorDelegate& dlg, int slot);

// The first child bound to a parameter (null none).
iplug::igraphics::IControl* byParam(iplug::igraphics::IContainerBase* page, int param);

// The card rules: dims and relabels by the settings that make a control meaningless.
void applyCompDim(iplug::igraphics::IContainerBase* page);
void applyDistDim(iplug::igraphics::IContainerBase* page);
void applyChorusDim(iplug::igraphics::IContainerBase* page);
void applyRingModDim(iplug::igraphics::IContainerBase* page);
void applyFreezeHoldDim(iplug::igraphics::IContainerBase* page);
void applyCrushDim(iplug::igraphics::IContainerBase* page, double sampleRate);

} // namespace vxfx

namespace vxlayout {
// The FX rack of a window (null before it exists).
VXFXRack* fxRack(iplug::igraphics::IGraphics& g);
// Runs the FX page's relayout when the page has been built.
void applyFxRackRelayout(iplug::igraphics::IGraphics& g);
// Every card rule, then the EQ band rule.
void applyFxDimAll(iplug::igraphics::IGraphics& g, double sampleRate);
void applyEqBandDim(iplug::igraphics::IGraphics& g);
// Every idle tick: the card dims, and a relayout when a route or the effect
// order changed since the key was last taken.
void fxIdle(iplug::igraphics::IGraphics& g, std::uint64_t& layoutKey, double sampleRate);
} // namespace vxlayout
